#include <gtest/gtest.h>

#include "board/Arch/DaVinci/tests/KDspTestSupport.h"

namespace board::test {
namespace {

using obxsim::KLdrBlock;
using obxsim::KObxDsp;
using obxsim::KObxLdr;
using Lines = std::vector<std::string>;

class DspBootTest : public KDspTest {
protected:
    DspBootTest() {
        // The GPIO requests on the reset pin (GPIO 90) as they reach the
        // driver.
        nodes.gpioFault = [this](unsigned long request, const KgpioDescriptor& pin) {
            if (pin.gpio == KObxDsp::kReset && request == KGPIO_IOC_FREE)
                ++resetFrees;
            return 0L;
        };
        model.types = {{0, {60, 0}}, {2, {8, 60}}, {3, {4, 68}}};
    }
    ~DspBootTest() override {
        StopDsp();
        nodes.gpioFault = nullptr;
    }

    // Boots with the image; the text of the fatal error, "" when none.
    std::string Boot(const std::vector<uint8_t>& image) {
        WriteImage(image);
        try {
            DspCore::Boot(nullptr);
        } catch (const KTemplateException<KRivizEmbeddedError>& fatal) {
            return fatal.what();
        }
        return "";
    }
    // The journal's sleeps.
    Lines Sleeps() const {
        Lines sleeps;
        for (const std::string& line : system.Journal())
            if (line.rfind("sleep", 0) == 0)
                sleeps.push_back(line);
        for (const std::string& line : modules.Journal())
            if (line.rfind("sleep", 0) == 0)
                sleeps.push_back(line);
        return sleeps;
    }

    int resetFrees = 0;
};

TEST_F(DspBootTest, AMatchingDspIsBootedCheckedAndItsThreadsStarted) {
    dsp.SetFirmware(obxsim::KDspVersion{2, 0, 7});
    ASSERT_EQ(Boot(KObxLdr::DefaultImage()), "");
    EXPECT_EQ(DspCore::globalStatus, 0);
    EXPECT_TRUE(Logged("DspFirmware Version: 2.0.7"));
    EXPECT_TRUE(Logged("* DSP..........[ ok ]"));
    EXPECT_EQ(DspCore::CompareFirmwareVersion(2, 0, 7), 0);
    EXPECT_EQ(DspCore::CompareFirmwareVersion(2, 1, 0), 1);
    EXPECT_EQ(DspCore::CompareFirmwareVersion(1, 9, 9), -1);
    EXPECT_EQ(events.Reports(), (std::vector<Words>{{0x10FF, 2, 0, 7}}))
        << "the version frame goes to the host";
    EXPECT_EQ(Sleeps(), (Lines{"sleep 150", "sleep 150", "sleep 10"}));
    // The reset pulse came before the image: the DSP took the whole stream.
    EXPECT_EQ(dsp.LoaderWrites().front(), KObxLdr::KernelWords);

    KClockTicker ticker;
    ASSERT_TRUE(dsp.AwaitExchanges(2, 10000)) << "the buffer thread exchanges";
    // The first exchange after the check carries the profiles, in the type
    // order 0, 2, 1, 3 (FXO has no DSP channels here), the built-in one last.
    const auto commands = dsp.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].commands, (std::vector<Words>{{0x00FF}}));
    ASSERT_EQ(commands[1].number, 2u);
    const std::vector<Words>& boot = commands[1].commands;
    ASSERT_EQ(boot.size(), 4u);
    EXPECT_EQ(boot[0], (Words{754, 0, 60, 0}));
    EXPECT_EQ(boot[1], (Words{754, 60, 8, 0}));
    EXPECT_EQ(boot[2], (Words{754, 68, 4, 1}));
    EXPECT_EQ(Words(boot[3].begin(), boot[3].begin() + 4), (Words{767, 7, 0, 39}));
    EXPECT_EQ(DspCommandSet::Ref().StoredProfile(70), 1);

    StopDsp();
    EXPECT_EQ(resetFrees, 1);
    EXPECT_FALSE(dsp.Booted()) << "the stop pulses the reset";
    StopDsp();
    EXPECT_EQ(resetFrees, 1) << "a second stop releases nothing";
    EXPECT_EQ(KGpioBridge::_Instances, 0);
    EXPECT_EQ(CountLogged("gpio"), 0u);
}

TEST_F(DspBootTest, AnotherFirmwareIsOnlyLogged) {
    dsp.SetFirmware(obxsim::KDspVersion{3, 1, 0});
    ASSERT_EQ(Boot(KObxLdr::DefaultImage()), "");
    EXPECT_TRUE(
        Logged("Dsp found, but firmware version does not match, obtained: 3.1.0, expected: 2.0.x"));
    EXPECT_TRUE(Logged("* DSP..........[ ok ]"));
    EXPECT_EQ(DspCore::BufferTaskRunning.load(), 1);
    StopDsp();
}

TEST_F(DspBootTest, ASilentDspIsAskedFiveTimesThenTheBootIsFatal) {
    dsp.SetFirmware(std::nullopt);
    EXPECT_EQ(Boot(KObxLdr::DefaultImage()), "Unable to boot dsp");
    EXPECT_TRUE(dsp.Booted());
    EXPECT_EQ(DspCore::globalStatus, DspCore::DSPIsNotPresentError);
    EXPECT_EQ(dsp.Exchanges(), 5u);
    EXPECT_EQ(Sleeps(), (Lines{"sleep 150", "sleep 150", "sleep 10", "sleep 10", "sleep 10",
                               "sleep 10", "sleep 10", "sleep 666"}));
    EXPECT_TRUE(Logged("Dsp was not found after 5 tries"));
    EXPECT_TRUE(Logged("* DSP..........[fail]"));
    EXPECT_TRUE(Logged("Unable to boot dsp"));
    EXPECT_EQ(DspCore::BufferTaskRunning.load(), 0) << "no thread started";
    EXPECT_TRUE(events.Reports().empty());
}

struct ImageCase {
    const char* name;
    std::vector<uint8_t> image;
    int status;
    const char* line;
    std::vector<size_t> writes;  // loader writes the DSP took
    friend void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }
};

class DspImageTest : public DspBootTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(DspImageTest, AnImageTheLoaderCannotTakeEndsTheBoot) {
    const ImageCase& c = GetParam();
    EXPECT_EQ(Boot(c.image), "Unable to boot dsp");
    EXPECT_EQ(DspCore::globalStatus, c.status);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_TRUE(Logged("* DSP..........[fail]"));
    EXPECT_EQ(dsp.LoaderWrites(), c.writes);
    EXPECT_FALSE(dsp.Booted());
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> image, size_t drop) {
    image.resize(image.size() - drop);
    return image;
}

std::vector<uint8_t> WithTag(uint16_t tag) {
    return KObxLdr::Image({KObxLdr::Block(1, 8), KLdrBlock{tag, 2, {}}});
}

INSTANTIATE_TEST_SUITE_P(
    Images, DspImageTest,
    ::testing::Values(ImageCase{"UnknownTag",
                                WithTag(9),
                                DspCore::DSPLoadFirmwareError,
                                "Firmware data does not match, obtained: 0x9 expected: 0-8",
                                {768, 6}},
                      ImageCase{"UnknownTagInHex",
                                WithTag(0x1A),
                                DspCore::DSPLoadFirmwareError,
                                "Firmware data does not match, obtained: 0x1a expected: 0-8",
                                {768, 6}},
                      ImageCase{"EndsInTheFinalBlock",
                                Truncated(KObxLdr::DefaultImage(), 2),
                                DspCore::DSPLoadFileError,
                                "Bad dsp firmware file.",
                                {}},
                      ImageCase{"EndsInABlockHeader",
                                Truncated(KObxLdr::Image({}), 774 * 2 - 4),
                                DspCore::DSPLoadFileError,
                                "Bad dsp firmware file.",
                                {}},
                      ImageCase{"ShorterThanTheKernel",
                                std::vector<uint8_t>(1000, 1),
                                DspCore::DSPLoadFileError,
                                "Bad dsp firmware file.",
                                {}},
                      ImageCase{"LargerThanTheBuffer",
                                KObxLdr::Image({KObxLdr::Block(6, 8000), KObxLdr::Block(6, 300)}),
                                DspCore::DSPLoadFileError,
                                "Bad dsp firmware file.",
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DspBootTest, AMissingImageEndsTheBoot) {
    EXPECT_EQ(Boot({}), "Unable to boot dsp");  // an empty file first
    std::filesystem::remove(modules.Path(model.DspFileName()));
    try {
        DspCore::Boot(nullptr);
        ADD_FAILURE() << "booted without an image";
    } catch (const KTemplateException<KRivizEmbeddedError>&) {
    }
    EXPECT_EQ(DspCore::globalStatus, DspCore::DSPLoadFileError);
    EXPECT_TRUE(Logged("Could not open the dsp firmware file."));
    EXPECT_EQ(KGpioBridge::_Instances, 3) << "a second boot does not configure the pins twice";
}

TEST_F(DspBootTest, BlocksGoOutWithTheirDataInPiecesOfAtMost1024Words) {
    const std::vector<KLdrBlock> blocks = {KObxLdr::Block(5, 3), KObxLdr::Block(3, 5),
                                           KObxLdr::Block(4, 1497), KObxLdr::Block(7, 40)};
    ASSERT_EQ(blocks[0].data.size(), 12u) << "count padded to 4, times 3";
    ASSERT_EQ(blocks[1].data.size(), 6u);
    ASSERT_EQ(blocks[2].data.size() + KObxLdr::HeaderWords, 3000u);
    ASSERT_EQ(Boot(KObxLdr::Image(blocks)), "");
    EXPECT_EQ(dsp.LoaderWrites(), (std::vector<size_t>{768, 18, 12, 1024, 1024, 952, 6, 774}));
    const std::vector<KLdrBlock> taken = dsp.Blocks();
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(std::vector<KLdrBlock>(taken.begin(), taken.begin() + 4), blocks);
    EXPECT_EQ(taken[4].tag, KObxLdr::FinalTag);
    StopDsp();
}

}  // namespace
}  // namespace board::test
