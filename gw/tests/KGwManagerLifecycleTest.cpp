// The manager's start and stop, its channel table, the step that turns
// local addresses into user agents and profiles, and reconfiguration.

#include <atomic>
#include <thread>

#include "ROzozi/KClock.h"
#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwInterfaceAddress;
using voip::KGwManager;
using voip::KGwRtpAddress;

KGwRtpAddress Rtp(const char* text) {
    KGwRtpAddress rtp;
    rtp.Address = text;
    return rtp;
}

TEST_F(KGwManagerTest, ChannelTableIsBuiltOnce) {
    manager.SetChannelCount(3, 2);
    for (uint32_t n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        voip::KGwChannel* channel = manager.GetChannel(n);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->Id, n);
        EXPECT_EQ(channel->Interconnection, n >= 3);
        EXPECT_TRUE(channel->Free && channel->Available);
        EXPECT_FALSE(channel->IncomingLocked);
        EXPECT_EQ(channel->Call, nullptr);
    }
    EXPECT_EQ(manager.GetChannel(5), nullptr);
    manager.SetChannelCount(1, 7);
    EXPECT_EQ(manager.VoipChannelCount, 3u);
    EXPECT_EQ(manager.GetChannel(5), nullptr);
    EXPECT_TRUE(manager.GetChannel(3)->Interconnection);
}

TEST_F(KGwManagerTest, InitWithNoChannelsLeavesTheTableToBeBuilt) {
    EXPECT_EQ(manager.Init(0, 0), 0);
    EXPECT_FALSE(manager.Initialized);  // no local address yet
    // The watch starts the stack once an address comes.
    EXPECT_TRUE(manager.InterfaceChangePollingStarted());
    manager.SetChannelCount(2, 0);
    EXPECT_NE(manager.GetChannel(1), nullptr);
    EXPECT_TRUE(stack.entries.empty());  // the stack waits for an address
}

TEST_F(KGwManagerTest, InitStartsTheStackOnceAnAddressIsThere) {
    manager.SetAddressSource([](std::list<KGwInterfaceAddress>& list) {
        list.push_back(Address("192.0.2.10"));
        return true;
    });
    EXPECT_EQ(manager.Init(2, 1), 0);
    EXPECT_TRUE(manager.Initialized);
    EXPECT_EQ(manager.HostAddresses.size(), 1u);
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"Init"});
    EXPECT_NE(manager.GetChannel(2), nullptr);
    EXPECT_TRUE(manager.InterfaceChangePollingStarted());

    EXPECT_EQ(manager.Finalize(), 0);
    EXPECT_FALSE(manager.InterfaceChangePollingStarted());
    EXPECT_EQ(manager.GetChannel(0), nullptr);
    EXPECT_EQ(stack.Operations(), (std::vector<std::string>{"Init", "Finalize"}));
    // A second start within the process changes nothing.
    EXPECT_EQ(manager.Init(2, 1), 1);
    EXPECT_EQ(stack.entries.size(), 2u);
}

// Timed waits end at their deadline at once.
// Every wait of the test's thread expires at once; other threads (the timer
// service started by earlier tests) keep the clock they had, so only the
// test's own waits move this time.
class KExpiringClock : public rozozi::KClock {
public:
    explicit KExpiringClock(rozozi::KClock& other) : previous(other) {}
    uint64_t NowMs() override { return Mine() ? now.load() : previous.NowMs(); }
    void Sleep(uint32_t ms) override {
        if (Mine())
            now += ms;
        else
            previous.Sleep(ms);
    }
    bool WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline) override {
        if (!Mine())
            return previous.WaitUntil(cond, mutex, deadline);
        now = std::max(now.load(), deadline);
        return false;
    }
    std::atomic<uint64_t> now{0};

private:
    bool Mine() const { return std::this_thread::get_id() == owner; }
    rozozi::KClock& previous;
    std::thread::id owner = std::this_thread::get_id();
};

TEST_F(KGwManagerTest, AStackThatNeverTakesItsConfigurationStillCountsAsStarted) {
    rozozi::KClock& previous = rozozi::KClock::Current();
    // Outlives the test: the threads Init starts may still hold it when the
    // test has put the previous clock back.
    static KExpiringClock clock(previous);
    clock.now = 0;
    rozozi::KClock::Install(&clock);
    stack.releaseOnInit = false;
    manager.SetAddressSource([](std::list<KGwInterfaceAddress>& list) {
        list.push_back(Address("192.0.2.10"));
        return true;
    });
    KLogMark mark;
    EXPECT_EQ(manager.Init(1, 0), 0);
    rozozi::KClock::Install(&previous);
    EXPECT_TRUE(manager.Initialized);
    EXPECT_EQ(mark.Count("Initialized semaphore timeout"), 1u);
    EXPECT_EQ(clock.now, 5000u);
}

TEST_F(KGwManagerTest, ConfigureWithSipInterfacesTakesRtpAddressesByPosition) {
    manager.SipInterfaces = {Address("192.0.2.1"), Address("192.0.2.2")};
    manager.RtpAddresses = {Rtp("198.51.100.7")};
    manager.Configure();
    EXPECT_TRUE(manager.Configured);
    EXPECT_EQ(stack.profiles, (std::vector<std::string>{"198.51.100.7", "192.0.2.2"}));
    ASSERT_NE(manager.GetUserAgent(1), nullptr);
    EXPECT_EQ(manager.GetUserAgent(1)->Address.Address, "192.0.2.2");
    EXPECT_EQ(manager.GetProfilesCount(), 2);
}

TEST_F(KGwManagerTest, ConfigureWithHostAddressesTakesRtpAddressesByFamily) {
    manager.HostAddresses = {Address("192.0.2.1"), Address("2001:db8::1")};
    manager.RtpAddresses = {Rtp("198.51.100.7")};
    manager.Configure();
    EXPECT_EQ(stack.profiles, (std::vector<std::string>{"198.51.100.7", "2001:db8::1"}));
}

TEST_F(KGwManagerTest, ConfigureRefusesWhileUserAgentsExist) {
    manager.HostAddresses = {Address("192.0.2.1")};
    manager.Configure();
    KLogMark mark;
    manager.Configure();
    EXPECT_FALSE(manager.Configured);
    EXPECT_EQ(mark.Count("Failed to configure gw (user agent list is not empty)"), 1u);
    EXPECT_EQ(stack.profiles.size(), 1u);
}

TEST_F(KGwManagerTest, ReconfigureWaitsForEveryCallRecord) {
    manager.HostAddresses = {Address("192.0.2.1")};
    manager.Configure();
    voip::KGwUserAgent* userAgent = manager.GetUserAgent(0);
    voip::KGwCall* registration = userAgent->AddCall(userAgent->GetFirstProfile(), 0xFFFF);
    registration->State = voip::CALL_STATE_REGISTER_FIRST;
    KLogMark mark;
    manager.Reconfigure();
    EXPECT_EQ(mark.Count("It is not possible to reconfigure with active call or register"), 1u);
    EXPECT_TRUE(manager.Configured);
    EXPECT_EQ(manager.GetUserAgent(0), userAgent);

    userAgent->RemoveCall(registration);
    manager.SetAddressSource([](std::list<KGwInterfaceAddress>& list) {
        list.push_back(Address("192.0.2.9"));
        return true;
    });
    voip::KGwUserApplication::IgnoreContactAddress = 7;
    manager.Reconfigure();
    EXPECT_EQ(mark.Count("Reconfiguring..."), 1u);
    EXPECT_FALSE(manager.Configured);
    EXPECT_EQ(manager.GetUserAgent(0), nullptr);
    EXPECT_EQ(manager.HostAddresses.front().Address, "192.0.2.9");
    EXPECT_EQ(voip::KGwUserApplication::IgnoreContactAddress.load(), 0u);
    EXPECT_EQ(stack.Operations(),
              (std::vector<std::string>{"RemoveProfile", "AddProfile", "RemoveProfile",
                                        "RenewConfigStart 0"}));
    // The sequence ends in Configure, which builds the new user agents.
    manager.Configure();
    EXPECT_EQ(manager.GetUserAgent(0)->Address.Address, "192.0.2.9");
}

TEST_F(KGwManagerTest, ReconfigureWithoutAddressesLeavesTheGatewayUnconfigured) {
    manager.HostAddresses = {Address("192.0.2.1")};
    manager.Configure();
    manager.Reconfigure();
    EXPECT_FALSE(manager.Configured);
    EXPECT_TRUE(manager.HostAddresses.empty());
    EXPECT_EQ(manager.GetUserAgent(0), nullptr);
}

TEST(KGwTransports, Conversions) {
    struct Case {
        uint32_t type;
        uint8_t letter;
        uint16_t defaultPort, listenPort;
    } cases[] = {
        {0, 'U', 5060, 5060}, {1, 'T', 5060, 5060}, {2, 'L', 5061, 5061},
        {3, 'W', 80, 0},      {4, 'V', 443, 0},     {5, 255, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(KGwManager::GetTransport(c.type), c.letter);
        EXPECT_EQ(KGwManager::GetDefaultPort(c.letter), c.defaultPort);
        EXPECT_EQ(KGwManager::GetListenPort(c.letter), c.listenPort);
    }
    EXPECT_EQ(KGwManager::GetDefaultPort('X'), 0);
    EXPECT_EQ(KGwManager::GetMediaProfile(0), 0);
    EXPECT_EQ(KGwManager::GetMediaProfile(5), 5);
    EXPECT_EQ(KGwManager::GetMediaProfile(6), 255);
}

}  // namespace
}  // namespace gwtest
