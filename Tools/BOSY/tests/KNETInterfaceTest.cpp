// The served interfaces and the address watcher, in the private test
// network where interfaces and addresses can be changed.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "KBosyTestSupport.h"
#include "KTestNetwork.h"
#include "ROzozi/DQ7/Basics/tests/KEventCounter.h"
#include "Tools/BOSY/KNETInterface.h"

namespace {

using namespace bosy::test;

std::list<rozozi::kstring> Addresses(const std::list<rozozi::kstring>& wanted) {
    KNETInterfaceList found = {{"stale", "", ""}};
    EXPECT_FALSE(KNETInterface::FindInterfaces(wanted, found));
    std::list<rozozi::kstring> addresses;
    for (const KNETInterfaceEx& entry : found)
        addresses.push_back(entry.address);
    return addresses;
}

// Counts its restarts and lets a test wait for them.
class KCountingRestarter : public KNetAddRestarter, public rozozi::test::KEventCounter {
public:
    void Restart() override { Add(); }
    bool AwaitRestarts(int count) { return AwaitAtLeast(count, 10000); }
    int Restarts() { return Value(); }
};

// Waits until this network namespace has `count` routing sockets that
// listen to the address groups, that is until watchers have subscribed.
bool AwaitAddressSubscribers(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::istringstream table(
            rozozi::test::KTestEnvironment::ReadFile("/proc/self/net/netlink"));
        std::string line;
        size_t found = 0;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string socket, protocol, pid, groups;
            fields >> socket >> protocol >> pid >> groups;
            if (protocol == "0" && groups == "00000110")
                ++found;
        }
        if (found == count)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(KNETInterfaceTest, ServesBroadcastInterfacesLimitedToTheWantedAddresses) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        // A point-to-point interface is never served.
        std::string output;
        if (network.Host("ip tuntap add tun0 mode tun && ip link set tun0 up && "
                         "ip addr add 10.7.0.1 peer 10.7.0.2 dev tun0",
                         &output) != 0)
            fprintf(stderr, "no point-to-point interface here: %s\n", output.c_str());
        KNETInterfaceList found;
        ASSERT_FALSE(KNETInterface::FindInterfaces({}, found));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().address, "10.9.0.1");
        EXPECT_EQ(found.front().netmask, "255.255.255.0");
        EXPECT_EQ(found.front().broadcast, "10.9.0.255");

        using List = std::list<rozozi::kstring>;
        EXPECT_EQ(Addresses({"10.9.0.1"}), List{"10.9.0.1"});
        EXPECT_EQ(Addresses({"", "10.9.0.1"}), List{"10.9.0.1"});
        EXPECT_EQ(Addresses({"10.9.9.9"}), List{});
        // Addresses, not interface names; loopback and point-to-point never.
        EXPECT_EQ(Addresses({"veth0", "127.0.0.1", "10.7.0.1"}), List{});

        // One record per address of an interface.
        ASSERT_EQ(network.Host("ip addr add 10.9.0.5/24 dev veth0"), 0);
        EXPECT_EQ(Addresses({}), (List{"10.9.0.1", "10.9.0.5"}));
    });
}

TEST(KNETInterfaceTest, WatcherRestartsOncePerIPv4AddressChange) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        const std::string changed = "IP Address table changed..";
        const size_t logged = BosyLinesWith(changed);
        KCountingRestarter restarter;
        KNETInterface::StartAddressPolling(nullptr);
        EXPECT_FALSE(KNETInterface::AddressPollingStarted);
        EXPECT_EQ(KNETInterface::NAPollThread(nullptr), -1);
        // A second start keeps the one watcher.
        KNETInterface::StartAddressPolling(&restarter);
        KNETInterface::StartAddressPolling(&restarter);
        EXPECT_TRUE(KNETInterface::AddressPollingStarted);
        // The watcher subscribes in its own thread.
        ASSERT_TRUE(AwaitAddressSubscribers(1));
        ASSERT_EQ(network.Host("ip -6 addr add fd00::1/64 dev veth0 nodad"), 0);
        ASSERT_EQ(network.Host("ip addr add 10.9.0.6/24 dev veth0"), 0);
        ASSERT_TRUE(restarter.AwaitRestarts(1));
        ASSERT_EQ(network.Host("ip addr del 10.9.0.6/24 dev veth0"), 0);
        ASSERT_TRUE(restarter.AwaitRestarts(2));
        EXPECT_EQ(restarter.Restarts(), 2);
        EXPECT_EQ(BosyLinesWith(changed), logged + 2);

        // After a stop the old watcher restarts nobody: a new watcher sees
        // the next change and the first restarter does not.
        KNETInterface::StopAddressPolling();
        EXPECT_FALSE(KNETInterface::AddressPollingStarted);
        ASSERT_TRUE(AwaitAddressSubscribers(0));
        KCountingRestarter next;
        KNETInterface::StartAddressPolling(&next);
        ASSERT_TRUE(AwaitAddressSubscribers(1));
        ASSERT_EQ(network.Host("ip addr add 10.9.0.7/24 dev veth0"), 0);
        ASSERT_TRUE(next.AwaitRestarts(1));
        EXPECT_EQ(restarter.Restarts(), 2);
        KNETInterface::StopAddressPolling();
    });
}

}  // namespace
