// Starting and stopping the client library against a scripted API server.

#include <future>

#include "ROzozi/KCommClient.h"
#include "ROzozi/tests/KTestClock.h"
#include "VX9/tests/KThreadCount.h"
#include "client/tests/KClientFixture.h"

namespace vx9client::test {
namespace {

const std::vector<KFakeDevice> kOneDevice = {{3, 4321, 60}};

TEST_F(KClientTest, VersionsOutsideThreeZeroToThreeFourAreRefusedBeforeConnecting) {
    KFakeApiServer server(kOneDevice);
    Configure(server.Up());
    struct KCase {
        int major, minor, build;
        const char* named;
    };
    const KCase refused[] = {
        {3, 5, 0, "3.5.0"}, {2, 9, 0, "2.9.0"},   {4, 0, 0, "4.0.0"},
        {-1, 0, 0, "1.0.0"}, {51, 0, 0, "1.0.0"}, {3, 0, 100000, "1.0.0"},
    };
    for (const KCase& c : refused) {
        const char* text = vx9Start(c.major, c.minor, c.build);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text),
                  std::string("VX9 client version incompatibility. Required by application: ") +
                      c.named + ", Minimum/maximum possible version:: 3.0.0/3.4.5");
        EXPECT_EQ(Globals, nullptr);
    }
    EXPECT_TRUE(server.RemoteIds().empty()) << "a refused version connected";

    for (auto [major, minor, build] : {std::tuple{3, 4, 12345}, std::tuple{3, 0, 0}}) {
        EXPECT_EQ(vx9Start(major, minor, build), nullptr) << major << "." << minor;
        vx9Stop();
    }
}

TEST_F(KClientTest, WithNoServerTheStartFailsOnceTheConnectionTimeLimitHasPassed) {
    uint16_t port;
    {
        KFakeApiServer gone(kOneDevice);
        port = gone.Up();
    }
    Configure(port, 1000);
    std::string text;
    uint64_t took = 0;
    {
        // On the timer service's clock: its thread, once there, is one of
        // the waiters that are not the start's.
        KTimerServiceClock clock;
        const int others = clock.Waiters();
        auto started = std::async(std::launch::async, [&] {
            const uint64_t start = clock.NowMs();
            const char* failure = vx9Start(3, 4, 5);
            took = clock.NowMs() - start;
            return failure ? std::string(failure) : std::string();
        });
        // The pauses between attempts run on the clock. The time counted
        // includes the clean-up of the failed start, whose own waits on the
        // clock stay below this limit: a start that gave up early fails here.
        ASSERT_TRUE(DriveUntilReady(clock, started, 1, others, 60000));
        text = started.get();
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("Could not connect to vx9Server. Cause [", 0), 0u) << text;
    EXPECT_EQ(text.back(), ']');
    EXPECT_GT(took, 1000u);
    EXPECT_EQ(Globals, nullptr);
    EXPECT_EQ(vx9GetDeviceCount(), 0);
}

TEST_F(KClientTest, AServerOfAnotherServiceOrVersionIsRefused) {
    const comm::KHelloMsg wrong[] = {
        comm::KHelloMsg(comm::KHelloMsg::MediaServer, 3, 4, 5),
        comm::KHelloMsg(comm::KHelloMsg::VX9Server, 3, 3, 5),
    };
    for (const comm::KHelloMsg& hello : wrong) {
        KFakeApiServer server(kOneDevice, hello);
        Configure(server.Up());
        const char* text = vx9Start(3, 4, 5);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text).rfind("Could not connect to vx9Server. Cause [", 0), 0u);
        EXPECT_EQ(Globals, nullptr);
    }
}

TEST_F(KClientTest, TheStartSwitchesEventsOnAndMapsEveryDeviceBothWays) {
    KFakeApiServer server(kOneDevice);
    StartWith(server);
    EXPECT_TRUE(server.WaitForEnvelope(comm::KEnvelope::CommModule, comm::kcmReqBroadcasts, 2000ms));
    std::lock_guard<std::recursive_mutex> hold(DataLock());
    const std::map<unsigned, unsigned> serials{{0, 4321}, {4321, 4321}, {0xFFFFFFFF, 0xFFFFFFFF}};
    const std::map<unsigned, unsigned> indexes{{0, 0}, {4321, 0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    EXPECT_EQ(Globals->serialMap, serials);
    EXPECT_EQ(Globals->indexMap, indexes);
    EXPECT_EQ(std::string(Globals->clientName).rfind("test_client_tests.", 0), 0u)
        << Globals->clientName;
}

TEST_F(KClientTest, SerialNumbersWidenTheLoggedDeviceNumbersWhenDevicesGoBySerial) {
    KFakeApiServer server({{3, 12345, 30}, {3, 678, 30}});
    KLogger::LOG_DEVICE_WIDTH = 1;
    EXPECT_EQ(vx9SetGlobalParam(1, 1), ksSuccess);
    EXPECT_EQ(KLogger::LOG_DEVICE_WIDTH, 1);
    StartWith(server);
    EXPECT_GE(KLogger::LOG_DEVICE_WIDTH, 5);
    EXPECT_GE(KLogger::LOG_CHANNEL_WIDTH, 2);
}

TEST_F(KClientTest, StopWithoutStartAndStartAfterStopBothWork) {
    vx9Stop();
    KFakeApiServer server(kOneDevice);
    StartWith(server);
    vx9Stop();
    EXPECT_EQ(Globals, nullptr);
    EXPECT_EQ(vx9GetDeviceCount(), 0);
    StartWith(server);
    EXPECT_EQ(vx9GetDeviceCount(), 1);
    EXPECT_EQ(server.RemoteIds().size(), 2u);
}

TEST_F(KClientTest, AStoppedLibraryHoldsNoDescriptorAndNoThread) {
    KFakeApiServer server(kOneDevice);
    Configure(server.Up());
    const std::vector<std::string> before = vx9test::OpenDescriptors();
    const size_t threadsBefore = vx9test::ThreadCount();
    for (int round = 0; round < 2; ++round) {
        const char* failure = vx9Start(3, 4, 5);
        ASSERT_EQ(failure, nullptr) << failure;
        ASSERT_TRUE(server.WaitForEnvelope(comm::KEnvelope::CommModule, comm::kcmReqBroadcasts,
                                           2000ms));
        vx9Stop();
        // The scripted server, in this process too, logs the end of the
        // connection into a log of its own.
        EXPECT_EQ(vx9test::WaitUntilNoneAdded(before,
                                              [](const std::string& target) {
                                                  return target.find("scripted-server") !=
                                                         std::string::npos;
                                              }),
                  std::vector<std::string>{})
            << "round " << round;
        EXPECT_TRUE(vx9test::WaitForThreadCount(threadsBefore))
            << vx9test::ThreadCount() << " threads, " << threadsBefore << " before";
    }
}

}  // namespace
}  // namespace vx9client::test
