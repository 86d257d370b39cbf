// The modem manager's dispatcher on the program's virtual clock: what each
// poll finds goes to the host as it came, the poll period follows the
// output, the Leon modems' SIM presence is read every tenth cycle, and the
// start and stop of the manager.
#include <atomic>
#include <chrono>
#include <thread>

#include "board/Core/tests/KModemTestSupport.h"

namespace board::test {
namespace {

using Event = KRecordedModemEvents::Event;
using Events = std::vector<Event>;

class ModemManagerTest : public KModemTest {
protected:
    ~ModemManagerTest() override {
        if (ModemManager::ModemThread != 0)
            StopManager();
    }

    void StartManager(uint32_t count) {
        const int others = IdleWaiters();
        ASSERT_NE(ModemManager::Start(count), nullptr);
        dispatcher = others + 1;
        // The first cycle runs at once; then the dispatcher sleeps.
        ASSERT_TRUE(TestClock().AwaitWaiters(dispatcher, 5000));
    }
    // Moves the clock on by ms and waits until the dispatcher sleeps again.
    void Sleep(uint64_t ms) {
        TestClock().Advance(ms);
        ASSERT_TRUE(TestClock().AwaitWaiters(dispatcher, 5000));
    }
    // The stop waits on the clock for the dispatcher's end: time moves on
    // in small steps until it is over, so that the wait's own limit lies
    // seconds of real time away.
    void StopManager() {
        std::atomic<bool> done{false};
        std::thread stop([&] {
            ModemManager::Stop();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            TestClock().Advance(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.join();
        EXPECT_TRUE(done);
    }
    void Fifo(int unit, const std::string& bytes) {
        std::lock_guard<std::mutex> hold(gsm.lock);
        gsm.units[unit].uartReceived.insert(gsm.units[unit].uartReceived.end(), bytes.begin(),
                                            bytes.end());
    }

    int dispatcher = 0;
};

TEST_F(ModemManagerTest, EachPollPassesOnWhatTheFifoHeldAndThePeriodFollowsTheOutput) {
    Describe(2, 1, 3);
    for (int unit = 0; unit < 3; ++unit)
        modems.Fit(unit, Board::Gsm16, obxsim::KObxModems::G24);
    Fifo(2, "OK\r\n");
    StartManager(3);
    EXPECT_EQ(events.Take(), (Events{{'A', 2, "OK\r\n", 0}}));
    EXPECT_EQ(modems.Polls(0), 1u);
    // Busy: the next poll 50 ms later; idle: 100 ms.
    const std::string full(300, 'x');
    struct Cycle {
        uint64_t sleep;
        std::string before;  // put into modem 1's FIFO before the sleep ends
        Events found;
        size_t polls;
    } cycles[] = {
        {49, "", {}, 1},
        {1, "", {}, 2},
        {99, "+CR", {}, 2},
        {1, "", {{'A', 1, "+CR", 0}}, 3},
        {49, "EG: 1\r\n", {}, 3},
        {1, "", {{'A', 1, "EG: 1\r\n", 0}}, 4},
        {50, full, {{'A', 1, std::string(255, 'x'), 0}}, 5},
        {50, "", {{'A', 1, std::string(45, 'x'), 0}}, 6},
        {50, "", {}, 7},
        {99, "", {}, 7},
        {1, "", {}, 8},
    };
    for (size_t i = 0; i < std::size(cycles); ++i) {
        SCOPED_TRACE(testing::Message() << "cycle " << i);
        Fifo(1, cycles[i].before);
        Sleep(cycles[i].sleep);
        EXPECT_EQ(events.Take(), cycles[i].found);
        EXPECT_EQ(modems.Polls(0), cycles[i].polls);
    }
    StopManager();
}

TEST_F(ModemManagerTest, LeonModemsReportTheSimEveryTenthCycleTheOthersNever) {
    // Modems 0 and 1 sit on a G30 module, 2 and 3 on a Leon one; the FXS
    // module between them carries no modem.
    Describe(1, 0, 4, {{1, 2, 2, 0, 0}, {2, 8, 0, 0, 0}, {1, 2, 3, 0, 0}});
    modems.Fit(1, Board::Modular, obxsim::KObxModems::G30);
    modems.Fit(0, Board::Modular, obxsim::KObxModems::G30);
    modems.Fit(2, Board::Modular, obxsim::KObxModems::Leon);
    modems.Fit(3, Board::Modular, obxsim::KObxModems::Leon);
    modems.SetStatus(2, 0x05);
    modems.SetStatus(3, 0x04);
    StartManager(4);
    for (int cycle = 2; cycle <= 21; ++cycle) {
        SCOPED_TRACE(cycle);
        Sleep(ModemManager::IdlePollMs);
        const Events expected =
            cycle % 10 == 0 ? Events{{'S', 2, "", 1}, {'S', 3, "", 0}} : Events{};
        EXPECT_EQ(events.Take(), expected);
    }
    // Without bit 2 nothing is reported.
    modems.SetStatus(2, 0x01);
    for (int cycle = 22; cycle <= 30; ++cycle)
        Sleep(ModemManager::IdlePollMs);
    EXPECT_EQ(events.Take(), (Events{{'S', 3, "", 0}}));
    StopManager();
}

TEST_F(ModemManagerTest, TheStopEndsTheDispatcherAndSwitchesTheModemsOff) {
    Describe(2, 2, 2);
    StartManager(2);
    ModemControl(1, ModemDevice::PowerOn);
    Mark();
    StopManager();
    EXPECT_EQ(ModemManager::ModemThread, 0);
    EXPECT_EQ(LinkBytes(), (Bytes{0x20, 0x00, 0x21, 0x01}));
    EXPECT_FALSE(KGpioTxRx::SharedExists());
    EXPECT_EQ(ModemManager::ModemCount, 2u) << "the count stays";
    EXPECT_EQ(DeviceSet.size(), 2u) << "so do the drivers";
}

TEST_F(ModemManagerTest, NoModemsNoManager) {
    Describe(2, 1, 0);
    EXPECT_EQ(ModemManager::Start(0), nullptr);
    EXPECT_EQ(ModemManager::ModemCount, 0u);
    EXPECT_TRUE(DeviceSet.empty());
    EXPECT_EQ(ModemManager::ModemThread, 0);
    // Returns at once, with the clock standing still.
    ModemManager::Stop();
}

TEST_F(ModemManagerTest, TheConsolesControlAndTheSimClientTouchNoModem) {
    TraceCommands();
    Describe(2, 3, 2);
    BuildDeviceSet();
    Mark();
    const size_t lines = FpgaLines().size();
    ModemManager::Control(1, 1);
    SimClientControl(1, 1);
    std::vector<std::string> texts = FpgaLines();
    texts.erase(texts.begin(), texts.begin() + long(lines));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Control (", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("ModemManager.cpp:"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("not done"), std::string::npos) << texts[0];
    EXPECT_EQ(LinkBytes(), Bytes{});
    EXPECT_EQ(ControlWrites(), (std::vector<std::pair<uint8_t, uint8_t>>{}));
    EXPECT_TRUE(nodes.bursts.empty());
}

}  // namespace
}  // namespace board::test
