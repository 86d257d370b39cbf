// ISUP channels against libss7, an independent ITU MTP2/MTP3/ISUP stack, as
// the far end of one signalling link: the board's HDLC frames travel over a
// socket pair to libss7, on the wall clock. A (1-2-3) is our signalling
// point on device 100's link 0, libss7 is B (2-100-5).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ROzozi/TimerManager.h"
#include "VX9/Interface/KHDLCRouter.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Links/KLinkStacks.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/interop/tests/KSocketHdlc.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "ss7/SS7.h"
#include "ss7/interop/tests/KLibss7Peer.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/tests/KMtp2Pcap.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KTestEnvironment.h"

using namespace isupchannel;
using ss7interop::KLibss7Peer;
using ss7interop::KSocketHdlc;

// ss7_destroy leaves libss7's own link records behind; only allocations made
// inside libss7 are exempt from the leak check.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libss7.so\n";
}

namespace {

const char* kOnePoint = R"(
Mtp2:
  - a: {Device: 100, Link: 0, Timers: {TransmissionInterval: 10}}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
Mtp3:
  LinkSets:
    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
  Routes:
    - toB: {PointCode: B, LinkSets: [LS1]}
Isup:
  CircuitGroups:
    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 100, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
)";
// The same signalling point with a second level-2 link, b, that no link set
// uses; the two timer texts are a's and b's.
std::string TwoLinks(const std::string& aTimers, const std::string& bTimers) {
    std::string yaml = kOnePoint;
    const std::string a = "  - a: {Device: 100, Link: 0, Timers: {TransmissionInterval: 10}}\n";
    yaml.replace(yaml.find(a), a.size(),
                 "  - a: {Device: 100, Link: 0, Timers: {" + aTimers +
                     "}}\n  - b: {Device: 100, Link: 1, Timers: {" + bTimers + "}}\n");
    return yaml;
}
// a and b the two links of LS1 (SLC 0 on the board's link 0, SLC 1 on its
// link 1), with the extra level-2 timers of each.
std::string TwoLinksInOneSet(const std::string& aTimers, const std::string& bTimers) {
    std::string yaml =
        TwoLinks("TransmissionInterval: 10" + aTimers, "TransmissionInterval: 10" + bTimers);
    const std::string links = "Links: [{L1: {Mtp2: a, Slc: 0}}]";
    yaml.replace(yaml.find(links), links.size(),
                 "Links: [{L1: {Mtp2: a, Slc: 0}}, {L2: {Mtp2: b, Slc: 1}}]");
    return yaml;
}
// Q.763 circuit state indicator: call processing state in bits 3-4.
// (with maintenance state 3 in bits 1-2 for a transient one: unequipped).
constexpr unsigned char kTransientCircuit = 0x00, kIdleCircuit = 0x0C, kOutgoingBusyCircuit = 0x08,
                        kUnequippedCircuit = 0x03;
constexpr unsigned kPointA = 1 << 11 | 2 << 3 | 3;
constexpr unsigned kPointB = 2 << 11 | 100 << 3 | 5;
constexpr auto kLineInterval = std::chrono::milliseconds(10);
// libss7 aligns with emergency proving; the limit leaves room for normal
// proving and one retry on a loaded machine.
constexpr auto kAlignmentLimit = std::chrono::seconds(40);
constexpr auto kLimit = std::chrono::seconds(15);

class KISUPLibss7Test : public ::testing::Test {
protected:
    KISUPLibss7Test() : section(ss7test::Section(kOnePoint)) {
        LoadChannelDocuments();
        TimerManager::instance();
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, secondFds);
        stack.SetIsupEntry(&isup);
        stack.LoadAndCheckConfigs(*section);
        auto line = std::make_unique<KSocketHdlc>(std::vector<int>{fds[0], secondFds[0]});
        hdlc = line.get();
        KHDLCManager::Install(std::move(line));
        server = std::make_unique<KSS7Server>(stack, isup);
        KSS7Manager::Instance = server.get();
        board = std::make_unique<KIsupDevice>(100, 1);
        hdlc->Attach(board.get(), 0);
        devices.devices = {board.get()};
        DeviceManager = &devices;
        peer = std::make_unique<KLibss7Peer>(fds[1], kPointB, kPointA, 0, kLineInterval);
    }
    ~KISUPLibss7Test() override {
        if (HasFailure())
            for (const char* log : {"ss7_vx9", "ss7"})
                for (const std::string& line : rozozi::test::LogLines(log))
                    printf("%s\n", line.c_str());
        peer.reset();
        // The line first, then the server (no indication reaches a channel
        // after it), then the channels.
        KHDLCManager::Install(nullptr);
        KSS7Manager::Instance = nullptr;
        server.reset();
        DeviceManager = nullptr;
        board.reset();
        stack.SetIsupEntry(nullptr);
        stack.Finalize();
        for (int fd : {fds[0], fds[1], secondFds[0], secondFds[1]})
            close(fd);
    }

    // Both ends in service and every channel free: the link registers as
    // the links' configuration registers it, and once the destination is
    // accessible ISUP asks libss7 for the state of the group's circuits,
    // which libss7 leaves to its user; every one is idle (Q.763 circuit
    // state 0x0C: call processing state 3), CIC 16 unequipped.
    bool Activate() {
        if (!peer->Added())
            return false;
        peer->Start();
        KLinkStacks::Get().AddSs7Link(board.get(), 0, ksigISUP);
        return AnswerCircuitQuery(1) && peer->WaitForEvent(SS7_EVENT_UP, kLimit);
    }
    // The nth query of the circuits' state answered with those states
    // (every circuit idle by default).
    bool AnswerQuery(size_t nth, std::vector<unsigned char> states = {}) {
        auto query = peer->WaitForRangeEvent(ISUP_EVENT_CQM, 1, kAlignmentLimit, nth);
        if (!query)
            return false;
        states.resize(31, kIdleCircuit);
        // CIC 16 is timeslot 16's, which carries no speech on either side.
        states[15] = kUnequippedCircuit;
        // libss7 keeps a call record for the query on CIC 1; the answer
        // ends it, so that a call on that CIC gets a record of its own.
        peer->Post([call = query->call, states](struct ss7* far) mutable {
            isup_cqr(far, 1, 31, kPointA, states.data());
            isup_free_call(far, call);
        });
        return true;
    }
    // The nth query of the circuits' state answered idle, and every
    // channel freed for the nth time.
    bool AnswerCircuitQuery(size_t nth) {
        if (!AnswerQuery(nth))
            return false;
        for (uint32_t n = 0; n < 30; ++n)
            if (!board->Events().WaitFor(int(n), EV_CHANNEL_FREE, nth, kAlignmentLimit))
                return false;
        return true;
    }
    static int CicOf(int chn) { return 1 + int(KSS7Server::CircuitOffset(chn)); }
    // libss7 calls us on the channel and we answer; its ACM's call record
    // is the call's.
    struct isup_call* TheyCallAndWeAnswer(int chn) {
        const int cic = CicOf(chn);
        peer->Post([cic](struct ss7* far) {
            struct isup_call* c = isup_new_call(far, cic, kPointA, 1);
            isup_set_called(c, "1234", SS7_NAI_NATIONAL, far);
            isup_set_calling(c, "5678", SS7_NAI_NATIONAL, 0, 0);
            isup_iam(far, c);
        });
        if (!board->Events().WaitFor(chn, EV_NEW_CALL, 1, kLimit))
            return nullptr;
        auto acm = peer->WaitForCallEvent(ISUP_EVENT_ACM, cic, kLimit);
        if (!acm || ChannelCommand(*board, chn, 6) != ksSuccess ||
            !peer->WaitForCallEvent(ISUP_EVENT_ANM, cic, kLimit))
            return nullptr;
        return acm->call;
    }
    // We call libss7 on the channel and it answers.
    bool WeCallAndTheyAnswer(int chn, size_t nth = 1) {
        if (ChannelCommand(*board, chn, 13, "dest_addr=\"55\" orig_addr=\"66\"") != ksSuccess)
            return false;
        auto iam = peer->WaitForCallEvent(ISUP_EVENT_IAM, CicOf(chn), kLimit);
        if (!iam)
            return false;
        peer->Post([c = iam->call](struct ss7* far) {
            isup_acm(far, c);
            isup_anm(far, c);
        });
        return board->Events().WaitFor(chn, EV_CONNECT, nth, kLimit);
    }
    // The level-3 link of LS1 in service and proved.
    bool Activated(const char* name) {
        char answer[16] = "";
        const std::string query = std::string("mtp3.linkSet.LS1.link.") + name + ".available";
        return stack.QuerySS7(query.c_str(), answer, sizeof answer) == 0 &&
               std::string(answer) == "true";
    }
    // Level 3 proves a link a moment after libss7's level 2 reports it in
    // service: its test messages go on the wall clock.
    bool WaitActivated(const char* name) {
        return peer->WaitUntil([&] { return Activated(name); }, kAlignmentLimit);
    }
    MTP2* Link(const char* name) {
        rozozi::KReaderMutex reader(stack.Lock());
        return stack.GetMtp2(rozozi::kstring(name));
    }
    std::string CallStatus(int chn) {
        char state[64] = "";
        rozozi::KReaderMutex reader(stack.Lock());
        isup.GetCircuit(KSS7Server::CircuitOffset(chn))
            ->QueryCircuit("callStatus", state, sizeof state);
        return state;
    }

    // libss7 calls us, we answer, libss7 clears.
    void TheyCall(int chn, int call) {
        const int cic = CicOf(chn);
        peer->Post([cic](struct ss7* far) {
            struct isup_call* c = isup_new_call(far, cic, kPointA, 1);
            isup_set_called(c, "1234", SS7_NAI_NATIONAL, far);
            isup_set_calling(c, "5678", SS7_NAI_NATIONAL, 0, 0);
            isup_set_calling_party_category(c, 10);
            isup_iam(far, c);
        });
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_NEW_CALL, 1, kLimit)) << call << peer->Lines();
        const std::string text = board->Events().Last(chn, EV_NEW_CALL).text;
        EXPECT_EQ(text.rfind("dest_addr=\"1234\" orig_addr=\"5678\" isup_orig_category=\"10\"", 0),
                  0u)
            << text;
        auto acm = peer->WaitForCallEvent(ISUP_EVENT_ACM, cic, kLimit);
        ASSERT_TRUE(acm) << call << peer->Lines();
        ASSERT_EQ(ChannelCommand(*board, chn, 6), ksSuccess);
        ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_ANM, cic, kLimit)) << call << peer->Lines();
        peer->Post([c = acm->call](struct ss7* far) { isup_rel(far, c, 16); });
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 2, kLimit)) << call;
        EXPECT_EQ(board->Events().Codes(chn),
                  (std::vector<int>{EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CONNECT,
                                    EV_DISCONNECT, EV_CHANNEL_FREE}))
            << call;
        ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, cic, kLimit)) << call << peer->Lines();
    }

    // We call libss7, it answers, we clear. The IAM carries the
    // application's numbers on the channel's CIC, with the default
    // category (10, ordinary subscriber) and natures of address (3,
    // national); our release clears normally (16).
    void WeCall(int chn, int call) {
        const int cic = CicOf(chn);
        ASSERT_EQ(ChannelCommand(*board, chn, 13, "dest_addr=\"4321\" orig_addr=\"8765\""),
                  ksSuccess);
        auto iam = peer->WaitForCallEvent(ISUP_EVENT_IAM, cic, kLimit);
        ASSERT_TRUE(iam) << call << peer->Lines();
        EXPECT_EQ(iam->called, "4321");
        EXPECT_EQ(iam->calling, "8765");
        EXPECT_EQ(iam->category, 10);
        EXPECT_EQ(iam->calledNai, 3);
        EXPECT_EQ(iam->callingNai, 3);
        peer->Post([c = iam->call](struct ss7* far) {
            isup_acm(far, c);
            isup_anm(far, c);
        });
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CONNECT, 1, kLimit)) << call << peer->Lines();
        ASSERT_EQ(ChannelCommand(*board, chn, 5), ksSuccess);
        auto rel = peer->WaitForCallEvent(ISUP_EVENT_REL, cic, kLimit);
        ASSERT_TRUE(rel) << call << peer->Lines();
        EXPECT_EQ(rel->cause, 16);
        peer->Post([c = rel->call](struct ss7* far) { isup_rlc(far, c); });
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 2, kLimit)) << call;
        EXPECT_EQ(board->Events().Codes(chn),
                  (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_CONNECT, EV_CHANNEL_FREE}))
            << call;
    }

    int fds[2] = {-1, -1};
    // The board's link 1, for a second link of the link set to libss7.
    int secondFds[2] = {-1, -1};
    ISUPManager isup;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    KSocketHdlc* hdlc = nullptr;
    std::unique_ptr<KSS7Server> server;
    KIsupDevices devices;
    std::unique_ptr<KIsupDevice> board;
    std::unique_ptr<KLibss7Peer> peer;
};

TEST_F(KISUPLibss7Test, ThirtyCallsBothWaysLeaveNoCircuitBusy) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    // One call on every circuit, libss7 and we calling in turn.
    for (int chn = 0; chn < 30; ++chn) {
        if (chn % 2 == 0)
            TheyCall(chn, chn);
        else
            WeCall(chn, chn);
        if (HasFatalFailure())
            return;
    }
    // ISUP ends a circuit's call just after it told the channel.
    ASSERT_TRUE(isup.GetSPRC().WaitIdle(15000));
    for (int chn = 0; chn < 30; ++chn) {
        EXPECT_EQ(board->Channel(uint32_t(chn))->GetCurrentCallStatus(), kcsFree) << chn;
        EXPECT_EQ(CallStatus(chn), "Free") << chn;
        EXPECT_TRUE(server->GetChannels(100, chn).IsEmpty()) << chn;
    }
}

// The board reports its signalling link down, then up again, on its HDLC
// path: the level-3 link fails, MTP-PAUSE reaches ISUP and the idle
// channels fail; back in service ISUP asks for the circuits' state again,
// the channels are free and a call goes through.
TEST_F(KISUPLibss7Test, ALinkThatGoesDownPausesTheCircuitsUntilItComesBack) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    hdlc->LinkDeactivateInd(board.get(), 0);
    for (int chn = 0; chn < 30; ++chn)
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FAIL, 1, kLimit)) << chn;
    EXPECT_EQ(server->GetLink(100, 0).state, KSS7Link::kDeactivated);
    EXPECT_EQ(board->Channel(0)->GetCurrentCallStatus(), kcsFail);
    EXPECT_FALSE(board->Channel(0)->IsBlocked()) << "a pause is no blocking";

    hdlc->LinkActivateInd(board.get(), 0);
    ASSERT_TRUE(AnswerCircuitQuery(2)) << peer->Lines();
    EXPECT_EQ(server->GetLink(100, 0).state, KSS7Link::kActivated);
    const int cic = CicOf(3);
    ASSERT_EQ(ChannelCommand(*board, 3, 13, "dest_addr=\"55\" orig_addr=\"66\""), ksSuccess);
    auto iam = peer->WaitForCallEvent(ISUP_EVENT_IAM, cic, kLimit);
    ASSERT_TRUE(iam) << peer->Lines();
    peer->Post([c = iam->call](struct ss7* far) {
        isup_acm(far, c);
        isup_anm(far, c);
    });
    ASSERT_TRUE(board->Events().WaitFor(3, EV_CONNECT, 1, kLimit)) << peer->Lines();
}

// The IAMs we sent, read back by Wireshark's dissectors from the signal
// units on the line: the channel's CIC, the application's numbers, the
// default category and natures; a call without calling number carries
// none.
TEST_F(KISUPLibss7Test, TheIamsOnTheLineCarryTheApplicationsNumbersOrNone) {
    if (ss7test::Shell("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    ASSERT_TRUE(Activate()) << peer->Lines();
    WeCall(1, 1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ChannelCommand(*board, 5, 13, "dest_addr=\"777\" orig_addr=\"\""), ksSuccess);
    auto iam = peer->WaitForCallEvent(ISUP_EVENT_IAM, CicOf(5), kLimit);
    ASSERT_TRUE(iam) << peer->Lines();
    EXPECT_EQ(iam->calling, "");
    const std::string path = rozozi::test::KTestEnvironment::Get().Root() + "/iam.pcap";
    ss7test::KMtp2Pcap pcap(path);
    uint64_t ms = 0;
    for (const auto& unit : hdlc->Sent())
        pcap.Add(ms += 10, unit);
    ASSERT_TRUE(pcap.Close());
    const std::string decoded = ss7test::Shell(
        "tshark -n -r " + path +
        " -Y 'isup.message_type == 1' -T fields -E separator='|' -e isup.cic -e isup.called"
        " -e isup.calling -e isup.calling_partys_category"
        " -e isup.called_party_nature_of_address_indicator"
        " -e isup.calling_party_nature_of_address_indicator 2>/dev/null | sort -u");
    // A unit level 2 sent again decodes the same: one line per IAM.
    EXPECT_EQ(decoded, "2|4321|8765|0x0a|3|3\n6|777||0x0a|3|\n");
}

// A reload of the unchanged configuration during an answered call: the
// link stays in service (libss7 never sees it go down), the call stays up,
// libss7's release reaches the application and is completed, and a new
// call connects.
TEST_F(KISUPLibss7Test, AReloadOfTheSameConfigurationKeepsTheLinkAndTheCall) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    struct isup_call* call = TheyCallAndWeAnswer(2);
    ASSERT_NE(call, nullptr) << peer->Lines();
    MTP2* level2 = Link("a");
    ISUPCircuit* circuit = isup.GetCircuit(KSS7Server::CircuitOffset(2));

    stack.LoadAndCheckConfigs(*section);
    EXPECT_EQ(Link("a"), level2);
    EXPECT_EQ(isup.GetCircuit(KSS7Server::CircuitOffset(2)), circuit);
    EXPECT_EQ(CallStatus(2), "Incoming call");

    peer->Post([call](struct ss7* far) { isup_rel(far, call, 16); });
    ASSERT_TRUE(board->Events().WaitFor(2, EV_DISCONNECT, 1, kLimit)) << peer->Lines();
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, CicOf(2), kLimit)) << peer->Lines();
    ASSERT_TRUE(board->Events().WaitFor(2, EV_CHANNEL_FREE, 2, kLimit));
    ASSERT_TRUE(WeCallAndTheyAnswer(7)) << peer->Lines();
    EXPECT_EQ(peer->Count(SS7_EVENT_DOWN), 0u) << peer->Lines();
}

// A reload that changes the settings of one level-2 link of a link set of
// two rebuilds that link alone, which fails and comes back as that one
// link: the other carries the set's traffic meanwhile, so the destination
// stays available. libss7 sees only that link go down, never its adjacent
// point; 30 answered calls stay up, no channel hears of it, no circuit query
// goes out, and the calls clear normally afterwards. Then the link that
// carries the traffic (a, the lowest SLC) is changed: the traffic moves to
// b, and a call placed meanwhile connects.
TEST_F(KISUPLibss7Test, AReloadThatChangesOneLinkRealignsThatLinkOnly) {
    auto two = ss7test::Section(TwoLinksInOneSet("", ""));
    stack.LoadAndCheckConfigs(*two);
    ASSERT_TRUE(peer->AddLink(secondFds[1], 1));
    ASSERT_TRUE(Activate()) << peer->Lines();
    KLinkStacks::Get().AddSs7Link(board.get(), 1, ksigISUP);
    hdlc->LinkActivateInd(board.get(), 1);
    ASSERT_TRUE(peer->WaitForEvent(MTP2_LINK_UP, kAlignmentLimit, 2)) << peer->Lines();
    ASSERT_TRUE(WaitActivated("L2")) << peer->Lines();
    std::vector<struct isup_call*> calls;
    for (int chn = 0; chn < 30; ++chn) {
        calls.push_back(TheyCallAndWeAnswer(chn));
        ASSERT_NE(calls.back(), nullptr) << chn << peer->Lines();
    }
    std::vector<std::vector<int>> before;
    for (int chn = 0; chn < 30; ++chn)
        before.push_back(board->Events().Codes(chn));
    MTP2* a = Link("a");
    MTP2* b = Link("b");
    // ISUP hears of no pause: level 3 never loses the destination.
    const int lost = ss7test::CountLines("Adjacent SP Unavailable");
    const int failedA = ss7test::CountLines("L1 0 | Link Failed");
    const int failedB = ss7test::CountLines("L2 1 | Link Failed");

    auto bChanged = ss7test::Section(TwoLinksInOneSet("", ", T6: 3001"));
    stack.LoadAndCheckConfigs(*bChanged);
    EXPECT_EQ(Link("a"), a);
    EXPECT_NE(Link("b"), b);
    EXPECT_TRUE(Activated("L1"));
    ASSERT_TRUE(peer->WaitForEvent(MTP2_LINK_DOWN, kAlignmentLimit)) << peer->Lines();
    ASSERT_TRUE(peer->WaitForEvent(MTP2_LINK_UP, kAlignmentLimit, 3)) << peer->Lines();
    ASSERT_TRUE(WaitActivated("L2")) << peer->Lines();
    EXPECT_TRUE(Activated("L1"));
    EXPECT_EQ(peer->LinksThatWentDown(), 1u) << peer->Lines();
    EXPECT_EQ(peer->Count(SS7_EVENT_DOWN), 0u) << peer->Lines();
    EXPECT_EQ(peer->Count(ISUP_EVENT_CQM), 1u) << peer->Lines();
    for (int chn = 0; chn < 30; ++chn) {
        EXPECT_EQ(board->Events().Codes(chn), before[size_t(chn)]) << chn;
        EXPECT_EQ(CallStatus(chn), "Incoming call") << chn;
    }
    for (int chn = 0; chn < 30; ++chn)
        peer->Post([call = calls[size_t(chn)]](struct ss7* far) { isup_rel(far, call, 16); });
    for (int chn = 0; chn < 30; ++chn) {
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 2, kLimit)) << chn;
        ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, CicOf(chn), kLimit)) << chn;
    }

    // The traffic's link: b takes it over.
    a = Link("a");
    b = Link("b");
    auto aChanged = ss7test::Section(TwoLinksInOneSet(", T6: 3002", ", T6: 3001"));
    stack.LoadAndCheckConfigs(*aChanged);
    EXPECT_NE(Link("a"), a);
    EXPECT_EQ(Link("b"), b);
    EXPECT_TRUE(Activated("L2"));
    ASSERT_TRUE(WeCallAndTheyAnswer(3, 2)) << peer->Lines();
    ASSERT_TRUE(peer->WaitForEvent(MTP2_LINK_UP, kAlignmentLimit, 4)) << peer->Lines();
    ASSERT_TRUE(WaitActivated("L1")) << peer->Lines();
    EXPECT_EQ(peer->Count(SS7_EVENT_DOWN), 0u) << peer->Lines();
    EXPECT_EQ(peer->Count(ISUP_EVENT_CQM), 1u) << peer->Lines();
    for (int chn = 0; chn < 30; ++chn)
        EXPECT_EQ(board->Events().CountOf(chn, EV_CHANNEL_FAIL), 0u) << chn;
    EXPECT_EQ(ss7test::CountLines("Adjacent SP Unavailable"), lost);
    EXPECT_EQ(ss7test::CountLines("L1 0 | Link Failed"), failedA + 1);
    EXPECT_EQ(ss7test::CountLines("L2 1 | Link Failed"), failedB + 1);
}

// Both ends seize CIC 2 at once, which libss7 controls (Q.764 2.9.1.4: B's
// point code is greater and the CIC even): libss7 sends its IAM before it
// reads ours, and ours is on the line before its IAM reaches us, so each end
// meets the other's IAM while its own waits. Our attempt fails to the
// application at once with cause 44 (requested circuit not available) and
// libss7's call arrives on the same channel, which answers it; libss7, the
// controlling end, ignores our IAM by its own dual-seizure handling.
TEST_F(KISUPLibss7Test, ADualSeizureThatTheFarEndControlsDeliversItsCall) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    const int chn = 1;
    const int cic = CicOf(chn);
    ASSERT_EQ(cic % 2, 0);
    // libss7's thread holds (neither reading nor writing) until our IAM is on
    // the line, then seizes the circuit itself.
    std::promise<void> parked, oursSent;
    std::shared_future<void> sentOnLine = oursSent.get_future().share();
    peer->Post([cic, sentOnLine, &parked](struct ss7* far) {
        parked.set_value();
        sentOnLine.wait_for(kLimit);
        struct isup_call* c = isup_new_call(far, cic, kPointA, 1);
        isup_set_called(c, "1234", SS7_NAI_NATIONAL, far);
        isup_set_calling(c, "5678", SS7_NAI_NATIONAL, 0, 0);
        isup_iam(far, c);
    });
    ASSERT_EQ(parked.get_future().wait_for(kLimit), std::future_status::ready);
    const size_t before = hdlc->Sent().size();
    ASSERT_EQ(ChannelCommand(*board, chn, 13, "dest_addr=\"4321\" orig_addr=\"8765\""), ksSuccess);
    // An ISUP IAM (service indicator 5, message type 1 after the label and
    // the CIC) on the channel's CIC.
    const bool onLine = hdlc->WaitForSent(
        before,
        [cic](const std::vector<uint8_t>& unit) {
            return unit.size() > 11 && (unit[3] & 0x0F) == 5 && unit[8] == uint8_t(cic) &&
                   unit[10] == 0x01;
        },
        kLimit);
    oursSent.set_value();
    ASSERT_TRUE(onLine);
    ASSERT_TRUE(board->Events().WaitFor(chn, EV_NEW_CALL, 1, kLimit)) << peer->Lines();
    EXPECT_EQ(board->Events().Codes(chn),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_FAIL, EV_CHANNEL_FREE, EV_SEIZURE_START,
                                EV_NEW_CALL}));
    EXPECT_EQ(board->Events().Last(chn, EV_CALL_FAIL).addInfo, 44);
    EXPECT_EQ(board->Events().Last(chn, EV_NEW_CALL).text.rfind("dest_addr=\"1234\"", 0), 0u);
    auto acm = peer->WaitForCallEvent(ISUP_EVENT_ACM, cic, kLimit);
    ASSERT_TRUE(acm) << peer->Lines();
    ASSERT_EQ(ChannelCommand(*board, chn, 6), ksSuccess);
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_ANM, cic, kLimit)) << peer->Lines();
    EXPECT_EQ(CallStatus(chn), "Incoming call");
    // Our IAM met libss7's own and lost the seizure there too.
    EXPECT_NE(
        peer->Lines().find("Dual seizure on CIC 2 DPC 2067 we are the controlling, ignore IAM"),
        std::string::npos)
        << peer->Lines();
    EXPECT_FALSE(peer->WaitForCallEvent(ISUP_EVENT_IAM, cic, std::chrono::milliseconds(0)))
        << peer->Lines();
    peer->Post([c = acm->call](struct ss7* far) { isup_rel(far, c, 16); });
    ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 3, kLimit)) << peer->Lines();
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, cic, kLimit)) << peer->Lines();
}

// A query of the circuits' state while three calls of libss7 are up:
// libss7 answers that it has no call on CIC 1 (idle), its call on CIC 2
// (outgoing busy, consistent) and that CIC 3 is in a transient state. The
// circuit of CIC 1 is reset, which ends its call at the application once;
// the other two calls are left alone on the channel and on the circuit,
// and clear normally. Afterwards the application and the circuits agree.
TEST_F(KISUPLibss7Test, ACircuitQueryAnswerOfNoCallResetsThatCircuitAndTellsTheChannelOnce) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    std::vector<struct isup_call*> calls;
    for (int chn = 0; chn < 3; ++chn) {
        calls.push_back(TheyCallAndWeAnswer(chn));
        ASSERT_NE(calls.back(), nullptr) << chn << peer->Lines();
    }
    std::vector<std::vector<int>> before;
    for (int chn = 0; chn < 30; ++chn)
        before.push_back(board->Events().Codes(chn));
    ISUPCircuitGroup* group = isup.GetCircuitGroup("G1");
    isup.GetSPRC().QueueTask(
        *group, [group] { ISUPReceivePrimitive::GetInstance().ReceiveMTPResume(*group); }, false);
    ASSERT_TRUE(AnswerQuery(2, {kIdleCircuit, kOutgoingBusyCircuit, kTransientCircuit}))
        << peer->Lines();
    // libss7 ends its record of the call it no longer has and answers.
    auto reset = peer->WaitForCallEvent(ISUP_EVENT_RSC, CicOf(0), kLimit);
    ASSERT_TRUE(reset) << peer->Lines();
    peer->Post([c = reset->call](struct ss7* far) { isup_rlc(far, c); });
    ASSERT_TRUE(board->Events().WaitFor(0, EV_CHANNEL_FREE, 2, kLimit)) << peer->Lines();
    ASSERT_TRUE(isup.GetSPRC().WaitIdle(15000));
    std::vector<int> ended = before[0];
    ended.push_back(EV_CHANNEL_FREE);
    EXPECT_EQ(board->Events().Codes(0), ended);
    EXPECT_EQ(CallStatus(0), "Free");
    for (int chn = 1; chn < 30; ++chn)
        EXPECT_EQ(board->Events().Codes(chn), before[size_t(chn)]) << chn;
    for (int chn = 1; chn < 3; ++chn) {
        EXPECT_EQ(CallStatus(chn), "Incoming call") << chn;
        EXPECT_EQ(board->Channel(uint32_t(chn))->GetCurrentCallStatus(), kcsIncoming) << chn;
        peer->Post([call = calls[size_t(chn)]](struct ss7* far) { isup_rel(far, call, 16); });
        ASSERT_TRUE(board->Events().WaitFor(chn, EV_CHANNEL_FREE, 2, kLimit)) << chn;
        ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, CicOf(chn), kLimit)) << chn;
    }
    ASSERT_TRUE(isup.GetSPRC().WaitIdle(15000));
    for (int chn = 0; chn < 30; ++chn) {
        EXPECT_EQ(board->Channel(uint32_t(chn))->GetCurrentCallStatus(), kcsFree) << chn;
        EXPECT_EQ(CallStatus(chn), "Free") << chn;
    }
}

}  // namespace
