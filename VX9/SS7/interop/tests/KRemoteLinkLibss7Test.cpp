// The remote SS7 link between two processes with libss7 as the far end.
// The SS7 server instance (a child copy of this program) runs the stack and
// the signalling link, device 200's link 0, with libss7 on the other side of
// it; its one circuit group belongs to the client instance (this program),
// whose device 100 carries the ISUP channels. Calls go both ways between the
// client's channels and libss7, through the server and the remote link.
// In the second test the signalling link too is on the client's board, with
// libss7 in the client process: its signal units cross the remote link. The
// client then reaches the server at a non-loopback address of this host,
// since the server takes 127.0.0.1 for its own boards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Links/KLinkStacks.h"
#include "VX9/SS7/KSS7Client.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/interop/tests/KSocketHdlc.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "VX9/VX9Remote/KVX9RSessions.h"
#include "VX9/VX9Remote/tests/KVX9RTestSupport.h"
#include "ss7/SS7.h"
#include "ss7/interop/tests/KLibss7Peer.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

using namespace isupchannel;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using ss7interop::KLibss7Peer;
using ss7interop::KSocketHdlc;

namespace {

constexpr const char* kRoleVariable = "SS7_REMOTE_FAR_END";

// The server's stack: its signalling link on the board and at the address
// given, its one circuit group on the client's device 100 at the address
// given.
std::string ServerYaml(int linkDevice, const std::string& address) {
    return "Mtp2:\n"
           "  - a: {Device: " +
           std::to_string(linkDevice) + ", Link: 0, Address: " + address +
           ", Timers: {TransmissionInterval: 10}}\n"
           "PointCodes:\n  - A: [1, 2, 3]\n  - B: [2, 100, 5]\n"
           "Mtp3:\n"
           "  LinkSets:\n    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}\n"
           "  Routes:\n    - toB: {PointCode: B, LinkSets: [LS1]}\n"
           "Isup:\n  CircuitGroups:\n    - G1: {Origin: A, Destination: B, Address: " +
           address + ", Device: 100, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n";
}
constexpr unsigned kPointA = 1 << 11 | 2 << 3 | 3;
constexpr unsigned kPointB = 2 << 11 | 100 << 3 | 5;
// Channel 1 is CIC 2, which the client calls out on; libss7 calls in on
// channel 4, CIC 5.
constexpr int kOutChannel = 1;
constexpr int kOutCic = 2;
constexpr int kInChannel = 4;
constexpr int kInCic = 5;
// libss7 aligns with emergency proving on the wall clock; the limits leave
// room for a retry on a loaded machine.
constexpr auto kAlignmentLimit = std::chrono::seconds(60);
constexpr auto kLimit = std::chrono::seconds(30);
constexpr int kLimitMs = 30000;

// True once the state holds (looked at every 2 ms), false when the limit
// passes first.
bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the server instance tells the test, one line on its standard output.
void Report(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

[[noreturn]] void Fail(const std::string& what, KLibss7Peer& peer) {
    Report("FAIL " + what);
    fprintf(stderr, "%s\n", peer.Lines().c_str());
    for (const char* log : {"ss7_vx9", "ss7", "vx9r"})
        for (const std::string& line : rozozi::test::LogLines(log))
            fprintf(stderr, "%s\n", line.c_str());
    std::_Exit(1);
}

// The server instance's part: libss7 answers what the client's channel
// sends, then places a call of its own that the client answers, and clears
// it.
void ServeWithLibss7() {
    LoadChannelDocuments();
    TimerManager::instance();
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "System: {}\n---\nVX9r:\n  Links: []\n");
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
        std::_Exit(2);
    // The signalling link is the server's own board (device 200); the
    // circuit group is on the client's device 100, at 127.0.0.1, where the
    // client's session comes from.
    auto section = ss7test::Section(ServerYaml(200, "127.0.0.1"));
    ISUPManager isup;
    SS7 stack;
    stack.SetIsupEntry(&isup);
    stack.LoadAndCheckConfigs(*section);
    auto line = std::make_unique<KSocketHdlc>(fds[0]);
    KSocketHdlc* hdlc = line.get();
    KHDLCManager::Install(std::move(line));
    auto server = std::make_unique<KSS7Server>(stack, isup);
    KSS7Manager::Instance = server.get();
    KIsupDevice board(200, 1);
    hdlc->Attach(&board, 0);
    KIsupDevices devices;
    devices.devices = {&board};
    DeviceManager = &devices;
    KLibss7Peer peer(fds[1], kPointB, kPointA, 0, std::chrono::milliseconds(10));
    if (!peer.Added())
        Fail("libss7 took no link", peer);
    KLinkStacks::Get().AddSs7Link(&board, 0, ksigISUP);

    vx9remote::SetPort(0);
    if (vx9remote::api::vx9rStart(-1, -1) != 0)
        Fail("no listener", peer);
    Report("port=" + std::to_string(vx9remote::KServerModule::GetServerModule().GetPort()) + ";");

    // The signalling link comes up once the client has enabled its group
    // and reported its board link up, so that ISUP resumes usable circuits.
    const bool usable = Within(kLimit, [&] {
        rozozi::KReaderMutex reader(stack.Lock());
        const ISUPCircuitGroup* group = isup.GetCircuitGroup("G1");
        return group && group->ccActivated && group->linkActivated;
    });
    if (!usable)
        Fail("the client never enabled its group", peer);
    peer.Start();
    hdlc->LinkActivateInd(&board, 0);
    auto query = peer.WaitForRangeEvent(ISUP_EVENT_CQM, 1, kAlignmentLimit);
    if (!query)
        Fail("no circuit query", peer);
    peer.Post([call = query->call](struct ss7* far) {
        unsigned char idle[31] = {};
        isup_cqr(far, 1, 31, kPointA, idle);
        isup_free_call(far, call);
    });

    // The client's call: answered, then released by the client.
    auto iam = peer.WaitForCallEvent(ISUP_EVENT_IAM, kOutCic, kLimit);
    if (!iam)
        Fail("no IAM", peer);
    Report("IAM cic=" + std::to_string(iam->cic) + " called=" + iam->called +
           " calling=" + iam->calling);
    peer.Post([c = iam->call](struct ss7* far) {
        isup_acm(far, c);
        isup_anm(far, c);
    });
    auto rel = peer.WaitForCallEvent(ISUP_EVENT_REL, kOutCic, kLimit);
    if (!rel)
        Fail("no REL", peer);
    Report("REL cic=" + std::to_string(rel->cic) + " cause=" + std::to_string(rel->cause));
    peer.Post([c = rel->call](struct ss7* far) { isup_rlc(far, c); });

    // libss7's call: the client answers, libss7 releases.
    peer.Post([](struct ss7* far) {
        struct isup_call* c = isup_new_call(far, kInCic, kPointA, 1);
        isup_set_called(c, "1234", SS7_NAI_NATIONAL, far);
        isup_set_calling(c, "5678", SS7_NAI_NATIONAL, 0, 0);
        isup_iam(far, c);
    });
    auto acm = peer.WaitForCallEvent(ISUP_EVENT_ACM, kInCic, kLimit);
    if (!acm || !peer.WaitForCallEvent(ISUP_EVENT_ANM, kInCic, kLimit))
        Fail("libss7's call was not answered", peer);
    Report("ANM cic=" + std::to_string(kInCic));
    peer.Post([c = acm->call](struct ss7* far) { isup_rel(far, c, 16); });
    if (!peer.WaitForCallEvent(ISUP_EVENT_RLC, kInCic, kLimit))
        Fail("no RLC", peer);
    Report("RLC cic=" + std::to_string(kInCic));

    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

// The server instance of the signal-unit test: a stack without a board of
// its own, until its standard input closes.
void ServeUnits(const std::string& address) {
    LoadChannelDocuments();
    TimerManager::instance();
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "System: {}\n---\nVX9r:\n  Links: []\n");
    // The signalling link and the circuits are both on the client's device
    // 100, at the client's address: the server sends the link's units over
    // the remote link and gets the board's units back that way.
    auto section = ss7test::Section(ServerYaml(100, address));
    ISUPManager isup;
    SS7 stack;
    stack.SetIsupEntry(&isup);
    stack.LoadAndCheckConfigs(*section);
    KHDLCManager::Install(std::make_unique<vx9remote::test::KNoHdlc>());
    auto server = std::make_unique<KSS7Server>(stack, isup);
    KSS7Manager::Instance = server.get();
    KIsupDevices devices;
    DeviceManager = &devices;
    vx9remote::SetPort(0);
    if (vx9remote::api::vx9rStart(-1, -1) != 0) {
        Report("FAIL no listener");
        std::_Exit(1);
    }
    Report("port=" + std::to_string(vx9remote::KServerModule::GetServerModule().GetPort()) + ";");
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

// An IPv4 address of this host other than a loopback one: a connection to
// it comes from it, so the server can tell the client from itself.
std::string HostAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// The server instance; runs only as the child of the tests below.
TEST(KRemoteLinkLibss7Far, Serve) {
    const char* role = getenv(kRoleVariable);
    if (!role)
        GTEST_SKIP() << "the server instance of the remote-link test";
    const std::string units = "units:";
    if (std::string(role).rfind(units, 0) == 0)
        ServeUnits(role + units.size());
    ServeWithLibss7();
}

// The client instance: its board's channels, no stack.
class KRemoteLinkLibss7Test : public ::testing::Test,
                              public vx9remote::test::KDrivenTimes,
                              public vx9remote::test::KClientFirst {
protected:
    KRemoteLinkLibss7Test()
        : far({"/proc/self/exe", "--gtest_filter=KRemoteLinkLibss7Far.Serve"},
              KChildProcess::Options{{{kRoleVariable, "1"}}}) {
        LoadChannelDocuments();
        KHDLCManager::Install(std::make_unique<vx9remote::test::KNoHdlc>());
        board = std::make_unique<KIsupDevice>(100, 1);
        devices.devices = {board.get()};
        DeviceManager = &devices;
        client->AddLink(board.get(), 0, ksigISUP);
    }
    ~KRemoteLinkLibss7Test() override {
        if (HasFailure())
            printf("server instance:\n%s\n%s\n", far.Out().c_str(), far.Err().c_str());
        EndSession();
        DeviceManager = nullptr;
        KSS7Manager::Instance = nullptr;
        client.reset();
        board.reset();
        KHDLCManager::Install(nullptr);
    }
    // The server's port, once it listens.
    unsigned Port() {
        if (!far.WaitForOutput(";", kLimitMs))
            return 0;
        const size_t at = far.Out().find("port=");
        return at == std::string::npos ? 0 : unsigned(atoi(far.Out().c_str() + at + 5));
    }
    void EndSession() {
        if (!session)
            return;
        vx9remote::ClientSessions().Remove(session.get());
        session.reset();
    }
    bool Says(const std::string& line) { return far.WaitForOutput(line + "\n", kLimitMs); }

    KChildProcess far;
    KIsupDevices devices;
    std::unique_ptr<KIsupDevice> board;
    std::shared_ptr<vx9remote::KClientSession> session;
};

}  // namespace

TEST_F(KRemoteLinkLibss7Test, CallsBothWaysCrossTheRemoteLinkToLibss7) {
    ASSERT_TRUE(far.Started());
    const unsigned port = Port();
    ASSERT_NE(port, 0u);
    // The board link is up before the server is reached; the client
    // repeats that state once the server has enabled the link.
    client->LinkActivateInd(100, 0, "");
    vx9remote::SetPort(port);
    session = std::make_shared<vx9remote::KClientSession>(100, 0, "127.0.0.1");
    vx9remote::ClientSessions().Append(session);
    session->StartConnectThread();
    ASSERT_TRUE(Within(kLimit, [&] { return client->GetLink(100, 0).enabled != 0; }));
    // libss7 answers the server's circuit query: every circuit idle.
    for (int chn : {kOutChannel, kInChannel})
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 1, kAlignmentLimit)) << chn;

    // Out: the application's numbers reach libss7 in the IAM, libss7's
    // answer reaches the application, and its release is completed.
    ASSERT_EQ(ChannelCommand(*board, kOutChannel, 13, "dest_addr=\"4321\" orig_addr=\"8765\""),
              ksSuccess);
    ASSERT_TRUE(Says("IAM cic=2 called=4321 calling=8765"));
    ASSERT_TRUE(board->Events().WaitFor(kOutChannel, EV_CONNECT, 1, kLimit));
    ASSERT_EQ(ChannelCommand(*board, kOutChannel, 5), ksSuccess);
    ASSERT_TRUE(Says("REL cic=2 cause=16"));
    ASSERT_TRUE(board->Events().WaitFor(kOutChannel, EV_CHANNEL_FREE, 2, kLimit));
    EXPECT_EQ(board->Events().Codes(kOutChannel),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_CONNECT, EV_CHANNEL_FREE}));

    // In: libss7's call is a new call on the client's channel, which
    // answers; libss7 clears and the channel is free again.
    ASSERT_TRUE(board->Events().WaitFor(kInChannel, EV_NEW_CALL, 1, kLimit));
    const std::string text = board->Events().Last(kInChannel, EV_NEW_CALL).text;
    EXPECT_EQ(text.rfind("dest_addr=\"1234\" orig_addr=\"5678\"", 0), 0u) << text;
    ASSERT_EQ(ChannelCommand(*board, kInChannel, 6), ksSuccess);
    ASSERT_TRUE(Says("ANM cic=5"));
    ASSERT_TRUE(board->Events().WaitFor(kInChannel, EV_CHANNEL_FREE, 2, kLimit));
    EXPECT_EQ(board->Events().Codes(kInChannel),
              (std::vector<int>{EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CONNECT,
                                EV_DISCONNECT, EV_CHANNEL_FREE}));
    ASSERT_TRUE(Says("RLC cic=5"));

    // The session ends while the server is still there: the loss of the
    // server would reach the session on its own event thread, which must
    // not be the one left to destroy it.
    EndSession();
    far.CloseInput();
    EXPECT_EQ(far.Wait(kLimitMs), 0);
}

namespace {

// The client instance with the signalling link on its own board: device
// 100's link 0 has libss7 on its far side, and the stack that runs the link
// is in the server instance, reached at this host's own address.
class KRemoteLinkUnitsTest : public ::testing::Test,
                             public vx9remote::test::KDrivenTimes,
                             public vx9remote::test::KClientFirst {
protected:
    KRemoteLinkUnitsTest() : address(HostAddress()) {
        if (address.empty())
            return;
        LoadChannelDocuments();
        TimerManager::instance();
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
            return;
        far = std::make_unique<KChildProcess>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_filter=KRemoteLinkLibss7Far.Serve"},
            KChildProcess::Options{{{kRoleVariable, "units:" + address}}});
        auto line = std::make_unique<KSocketHdlc>(fds[0]);
        hdlc = line.get();
        KHDLCManager::Install(std::move(line));
        board = std::make_unique<KIsupDevice>(100, 1);
        hdlc->Attach(board.get(), 0);
        devices.devices = {board.get()};
        DeviceManager = &devices;
        KLinkStacks::Get().AddSs7Link(board.get(), 0, ksigISUP);
        client->AddLink(board.get(), 0, ksigISUP);
    }
    ~KRemoteLinkUnitsTest() override {
        if (HasFailure() && far)
            printf("server instance:\n%s\n%s\n", far->Out().c_str(), far->Err().c_str());
        if (session) {
            vx9remote::ClientSessions().Remove(session.get());
            session.reset();
        }
        peer.reset();
        DeviceManager = nullptr;
        KSS7Manager::Instance = nullptr;
        client.reset();
        KHDLCManager::Install(nullptr);
        board.reset();
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    unsigned Port() {
        if (!far->WaitForOutput(";", kLimitMs))
            return 0;
        const size_t at = far->Out().find("port=");
        return at == std::string::npos ? 0 : unsigned(atoi(far->Out().c_str() + at + 5));
    }

    std::string address;
    int fds[2] = {-1, -1};
    std::unique_ptr<KChildProcess> far;
    KSocketHdlc* hdlc = nullptr;
    KIsupDevices devices;
    std::unique_ptr<KIsupDevice> board;
    std::unique_ptr<KLibss7Peer> peer;
    std::shared_ptr<vx9remote::KClientSession> session;
};

}  // namespace

TEST_F(KRemoteLinkUnitsTest, TheServersLinkRunsOnTheClientsBoard) {
    if (address.empty())
        GTEST_SKIP() << "this host has no address but loopback ones";
    ASSERT_TRUE(far && far->Started());
    const unsigned port = Port();
    ASSERT_NE(port, 0u);
    peer = std::make_unique<KLibss7Peer>(fds[1], kPointB, kPointA, 0, std::chrono::milliseconds(10));
    ASSERT_TRUE(peer->Added());
    peer->Start();
    // The board link is up; the server starts level 2 on it once the
    // client has told it so over the remote link.
    client->LinkActivateInd(100, 0, "");
    vx9remote::SetPort(port);
    session = std::make_shared<vx9remote::KClientSession>(100, 0, address.c_str());
    vx9remote::ClientSessions().Append(session);
    session->StartConnectThread();
    ASSERT_TRUE(Within(kLimit, [&] { return client->GetLink(100, 0).enabled != 0; }));
    // Level 2 aligns across the remote link; then libss7 answers the
    // server's circuit query.
    auto query = peer->WaitForRangeEvent(ISUP_EVENT_CQM, 1, kAlignmentLimit);
    ASSERT_TRUE(query) << peer->Lines();
    peer->Post([call = query->call](struct ss7* f) {
        unsigned char idle[31] = {};
        isup_cqr(f, 1, 31, kPointA, idle);
        isup_free_call(f, call);
    });
    ASSERT_TRUE(board->Events().WaitFor(kOutChannel, EV_CHANNEL_FREE, 1, kLimit));

    // A call out and its answer: each message crosses the remote link as
    // a signal unit, once in each direction.
    ASSERT_EQ(ChannelCommand(*board, kOutChannel, 13, "dest_addr=\"4321\" orig_addr=\"8765\""),
              ksSuccess);
    auto iam = peer->WaitForCallEvent(ISUP_EVENT_IAM, kOutCic, kLimit);
    ASSERT_TRUE(iam);
    EXPECT_EQ(iam->called, "4321");
    peer->Post([c = iam->call](struct ss7* f) {
        isup_acm(f, c);
        isup_anm(f, c);
    });
    ASSERT_TRUE(board->Events().WaitFor(kOutChannel, EV_CONNECT, 1, kLimit));
    ASSERT_EQ(ChannelCommand(*board, kOutChannel, 5), ksSuccess);
    auto rel = peer->WaitForCallEvent(ISUP_EVENT_REL, kOutCic, kLimit);
    ASSERT_TRUE(rel);
    peer->Post([c = rel->call](struct ss7* f) { isup_rlc(f, c); });
    ASSERT_TRUE(board->Events().WaitFor(kOutChannel, EV_CHANNEL_FREE, 2, kLimit));
    // The units the server sent reached the board's line.
    EXPECT_FALSE(hdlc->Sent().empty());

    vx9remote::ClientSessions().Remove(session.get());
    session.reset();
    far->CloseInput();
    EXPECT_EQ(far->Wait(kLimitMs), 0);
}
