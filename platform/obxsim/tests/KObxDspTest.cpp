// The simulator's DSP: its loader, its reset line and its exchanges in
// process, and the board's DSP boot through the obxsim program.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>

#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KRemoteDeviceNode.h"
#include "board/Arch/DaVinci/tests/KDspTestSupport.h"
#include "codec/file/G711ALaw.h"
#include "platform/obxsim/KObxDsp.h"
#include "platform/obxsim/KObxMfcDetector.h"
#include "platform/obxsim/KObxToneRenderer.h"
#include "ROzozi/KClock.h"
#include "platform/obxsim/KObxLdr.h"
#include "platform/soc/KSoc.h"
#include "tests/integration/KPeerProcess.h"

namespace {

using obxsim::KLdrBlock;
using obxsim::KObxDsp;
using obxsim::KObxLdr;
using Words = std::vector<uint16_t>;

std::vector<uint8_t> Bytes(const Words& words) {
    return KObxLdr::Bytes(words);
}

class KObxDspTest : public ::testing::Test {
protected:
    KObxDspTest() {
        chip.Reset();
        dsp.Wire(chip);
        DriveReset(1);
    }
    ~KObxDspTest() override { chip.Pin(KObxDsp::kReset).onDrive = nullptr; }

    void Load(const std::vector<uint8_t>& bytes) { dsp.Load(bytes.data(), bytes.size()); }
    void DriveReset(int level) {
        chip.Pin(KObxDsp::kReset).output = true;
        chip.SetValue(KObxDsp::kReset, level);
    }
    // One exchange of a full frame that starts with the words.
    Words Exchange(Words words) {
        words.resize(KObxDsp::kFrameWords, 0);
        const std::vector<uint8_t> tx = Bytes(words);
        std::vector<uint8_t> rx(tx.size(), 0xEE);
        dsp.Exchange(tx.data(), rx.data(), tx.size());
        Words reply(KObxDsp::kFrameWords);
        for (size_t i = 0; i < reply.size(); ++i)
            reply[i] = uint16_t(rx[2 * i] | rx[2 * i + 1] << 8);
        return reply;
    }

    soc::KSoc& chip = soc::KSoc::Get();
    KObxDsp dsp;
};

TEST(KObxLdrTest, BlocksCarryTheDataOfTheirKind) {
    const struct {
        uint16_t tag, count;
        size_t words;
    } cases[] = {{0, 9, 768}, {1, 100, 0}, {2, 7, 0}, {3, 5, 6}, {3, 4, 4},  {4, 10, 20},
                 {5, 3, 12},  {5, 4, 12},  {6, 2, 8}, {7, 1, 0}, {8, 50, 0}, {9, 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(KObxLdr::DataWords(c.tag, c.count), c.words) << c.tag << " " << c.count;
    const std::vector<uint8_t> image = KObxLdr::Image({KObxLdr::Block(5, 3)});
    EXPECT_EQ(image.size(), (768 + 6 + 12 + 6 + 768) * 2u);
    EXPECT_EQ(image[768 * 2], 5) << "the tag, low byte first";
    EXPECT_EQ(image[768 * 2 + 4], 3) << "the count is the header's third word";
    EXPECT_EQ(image[(768 + 18) * 2], 0) << "the final block";
}

TEST_F(KObxDspTest, OnlyAWholeLoaderStreamBootsIt) {
    const std::vector<uint8_t> image = KObxLdr::DefaultImage();
    EXPECT_EQ(Exchange({0x00FF})[0], 0) << "silent before the boot";
    Load(std::vector<uint8_t>(image.begin(), image.end() - 2));
    EXPECT_FALSE(dsp.Booted());
    DriveReset(0);
    Load(image);
    EXPECT_FALSE(dsp.Booted()) << "held in reset";
    DriveReset(1);
    Load(image);
    EXPECT_TRUE(dsp.Booted()) << "the reset forgot the partial stream";
    EXPECT_TRUE(dsp.Errors().empty());
    Load(Bytes({0}));
    EXPECT_EQ(dsp.Errors(), (std::vector<std::string>{"loader word after the boot"}));

    DriveReset(0);
    DriveReset(1);
    Load(KObxLdr::Image({KObxLdr::Block(4, 2), KLdrBlock{9, 1, {}}}));
    EXPECT_FALSE(dsp.Booted());
    EXPECT_EQ(dsp.Errors().back(), "loader block of tag 9 refused");
    EXPECT_EQ(dsp.Blocks(), (std::vector<KLdrBlock>{KObxLdr::Block(4, 2)}));
}

TEST_F(KObxDspTest, ItAnswersTheVersionScriptedFramesAndKeepsEveryCommand) {
    Load(KObxLdr::DefaultImage());
    dsp.SetFirmware(obxsim::KDspVersion{2, 0, 7});
    const Words version = Exchange({0x00FF});
    EXPECT_EQ(Words(version.begin(), version.begin() + 5), (Words{4, 0x10FF, 2, 0, 7}));
    dsp.Script({0xFFFF, 1, 2});
    dsp.Script(KObxDsp::Frame({0x1130, 1}));
    EXPECT_EQ(Exchange({0x00FF})[0], 0xFFFF) << "a scripted frame comes first";
    EXPECT_EQ(Exchange({})[0], 2);
    EXPECT_EQ(Exchange({})[0], 0);
    dsp.SetFirmware(std::nullopt);
    EXPECT_EQ(Exchange({0x00FF})[0], 0);
    Exchange({419, 0, 305, 1, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x42, 754, 0, 0, 7});
    EXPECT_EQ(
        dsp.Commands().back().commands,
        (std::vector<Words>{{419, 0}, {305, 1, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x42}, {754, 0, 0, 7}}));
    EXPECT_EQ(dsp.Exchanges(), 6u);
    EXPECT_TRUE(dsp.Errors().empty());
    Exchange({419, 1, 0x0123, 5});
    EXPECT_EQ(dsp.Errors(), (std::vector<std::string>{"unknown command 0x0123 at word 2"}));
    EXPECT_EQ(dsp.Commands().back().commands, (std::vector<Words>{{419, 1}}));
    const std::vector<uint8_t> shortFrame = Bytes({419, 1, 0});
    dsp.Exchange(shortFrame.data(), nullptr, shortFrame.size());
    EXPECT_EQ(dsp.Errors().back(), "exchange of 3 words");
}

// Q.441's pairs through A-law at the generators' -8 dB: each signal of a
// group is heard as itself, never by the other group's receiver; silence,
// one tone, three tones and a faint pair are no signal.
TEST(KObxMfcDetectorTest, EachPairIsHeardAsItsSignalInItsGroupOnly) {
    using obxsim::KObxMfcDetector;
    G711ALaw::Initialize();
    auto sound = [](std::vector<uint32_t> frequencies, double db) {
        std::vector<int16_t> samples(200);
        const double amplitude = 32767.0 * std::pow(10.0, db / 20.0) / double(frequencies.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            double v = 0;
            for (uint32_t f : frequencies)
                v += amplitude * std::sin(2 * M_PI * f * double(i) / 8000.0);
            samples[i] = G711ALaw::ToLinear[G711ALaw::Compress(short(std::lround(v)))];
        }
        return samples;
    };
    const uint32_t pairs[15][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {1, 4},
                                   {2, 4}, {3, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
    for (auto group : {KObxMfcDetector::Forward, KObxMfcDetector::Backward}) {
        const auto other = group == KObxMfcDetector::Forward ? KObxMfcDetector::Backward
                                                             : KObxMfcDetector::Forward;
        const uint32_t* f = KObxMfcDetector::Frequencies(group);
        for (uint32_t signal = 1; signal <= 15; ++signal) {
            const auto samples = sound({f[pairs[signal - 1][0]], f[pairs[signal - 1][1]]}, -8);
            EXPECT_EQ(KObxMfcDetector::Detect(samples.data(), samples.size(), group), signal)
                << group << " " << signal;
            EXPECT_EQ(KObxMfcDetector::Detect(samples.data(), samples.size(), other), 0u)
                << group << " " << signal;
        }
        const std::vector<std::vector<uint32_t>> noSignal = {{}, {f[2]}, {f[0], f[1], f[4]}};
        for (const auto& tones : noSignal) {
            const auto samples = sound(tones, -8);
            EXPECT_EQ(KObxMfcDetector::Detect(samples.data(), samples.size(), group), 0u)
                << tones.size() << " tones";
        }
        const auto faint = sound({f[0], f[1]}, -50);
        EXPECT_EQ(KObxMfcDetector::Detect(faint.data(), faint.size(), group), 0u);
    }
}

// What the blocks of a receiver detect, and what it reports after each: a
// block in which the pair is missed (a tone cut by the block's edge) neither
// ends a signal nor, once the pair is back, starts it a second time.
TEST(KObxMfcRecognitionTest, ASignalChangesOnlyWhenTwoBlocksInARowAgree) {
    struct Case {
        const char* name;
        std::vector<uint32_t> detected, recognised;
    };
    const Case cases[] = {
        {"a steady signal", {3, 3, 3, 0, 0}, {0, 3, 3, 3, 0}},
        {"one block missed at the start", {3, 0, 3, 3, 3}, {0, 0, 0, 3, 3}},
        {"one block missed in the middle", {3, 3, 0, 3, 3}, {0, 3, 3, 3, 3}},
        {"a one-block burst", {0, 5, 0, 0}, {0, 0, 0, 0}},
        {"one signal after the other", {3, 3, 4, 4, 0, 0}, {0, 3, 3, 4, 4, 0}},
        {"another signal for one block", {3, 3, 4, 3, 3}, {0, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        obxsim::KObxMfcRecognition recognition;
        std::vector<uint32_t> recognised;
        for (uint32_t detected : c.detected)
            recognised.push_back(recognition.Take(detected));
        EXPECT_EQ(recognised, c.recognised);
    }
}

// A DSP channel whose input carries another channel's output reports the
// MFC signals it hears while its receiver for their group runs.
TEST_F(KObxDspTest, AReceiverReportsTheSignalsOfTheChannelItHears) {
    // Only this thread reads the clock here: a clock of the test's own.
    rozozi::KVirtualClock clock(1000000);
    rozozi::KClock::Install(&clock);
    KTempDir files;
    obxsim::KObxToneRenderer renderer(files.path);
    dsp.renderer = &renderer;
    Load(KObxLdr::DefaultImage());
    dsp.Hear(30, 0);
    // Forward signal 5 (1500 and 1740 Hz) from channel 0; 30 listens to the
    // backward group first, then to the forward one. Each exchange reports
    // what its channels hear after its commands.
    Exchange({421, 30, 289, 0, 1500, 1740, 0xFFF8});
    clock.Advance(30);
    EXPECT_EQ(Exchange({})[0], 0) << "the backward receiver hears nothing";
    // A signal is recognised once two blocks in a row hold it.
    EXPECT_EQ(Exchange({423, 30})[0], 0) << "one block is not yet a signal";
    clock.Advance(10);
    const Words start = Exchange({});
    EXPECT_EQ(Words(start.begin(), start.begin() + 4), (Words{3, 0x11B1, 30, 0x2205}))
        << "start of signal 5";
    clock.Advance(30);
    EXPECT_EQ(Exchange({})[0], 0) << "reported once";
    EXPECT_EQ(Exchange({289, 0, 0, 0, 0xFFF8})[0], 0);
    clock.Advance(10);
    const Words end = Exchange({});
    EXPECT_EQ(Words(end.begin(), end.begin() + 5), (Words{4, 0x11B0, 30, 0x2205, 0}));
    // A receiver switched off hears nothing more.
    EXPECT_EQ(Exchange({422, 30, 289, 0, 1380, 1500, 0xFFF8})[0], 0);
    clock.Advance(30);
    EXPECT_EQ(Exchange({})[0], 0);
    dsp.renderer = nullptr;
    rozozi::KClock::Install(nullptr);
}

// The board's DSP boot with its device nodes on the obxsim program's socket.
class KObxSimDspTest : public board::test::KBoardTest {
protected:
    KObxSimDspTest() {
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
        KSpiBridge::bridge = -1;
        HardwareInit::NeverReboot = true;
    }
    ~KObxSimDspTest() override { Release(); }
    // Stops the DSP and gives the board's devices back while the simulator
    // still serves them.
    void Release() {
        if (!remote)
            return;
        {
            board::test::KClockTicker ticker;
            DspCore::Stop();
        }
        KSpiBridge::Close();
        KSpiBridge::bridge = -1;
        KGpioBridge::ReleaseResource();
        board::KDeviceNode::Install(nullptr);
        remote.reset();
    }

    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    rozozi::test::KPeerProcess obxsim{{PELMO_OBXSIM, socketPath}};
    std::unique_ptr<board::KRemoteDeviceNode> remote;
    board::test::KFixedDspBoard model;
    board::test::KRecordingDspEvents events;
};

TEST_F(KObxSimDspTest, TheBoardBootsTheSimulatedDspThroughItsSocket) {
    ASSERT_EQ(obxsim.ReadLine(), "obxsim: ready");
    remote = std::make_unique<board::KRemoteDeviceNode>(socketPath);
    board::KDeviceNode::Install(remote.get());
    const std::vector<uint8_t> image = KObxLdr::DefaultImage();
    std::ofstream(system.Path(model.DspFileName()), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    model.types = {{2, {24, 0}}};
    DspCore::Boot(nullptr);
    EXPECT_EQ(DspCore::globalStatus, 0);
    ASSERT_EQ(events.Reports(), (std::vector<Words>{{0x10FF, 2, 0, 0}}));
    Release();
    EXPECT_EQ(DspCore::BufferTaskRunning.load(), -1);
    obxsim.Signal(SIGTERM);
    EXPECT_EQ(obxsim.Wait(), 0);
}

}  // namespace
