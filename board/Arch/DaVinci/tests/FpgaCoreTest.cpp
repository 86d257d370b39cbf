/*
 * Loads bitstreams through FpgaCore into a simulated chip and checks the bytes sent, the order of
 * pin reads and port writes, the log lines and the errors thrown. The fixture computes INIT from
 * the PROGRAM pin and DONE from the number of bytes the port has taken, so a load succeeds by
 * itself unless a test pins one of them. Bitstream() has to run before the load, since it writes
 * the image and also sets the size DONE is judged by. INIT reads and port writes share the journal
 * nodes.events, which is what makes their order testable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;
constexpr unsigned kProgram = 30, kInit = 71, kDone = 29;

// The FPGA's configuration pins: INIT follows PROGRAM (low while it is
// held low, high once released) unless a test pins it, DONE rises once
// the whole bitstream came in through the control port.
class FpgaCoreTest : public KBoardTest {
protected:
    FpgaCoreTest() : modules(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        chip.Reset();
        // Both bridges keep their state in statics that outlive a fixture, so what an earlier test
        // left is wiped before this one loads anything.
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        HardwareInit::NeverReboot = true;
        // Reading INIT while PROGRAM is low also marks where the new configuration starts. The
        // idle byte goes out before the reset, so on an empty port cleared becomes 1 and a
        // 2500-byte image brings DONE up at byte 2501. The responders capture this, so they are
        // valid only while the fixture lives.
        chip.Pin(kInit).responder = [this] {
            nodes.events.push_back("init");
            if (chip.Pin(kProgram).level == 0)
                cleared = chip.mcasp.GpioBytes(0).size();  // the FPGA clears
            return init >= 0 ? init : chip.Pin(kProgram).level;
        };
        chip.Pin(kDone).responder = [this] {
            if (done >= 0)
                return done;
            // Without the size check, 0 >= 0 would report DONE high before an image exists. The
            // subtraction cannot wrap, because cleared is an earlier size of the same growing
            // record.
            return int(size != 0 && chip.mcasp.GpioBytes(0).size() - cleared >= size);
        };
        logStart = LogStartAfterHeldLines();
    }
    // The core gives up its PROGRAM pin and the port first, while the GPIO bridge it was requested
    // through is still there.
    ~FpgaCoreTest() override {
        ReleaseMcaspHardware(core);
        KGpioBridge::ReleaseResource();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
    }
    // Returns the path without the module root, because the load looks it up below that root. The
    // content is i * 13 cut to a byte, so byte 20 is 260 - 256 = 4, and the tests can recompute it
    // without keeping a copy.
    std::string Bitstream(size_t bytes) {
        size = bytes;
        const std::string path = "/fpga/obx_modular.bin";
        std::filesystem::create_directories(modules.Root() + "/fpga");
        std::ofstream out(modules.Root() + path, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i)
            out.put(char(i * 13));
        return path;
    }
    Lines Writes() const {
        Lines writes;
        for (const std::string& event : nodes.events)
            if (event.rfind("write", 0) == 0)
                writes.push_back(event);
        return writes;
    }
    // The log is flushed first so that lines still waiting are seen. Only level E lines that start
    // with "|D0| " after their padding count, and those five characters are cut off. Tests move
    // logStart forward between cases so that earlier errors are not counted again.
    Lines FpgaErrors() const {
        FlushLog();
        Lines texts;
        for (const KBoardLine& line : NewLines()) {
            const std::string text = line.text.substr(line.text.find_first_not_of(' '));
            if (line.level == 'E' && text.rfind("|D0| ", 0) == 0)
                texts.push_back(text.substr(5));
        }
        return texts;
    }

    soc::KSoc& chip = soc::KSoc::Get();
    KSocModuleSystem modules;
    KSocDeviceNodes nodes;
    FpgaCore core;
    // -1 leaves the pin to follow the simulated chip; 0 or 1 pins its level.
    int init = -1, done = -1;
    size_t size = 0;
    size_t cleared = 0;  // bit-serial bytes sent before the last clear
};

TEST_F(FpgaCoreTest, TheBitstreamGoesOutIn1024ByteChunksEachAfterAnInitCheck) {
    struct Case {
        size_t bytes;
        Lines writes;
    };
    // A chunk shorter than 1024 bytes ends the transfer. 2500 bytes are 1024 + 1024 + 452, while
    // 2048 fills both chunks exactly and is therefore followed by an empty write.
    const Case cases[] = {{2500, {"write 1024", "write 1024", "write 452"}},
                          {2048, {"write 1024", "write 1024", "write 0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        nodes.events.clear();
        // The port's record keeps growing across the cases, so the bytes of this load are those
        // after the mark.
        const size_t before = chip.mcasp.GpioBytes(0).size();
        const std::string image = Bitstream(c.bytes);
        core.LoadFpga(image);
        // The idle byte, then the chunks, INIT read before each.
        Lines expected = {"write 1"};
        for (const std::string& write : c.writes) {
            expected.push_back("init");
            expected.push_back(write);
        }
        const Lines& events = nodes.events;
        const auto first = std::find(events.begin(), events.end(), "write 1024");
        ASSERT_NE(first, events.end());
        // The comparison starts one event before the first full chunk, at its INIT check. The INIT
        // reads of the reset, between the idle byte and that point, are left out because their
        // number is not part of the rule.
        EXPECT_EQ(Lines(first - 1, events.end()), Lines(expected.begin() + 1, expected.end()));
        EXPECT_EQ(events.front(), "write 1");
        // The bytes in file order after the idle byte.
        std::vector<uint8_t> sent = chip.mcasp.GpioBytes(0);
        sent.erase(sent.begin(), sent.begin() + long(before));
        ASSERT_EQ(sent.size(), 1 + c.bytes);
        EXPECT_EQ(sent[0], 0);
        for (size_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(sent[1 + i], uint8_t(i * 13)) << i;
        EXPECT_TRUE(core.HoldsProgramPin());
        // PROGRAM stays held and high after the load, since pulling it low clears the FPGA.
        EXPECT_EQ(chip.Level(kProgram), 1);
        EXPECT_FALSE(chip.Pin(kInit).requested) << "INIT and DONE held only during the load";
        EXPECT_TRUE(FpgaErrors().empty());
    }
}

TEST_F(FpgaCoreTest, AResetThatFailsEndsTheLoadBeforeAnyBitstreamByte) {
    struct Case {
        int init, done;
        std::string error;
    };
    // The reset expects both pins low while PROGRAM is held low, then INIT high after the release.
    // INIT stuck at 0 passes the first check and fails the second; INIT stuck at 1 or DONE stuck
    // at 1 already fails the first, and the message tells which pin was wrong.
    const Case cases[] = {{0, -1, "ResetChip error: init is low"},
                          {1, 0, "ResetChip error: init is high, done is ok"},
                          {0, 1, "ResetChip error: init is ok, done is high"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        logStart = LogStartAfterHeldLines();
        nodes.events.clear();
        init = c.init;
        done = c.done;
        try {
            core.LoadFpga(Bitstream(100));
            FAIL() << "no fatal error";
        } catch (const KTemplateException<KRivizEmbeddedError>& e) {
            EXPECT_STREQ(e.what(), "Unable to load fpga, reason: ResetDeviceError");
        }
        EXPECT_EQ(Writes(), (Lines{"write 1"})) << "only the idle byte";
        const Lines errors = FpgaErrors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), c.error);
        EXPECT_EQ(errors.back(), "Unable to load fpga, reason: ResetDeviceError");
        EXPECT_NE(std::find(NewTexts().begin(), NewTexts().end(), "* FPGA.........[fail]"),
                  NewTexts().end());
    }
}

TEST_F(FpgaCoreTest, ABitstreamThatDoesNotLoadIsALoadFirmwareError) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare;
        std::string error;
    };
    // The cases run in this order on one fixture, and each prepare step undoes the setup of the
    // one before where it matters: done goes back to -1, then gpioFault is cleared.
    const Case cases[] = {
        {"no file", [] { return std::string("/fpga/missing.bin"); }, "Bad fpga firmware file."},
        {"done stays low",
         [this] {
             done = 0;
             return Bitstream(10);
         },
         "Fpga gpio 'done' is low after load process."},
        {"done cannot be read after the load",
         [this] {
             done = -1;
             nodes.gpioFault = [this](unsigned long request, const KgpioDescriptor& pin) {
                 // Two writes are the idle byte and the whole 10-byte image. Failing DONE reads
                 // only from then on lets the reset, which reads DONE too, pass.
                 const bool loaded = Writes().size() >= 2;
                 return request == KGPIO_IOC_GET && pin.gpio == kDone && loaded ? -EIO : 0L;
             };
             return Bitstream(10);
         },
         "Fpga gpio 'done' is low after load process."},
        {"init falls while writing",
         [this] {
             nodes.gpioFault = nullptr;
             // INIT drops once the idle byte and the first chunk are out. Of the 3000 bytes (1024
             // + 1024 + 952), the check before the second chunk stops the rest.
             chip.Pin(kInit).responder = [this] {
                 return Writes().size() >= 2 ? 0 : chip.Pin(kProgram).level;
             };
             return Bitstream(3000);
         },
         "Fpga gpio 'init' became low while writing firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = LogStartAfterHeldLines();
        nodes.events.clear();
        EXPECT_THROW(core.LoadFpga(c.prepare()), KTemplateException<KRivizEmbeddedError>);
        Lines errors = FpgaErrors();
        // The bridge's own line of a failed pin read.
        std::erase(errors, "gpio read error (FpgaDone)");
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], c.error);
        EXPECT_EQ(errors[1], "Unable to load fpga, reason: LoadFirmwareError");
    }
    EXPECT_EQ(Writes(), (Lines{"write 1", "write 1024"})) << "the chunks stop at INIT low";
}

TEST_F(FpgaCoreTest, StatusCodesAsLogLines) {
    // Constructing an FpgaStatus writes the line, at level E even for success, as FpgaErrors()
    // keeps no other level. Code 9 has no name of its own and comes out like 7.
    for (uint32_t code : {0u, 4u, 6u, 7u, 9u})
        FpgaStatus(code);
    EXPECT_EQ(FpgaErrors(), (Lines{"FpgaStatus::Success", "FpgaStatus::ResetDeviceError",
                                   "FpgaStatus::TransferDataError", "FpgaStatus::UnknownError",
                                   "FpgaStatus::UnknownError"}));
}

TEST_F(FpgaCoreTest, ReleasingTheHardwareGivesUpTheProgramPinAndThePort) {
    core.LoadFpga(Bitstream(16));
    // Checked first, because the release below would prove nothing if the pin had not been taken.
    ASSERT_TRUE(chip.Pin(kProgram).requested);
    modules.ClearJournal();
    ReleaseMcaspHardware(core);
    EXPECT_FALSE(core.HoldsProgramPin());
    EXPECT_FALSE(chip.Pin(kProgram).requested);
    EXPECT_EQ(KMcaspBridge::bridge, KMcaspBridge::Closed);
    EXPECT_FALSE(modules.loaded);
    // A new load configures everything again.
    core.LoadFpga(Bitstream(16));
    EXPECT_TRUE(modules.loaded);
    EXPECT_TRUE(chip.Pin(kProgram).requested);
}

}  // namespace
}  // namespace board::test
