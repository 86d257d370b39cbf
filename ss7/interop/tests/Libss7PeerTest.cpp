// Our level 2 and level 3 against libss7, an independent ITU MTP2/MTP3 stack,
// over a socket pair on the wall clock: A (1-2-3) is our signalling point,
// libss7 is B (2-100-5), one link of code 0 between them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "ROzozi/TimerManager.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/tests/KApplicationRecorder.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KTestEnvironment.h"

#include "KLibss7Peer.h"
#include "KSocketPhysicalSide.h"

using namespace ss7interop;
using ss7test::Bytes;

// ss7_destroy leaves libss7's own link records behind; only allocations made
// inside libss7 are exempt from the leak check.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libss7.so\n";
}

namespace {

const bool gTestFoldersReady = (rozozi::test::KTestEnvironment::Get(), true);
KLogger gKeepLogging(klsSS7, -1, "TEST", "ss7");

const char* kOnePoint = R"(
Mtp2:
  - a: {Device: 1, Link: 0, Timers: {TransmissionInterval: 10}}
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
    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 1, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
)";
// The 14-bit ITU forms of A and B.
constexpr unsigned kPointA = 1 << 11 | 2 << 3 | 3;
constexpr unsigned kPointB = 2 << 11 | 100 << 3 | 5;
constexpr auto kLineInterval = std::chrono::milliseconds(10);
// libss7 aligns with emergency status (SIE), so both ends prove for 500 ms;
// the limit leaves room for normal proving (8.2 s) and one retry.
constexpr auto kAlignmentLimit = std::chrono::seconds(40);
// Waits end at the event; the limits only bound a loaded machine's delays.
constexpr auto kTestLimit = std::chrono::seconds(60);
constexpr auto kEventLimit = std::chrono::seconds(30);

class KResumeCounter : public KIsupEntry {
public:
    void ReceiveMessage(SS7_DATA&) override {}
    void ReceivePrimitive(SS7_DATA& data) override {
        resumes += data.operation == SS7OP_MTP_RESUME;
    }
    std::atomic<int> resumes{0};
};

// Our stack with ISUP bound, cabled to libss7.
template <class IsupEntry>
class Libss7Bench : public ::testing::Test {
protected:
    Libss7Bench() : section(ss7test::Section(kOnePoint)) {
        TimerManager::instance();
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
        stack.SetIsupEntry(&isup);
        stack.LoadAndCheckConfigs(*section);
        side = std::make_unique<KSocketPhysicalSide>(stack, 0, fds[0]);
        peer = std::make_unique<KLibss7Peer>(fds[1], kPointB, kPointA, 0, kLineInterval);
    }
    ~Libss7Bench() override {
        peer.reset();
        side.reset();
        stack.SetIsupEntry(nullptr);
        stack.Finalize();
        close(fds[0]);
        close(fds[1]);
    }

    MTP2Impl& link() { return *static_cast<MTP2Impl*>(stack.GetMtp2(0u)); }
    bool InService() {
        rozozi::KReaderMutex reader(stack.Lock());
        KMutexHold hold(link().Lock());
        return link().lsc()->GetState() == LinkStateControl::InService;
    }
    bool Available() {
        rozozi::KReaderMutex reader(stack.Lock());
        return stack.GetMTP3().GetLinkSet("LS1").IsAvailable();
    }
    void StartBoth() {
        ASSERT_TRUE(peer->Added());
        peer->Start();
        SS7_DATA start;
        start.operation = SS7OP_START;
        start.source = SS7_MODULE_PHYSICAL;
        start.destination = SS7_MODULE_MTP2;
        start.object = 0;
        ASSERT_EQ(stack.SendCommand(start), 0);
    }
    // The level-3 payloads (SIO on) of the MSUs that crossed the line one way.
    std::vector<Bytes> Payloads(bool fromUs) {
        std::vector<Bytes> payloads;
        for (const auto& frame : side->Frames())
            if (frame.fromUs == fromUs && frame.unit.size() > 5)
                payloads.emplace_back(frame.unit.begin() + 3, frame.unit.end());
        return payloads;
    }
    // The link tests (SI 1) with a given heading code sent one way.
    std::vector<Bytes> LinkTests(bool fromUs, uint8_t heading) {
        std::vector<Bytes> tests;
        for (const Bytes& p : Payloads(fromUs))
            if (p.size() >= 7 && (p[0] & 0x0F) == 1 && p[5] == heading)
                tests.push_back(p);
        return tests;
    }
    static Bytes Join(Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    int fds[2] = {-1, -1};
    // Unbound from the stack before either goes.
    IsupEntry isup;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    std::unique_ptr<KSocketPhysicalSide> side;
    std::unique_ptr<KLibss7Peer> peer;
};

class Libss7PeerTest : public Libss7Bench<KResumeCounter> {};

// The ISUP messages that level 3 offers the application (SI 5).
struct KIsupArrivals {
    static int Record(unsigned char si, const unsigned char* payload, unsigned length) {
        if (si != 5 || length < 8)
            return 0;
        std::lock_guard<std::mutex> hold(Mutex());
        Types().push_back(payload[7]);  // SIO, label, CIC, type
        Changed().notify_all();
        return 0;
    }
    static bool WaitFor(uint8_t type, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(Mutex());
        return Changed().wait_for(hold, limit, [&] {
            return std::find(Types().begin(), Types().end(), type) != Types().end();
        });
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::condition_variable& Changed() {
        static std::condition_variable changed;
        return changed;
    }
    static std::vector<uint8_t>& Types() {
        static std::vector<uint8_t> types;
        return types;
    }
};

class Libss7IsupTest : public Libss7Bench<ISUPManager> {
protected:
    Libss7IsupTest() { MTP3::RegisterReceivedMessageCallback(&KIsupArrivals::Record); }
    ~Libss7IsupTest() override { MTP3::RegisterReceivedMessageCallback(nullptr); }
};

// ISUP calls with libss7: what reaches our application side is recorded.
class Libss7CallTest : public Libss7Bench<ISUPManager> {
protected:
    Libss7CallTest() {
        ISUPCircuitGroup* group = isup.GetCircuitGroup("G1");
        group->ccActivated = true;
        group->linkActivated = true;
        application = std::make_unique<isuptest::KApplicationRecorder>();
    }
    ~Libss7CallTest() override { application.reset(); }

    void Hand(ISUPMessage& message) {
        isup.SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
    }
    void Hand(SS7Message type, uint32_t id) {
        ISUPMessage message(type, *isup.GetCircuit(id));
        if (type == SS7Message::ACM)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
        Hand(message);
    }
    // The application side got a message of the type on the circuit.
    std::optional<isuptest::Delivered> Delivered(SS7Message type, uint32_t id) {
        std::optional<isuptest::Delivered> found;
        side->WaitUntil(
            [&] {
                for (const auto& d : application->Taken())
                    if (d.type == type && d.object == id)
                        return found = d, true;
                return false;
            },
            kTestLimit);
        return found;
    }
    int OutgoingState(uint32_t id) {
        ISUPCircuit* circuit = isup.GetCircuit(id);
        return circuit->GetCPC()->outgoing->state;
    }
    // Both ends in service: ours resumed, and libss7 up too, since a message
    // posted to libss7 before its own SS7_EVENT_UP is dropped ("Unable to
    // send GRS to DPC").
    bool Activate() {
        StartBoth();
        return side->WaitUntil([&] { return Available(); }, kAlignmentLimit) &&
               side->WaitUntil([&] { return isup.GetCircuitGroup("G1")->mtpResumed; },
                               kTestLimit) &&
               peer->WaitForEvent(SS7_EVENT_UP, kTestLimit);
    }

    std::unique_ptr<isuptest::KApplicationRecorder> application;
};

}  // namespace

TEST_F(Libss7PeerTest, FramesCarryTwoFcsOctetsBeyondTheUnit) {
    StartBoth();
    // libss7 starts with SIO at once; the first frames show its framing.
    ASSERT_TRUE(side->WaitUntil(
        [&] {
            auto frames = side->Frames();
            return std::count_if(frames.begin(), frames.end(),
                                 [](const auto& f) { return !f.fromUs; }) >= 3;
        },
        kEventLimit))
        << peer->Lines();
    for (const auto& frame : side->Frames()) {
        ASSERT_GE(frame.unit.size(), 3u);
        // Without the two trailing octets, the unit's length matches its LI.
        EXPECT_EQ(frame.unit.size(), 3u + (frame.unit[2] & 0x3F)) << frame.fromUs;
        EXPECT_EQ(frame.octetsOnLine, frame.unit.size() + 2);
    }
    // libss7 decoded our 2-octet SIO only with the FCS octets added: it
    // names the status it received.
    ASSERT_TRUE(side->WaitUntil(
        [&] { return peer->Lines().find("<[2067:0] LSSU SIO") != std::string::npos; },
        kEventLimit))
        << peer->Lines();
}

TEST_F(Libss7PeerTest, AlignsAndExchangesLinkTestsBothWays) {
    StartBoth();
    ASSERT_TRUE(side->WaitUntil([&] { return InService(); }, kAlignmentLimit)) << peer->Lines();
    ASSERT_TRUE(peer->WaitForEvent(MTP2_LINK_UP, kEventLimit)) << peer->Lines();
    // Our test, answered by libss7: the link set becomes available, and the
    // user part hears of it just after, on the line's thread.
    ASSERT_TRUE(side->WaitUntil([&] { return Available() && isup.resumes > 0; }, kTestLimit))
        << peer->Lines();
    EXPECT_EQ(isup.resumes, 1);
    const Bytes toB = {0x81, 0x25, 0xD3, 0x04, 0x02};  // national SI 1; DPC B, OPC A, SLS 0
    const Bytes toA = {0x81, 0x13, 0x48, 0xC9, 0x04};  // DPC A, OPC B, SLS 0
    const Bytes pattern(MTP3::kTestPattern, MTP3::kTestPattern + 14);
    ASSERT_FALSE(LinkTests(true, 0x11).empty());
    EXPECT_EQ(LinkTests(true, 0x11).front(), Join(toB, Join({0x11, 0xE0}, pattern)));
    ASSERT_FALSE(LinkTests(false, 0x21).empty()) << peer->Lines();
    EXPECT_EQ(LinkTests(false, 0x21).front(), Join(toA, Join({0x21, 0xE0}, pattern)));
    // libss7's own test, answered by us with its length octet and pattern.
    ASSERT_TRUE(side->WaitUntil([&] { return !LinkTests(true, 0x21).empty(); }, kTestLimit))
        << peer->Lines();
    const Bytes theirs = LinkTests(false, 0x11).front();
    ASSERT_EQ(Bytes(theirs.begin(), theirs.begin() + 5), toA);
    EXPECT_EQ(LinkTests(true, 0x21).front(),
              Join(Join(toB, {0x21}), Bytes(theirs.begin() + 6, theirs.end())));
}

// A reload of the unchanged configuration keeps the level-2 link and the
// link set running (libss7 sees nothing); one that changes the link set's
// settings rebuilds the link set alone: the kept level-2 link aligns again
// for it, the link set comes back and the user part hears of the resume.
TEST_F(Libss7PeerTest, AReloadKeepsWhatIsUnchangedAndRealignsForARebuiltLinkSet) {
    StartBoth();
    ASSERT_TRUE(side->WaitUntil([&] { return Available() && isup.resumes > 0; }, kAlignmentLimit))
        << peer->Lines();
    MTP2* level2 = stack.GetMtp2(0u);
    const MTP3LinkSet* set = &stack.GetMTP3().GetLinkSet("LS1");

    stack.LoadAndCheckConfigs(*section);
    EXPECT_EQ(stack.GetMtp2(0u), level2);
    EXPECT_EQ(&stack.GetMTP3().GetLinkSet("LS1"), set);
    EXPECT_TRUE(Available());

    std::string yaml = kOnePoint;
    const std::string link = "{Mtp2: a, Slc: 0}";
    yaml.replace(yaml.find(link), link.size(), "{Mtp2: a, Slc: 0, Timers: {Q707T2: 20000}}");
    auto changed = ss7test::Section(yaml);
    stack.LoadAndCheckConfigs(*changed);
    EXPECT_EQ(stack.GetMtp2(0u), level2);
    ASSERT_TRUE(peer->WaitForEvent(MTP2_LINK_UP, kAlignmentLimit, 2)) << peer->Lines();
    ASSERT_TRUE(side->WaitUntil([&] { return Available() && isup.resumes > 1; }, kTestLimit))
        << peer->Lines();
    EXPECT_EQ(isup.resumes, 2);
    char answer[32] = "";
    ASSERT_EQ(stack.QuerySS7("mtp3.linkSet.LS1.link.L1.Q707T2", answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "20000");
}

TEST_F(Libss7IsupTest, IsupMessagesCrossBothWaysOnceTrafficIsAllowed) {
    StartBoth();
    ASSERT_TRUE(side->WaitUntil([&] { return Available(); }, kAlignmentLimit)) << peer->Lines();
    // Our traffic restart allowed went out when the link set became
    // available: SI 0, heading 0x17.
    ASSERT_TRUE(side->WaitUntil(
        [&] {
            for (const Bytes& p : Payloads(true))
                if ((p[0] & 0x0F) == 0 && p[5] == 0x17)
                    return true;
            return false;
        },
        kTestLimit));
    // libss7 to us: a BLO on CIC 2.
    peer->Post([](struct ss7* far) { isup_blo(far, isup_new_call(far, 2, kPointA, 0)); });
    EXPECT_TRUE(KIsupArrivals::WaitFor(0x13, kTestLimit)) << peer->Lines();
    // Us to libss7: a BLO on CIC 3 of our group.
    {
        ISUPCircuit* circuit = isup.GetCircuit(2);
        ASSERT_NE(circuit, nullptr);
        ASSERT_EQ(circuit->GetCic(), 3);
        ISUPMessage blo(SS7Message::BLO, *circuit);
        EXPECT_TRUE(circuit->TransmitMessage(&blo));
    }
    EXPECT_TRUE(peer->WaitForEvent(ISUP_EVENT_BLO, kTestLimit)) << peer->Lines();
    // Us to libss7 as an application's custom message (what
    // vx9Ss7SendCustomMessage hands the stack): the SIO our ISUP sends,
    // the label A to B, CIC 4 and an RSC, which has no parameters.
    const uint8_t sio = Payloads(true).front()[0] & 0xF0;
    const uint32_t label = kPointB | kPointA << 14;
    Bytes rsc{uint8_t(sio | 5),
              uint8_t(label),
              uint8_t(label >> 8),
              uint8_t(label >> 16),
              uint8_t(label >> 24),
              4,
              0,
              0x12};
    EXPECT_EQ(stack.SendCustomMessage(rsc.data(), unsigned(rsc.size())), 0);
    EXPECT_TRUE(peer->WaitForEvent(ISUP_EVENT_RSC, kTestLimit)) << peer->Lines();
}

TEST_F(Libss7CallTest, CallsRunBothWaysWithLibss7) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    // Ours: an IAM on CID 0 (CIC 1).
    auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, *isup.GetCircuit(0));
    iam->AddParameter(std::make_unique<ISUPNatureOfConnectionInd>());
    iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
    auto category = std::make_unique<ISUPCallingPartyCategory>();
    category->category = 10;
    iam->AddParameter(std::move(category));
    iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
    auto called = std::make_unique<ISUPCalledPartyNumber>();
    called->natureOfAddress = 3;
    called->digits = "5551234";
    iam->AddParameter(std::move(called));
    Hand(*iam);
    auto theirIam = peer->WaitForCallEvent(ISUP_EVENT_IAM, 1, kTestLimit);
    ASSERT_TRUE(theirIam) << peer->Lines();
    EXPECT_EQ(theirIam->called, "5551234");
    struct isup_call* call = theirIam->call;
    // libss7's ACM moves our call on (it is not passed to the application
    // side); its ANM and REL are.
    peer->Post([call](struct ss7* far) { isup_acm(far, call); });
    ASSERT_TRUE(side->WaitUntil(
        [&] { return OutgoingState(0) == CallProcessingControlOutgoing::WaitForANM; }, kTestLimit))
        << peer->Lines();
    peer->Post([call](struct ss7* far) { isup_anm(far, call); });
    ASSERT_TRUE(Delivered(SS7Message::ANM, 0)) << peer->Lines();
    peer->Post([call](struct ss7* far) { isup_rel(far, call, 16); });
    ASSERT_TRUE(Delivered(SS7Message::REL, 0)) << peer->Lines();
    Hand(SS7Message::RLC, 0);
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, 1, kTestLimit)) << peer->Lines();

    // Theirs: an IAM on CIC 5 reaches CID 4 with its digits; our ACM and
    // ANM reach libss7, and its REL is answered by our application's RLC.
    peer->Post([](struct ss7* far) {
        struct isup_call* c = isup_new_call(far, 5, kPointA, 1);
        isup_set_called(c, "4321", SS7_NAI_NATIONAL, far);
        isup_set_calling(c, "5550000", SS7_NAI_NATIONAL, 0, 0);
        isup_set_calling_party_category(c, 10);
        isup_iam(far, c);
    });
    auto ourIam = Delivered(SS7Message::IAM, 4);
    ASSERT_TRUE(ourIam) << peer->Lines();
    // libss7 ends the number with ST (digit 15), which reads as '0' + 15.
    EXPECT_EQ(ourIam->called, "4321?");
    Hand(SS7Message::ACM, 4);
    auto acm = peer->WaitForCallEvent(ISUP_EVENT_ACM, 5, kTestLimit);
    ASSERT_TRUE(acm) << peer->Lines();
    Hand(SS7Message::ANM, 4);
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_ANM, 5, kTestLimit)) << peer->Lines();
    struct isup_call* theirs = acm->call;
    peer->Post([theirs](struct ss7* far) { isup_rel(far, theirs, 16); });
    ASSERT_TRUE(Delivered(SS7Message::REL, 4)) << peer->Lines();
    Hand(SS7Message::RLC, 4);
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, 5, kTestLimit)) << peer->Lines();
    char status[64] = "";
    isup.GetCircuit(4)->QueryCircuit("callStatus", status, sizeof status);
    EXPECT_STREQ(status, "Free");
}

TEST_F(Libss7CallTest, BlockingAndResetRunBothWaysWithLibss7) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    auto* circuit = isup.GetCircuit(6);  // CIC 7
    ASSERT_EQ(circuit->GetCic(), 7);
    // Ours: a BLO (13 00, the octet after the type kept), answered by
    // libss7's BLA.
    Hand(SS7Message::BLO, 6);
    auto blo = peer->WaitForCallEvent(ISUP_EVENT_BLO, 7, kTestLimit);
    ASSERT_TRUE(blo) << peer->Lines();
    peer->Post([call = blo->call](struct ss7* far) { isup_bla(far, call); });
    ASSERT_TRUE(side->WaitUntil(
        [&] {
            return circuit->GetCSC()->bls.GetState() ==
                   BlockingUnblockingMessageSending::LocallyBlocked;
        },
        kTestLimit))
        << peer->Lines();
    // Ours: an RSC, answered by libss7's RLC, which reaches our application.
    Hand(SS7Message::RSC, 6);
    auto rsc = peer->WaitForCallEvent(ISUP_EVENT_RSC, 7, kTestLimit);
    ASSERT_TRUE(rsc) << peer->Lines();
    peer->Post([call = rsc->call](struct ss7* far) { isup_rlc(far, call); });
    ASSERT_TRUE(Delivered(SS7Message::RLC, 6)) << peer->Lines();
    EXPECT_FALSE(circuit->GetCSC()->IsLocallyBlocked());  // the reset lifted it

    // Theirs: a BLO on CIC 8, answered by our BLA; an RSC on CIC 9,
    // answered by our RLC.
    peer->Post([](struct ss7* far) { isup_blo(far, isup_new_call(far, 8, kPointA, 0)); });
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_BLA, 8, kTestLimit)) << peer->Lines();
    ASSERT_TRUE(Delivered(SS7Message::BLO, 7));
    EXPECT_TRUE(isup.GetCircuit(7)->GetCSC()->blr.IsRemotelyMBlocked());
    peer->Post([](struct ss7* far) { isup_rsc(far, isup_new_call(far, 9, kPointA, 0)); });
    ASSERT_TRUE(Delivered(SS7Message::RSC, 8)) << peer->Lines();
    ASSERT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RLC, 9, kTestLimit)) << peer->Lines();
}

// What a libss7 exchange (as Asterisk's) sends when it starts: a group reset
// of the whole range, then a group blocking of the circuits it keeps out of
// service; both are acknowledged.
TEST_F(Libss7CallTest, Libss7sStartUpGroupResetAndBlockingAreAcknowledged) {
    ASSERT_TRUE(Activate()) << peer->Lines();
    // Our side queries the range when MTP resumes; libss7 keeps a record of
    // CIC 1 for that query and matches the GRA against the first record of
    // the CIC it finds. A group reset on a second record of CIC 1 would
    // find its GRA taken as one nobody asked for, so it goes on that one.
    auto cqm = peer->WaitForRangeEvent(ISUP_EVENT_CQM, 1, kTestLimit);
    ASSERT_TRUE(cqm) << peer->Lines();
    peer->Post([call = cqm->call](struct ss7* far) { isup_grs(far, call, 31); });
    auto gra = peer->WaitForRangeEvent(ISUP_EVENT_GRA, 1, kTestLimit);
    ASSERT_TRUE(gra) << peer->Lines();
    // CIC 16 (timeslot 16) is blocked here for good; every other is free.
    std::vector<unsigned char> blocked(31, 0);
    blocked[15] = 1;
    EXPECT_EQ(gra->status, blocked);
    ASSERT_TRUE(Delivered(SS7Message::RSC, 0));

    // On libss7's record of CIC 1, which matches the CGBA to its CGB.
    peer->Post([call = gra->call](struct ss7* far) {
        unsigned char state[255] = {};
        state[2] = state[3] = 1;  // CICs 3 and 4
        isup_cgb(far, call, 31, state, 0);
    });
    auto cgba = peer->WaitForRangeEvent(ISUP_EVENT_CGBA, 1, kTestLimit);
    ASSERT_TRUE(cgba) << peer->Lines();
    ASSERT_EQ(cgba->status.size(), 31u);
    EXPECT_EQ(cgba->status[2], 1);
    EXPECT_EQ(cgba->status[3], 1);
    EXPECT_EQ(cgba->status[4], 0);
    ASSERT_TRUE(Delivered(SS7Message::CGB, 0));
    EXPECT_TRUE(isup.GetCircuit(2)->GetCSC()->blr.IsRemotelyMBlocked());
    EXPECT_TRUE(isup.GetCircuit(3)->GetCSC()->blr.IsRemotelyMBlocked());
    EXPECT_FALSE(isup.GetCircuit(4)->GetCSC()->blr.IsRemotelyMBlocked());
}
