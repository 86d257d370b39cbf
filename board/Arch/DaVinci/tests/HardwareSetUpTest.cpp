// The FPGA set-up of the fixed boards after the bitstream load, on the
// simulated FPGA: the board settings byte for byte, the routes left in the
// switch memory, the echo canceller started.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/EchoCancellerManager.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxGsm.h"

namespace board::test {
namespace {

const Bytes kTdmLimits = {0x4D, 0x00, 0xEF, 0x4D, 0x80, 0xF2};

// An FXS canceller with timeslots of its own, counting its starts.
class KFxsCanceller : public EchoCancellerInterface {
public:
    void Initialize() override { ++starts; }
    int IsActive() override { return active; }
    uint32_t SendTimeslot(uint32_t channel) override { return 1100 + channel; }
    uint32_t ReceiveTimeslot(uint32_t channel) override { return 1200 + channel; }
    int active = 1;
    int starts = 0;
};

class HardwareSetUpTest : public KFpgaTest {
protected:
    HardwareSetUpTest() {
        HardwareInit::NeverReboot = true;
        control.Attach(fpga);
        gsm.Attach(fpga);
        SystemInfo& info = SystemInfo::Ref();
        info.FxsCount = 24;
        info.FxoHiCount = 12;
        info.ModemCount = 16;
    }
    ~HardwareSetUpTest() override {
        EchoCancellerManager::Ref().Install(nullptr, nullptr, nullptr);
        EXPECT_EQ(gsm.faults, std::vector<std::string>{});
    }
    HardwareSet& Configured(uint32_t board) {
        SystemInfo::Ref().BaseBoard = board;
        SystemInfo::Ref().FpgaType = 2;
        CreateHardwareSet();
        HardwareSet& model = *KEmbeddedBoard::Hardware;
        nodes.bursts.clear();
        modules.ClearJournal();
        fpga.Reset();
        model.ConfigureFpga();
        return model;
    }
    // Both directions of a route: dst takes src and src takes dst.
    void ExpectBothWays(int a, int b) {
        EXPECT_EQ(fpga.Switch(uint16_t(b)).source, a) << a << " -> " << b;
        EXPECT_EQ(fpga.Switch(uint16_t(a)).source, b) << b << " -> " << a;
    }
    void ExpectCpuChannelsToDsp(int count) {
        const int mask = count > 64 ? 3 : count > 32 ? 1 : 0;
        for (int i = 0; i < count; ++i)
            ExpectBothWays(768 + (i ^ mask), 632 + i);
    }
    size_t Sleeps(const std::string& line) const {
        const std::vector<std::string> journal = modules.Journal();
        return size_t(std::count(journal.begin(), journal.end(), line));
    }

    obxsim::KObxControl control;
    obxsim::KObxGsm gsm;
};

TEST_F(HardwareSetUpTest, TheFxsBoardTellsItsVendorAndRoutesItsLinesByItsCanceller) {
    struct Case {
        uint32_t vendor;
        bool installed, active;
        uint8_t setting;
        bool throughCanceller;
    };
    const Case cases[] = {{1, true, true, 0x30, true},
                          {2, false, false, 0x31, false},
                          {0, true, false, 0x00, false},
                          {3, true, true, 0x00, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("vendor " + std::to_string(c.vendor));
        KFxsCanceller canceller;
        canceller.active = c.active;
        EchoCancellerManager::Ref().Install(nullptr, nullptr, c.installed ? &canceller : nullptr);
        SystemInfo::Ref().EchoCancellerVendor = c.vendor;
        Configured(3);
        ASSERT_FALSE(nodes.bursts.empty());
        EXPECT_EQ(nodes.bursts.front(), (Bytes{0x08, c.setting}));
        EXPECT_EQ(nodes.bursts.back(), kTdmLimits);
        EXPECT_EQ(Sleeps("sleep 100"), 1u);
        EXPECT_EQ(canceller.starts, c.installed ? 1 : 0);
        ExpectCpuChannelsToDsp(24);
        for (int line = 0; line < 24; ++line) {
            if (c.throughCanceller) {
                EXPECT_EQ(fpga.Switch(uint16_t(1100 + line)).source, line);
                EXPECT_EQ(fpga.Switch(uint16_t(line)).source, 1200 + line);
                EXPECT_EQ(fpga.Switch(uint16_t(512 + line)).source, 1100 + line);
                EXPECT_EQ(fpga.Switch(uint16_t(1200 + line)).source, 512 + line);
            } else {
                ExpectBothWays(line, 512 + line);
                EXPECT_FALSE(fpga.Switch(uint16_t(1100 + line)).written);
            }
        }
    }
}

TEST_F(HardwareSetUpTest, TheFxoHiBoardRoutesItsLinesThenSwitchesItsModulesOn) {
    Configured(4);
    ExpectCpuChannelsToDsp(12);
    for (int line = 0; line < 12; ++line)
        ExpectBothWays(line, 512 + line);
    ASSERT_GE(nodes.bursts.size(), 2u);
    EXPECT_EQ(nodes.bursts[nodes.bursts.size() - 2], kTdmLimits);
    EXPECT_EQ(nodes.bursts.back(),
              (Bytes{0x28, 0x80, 0x01, 0x28, 0x81, 0x01, 0x28, 0x82, 0x01, 0x28, 0x83, 0x01,
                     0x28, 0x00, 0x00, 0x28, 0x01, 0x00, 0x28, 0x02, 0x00, 0x28, 0x03, 0x00}));
    EXPECT_EQ(Sleeps("sleep 100"), 0u);
}

TEST_F(HardwareSetUpTest, TheGsmBoardTellsItsModemTypeAndFillsTheModemUnits) {
    const std::tuple<uint32_t, uint8_t, uint8_t> cases[] = {
        {1, 0x09, 0xBF}, {6, 0x05, 0xBF}, {5, 0x01, 0x0F}, {0, 0x01, 0xBF}, {2, 0x01, 0xBF}};
    for (const auto& [modem, setting, fill] : cases) {
        SCOPED_TRACE("modem type " + std::to_string(modem));
        SystemInfo::Ref().ModemDevice = modem;
        Configured(2);
        ExpectCpuChannelsToDsp(16);
        for (int i = 0; i < 16; ++i)
            ExpectBothWays((i < 8 ? 448 : 480) + (i & 7), 512 + i);
        Bytes units;
        for (uint8_t unit = 0; unit < 16; ++unit)
            units.insert(units.end(), {0x6B, 0x08, unit, fill});
        ASSERT_GE(nodes.bursts.size(), 3u);
        const size_t n = nodes.bursts.size();
        EXPECT_EQ(nodes.bursts[n - 3], kTdmLimits);
        EXPECT_EQ(nodes.bursts[n - 2], (Bytes{0x08, setting}));
        EXPECT_EQ(nodes.bursts[n - 1], units);
        for (int unit = 0; unit < 16; ++unit)
            EXPECT_EQ(gsm.units[unit].registers[0x08], fill) << unit;
    }
}

}  // namespace
}  // namespace board::test
