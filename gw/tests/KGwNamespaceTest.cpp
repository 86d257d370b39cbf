// The gateway against a real kernel: in a network namespace of its own
// (`unshare -rn`, no root needed), the host address list is compared with
// what `ip -o addr show` lists, and two address changes 2 s apart on an
// interface of the namespace reach the interface watch through the kernel's
// netlink socket and give one reconfiguration, 5000 ms after the first.
//
// The parent test re-runs this binary inside the namespace with the child
// test selected; the child test does nothing outside it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "ROzozi/KClock.h"
#include "gw/tests/KGwTestSupport.h"
#include "tests/support/KTestEnvironment.h"

extern char** environ;

namespace gwtest {
namespace {

constexpr const char* kChildVariable = "VX9_GW_NETNS_CHILD";

// Runs a program with arguments, its output into a file; the exit status
// (-1 when it could not start or did not exit).
int RunProgram(std::vector<std::string> arguments, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string Temporary(const std::string& name) {
    return rozozi::test::KTestEnvironment::Get().Root() + "/" + name;
}

TEST(KGwNamespace, TheGatewayFollowsTheAddressesOfItsOwnNetworkNamespace) {
    if (getenv(kChildVariable))
        GTEST_SKIP() << "already inside the namespace";
    if (RunProgram({"unshare", "-rn", "true"}) != 0)
        GTEST_SKIP() << "unshare -rn is refused here";
    const std::string output = Temporary("gw_netns_child.log");
    setenv(kChildVariable, "1", 1);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const int status =
        RunProgram({"unshare", "-rn", self, "--gtest_filter=KGwNamespaceChild.*"}, output);
    unsetenv(kChildVariable);
    const std::string log = rozozi::test::KTestEnvironment::ReadFile(output);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
    EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
}

// "address/prefix" of every address `ip -o addr show` lists, sorted.
std::vector<std::string> IpAddresses() {
    const std::string file = Temporary("gw_netns_ip.txt");
    if (RunProgram({"ip", "-o", "addr", "show"}, file) != 0)
        return {"ip failed"};
    std::istringstream lines(rozozi::test::KTestEnvironment::ReadFile(file));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string index, name, family, address;
        words >> index >> name >> family >> address;
        if ((family == "inet" || family == "inet6") && address.rfind("0.0.0.0/", 0) != 0)
            out.push_back(address);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Calls of the address source: the virtual time of each.
struct KReads {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint64_t> at;
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return at.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return at.size();
    }
};

// The kernel's netlink socket, with a count of the datagrams handed over and
// of the receives asked for, so that the test knows when the watch has
// handled a datagram: it has asked for the next one.
class KObservedNetlink : public voip::KGwInterfaceWatch::Source {
public:
    struct Counts {
        std::mutex lock;
        std::condition_variable moved;
        int datagrams = 0;
        int receives = 0;
        int receivesAtLast = 0;
    };
    explicit KObservedNetlink(std::shared_ptr<Counts> c)
        : inner(voip::KGwInterfaceWatch::NetlinkSource()), counts(std::move(c)) {}
    bool Open() override { return inner->Open(); }
    long Receive(uint8_t* buffer, size_t size, size_t& senderLength) override {
        {
            std::lock_guard<std::mutex> hold(counts->lock);
            ++counts->receives;
            counts->moved.notify_all();
        }
        const long got = inner->Receive(buffer, size, senderLength);
        if (got > 0) {
            std::lock_guard<std::mutex> hold(counts->lock);
            ++counts->datagrams;
            counts->receivesAtLast = counts->receives;
        }
        return got;
    }
    void Close() override { inner->Close(); }
    // Waits until the socket is open and bound: the watch asked for its
    // first datagram. A change before that never reaches it.
    static bool AwaitListening(Counts& c) {
        std::unique_lock<std::mutex> hold(c.lock);
        return c.moved.wait_for(hold, std::chrono::seconds(20), [&] { return c.receives > 0; });
    }
    // Waits until a datagram beyond `seen` came and was handled.
    static bool AwaitHandled(Counts& c, int seen) {
        std::unique_lock<std::mutex> hold(c.lock);
        return c.moved.wait_for(hold, std::chrono::seconds(20), [&] {
            return c.datagrams > seen && c.receives > c.receivesAtLast;
        });
    }

private:
    std::unique_ptr<voip::KGwInterfaceWatch::Source> inner;
    std::shared_ptr<Counts> counts;
};

int Ip(const std::string& command) {
    std::vector<std::string> arguments{"ip"};
    std::istringstream words(command);
    for (std::string w; words >> w;)
        arguments.push_back(w);
    return RunProgram(arguments);
}

TEST(KGwNamespaceChild, HostAddressesAndOneReconfigurationPerBurst) {
    if (!getenv(kChildVariable))
        GTEST_SKIP() << "runs inside the namespace that KGwNamespace makes";
    // Loopback up (127.0.0.1/8 and ::1), and an interface to change: a dummy
    // where the kernel has the type, else one end of a veth pair.
    ASSERT_EQ(Ip("link set lo up"), 0);
    const char* device = "d0";
    if (Ip("link add d0 type dummy") != 0) {
        ASSERT_EQ(Ip("link add d0 type veth peer name d1"), 0);
    }
    ASSERT_EQ(Ip("addr add 192.0.2.1/24 dev d0"), 0);

    KLogger::OverwriteOption(klsSIP, KLogAllOptions);
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    KRecordingStack stack;
    manager.SetSipStack(&stack);

    // The manager reads the namespace's own addresses from its start on.
    ASSERT_TRUE(manager.GetNetworkIPAddresses());
    std::vector<std::string> read;
    for (const voip::KGwInterfaceAddress& host : manager.HostAddresses)
        read.push_back(host.Address + "/" + std::to_string(host.PrefixLength));
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, IpAddresses());
    EXPECT_NE(std::find(read.begin(), read.end(), "127.0.0.1/8"), read.end());
    manager.HostAddresses.clear();

    rozozi::KVirtualClock clock;
    KReads reads;
    KInterfaceWatchEnd end(manager, nullptr);
    manager.SetAddressSource([&](std::list<voip::KGwInterfaceAddress>& hosts) {
        {
            std::lock_guard<std::mutex> hold(reads.lock);
            reads.at.push_back(clock.NowMs());
            reads.changed.notify_all();
        }
        return manager.ReadNetworkIPAddresses(voip::KGwHostNetwork::System(), hosts);
    });
    auto counts = std::make_shared<KObservedNetlink::Counts>();
    KLogMark mark;
    manager.StartInterfaceChange(std::make_unique<KObservedNetlink>(counts), &clock);
    ASSERT_TRUE(clock.AwaitWaiters(1, 20000));  // the debounce waits
    ASSERT_TRUE(KObservedNetlink::AwaitListening(*counts));

    ASSERT_EQ(Ip(std::string("addr add 192.0.2.2/24 dev ") + device), 0);
    ASSERT_TRUE(KObservedNetlink::AwaitHandled(*counts, 0));
    clock.Advance(2000);
    const int first = counts->datagrams;
    // A secondary address: deleting the primary would take the others along.
    ASSERT_EQ(Ip(std::string("addr del 192.0.2.2/24 dev ") + device), 0);
    ASSERT_TRUE(KObservedNetlink::AwaitHandled(*counts, first));
    clock.Advance(2999);
    ASSERT_TRUE(clock.AwaitWaiters(1, 20000));
    EXPECT_EQ(reads.Count(), 0u);
    clock.Advance(1);
    ASSERT_TRUE(reads.WaitFor(1));
    // Nothing more comes of the burst, however long the watch waits.
    ASSERT_TRUE(clock.AwaitWaiters(1, 20000));
    clock.Advance(60000);
    ASSERT_TRUE(clock.AwaitWaiters(1, 20000));
    manager.StopInterfaceChange();

    EXPECT_EQ(reads.at, std::vector<uint64_t>{5000});
    EXPECT_EQ(mark.Count("IP address table changed"), 1u);
    // The stack was started late on the addresses after the change.
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"Init"});
    EXPECT_TRUE(manager.Initialized);
    read.clear();
    for (const voip::KGwInterfaceAddress& host : manager.HostAddresses)
        read.push_back(host.Address + "/" + std::to_string(host.PrefixLength));
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, IpAddresses());
    EXPECT_EQ(std::find(read.begin(), read.end(), "192.0.2.2/24"), read.end());
}

}  // namespace
}  // namespace gwtest
