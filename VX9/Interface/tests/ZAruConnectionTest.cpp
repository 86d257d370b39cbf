#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "ROzozi/KClock.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

using namespace vx9test;
using namespace std::chrono_literals;

namespace {

// Envelopes that reached one route, awaited with a bound.
struct KRouted {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<comm::KEnvelope> seen;

    ZAruConnection::Route Route() {
        // The route holds a bare pointer to this object. Tests therefore declare the KRouted
        // before the connection, so that the connection is destroyed first even when an ASSERT
        // leaves the test early.
        return [this](comm::KEnvelope& e) {
            std::lock_guard<std::mutex> hold(mutex);
            seen.push_back(e);
            changed.notify_all();
        };
    }
    bool WaitFor(size_t n, std::chrono::milliseconds bound = 10s) {
        std::unique_lock<std::mutex> hold(mutex);
        // Returns at once if n envelopes are already there, so an event that arrives before the
        // wait is not missed; false means the bound ran out.
        return changed.wait_for(hold, bound, [&] { return seen.size() >= n; });
    }
};

void WriteNetwork(const std::string& address, unsigned port) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  MediaServerAddress: " + address +
            "\n  MediaServerPort: " + std::to_string(port) + "\n");
    // Another test of the program may have read the section already.
    config::KConfig<config::NetworkConfig>::instance(true);
}

class KMediaConnection : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        port = server.Up();
    }
    void TearDown() override {
        // The connection is closed before its routes and the server go. Routes left set would
        // still point at KRouted objects of a finished test. The monitor was made first and goes
        // last.
        ZAruConnection::Close();
        for (uint8_t module : {1, 2, 3, 4})
            ZAruConnection::SetRoute(module, nullptr);
        ZAruConnection::SetReconnectRoute(nullptr);
        server.Down();
        KMonitorFixture::TearDown();
    }
    mediaserver::KMediaServerStandIn server;
    unsigned port = 0;
};

TEST_F(KMediaConnection, MadeOnceFromTheNetworkSectionAndNeverReopened) {
    WriteNetwork("", port);  // empty: this host
    // The client's times set beforehand are the connection's.
    comm::KCommClientTimes times;
    times.syncWaitMs = 4321;
    ZAruConnection::SetClientTimes(times);
    ZAruConnection& connection = ZAruConnection::Connection();
    // Resetting the static times right away serves later connections, and shows that the existing
    // one keeps the 4321 it was made with.
    ZAruConnection::SetClientTimes(comm::KCommClientTimes());
    EXPECT_EQ(&ZAruConnection::Connection(), &connection);
    EXPECT_EQ(connection.Client().GetChannel().GetSyncWaitMs(), 4321u);
    ASSERT_TRUE(server.WaitForChannels(1, 10s));
    // A prefix test: rfind from position 0 can match only at index 0.
    EXPECT_EQ(server.RemoteIds().at(0).rfind("VX9-", 0), 0u) << server.RemoteIds().at(0);

    server.SetResult(2, 10, 7);
    comm::KEnvelope play(2, 10, 5678, 3);
    EXPECT_EQ(connection.SendCommand(play), 7);
    auto requests = server.Requests(2, 10);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].group, 5678u);
    EXPECT_EQ(requests[0].id, 3u);

    ZAruConnection::Close();
    try {
        ZAruConnection::Connection();
        FAIL() << "a closed connection was reopened";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Hmp Connection was closed");
    }
    // Expected to time out: no second session may turn up within 200 ms of the refused call.
    EXPECT_EQ(server.WaitForSessions(2, 200ms), false);
}

TEST_F(KMediaConnection, StandInRefusesModulesItDoesNotServe) {
    ZAruConnection connection;
    connection.Connect("127.0.0.1", port);
    comm::KEnvelope strange(9, 1, 1, 1);
    // Module 9 gets a non-zero result; module 3 is served and, with no result set for it, answers
    // 0.
    EXPECT_NE(connection.SendCommand(strange), 0);
    comm::KEnvelope served(3, 70, 99, 0);
    EXPECT_EQ(connection.SendCommand(served), 0);
    connection.Disconnect();
}

TEST_F(KMediaConnection, EventsGoToTheRouteOfTheirModule) {
    KRouted devices, voip;
    ZAruConnection::SetRoute(2, devices.Route());
    ZAruConnection::SetRoute(3, voip.Route());
    ZAruConnection connection;
    connection.Connect("127.0.0.1", port);
    ASSERT_TRUE(server.WaitForChannels(1, 10s));

    // Sent first, so the arrival of the next two events also shows that an event without a route
    // holds up nothing.
    server.InjectEvent(7, 1, 1, 1);  // nobody serves module 7: dropped
    server.InjectEvent(2, 0, 5678, 4);
    server.InjectEvent(3, 12, 99, 1);
    ASSERT_TRUE(devices.WaitFor(1));
    ASSERT_TRUE(voip.WaitFor(1));
    EXPECT_TRUE(devices.seen[0].Is(2, 0));
    EXPECT_EQ(devices.seen[0].group, 5678u);
    EXPECT_EQ(devices.seen[0].id, 4u);
    EXPECT_TRUE(voip.seen[0].Is(3, 12));
    connection.Disconnect();
}

TEST_F(KMediaConnection, FailingRouteIsReportedAndLaterEventsStillArrive) {
    KRouted after;
    ZAruConnection::SetRoute(2, [](comm::KEnvelope&) { throw KBaseException("route failed"); });
    ZAruConnection::SetRoute(3, after.Route());
    ZAruConnection connection;
    connection.Connect("127.0.0.1", port);
    ASSERT_TRUE(server.WaitForChannels(1, 10s));
    server.InjectEvent(2, 0, 1, 1);
    server.InjectEvent(3, 0, 1, 1);
    ASSERT_TRUE(after.WaitFor(1));
    // Looked up without waiting: the check relies on the failure being logged before the later
    // event of module 3 is delivered.
    EXPECT_NE(ApiLogText().find("[route failed]"), std::string::npos) << ApiLogText();
    connection.Disconnect();
}

TEST_F(KMediaConnection, LossIsWarnedAndReturnRecreatesSessions) {
    KRouted back;
    ZAruConnection::SetReconnectRoute(back.Route());
    ZAruConnection connection;
    comm::KCommClientTimes quick;
    quick.retryStepMs = 10;
    connection.Client().SetTimes(quick);
    connection.Connect("127.0.0.1", port);
    ASSERT_TRUE(server.WaitForChannels(1, 10s));

    server.Down();
    server.Up();
    // The client pauses between attempts on the program's clock; where
    // that is another test's virtual clock, time moves on until the
    // connection is back (at once when its first attempt came after the
    // server was up again).
    bool reconnected = false;
    // Each step moves the virtual clock by one retry step of 10 ms, then waits up to 10 ms of real
    // time, so 1000 steps give up after about 10 seconds.
    for (int step = 0; step < 1000 && !reconnected; ++step) {
        rozozi::KVirtualClock::AdvanceInstalled(10);
        reconnected = back.WaitFor(1, 10ms);
    }
    ASSERT_TRUE(reconnected);
    // Logged once the sessions were recreated.
    EXPECT_TRUE(WaitForApiLog("Connection between VX9 and QMX was restablished"));
    EXPECT_GE(ApiLogCount("Connection between VX9 and QMX was broken"), 1u) << ApiLogText();
    connection.Disconnect();
}

}  // namespace
