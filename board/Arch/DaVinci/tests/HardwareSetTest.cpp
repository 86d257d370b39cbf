// The hardware models: which model each board description builds, the fixed
// models' numbering and addresses, and the echo-canceller questions they
// answer.
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/HardwareBaseFxoHi.h"
#include "board/Arch/DaVinci/HardwareBaseFxs.h"
#include "board/Arch/DaVinci/HardwareBaseGsm16.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "platform/obxsim/KObxFpga.h"

namespace board::test {
namespace {

class HardwareSetTest : public KBoardTest {
protected:
    HardwareSetTest() {
        HardwareInit::NeverReboot = true;
        KEmbeddedBoard::TType = 1;
    }
    ~HardwareSetTest() override {
        KEmbeddedBoard::TType = 1;
        EchoCancellerManager::Ref().Install(nullptr, nullptr, nullptr);
    }
    static HardwareSet& Created(uint32_t board, uint32_t fpga) {
        SystemInfo::Ref().BaseBoard = board;
        SystemInfo::Ref().FpgaType = fpga;
        CreateHardwareSet();
        return *KEmbeddedBoard::Hardware;
    }
};

// A canceller that works and whose timeslots tell the channel.
class KTimeslotCanceller : public EchoCancellerInterface {
public:
    int IsActive() override { return active; }
    int IsDeviceActive(uint32_t device) override { return device == activeDevice; }
    uint32_t SendTimeslot(uint32_t channel) override { return 100 + channel; }
    uint32_t ReceiveTimeslot(uint32_t channel) override { return 200 + channel; }
    int active = 1;
    uint32_t activeDevice = 1;
};

TEST_F(HardwareSetTest, TheBoardDescriptionChoosesTheModelAndItsBitstream) {
    struct Case {
        uint32_t board, fpga;
        const char* bitstream;
        int model;
    };
    const Case cases[] = {{3, 2, "obx_fxs24_lx4.bin", 3},   {3, 1, "obx_fxs24_lx9.bin", 3},
                          {3, 0, "obx_fxs24_lx9.bin", 3},   {4, 2, "obx_fxohi24_lx4.bin", 5},
                          {4, 1, "obx_fxohi24_lx9.bin", 5}, {4, 7, "obx_fxohi24_lx9.bin", 5},
                          {2, 2, "obx_gsm16.bin", 2},       {2, 1, "obx_gsm16.bin", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.board) + "/" + std::to_string(c.fpga));
        HardwareSet& model = Created(c.board, c.fpga);
        EXPECT_EQ(std::string(model.FpgaFileName().c_str()), c.bitstream);
        EXPECT_EQ(std::string(model.DspFileName().c_str()), "obx_dsp.ldr");
        EXPECT_EQ(KEmbeddedBoard::BoardModel, c.model);
        EXPECT_EQ(model.model, c.model);
    }
    EXPECT_NE(dynamic_cast<HardwareBaseFxsLx9*>(&Created(3, 1)), nullptr);
    EXPECT_EQ(dynamic_cast<HardwareBaseFxsLx9*>(&Created(3, 2)), nullptr);
    EXPECT_NE(dynamic_cast<HardwareBaseFxoHiLx4*>(&Created(4, 2)), nullptr);
    EXPECT_NE(dynamic_cast<HardwareBaseGsm16*>(&Created(2, 0)), nullptr);
}

TEST_F(HardwareSetTest, AnUnknownBoardTypeIsAFatalErrorAndBuildsNothing) {
    Created(3, 2);
    for (uint32_t board : {0u, 7u, 5u}) {
        SCOPED_TRACE(board);
        SystemInfo::Ref().BaseBoard = board;
        KEmbeddedBoard::BoardModel = 0;
        try {
            CreateHardwareSet();
            ADD_FAILURE() << "no fatal error";
        } catch (const KTemplateException<KRivizEmbeddedError>& fatal) {
            EXPECT_EQ(std::string(fatal.what()), "NULL Hardware, unimplemented archtecture?");
        }
        EXPECT_EQ(KEmbeddedBoard::Hardware, nullptr);
        EXPECT_EQ(KEmbeddedBoard::BoardModel, 0);
    }
}

TEST_F(HardwareSetTest, BoardHardwareCreatesTheModelOnlyWhenThereIsNone) {
    HardwareSet& fxs = Created(3, 2);
    SystemInfo::Ref().BaseBoard = 2;
    EXPECT_EQ(&BoardHardware(), &fxs);
    KEmbeddedBoard::Hardware = nullptr;
    EXPECT_EQ(BoardHardware().model, 2);
}

TEST_F(HardwareSetTest, TheGsmModemsSitOnTwoPcmBuses) {
    HardwareSet& gsm = Created(2, 2);
    const std::pair<int, int> timeslots[] = {{0, 448}, {7, 455}, {8, 480}, {15, 487}};
    for (const auto& [channel, timeslot] : timeslots)
        EXPECT_EQ(gsm.TdmChanToTS(3, 5, channel), timeslot) << channel;
    EXPECT_EQ(gsm.SubDeviceAddrOf(3, 0x1FF), 0);
}

TEST_F(HardwareSetTest, TheFixedModelsHaveOneChannelTypeAndNoSlots) {
    SystemInfo::Ref().FxsCount = 24;
    SystemInfo::Ref().FxoHiCount = 12;
    SystemInfo::Ref().ModemCount = 16;
    struct Case {
        uint32_t board;
        int type, channels;
    };
    for (const Case& c : {Case{3, 2, 24}, Case{4, 1, 12}, Case{2, 3, 16}}) {
        SCOPED_TRACE(c.board);
        HardwareSet& model = Created(c.board, 2);
        EXPECT_EQ(model.CpuChannelCount(), c.channels);
        for (int type = 0; type <= 3; ++type) {
            EXPECT_EQ(model.TdmCount(type), c.channels);
            EXPECT_EQ(model.ChannelTypeOffset(type), 0);
            EXPECT_EQ(model.TypeHasVec(type), 0);
            EXPECT_EQ(model.LineHasVec(type, 0), 0);
        }
        for (int channel : {0, c.channels - 1, c.channels, 500})
            EXPECT_EQ(model.ChannelType(channel), c.type);
        EXPECT_EQ(model.ChannelIndexInType(9), 9);
        EXPECT_EQ(model.SlotAddrOfDev(0, 3), 0);
        EXPECT_EQ(model.SlotAddrOfVec(0, 3), 0);
        EXPECT_EQ(model.LinkHasVec(0), 0);
        EXPECT_EQ(model.LinkChannelCount(0), 0);
        EXPECT_EQ(model.VecSChanToTS(c.type, 0, 2), kNoVecTimeslot);
        EXPECT_EQ(model.VecRChanToTS(c.type, 0, 2), kNoVecTimeslot);
    }
    for (uint32_t board : {3u, 4u}) {
        HardwareSet& model = Created(board, 1);
        EXPECT_EQ(model.SubDeviceAddrOf(2, 0x1FF), 0xFF);
        EXPECT_EQ(model.TdmChanToTS(2, 1, 21), 21);
    }
}

TEST_F(HardwareSetTest, TrunkChannelOffsetsFollowTheLineType) {
    HardwareSet& model = Created(3, 2);
    const std::tuple<int, int, int, int> cases[] = {{1, 0, 2, 60}, {2, 0, 2, 48}, {3, 0, 2, 48},
                                                    {1, 0, 0, 0},  {2, 2, 5, 0},  {1, 1, 3, 0}};
    for (const auto& [type, channelType, index, offset] : cases) {
        KEmbeddedBoard::TType = type;
        EXPECT_EQ(model.ChannelOffset(channelType, index), offset)
            << "TType " << type << ", type " << channelType << ", index " << index;
    }
}

TEST_F(HardwareSetTest, CpuTimeslotsTakeTheMaskOfTheFirstChannelCount) {
    struct Case {
        uint32_t channels;
        int first, second;
    };
    for (const Case& c : {Case{60, 769, 768}, Case{32, 768, 769}, Case{33, 769, 768},
                          Case{120, 771, 770}, Case{64, 769, 768}, Case{65, 771, 770}}) {
        SystemInfo::Ref().FxsCount = c.channels;
        HardwareSet& model = Created(3, 2);
        EXPECT_EQ(model.CpuChanToTS(0), c.first) << c.channels;
        EXPECT_EQ(model.CpuChanToTS(1), c.second) << c.channels;
        SystemInfo::Ref().FxsCount = 200;
        EXPECT_EQ(model.CpuChanToTS(0), c.first) << "fixed at the first use";
    }
}

TEST_F(HardwareSetTest, FxsCancellerTimeslotsComeFromTheCancellerWhenThereIsOne) {
    HardwareSet& fxs = Created(3, 2);
    KTimeslotCanceller canceller;
    EchoCancellerManager::Ref().Install(nullptr, nullptr, &canceller);
    EXPECT_EQ(fxs.VecSChanToTS(2, 0, 5), 105);
    EXPECT_EQ(fxs.VecRChanToTS(2, 0, 5), 205);
    EXPECT_EQ(Created(4, 2).VecSChanToTS(1, 0, 5), kNoVecTimeslot) << "FXO-HI has none";
    EchoCancellerManager::Ref().Install(nullptr, nullptr, nullptr);
    EXPECT_EQ(fxs.VecSChanToTS(2, 0, 5), kNoVecTimeslot);
    EXPECT_EQ(fxs.VecRChanToTS(2, 0, 5), kNoVecTimeslot);
}

TEST_F(HardwareSetTest, ACancellerIsPresentOnlyWhenItExistsAndWorks) {
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    EXPECT_FALSE(manager.HasFxsCanceller());
    EXPECT_FALSE(manager.HasFxoCanceller(1));
    EXPECT_FALSE(manager.HasE1Canceller(1));
    KTimeslotCanceller canceller;
    manager.Install(&canceller, &canceller, &canceller);
    EXPECT_TRUE(manager.HasFxsCanceller());
    EXPECT_TRUE(manager.HasFxoCanceller(1));
    EXPECT_FALSE(manager.HasFxoCanceller(0));
    EXPECT_TRUE(manager.HasE1Canceller(1));
    EXPECT_FALSE(manager.HasE1Canceller(2));
    canceller.active = 0;
    EXPECT_FALSE(manager.HasFxsCanceller());
}

// The start of the hardware on the simulator, whose FPGA answers on both
// INIT pins: the bitstream, named without a folder, is not found here, so
// the load ends in its fatal error after the chip reset.
class HardwareStartTest : public KFpgaTest {
protected:
    HardwareStartTest() {
        HardwareInit::NeverReboot = true;
        pins.Wire(soc::KSoc::Get());
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
    }
    ~HardwareStartTest() override { KGpioBridge::ReleaseResource(); }
    static std::string Started(HardwareSet& model) {
        try {
            model.Initialize();
        } catch (const KTemplateException<KRivizEmbeddedError>& fatal) {
            return fatal.what();
        }
        return "started";
    }
    obxsim::KObxFpga pins;
};

TEST_F(HardwareStartTest, TheGsmModelLoadsItsBitstreamWithItsOwnInitPin) {
    HardwareBaseGsm16 gsm;
    HardwareBaseFxoHiLx9 fxoHi;
    EXPECT_EQ(gsm.fpga.initPin, KGpioBasic::FpgaInit);
    EXPECT_EQ(Started(gsm), "Unable to load fpga, reason: LoadFirmwareError");
    EXPECT_EQ(gsm.fpga.initPin, KGpioBasic::FpgaGsmInit);
    EXPECT_TRUE(gsm.fpga.HoldsProgramPin());
    // The release gives the PROGRAM pin back for the next start.
    gsm.Release();
    EXPECT_FALSE(gsm.fpga.HoldsProgramPin());
    EXPECT_EQ(Started(fxoHi), "Unable to load fpga, reason: LoadFirmwareError");
    EXPECT_EQ(fxoHi.fpga.initPin, KGpioBasic::FpgaInit);
    fxoHi.Release();
}

}  // namespace
}  // namespace board::test
