// The Telit drivers' request queue and timed steps on the program's virtual
// clock, for both boards: which requests are taken, dropped or kept, the
// lines of the steps, the status read during a step, the LEDs, the UART
// rate reset and the release of the device set.
#include "board/Core/tests/KModemTestSupport.h"

namespace board::test {
namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

class TelitGsmTest : public KModemTest {
protected:
    // A request (or none), then time on, then the state the driver is in.
    struct Step {
        int request;
        uint64_t elapse;
        int state;
    };
    static constexpr int kNone = -1;

    // A Telit driver of either board on modem 3 (UART unit 3 on both).
    std::unique_ptr<ModemDevice> Make(bool modular, bool resetRate) {
        modems.Fit(3, modular ? Board::Modular : Board::Gsm16, obxsim::KObxModems::Telit);
        if (modular)
            return std::make_unique<TelitGsmModular>(3, resetRate);
        return std::make_unique<TelitGsm16>(3, resetRate);
    }
    static TelitGsm& Queue(ModemDevice& driver) { return dynamic_cast<TelitGsm&>(driver); }

    void Run(ModemDevice& driver, const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            if (steps[i].request != kNone) {
                EXPECT_EQ(driver.Control(steps[i].request), 0);
            }
            if (steps[i].elapse)
                Elapse(steps[i].elapse);
            ASSERT_EQ(Queue(driver).State(), steps[i].state);
        }
    }
    // From off to enabled: power on at the first tick, enable at the next,
    // the enable line released 6000 ms later.
    const std::vector<Step> toEnabled = {{1, 0, 0},       {3, 475, 0},      {kNone, 25, 1},
                                         {kNone, 500, 3}, {kNone, 5975, 3}, {kNone, 25, 2}};
};

TEST_F(TelitGsmTest, RequestsAreTakenOneATickWhenTheStateAllowsThemAndDroppedOtherwise) {
    struct Case {
        const char* name;
        bool fromEnabled;
        std::vector<Step> steps;
    } cases[] = {
        {"off, power on and enable", false, toEnabled},
        // The power-on sequence of the device set on an enabled modem.
        {"enabled, disable and power on",
         true,
         {{2, 0, 2},
          {1, 500, 4},
          {kNone, 3975, 4},
          {kNone, 25, 1},
          {kNone, 500, 1},
          {kNone, 1000, 1}}},
        {"enabled, disable and power off",
         true,
         {{2, 0, 2}, {0, 500, 4}, {kNone, 4000, 1}, {kNone, 500, 0}}},
        // Dropped, not kept: the power-on that follows is not followed by
        // an enable.
        {"off, enable alone", false, {{3, 500, 0}, {1, 500, 1}, {kNone, 1000, 1}}},
        {"a power off during enabling waits for the step's end",
         false,
         {{1, 500, 1}, {3, 500, 3}, {0, 5975, 3}, {kNone, 25, 2}, {kNone, 500, 0}}},
        {"unknown operations and power off while off are dropped",
         false,
         {{7, 500, 0}, {0, 500, 0}, {4, 500, 0}, {1, 500, 1}}},
    };
    for (bool modular : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (modular ? " (modular)" : " (16)"));
            std::unique_ptr<ModemDevice> driver = Make(modular, false);
            Elapse(25);
            if (c.fromEnabled)
                Run(*driver, toEnabled);
            Run(*driver, c.steps);
            Elapse(1000);
        }
}

TEST_F(TelitGsmTest, TheStepsHoldTheirLineAndTheModemComesUp) {
    struct Case {
        bool modular;
        Bytes enableLink, releaseLink;
        Writes enableWrites, releaseWrites;
    } cases[] = {
        {false, {0x53}, {0x13}, {{0xA3, 1}}, {}},
        // Modem 3 is a module's odd modem: +8, module 1: +16.
        {true, {}, {}, {{0x18, 1}, {0x9E, 1}}, {{0x18, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modular);
        std::unique_ptr<ModemDevice> driver = Make(c.modular, false);
        Elapse(25);
        Run(*driver, {{1, 500, 1}});
        EXPECT_TRUE(modems.Powered(3));
        Mark();
        Run(*driver, {{3, 500, 3}});
        EXPECT_EQ(LinkBytes(), c.enableLink);
        EXPECT_EQ(ControlWrites(), c.enableWrites);
        EXPECT_FALSE(modems.Up(3)) << "the power key is still held";
        // The status read answers at once, also during the step.
        modems.SetStatus(3, 0x04);
        EXPECT_EQ(driver->Control(ModemDevice::ReadStatus), 0x04);
        Run(*driver, {{kNone, 5975, 3}});
        EXPECT_EQ(LinkBytes(), Bytes{});
        EXPECT_EQ(ControlWrites(), Writes{});
        Run(*driver, {{kNone, 25, 2}});
        EXPECT_EQ(LinkBytes(), c.releaseLink);
        EXPECT_EQ(ControlWrites(), c.releaseWrites);
        EXPECT_TRUE(modems.Up(3));
        Run(*driver, {{0, 500, 0}});
        EXPECT_FALSE(modems.Powered(3));
        Elapse(1000);
    }
}

TEST_F(TelitGsmTest, ADisableWithTheResetFlagResetsTheUartRateFirst) {
    struct Case {
        bool modular, resetRate;
        std::vector<Bytes> bursts;
    } cases[] = {
        {false, true, {{0x6B, 0x08, 3, 0x0F}, {0x28, 0xA3, 0x00}}},
        {false, false, {{0x28, 0xA3, 0x00}}},
        {true, true, {{0x28, 0x18, 0x01}, {0x6B, 0x08, 3, 0x0F}, {0x28, 0x9E, 0x00}}},
        {true, false, {{0x28, 0x18, 0x01}, {0x28, 0x9E, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modular << c.resetRate);
        std::unique_ptr<ModemDevice> driver = Make(c.modular, c.resetRate);
        Elapse(25);
        Run(*driver, toEnabled);
        Elapse(500);
        nodes.bursts.clear();
        Run(*driver, {{2, 500, 4}});
        EXPECT_EQ(nodes.bursts, c.bursts);
        EXPECT_EQ(gsm.units[3].registers[0x08], c.resetRate ? 0x0F : 0x00);
        gsm.units[3].registers[0x08] = 0;
        Run(*driver, {{kNone, 4000, 1}});
        Elapse(1000);
    }
}

TEST_F(TelitGsmTest, TheModularLedsFollowTheirState) {
    TelitGsmModular driver(3, false);
    const struct {
        int state;
        Writes writes;
    } cases[] = {{1, {{0x1C, 0}, {0x1B, 1}}},
                 {2, {{0x1C, 1}, {0x1B, 0}}},
                 {3, {{0x1C, 1}, {0x1B, 1}}},
                 {7, {{0x1C, 0}, {0x1B, 0}}},
                 {0, {{0x1C, 0}, {0x1B, 0}}}};
    for (const auto& c : cases) {
        Mark();
        driver.SetLed(c.state);
        EXPECT_EQ(ControlWrites(), c.writes) << c.state;
    }
    // Power on leaves the LEDs in state 2; line 2 is the module's.
    Mark();
    driver.PowerOn();
    EXPECT_EQ(ControlWrites(), (Writes{{0x12, 0}, {0x1C, 1}, {0x1B, 0}}));
}

TEST_F(TelitGsmTest, TheReleaseEndsTheStepsAndQueuesBeforeTheLinkGoes) {
    Describe(2, 5, 2);
    BuildDeviceSet();
    modems.Fit(0, Board::Gsm16, obxsim::KObxModems::Telit);
    Elapse(25);
    ModemControl(0, ModemDevice::PowerOn);
    ModemControl(0, ModemDevice::Enable);
    ModemControl(1, ModemDevice::PowerOn);
    Elapse(500);
    Elapse(500);
    ASSERT_EQ(Queue(*DeviceSet[0]).State(), TelitGsm::Enabling);
    ASSERT_EQ(Queue(*DeviceSet[1]).State(), TelitGsm::On);
    const size_t armed = TimerManager::ArmedTimers();
    Mark();
    ReleaseDeviceSet();
    // Modem 0: the enable line let go, then off; modem 1 off; the power-off
    // sequence's requests never reach the link.
    EXPECT_EQ(LinkBytes(), (Bytes{0x10, 0x00, 0x01}));
    EXPECT_FALSE(KGpioTxRx::SharedExists());
    EXPECT_LT(TimerManager::ArmedTimers(), armed);
    EXPECT_EQ(Queue(*DeviceSet[0]).State(), TelitGsm::Off);
    EXPECT_EQ(Queue(*DeviceSet[1]).State(), TelitGsm::Off);
    EXPECT_FALSE(modems.Powered(0));
    ModemControl(0, ModemDevice::PowerOn);
    Elapse(7000);
    Elapse(500);
    EXPECT_EQ(LinkBytes(), Bytes{});
    EXPECT_FALSE(KGpioTxRx::SharedExists()) << "nothing takes the link again";
    EXPECT_EQ(Queue(*DeviceSet[0]).State(), TelitGsm::Off);
}

}  // namespace
}  // namespace board::test
