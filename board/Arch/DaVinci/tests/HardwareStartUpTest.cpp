// The fixed boards' hardware start and stop on the board simulator: the
// tagged bitstream through the FPGA's pins, the set-up on the loaded FPGA,
// the DSP booted from its image with its threads, and a restart on the same
// model that loads and boots everything again.
#include <gtest/gtest.h>

#include <fstream>

#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/tests/KObxBoardTest.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxFpga.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxGsm.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;

class HardwareStartUpTest : public KObxBoardTest {
protected:
    HardwareStartUpTest() {
        WriteImage(obxsim::KObxLdr::DefaultImage());
        SystemInfo& info = SystemInfo::Ref();
        info.FpgaType = 2;
        info.FxsCount = 8;
        info.ModemCount = 4;
        info.EchoCancellerVendor = 1;
        info.ModemDevice = 6;
    }
    void WriteBitstream(const std::string& name, const std::string& personality) {
        std::ofstream(modules.Path(name), std::ios::binary | std::ios::trunc) << Bitstream(personality);
    }
    // The start-up step lines, in order.
    Lines Steps() const {
        Lines steps;
        for (const std::string& text : Texts())
            if (text.rfind("* ", 0) == 0)
                steps.push_back(text);
        return steps;
    }
    static void Stopped(HardwareSet& model) {
        KClockTicker ticker;
        model.Release();
    }

};

TEST_F(HardwareStartUpTest, AStartLoadsSetsUpAndBootsAndARestartDoesItAgain) {
    struct Case {
        uint32_t board;
        const char* bitstream;
        const char* personality;
        int initPin;
        std::vector<uint8_t> kinds;
    };
    const Case cases[] = {{3, "obx_fxs24_lx4.bin", "fxs", KGpioBasic::FpgaInit, {0x30}},
                          {2, "obx_gsm16.bin", "gsm16", KGpioBasic::FpgaGsmInit, {0x05}}};
    const Lines twice = {"* FPGA.........[ ok ]", "* DSP..........[ ok ]", "* FPGA.........[ ok ]",
                         "* DSP..........[ ok ]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitstream);
        logStart = LogStartAfterHeldLines();
        SystemInfo::Ref().BaseBoard = c.board;
        CreateHardwareSet();
        HardwareSet& model = *KEmbeddedBoard::Hardware;
        WriteBitstream(c.bitstream, c.personality);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "restart");
            fpga.Reset();
            model.Initialize();
            EXPECT_EQ(pins.Personality(), c.personality);
            EXPECT_EQ(model.fpga.initPin, c.initPin);
            EXPECT_EQ(fpga.ModuleKinds(), c.kinds);
            const auto settings = fpga.Settings();
            ASSERT_GE(settings.size(), 2u);
            EXPECT_EQ(settings[settings.size() - 2], std::make_pair(uint8_t(0x00), uint8_t(0xEF)));
            EXPECT_EQ(settings.back(), std::make_pair(uint8_t(0x80), uint8_t(0xF2)));
            EXPECT_TRUE(dsp.Booted());
            EXPECT_EQ(DspCore::BufferTaskRunning.load(), 1);
            EXPECT_EQ(DspCore::EventListTask.load(), 1);
            Stopped(model);
            EXPECT_NE(DspCore::BufferTaskRunning.load(), 1);
            EXPECT_EQ(DspCore::EventListTask.load(), 0);
            EXPECT_FALSE(dsp.Booted()) << "the stop leaves the DSP reset";
            EXPECT_FALSE(model.fpga.HoldsProgramPin());
            EXPECT_EQ(&model, KEmbeddedBoard::Hardware);
        }
        EXPECT_EQ(Steps(), twice);
    }
}

TEST_F(HardwareStartUpTest, ABitstreamTheFpgaRefusesEndsTheStartBeforeTheDsp) {
    SystemInfo::Ref().BaseBoard = 3;
    CreateHardwareSet();
    std::ofstream(modules.Path("obx_fxs24_lx4.bin")) << "not a bitstream of this part";
    try {
        KEmbeddedBoard::Hardware->Initialize();
        ADD_FAILURE() << "started";
    } catch (const KTemplateException<KRivizEmbeddedError>& fatal) {
        EXPECT_EQ(std::string(fatal.what()), "Unable to load fpga, reason: LoadFirmwareError");
    }
    EXPECT_EQ(fpga.ModuleKinds(), std::vector<uint8_t>{});
    EXPECT_FALSE(dsp.Booted());
    EXPECT_EQ(Steps(), Lines{"* FPGA.........[fail]"});
    // The stop gives the loader's pin back.
    Stopped(*KEmbeddedBoard::Hardware);
    EXPECT_FALSE(KEmbeddedBoard::Hardware->fpga.HoldsProgramPin());
}

}  // namespace
}  // namespace board::test
