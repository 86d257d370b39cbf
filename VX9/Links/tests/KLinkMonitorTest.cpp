/*
 * Drives the link monitor with a test board whose transport calls are recorded, and checks those
 * calls, the delivered events and the lines of the link log. Counters enter through
 * OnErrorCountersReceived(), alarms through OnLinkAlarm() or the clock monitor, and the polling
 * chain runs when Pass() lets the timers go on. The CRC-4 retry time is measured on a clock that
 * the cases advance by hand.
 */
#include <gtest/gtest.h>

#include <array>

#include "KLinkTestSupport.h"
#include "VX9/KClockMonitor.h"
#include "VX9/Links/KLinkMonitor.h"

namespace vx9test {
namespace {

using Calls = std::vector<std::string>;
using KCounters = std::array<uint16_t, KLink::ErrorCounterCount>;

constexpr int kSerial = 4711;

// Counters that are not named are 0. The index is not checked, so it must stay below
// ErrorCounterCount.
KCounters With(std::initializer_list<std::pair<unsigned, uint16_t>> values) {
    KCounters counters{};
    for (const auto& [index, value] : values)
        counters[index] = value;
    return counters;
}

class KLinkMonitorTest : public KLinkFixture {
protected:
    // A configured board of the manager with one R2 link.
    KLink& Link(const std::string& system) {
        LoadDocuments(system, DeviceEntry(kSerial, {"R2"}));
        board = std::make_unique<KLinkDevice>(kSerial, 0, 1);
        manager.devices.push_back(board.get());
        board->links.Configure();
        // Drops whatever the configuration recorded, so that the cases see only the calls they
        // cause themselves.
        board->calls.Clear();
        return board->links[0];
    }
    void TearDown() override {
        // The board goes first, while the objects of the base fixture still exist.
        board.reset();
        KLinkFixture::TearDown();
    }
    // The code of every event delivered once the marker (a link up) arrived.
    std::vector<int> EventCodesUpToMarker(KLink& link, size_t expected) {
        // The marker is raised last and is included in the expected count, so an unwanted event
        // before it shows up among the codes instead of going unnoticed.
        link.OnLinkActivated();
        std::vector<int> codes;
        for (const KSeenEvent& event : board->AwaitEvents(expected))
            codes.push_back(event.code);
        return codes;
    }
    size_t LinkLines(const std::string& text) {
        return LinesWith("link", Prefix(kSerial, 0) + text).size();
    }

    std::unique_ptr<KLinkDevice> board;
};

TEST_F(KLinkMonitorTest, OneEventAndOneLinePerReportOfChangedCounters) {
    KLink& link = Link("  IgnoredCounters: [3]\n");
    const KCounters first = With({{3, 4}, {5, 9}});
    link.OnErrorCountersReceived(first.data());
    // The same counters again, then a change of the ignored one alone.
    link.OnErrorCountersReceived(first.data());
    // Counter 3 goes from 4 to 6 while 5 stays at 9, so the only change is the ignored one and no
    // event or line may follow.
    const KCounters ignored = With({{3, 6}, {5, 9}});
    link.OnErrorCountersReceived(ignored.data());
    EXPECT_EQ(EventCodesUpToMarker(link, 2), (std::vector<int>{KLink::EvLinkStatus, 53}));
    // Changes are written as index:old-new. The ignored counter 3 is listed too, because counter 5
    // changed in the same report.
    EXPECT_EQ(LinkLines("ErrorCounters(3:0-4, 5:0-9)"), 1u);
    EXPECT_EQ(LinesWith("link", "ErrorCounters(").size(), 1u);
    // Ignoring a counter silences its report only; the new value is still stored.
    EXPECT_EQ(link.GetErrorCounter(3), 6u);
    // The clock reference is checked on each of the three reports, whether or not a counter
    // changed.
    EXPECT_EQ(board->calls.Count("CheckClockReference"), 3u);
}

TEST_F(KLinkMonitorTest, EBitErrorsRestartCrc4AtMostOnceAMinute) {
    // Counter 8 holds the E-bit errors. It is ignored here to show that this setting does not keep
    // CRC-4 from being restarted.
    KLink& link = Link("  CRC4: '*.*'\n  IgnoredCounters: [8]\n");
    const KCounters early = With({{8, 5}});
    // The counter rises from 0 to 5, but Crc4RetryMs has not yet passed on the clock, so nothing
    // is restarted.
    link.OnErrorCountersReceived(early.data());
    clock->Advance(KLinkMonitor::Crc4RetryMs + 1);
    const KCounters late = With({{8, 7}});
    link.OnErrorCountersReceived(late.data());
    // The rise from 7 to 9 comes at the same clock time as the restart before it, so it is held
    // back.
    const KCounters again = With({{8, 9}});
    link.OnErrorCountersReceived(again.data());
    clock->Advance(KLinkMonitor::Crc4RetryMs + 1);
    // Cleared counters are no E-bit errors.
    const KCounters cleared = With({});
    link.OnErrorCountersReceived(cleared.data());
    EXPECT_EQ(board->calls.Get(),
              (Calls{"CheckClockReference", "CheckClockReference", "ConfigureCRC4 0 off",
                     "ConfigureCRC4 0 on", "CheckClockReference", "CheckClockReference"}));
    // The number in the text is the difference from the stored counter: 7 - 5 = 2.
    EXPECT_EQ(LinkLines("Wrong E-Bits variation (2), retrying CRC-4 Synchronization!"), 1u);
    EXPECT_EQ(LinesWith("link", "Wrong E-Bits").size(), 1u);
}

TEST_F(KLinkMonitorTest, EBitErrorsWithoutCrc4RestartNothing) {
    KLink& link = Link("  {}\n");
    // With the retry time over and the counter changed, the missing CRC4 setting is all that holds
    // the restart back; the event is still raised.
    clock->Advance(KLinkMonitor::Crc4RetryMs + 1);
    const KCounters counters = With({{8, 7}});
    link.OnErrorCountersReceived(counters.data());
    EXPECT_EQ(board->calls.Get(), (Calls{"CheckClockReference"}));
    EXPECT_EQ(EventCodesUpToMarker(link, 2), (std::vector<int>{KLink::EvLinkStatus, 53}));
}

TEST_F(KLinkMonitorTest, ACheckIntervalOfZeroSwitchesTheCheckOff) {
    KLink& link = Link("  ErrorCounterCheckInterval: 0\n  CRC4: '*.*'\n");
    KLinkMonitor& monitor = Monitor->LinkMonitor();
    // Other timers of the process may be armed already, so the count is compared with this one and
    // not with 0.
    const size_t armed = TimerManager::ArmedTimers();
    monitor.Start();
    EXPECT_EQ(monitor.GetTimerId(), TimerManager::INVALID_TIMER_ID);
    EXPECT_EQ(TimerManager::ArmedTimers(), armed);
    clock->Advance(KLinkMonitor::Crc4RetryMs + 1);
    const KCounters counters = With({{1, 1}, {8, 3}});
    link.OnErrorCountersReceived(counters.data());
    // An interval of 0 stops the analysis as well as the polling: of two changed counters, one of
    // them the E-bit one, only the clock reference check remains.
    EXPECT_EQ(board->calls.Get(), (Calls{"CheckClockReference"}));
    EXPECT_EQ(EventCodesUpToMarker(link, 1), (std::vector<int>{53}));
    EXPECT_TRUE(LinesWith("link", "ErrorCounters(").empty());
}

TEST_F(KLinkMonitorTest, TheFirstPassClearsEveryLinkLaterPassesPollBoardsOnly) {
    KLink& link = Link("  ErrorCounterCheckInterval: 100\n");
    (void)link;
    KLinkDevice module(4712, 0, 1, false, true);
    LoadDocuments("  ErrorCounterCheckInterval: 100\n",
                  DeviceEntry(kSerial, {"R2"}) + DeviceEntry(4712, {"R2"}));
    module.links.Configure();
    module.calls.Clear();
    manager.devices.push_back(&module);
    KLinkMonitor& monitor = Monitor->LinkMonitor();
    monitor.Start();
    Pass(100);
    // The first pass clears a link before it requests its counters, for the board and the module
    // alike.
    const Calls cleared{"ClearLinkErrors 0", "RequestLinkErrors 0"};
    EXPECT_EQ(board->calls.Get(), cleared);
    EXPECT_EQ(module.calls.Get(), cleared);
    Pass(100);
    EXPECT_EQ(board->calls.Count("RequestLinkErrors 0"), 2u);
    // Unchanged after the second pass, since only the first one reaches the module.
    EXPECT_EQ(module.calls.Get(), cleared);
    // A stopping library ends the chain.
    Monitor->SetStopping();
    Pass(100);
    Pass(100);
    EXPECT_EQ(board->calls.Count("RequestLinkErrors 0"), 2u);
    // The module is a local object, so its pointer leaves the manager's list before it is
    // destroyed.
    manager.devices.pop_back();
}

TEST_F(KLinkMonitorTest, AReloadStartsAndStopsTheCheck) {
    Link("  ErrorCounterCheckInterval: 0\n");
    KLinkMonitor& monitor = Monitor->LinkMonitor();
    monitor.Start();
    EXPECT_EQ(monitor.GetTimerId(), TimerManager::INVALID_TIMER_ID);

    // 0 to 100: the first pass clears the counters, then the polling goes on.
    LoadDocuments("  ErrorCounterCheckInterval: 100\n", DeviceEntry(kSerial, {"R2"}));
    monitor.ConfigReloaded();
    EXPECT_NE(monitor.GetTimerId(), TimerManager::INVALID_TIMER_ID);
    // A second reload with the check still on starts no second chain.
    const size_t armed = TimerManager::ArmedTimers();
    monitor.ConfigReloaded();
    EXPECT_EQ(TimerManager::ArmedTimers(), armed);
    Pass(100);
    EXPECT_EQ(board->calls.Get(), (Calls{"ClearLinkErrors 0", "RequestLinkErrors 0"}));
    Pass(100);
    EXPECT_EQ(board->calls.Count("RequestLinkErrors 0"), 2u);

    // 100 to 0: the pending pass is stopped, not run once more.
    LoadDocuments("  ErrorCounterCheckInterval: 0\n", DeviceEntry(kSerial, {"R2"}));
    monitor.ConfigReloaded();
    EXPECT_EQ(monitor.GetTimerId(), TimerManager::INVALID_TIMER_ID);
    // One less than before: the pending timer was removed at the reload and did not have to run
    // out.
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
    Pass(100);
    Pass(100);
    EXPECT_EQ(board->calls.Count("RequestLinkErrors 0"), 2u);
}

TEST_F(KLinkMonitorTest, AlarmStatesAreLoggedByName) {
    KLink& link = Link("  {}\n");
    struct Case {
        KE1Status status;
        const char* text;
    };
    const Case cases[] = {
        {kesNoAlarm, "Link state: --- (no alarms)"},
        {kesSignalLoss, "Link state: LOS (signal loss)"},
        {static_cast<KE1Status>(5), "Error"},
        {kesOtherAlarm, "Link state: ANI (unknow alarm)"},
        {kesFramerFailure, "Link state: AE1 (Framer is not present or with problems)"},
        {kesNotInitialized, "Link state: not initialized (starting state)"},
    };
    for (const Case& c : cases)
        link.OnLinkAlarm(c.status);
    const auto lines = LinesWith("link", Prefix(kSerial, 0) + "Link state: ");
    // The unknown state 5 is logged as a bare "Error" without the "Link state: " start, so it has
    // to be counted apart from the others.
    const auto errors = LinesWith("link", Prefix(kSerial, 0) + "Error");
    for (const Case& c : cases)
        EXPECT_EQ(LinkLines(c.text), 1u) << c.text;
    // Six states must give six lines in all, so a state logged twice or under a second text would
    // fail here.
    EXPECT_EQ(lines.size() + errors.size(), std::size(cases));
    // The board's own link-status event reaches the link log through the clock monitor.
    const unsigned char event[] = {0xE3, 1, 4};
    Monitor->ClockMonitor().LogEvent(7, event);
    EXPECT_EQ(LinesWith("link", Prefix(7, 1) + "Link state: ALQ (frame sync lost)").size(), 1u);
}

}  // namespace
}  // namespace vx9test
