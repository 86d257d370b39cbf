// The Zarlink echo cancellers on the simulated board: the trunks' chips on
// the framer bus, the base board's chip in the external bus's window behind
// /dev/kaemecu, the FXO modules' chips behind their chip selects with their
// firmware; each present, absent, silent or wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/FpgaVecZarlinkE1.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/EchoCancellers.h"
#include "board/Core/SystemInfo.h"
#include "kaemecu_core.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxVecImages.h"
#include "platform/obxsim/KObxVecZarlink.h"
#include "platform/obxsim/KObxVoicePath.h"
#include "platform/soc/KSoc.h"

namespace board::test {
namespace {

using obxsim::KVecFault;
using obxsim::KVecImages;

// FXO module m's canceller is chip 12 + m; 8 FXS lines; the FPGA command
// sets keep the model they were first made with: one for the process.
class KZarlinkLayout : public KTestLayout {
public:
    int SlotAddrOfVec(int type, int group) override { return type == 1 ? 12 + group : 0; }
};
// A static rather than a fixture member: a command set that kept the pointer would be left with a
// dead object once the first fixture is gone.
KZarlinkLayout& Layout() {
    static KZarlinkLayout layout;
    return layout;
}

class EchoCancellerZarlinkTest : public KFpgaTest {
protected:
    // The analog simulation is built on the control registers, so control has to be declared
    // before it. The board description is a process-wide pointer, saved here for the destructor to
    // put back.
    EchoCancellerZarlinkTest() : analog(control) {
        control.Attach(fpga);
        analog.Attach(fpga);
        modules.imagesBelowRoot = true;
        saved = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &Layout();
        Layout().lines[2] = 8;
        KEmbeddedBoard::TType = 1;
        SystemInfo::Ref().TrunkVersion = 1;
    }
    ~EchoCancellerZarlinkTest() override {
        // The fault list is checked here, in the destructor, so that the tests of this fixture and
        // of the one derived from it end with that check without asking for it.
        KEmbeddedBoard::Hardware = saved;
        EXPECT_EQ(analog.faults, std::vector<std::string>{});
    }
    // Compares whole texts, not parts of them. The texts pile up over the cases of one test, so a
    // line that several cases share has to be counted before and after the step.
    size_t Count(const std::string& text) const {
        const std::vector<std::string> texts = NewTexts();
        return size_t(std::count(texts.begin(), texts.end(), text));
    }

    obxsim::KObxControl control;
    obxsim::KObxAnalog analog;
    HardwareSet* saved = nullptr;
};

const struct KFaultCase {
    const char* name;
    KVecFault fault;
    const char* found;  // the identity read
} kFaults[] = {
    {"working", KVecFault::None, nullptr},
    {"wrong", KVecFault::Wrong, "FB541644"},
    {"absent", KVecFault::Absent, "FFFFFFFF"},
    {"silent", KVecFault::Silent, "00000000"},
};

TEST_F(EchoCancellerZarlinkTest, TrunkChipOnTheFramerBus) {
    for (const KFaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's chip, so the register values read below come from this case's
        // initialization.
        trunk.cancellers.clear();
        EchoCancellerZarlinkE1 canceller;
        // Link 1: framer 1 of the first block, canceller bit 3.
        const uint8_t address = FpgaVecZarlinkE1::Ref().CancellerAddress(1);
        trunk.cancellers[address].fault = c.fault;
        // Three cases write the same fail line; the count before the step lets the check ask for
        // exactly one more.
        const size_t steps = Count(c.found ? "* VEC.trunk[1].[fail]" : "* VEC.trunk[1].[ ok ]");
        canceller.InitializeDevice(1);
        EXPECT_EQ(Count(c.found ? "* VEC.trunk[1].[fail]" : "* VEC.trunk[1].[ ok ]"), steps + 1);
        EXPECT_EQ(canceller.IsDeviceActive(1), c.found ? 0 : 1);
        if (c.found) {
            EXPECT_EQ(Count(std::string("Vec[1].id found: ") + c.found + ", expected: FB541645"), 1u);
            continue;
        }
        obxsim::KObxVecZarlink& chip = trunk.cancellers[address];
        EXPECT_EQ(chip[0x400], 0x7F);
        EXPECT_EQ(chip[32], 10);
        // Channel registers lie 32 apart: switching channel 7 on leaves 2 at address 224,
        // switching channel 6 off leaves 8 at 192.
        canceller.Mode(1, 7, true);
        canceller.Mode(1, 6, false);
        EXPECT_EQ(chip[7 * 32], 2);
        EXPECT_EQ(chip[6 * 32], 8);
    }
}

TEST_F(EchoCancellerZarlinkTest, BaseBoardChipBehindTheExternalBusDriver) {
    // The bridge's state is static and may remain from an earlier test, so it is set back before
    // the driver is started.
    KGpioBridge::_Instances = 0;
    KGpioBridge::_Constructed = false;
    KGpioBridge::node = -1;
    kos_cdev device{};
    ASSERT_EQ(kaemecu_init(&device), 0);
    for (const KFaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        obxsim::KObxVecZarlink chip;
        chip.fault = c.fault;
        chip.WireToExternalBus(soc::KSoc::Get());
        {
            // The inner block ends the canceller's life while the chip is still wired to the bus.
            // The chip itself lives for one pass of the loop, so the two hooks are cleared after
            // the block, before they could refer to a chip that is gone.
            EchoCancellerZarlinkFXS canceller;
            canceller.Initialize();
            EXPECT_EQ(canceller.IsActive(), c.found ? 0 : 1);
            if (c.found) {
                EXPECT_EQ(Count(std::string("Vec.id found: ") + c.found + ", expected: FB541645"), 1u);
            } else {
                EXPECT_EQ(chip[42], 6);
                canceller.Mode(3, true);
                canceller.Mode(8, true);  // the FXS count
                EXPECT_EQ(chip[3 * 32], 2);
                // Channel 8 is one past the last of 0 to 7: it gets its log line, and address 256
                // keeps its zero.
                EXPECT_EQ(chip[8 * 32], 0);
                EXPECT_EQ(Count("There is no vec for channel: 8"), 1u);
            }
        }
        soc::KSoc::Get().aemifRead = nullptr;
        soc::KSoc::Get().aemifWrite = nullptr;
    }
    kaemecu_exit();
    KGpioBridge::ReleaseResource();
}

class EchoCancellerZarlinkFxoTest : public EchoCancellerZarlinkTest {
protected:
    EchoCancellerZarlinkFxoTest() {
        Write("vec_fxo.img", KVecImages::FxoImage());
        Write("vec_fxo.cr", KVecImages::FxoConfiguration());
    }
    void Write(const std::string& name, const std::string& text) {
        rozozi::test::KTestEnvironment::WriteFile(modules.Root() + "/" + name, text);
    }
};

TEST_F(EchoCancellerZarlinkFxoTest, FxoChipTakesItsFirmwareThroughTheBootDialogue) {
    obxsim::KObxVecZarlinkFxo& chip = analog.FxoCanceller(13);
    EchoCancellerZarlinkFXO canceller(KZarlinkFxoRegisters::Fpga());
    canceller.InitializeDevice(1);
    EXPECT_EQ(chip.faults, std::vector<std::string>{});
    EXPECT_EQ(canceller.IsDeviceActive(1), 1);
    EXPECT_EQ(Count("* VEC.fxo[1]...[ ok ]"), 1u) << testing::PrintToString(NewTexts());
    // Program word i holds 0x5A0000 + i * 0x0107, cut to 24 bits. Checking the first and the last
    // word shows a load that starts at the wrong address or stops early.
    EXPECT_EQ(chip.Program(0x0800), 0x5A0000u);
    EXPECT_EQ(chip.Program(0x0800 + KVecImages::kProgramWords - 1),
              (0x5A0000u + (KVecImages::kProgramWords - 1) * 0x0107) & 0xFFFFFF);
    EXPECT_EQ(chip.Memory(0x2000), 0xD000u);
    EXPECT_EQ(chip.Memory(0x440), 0x0100u);
    EXPECT_EQ(chip.Memory(1124), 4760u);
    EXPECT_EQ(chip.Memory(0x540), 0x81BEu) << "every channel off after the start";
    // Four channels per module turn 5 into module 1, channel 1. Enabling it clears the top bit of
    // its word: 0x81BE becomes 0x01BE.
    canceller.Mode(5, true);  // module 1, channel 1
    EXPECT_EQ(chip.Memory(0x540), 0x01BEu);
    EXPECT_EQ(control.Value(0x12), 0x01) << "deselected after each access";
}

TEST_F(EchoCancellerZarlinkFxoTest, FxoChipFailuresAreTheirSteps) {
    const std::string image = KVecImages::FxoImage();
    const struct {
        const char* name;
        KVecFault fault;
        std::string image;
        const char* line;
    } cases[] = {
        {"wrong", KVecFault::Wrong, image, "Vec[0].id found: 5E00, expected: 5E01"},
        {"silent", KVecFault::Silent, image, "Vec[0].id found: 0000, expected: 5E01"},
        {"absent", KVecFault::Absent, image, "Vec[0].id found: FFFF, expected: 5E01"},
        // The chip counts the words its header announces.
        {"image cut", KVecFault::None, image.substr(0, image.size() - 20),
         "image loading failed to fxo vec 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("vec_fxo.img", c.image);
        obxsim::KObxVecZarlinkFxo& chip = analog.FxoCanceller(12);
        // Assigned in place, so that the analog simulation goes on using this same object with
        // fresh state. The fault is set afterwards because the assignment overwrites it.
        chip = obxsim::KObxVecZarlinkFxo();
        chip.fault = c.fault;
        EchoCancellerZarlinkFXO canceller(KZarlinkFxoRegisters::Fpga());
        const size_t before = Count(c.line);
        canceller.InitializeDevice(0);
        EXPECT_EQ(canceller.IsDeviceActive(0), 0);
        EXPECT_EQ(Count(c.line), before + 1) << testing::PrintToString(NewTexts());
        // A chip that failed its start must not be touched by a later mode change: the word of
        // channel 0 stays at the zero of a fresh chip.
        canceller.Mode(0, 0, true);
        EXPECT_EQ(chip.Memory(0x500), 0u);
    }
}

}  // namespace
}  // namespace board::test
