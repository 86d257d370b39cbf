// ISUP calls between two circuit groups of one stack, looped back through
// the stand-in physical side: G1 runs from A to B over link a, G2 from B to
// A over link b, both with CICs 1 to 31, so CID n of G1 and CID n + 31 of G2
// are the two ends of one circuit. What reaches the application side is
// recorded; the application's answers are handed to ISUP as it does.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "KIsupTestSupport.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ContinuityRecheck.h"
#include "ss7/tests/KSs7LoopbackPair.h"

using namespace isuptest;
using ss7test::Bytes;

namespace {

const std::string kLoopedGroups = R"(
Mtp2:
  - a: {Device: 1, Link: 0}
  - b: {Device: 1, Link: 1}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
Mtp3:
  LinkSets:
    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
    - LS2: {Origin: B, Adjacent: A, Links: [{L2: {Mtp2: b, Slc: 0}}]}
  Routes:
    - toB: {PointCode: B, LinkSets: [LS1]}
    - toA: {PointCode: A, LinkSets: [LS2]}
Isup:
  CircuitGroups:
    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 1, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
    - G2: {Origin: B, Destination: A, Address: 127.0.0.1, Device: 1, Link: 1, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
)";

constexpr uint32_t kPeer = 31;  // CID of G2 for CID 0 of G1

struct IamOptions {
    uint8_t continuityCheck = 0;
    uint8_t natureOfAddress = 3;
    uint8_t category = 10;
};

class ISUPCallLoopbackTest : public ss7test::KSs7LoopbackPair {
protected:
    explicit ISUPCallLoopbackTest(const std::string& timers = "")
        : KSs7LoopbackPair(kLoopedGroups + timers) {
        stack.SetIsupEntry(&manager);
        manager.LoadConfigs(*section);
        for (const char* name : {"G1", "G2"}) {
            manager.GetCircuitGroup(name)->ccActivated = true;
            manager.GetCircuitGroup(name)->linkActivated = true;
        }
        logBase = rozozi::test::LogLines("ss7").size();
    }
    ~ISUPCallLoopbackTest() override {
        stack.SetIsupEntry(nullptr);
        stack.Finalize();
    }
    void SetUp() override {
        Align();
        ASSERT_TRUE(RunUntil(
            [&] {
                return manager.GetCircuitGroup("G1")->mtpResumed &&
                       manager.GetCircuitGroup("G2")->mtpResumed;
            },
            5000));
        // Each group queries the far end once its resume delay has run; a
        // call placed while that query is answered would be corrected by
        // it, so the calls wait for both answers.
        ASSERT_TRUE(RunUntil([&] { return Lines("CQR received: State(Wait For CQR)") == 2; },
                             ISUPCircuitGroup::kLongestResumeMs + 2000));
        ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
    }

    // Moves virtual time as the pair does, but only once ISUP's message
    // thread has also handled all that reached it. That thread waits on its
    // queue, not on the clock: a message handed over, a frame or a tone
    // report it takes late would start its timers late in virtual time,
    // and the budget meant for those timers would run out first.
    template <typename Condition>
    bool RunUntil(Condition condition, uint64_t budgetMs) {
        return ss7test::RunInVirtualSteps(
            kStepMs, budgetMs, [&] { SettleAll(); }, condition);
    }
    void SettleAll() {
        // What ISUP sends makes frames due, and frames bring ISUP work:
        // settled when ISUP is found idle after the links have settled.
        for (int round = 0; round < 100; ++round) {
            Settle();
            if (manager.GetSPRC().WaitIdle(0))
                return;
            manager.GetSPRC().WaitIdle(kPatienceMs);
        }
    }

    ISUPCircuit& Circuit(uint32_t id) { return *manager.GetCircuit(id); }
    std::unique_ptr<ISUPMessage> Iam(uint32_t id, const IamOptions& options = {}) {
        auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, Circuit(id));
        auto indicators = std::make_unique<ISUPNatureOfConnectionInd>();
        indicators->continuityCheck = options.continuityCheck;
        indicators->echoControlDevice = 1;
        iam->AddParameter(std::move(indicators));
        iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
        auto category = std::make_unique<ISUPCallingPartyCategory>();
        category->category = options.category;
        iam->AddParameter(std::move(category));
        iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
        auto called = std::make_unique<ISUPCalledPartyNumber>();
        called->natureOfAddress = options.natureOfAddress;
        called->digits = "5551234";
        iam->AddParameter(std::move(called));
        return iam;
    }
    // The application side hands a message of its circuit to ISUP.
    void Hand(ISUPMessage& message) {
        manager.SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
    }
    void Hand(SS7Message type, uint32_t id) {
        ISUPMessage message(type, Circuit(id));
        if (type == SS7Message::ACM)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
        if (type == SS7Message::CPG)
            message.AddParameter(std::make_unique<ISUPEventInf>());  // alerting
        if (type == SS7Message::REL)
            message.AddParameter(std::make_unique<ISUPCauseInd>());
        Hand(message);
    }
    // Waits until the application side got a message of the type on the
    // circuit; false when it does not within the virtual budget.
    bool Delivered(SS7Message type, uint32_t id, const std::string& called = "") {
        // The procedure that delivered it finishes its event first.
        return RunUntil(
                   [&] {
                       for (const auto& d : application.Taken())
                           if (d.operation == SS7OP_ISUP_MESSAGE && d.type == type &&
                               d.object == id && (called.empty() || d.called == called))
                               return true;
                       return false;
                   },
                   2000) &&
               manager.GetSPRC().WaitIdle(kPatienceMs);
    }
    // The call messages that reached the application side on the circuit;
    // the start-up query's report and the group blocking picture that its
    // correction of the unusable circuit brings are left out.
    int DeliveredCount(uint32_t id) {
        int n = 0;
        for (const auto& d : application.Taken())
            n += d.object == id && d.operation == SS7OP_ISUP_MESSAGE && d.type != SS7Message::CGB &&
                 d.type != SS7Message::CGU;
        return n;
    }
    std::string Status(uint32_t id) {
        char answer[64] = "";
        Circuit(id).QueryCircuit("callStatus", answer, sizeof answer);
        return answer;
    }
    int Lines(const std::string& text) const {
        const auto lines = rozozi::test::LogLines("ss7");
        int n = 0;
        for (size_t i = logBase; i < lines.size(); ++i)
            n += lines[i].find(text) != std::string::npos;
        return n;
    }
    // The SIFs of the ISUP messages link i put on the wire.
    std::vector<Bytes> Sifs(unsigned from) {
        std::vector<Bytes> sifs;
        for (const auto& unit : loopback.Wire())
            if (unit.from == from && unit.bytes.size() > 8 && (unit.bytes[3] & 0x0F) == 5)
                sifs.emplace_back(unit.bytes.begin() + 8, unit.bytes.end());
        return sifs;
    }

    // The last SIF of that message type that link i put on the wire.
    Bytes Sif(unsigned from, SS7Message type) {
        Bytes last;
        for (const Bytes& sif : Sifs(from))
            if (sif.size() > 2 && sif[2] == uint8_t(type))
                last = sif;
        return last;
    }

    ISUPManager manager;
    KApplicationRecorder application;
    size_t logBase = 0;
};

TEST_F(ISUPCallLoopbackTest, ACallIsSetUpAnsweredAndReleasedEndToEnd) {
    auto iam = Iam(0);
    Hand(*iam);
    ASSERT_TRUE(Delivered(SS7Message::IAM, kPeer, "5551234"));
    EXPECT_EQ(Status(0), "Outgoing call");
    EXPECT_EQ(Status(kPeer), "Incoming call");
    // The echo control device the IAM asked for is set in the peer's ACM.
    Hand(SS7Message::ACM, kPeer);
    ASSERT_TRUE(RunUntil(
        [&] {
            return Circuit(0).GetCPC()->outgoing->state ==
                   CallProcessingControlOutgoing::WaitForANM;
        },
        2000));
    EXPECT_EQ(DeliveredCount(0), 0);  // an ACM is not passed on
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT9));
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT7));
    const Bytes acm = Sif(1, SS7Message::ACM);
    ASSERT_GE(acm.size(), 5u);
    EXPECT_EQ(acm[2], 0x06);
    EXPECT_EQ(acm[4] & 0x20, 0x20);  // backward call indicators, bit N

    Hand(SS7Message::CPG, kPeer);
    ASSERT_TRUE(Delivered(SS7Message::CPG, 0));
    Hand(SS7Message::ANM, kPeer);
    ASSERT_TRUE(Delivered(SS7Message::ANM, 0));
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT9));

    Hand(SS7Message::REL, 0);
    ASSERT_TRUE(Delivered(SS7Message::REL, kPeer));
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT1));
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT5));
    Hand(SS7Message::RLC, kPeer);
    ASSERT_TRUE(Delivered(SS7Message::RLC, 0));
    ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
    EXPECT_EQ(Status(0), "Free");
    EXPECT_EQ(Status(kPeer), "Free");
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT1));
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT5));
    EXPECT_TRUE(Circuit(0).seizureMark);
    EXPECT_EQ(Circuit(kPeer).callDirection, ISUPCircuit::kNoCall);
}

class ISUPShortT7Test : public ISUPCallLoopbackTest {
protected:
    ISUPShortT7Test() : ISUPCallLoopbackTest("  Timers: {T7: 300}\n") {}
};

TEST_F(ISUPShortT7Test, T7ExpiryReleasesTowardsTheNetwork) {
    auto iam = Iam(0);
    Hand(*iam);
    ASSERT_TRUE(Delivered(SS7Message::IAM, kPeer));
    // The peer's application never answers: T7 (300 ms here) runs out.
    ASSERT_TRUE(Delivered(SS7Message::REL, kPeer));
    EXPECT_EQ(Lines("0x00 | T7Expired received: State(Wait For ACM)"), 1);
    EXPECT_EQ(Lines("0x00 | SetState = Wait For ACM -> Wait For RLC"), 1);
    EXPECT_EQ(Sif(0, SS7Message::REL), (Bytes{0x01, 0x00, 0x0C, 0x02, 0x00, 0x02, 0x80, 0x80}));
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT1));
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT5));
    EXPECT_EQ(DeliveredCount(0), 0);  // told only when the RLC comes
    Hand(SS7Message::RLC, kPeer);
    ASSERT_TRUE(Delivered(SS7Message::RLC, 0));
}

TEST_F(ISUPCallLoopbackTest, DualSeizureGoesToTheExchangeThatControlsTheCircuit) {
    // CIC 2: B (2-100-5) is greater than A and the CIC is even, so G2
    // controls it and G1 backs off.
    const uint32_t g1 = 1, g2 = 1 + kPeer;
    auto ours = Iam(g1), theirs = Iam(g2);
    Hand(*ours);
    Hand(*theirs);
    ASSERT_TRUE(Delivered(SS7Message::IAM, g1));
    ASSERT_TRUE(RunUntil([&] { return Lines("SPRC::DiscardMsg[0x01]-CID[0x20]") == 1; }, 2000));
    EXPECT_EQ(DeliveredCount(g2), 0);
    EXPECT_EQ(Circuit(g2).GetCPC()->outgoing->state, CallProcessingControlOutgoing::WaitForACM);
    EXPECT_EQ(Circuit(g1).GetCPC()->outgoing->state, CallProcessingControlOutgoing::Idle);
    EXPECT_EQ(Circuit(g1).GetCPC()->incoming->state, CallProcessingControlIncoming::WaitForACM);
    EXPECT_FALSE(Circuit(g1).GetTimers()->IsRunning(isupT7));
    // CIC 3 is odd: there A controls it.
    auto odd1 = Iam(2), odd2 = Iam(2 + kPeer);
    Hand(*odd1);
    Hand(*odd2);
    ASSERT_TRUE(Delivered(SS7Message::IAM, 2 + kPeer));
    ASSERT_TRUE(RunUntil([&] { return Lines("SPRC::DiscardMsg[0x01]-CID[0x02]") == 1; }, 2000));
    EXPECT_EQ(DeliveredCount(2), 0);
}

TEST_F(ISUPCallLoopbackTest, ALocallyBlockedCircuitTakesOnlyTestCalls) {
    for (uint32_t id : {3 + kPeer, 4 + kPeer})
        Circuit(id).GetCSC()->bls.SetState(BlockingUnblockingMessageSending::LocallyBlocked);
    IamOptions test;
    test.natureOfAddress = 3;
    test.category = 13;
    auto testCall = Iam(3, test);
    Hand(*testCall);
    ASSERT_TRUE(Delivered(SS7Message::IAM, 3 + kPeer));
    // An ordinary call is refused: the blocking is sent again and the IAM
    // dropped without a word to the application side.
    auto ordinary = Iam(4);
    Hand(*ordinary);
    ASSERT_TRUE(RunUntil([&] { return Lines("SPRC::DiscardMsg[0x01]-CID[0x23]") == 1; }, 2000));
    EXPECT_EQ(Lines("0x23 | Blocking received: State(Locally Blocked)"), 1);
    EXPECT_EQ(Lines("0x23 | SetState = Locally Blocked -> Wait For BLA"), 1);
    EXPECT_EQ(DeliveredCount(4 + kPeer), 0);
    EXPECT_EQ(Circuit(4 + kPeer).GetCPC()->incoming->state, CallProcessingControlIncoming::Idle);
    EXPECT_TRUE(Circuit(4 + kPeer).seizureMark);
}

TEST_F(ISUPCallLoopbackTest, ContinuityIndicatorsOfTheIamChooseTheIncomingState) {
    struct {
        uint8_t continuityCheck;
        int state;
        bool t8;
    } rows[] = {
        {0, CallProcessingControlIncoming::WaitForACM, false},
        {2, CallProcessingControlIncoming::WaitForContinuity, true},
        // The spare value asks for no check: the call goes on without one
        // rather than leave the circuit seized with no timer.
        {3, CallProcessingControlIncoming::WaitForACM, false},
    };
    uint32_t id = 5;
    for (const auto& row : rows) {
        IamOptions options;
        options.continuityCheck = row.continuityCheck;
        auto iam = Iam(id, options);
        Hand(*iam);
        ASSERT_TRUE(Delivered(SS7Message::IAM, id + kPeer)) << int(row.continuityCheck);
        ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
        ISUPCircuit& peer = Circuit(id + kPeer);
        EXPECT_EQ(peer.GetCPC()->incoming->state, row.state) << int(row.continuityCheck);
        EXPECT_EQ(peer.GetTimers()->IsRunning(isupT8), row.t8) << int(row.continuityCheck);
        EXPECT_EQ(peer.callDirection, ISUPCircuit::kIncomingCall);
        EXPECT_FALSE(peer.seizureMark);
        ++id;
    }
    // The outgoing side with indicator 2 waits for the continuity report.
    EXPECT_EQ(Circuit(6).GetCPC()->outgoing->state,
              CallProcessingControlOutgoing::WaitForContinuityReport);
}

TEST_F(ISUPCallLoopbackTest, AnAnswerBeforeTheAcmGoesOutAsAConnect) {
    auto iam = Iam(8);
    Hand(*iam);
    ASSERT_TRUE(Delivered(SS7Message::IAM, 8 + kPeer));
    Hand(SS7Message::ANM, 8 + kPeer);
    // A CON built with all backward call indicators 0 reaches the caller
    // as an answer.
    ASSERT_TRUE(Delivered(SS7Message::CON, 8));
    EXPECT_EQ(Circuit(8).GetCPC()->outgoing->state, CallProcessingControlOutgoing::Answered);
    EXPECT_FALSE(Circuit(8).GetTimers()->IsRunning(isupT9));
    EXPECT_EQ(Sif(1, SS7Message::CON), (Bytes{0x09, 0x00, 0x07, 0x00, 0x00, 0x00}));
}

TEST_F(ISUPCallLoopbackTest, ABlockingIsAcknowledgedAndReportedToTheFarApplication) {
    // G2's application blocks CIC 10; G1 answers with its own BLA.
    const uint32_t far = 9 + kPeer, near = 9;
    Hand(SS7Message::BLO, far);
    ASSERT_TRUE(Delivered(SS7Message::BLO, near));
    ASSERT_TRUE(RunUntil([&] { return !Sif(0, SS7Message::BLA).empty(); }, 2000));
    EXPECT_EQ(Sif(0, SS7Message::BLA), (Bytes{0x0A, 0x00, 0x15, 0x00}));
    EXPECT_EQ(Sif(1, SS7Message::BLO), (Bytes{0x0A, 0x00, 0x13, 0x00}));
    // The application side got a BLO the stack built, not the received one.
    // The group blocking picture of the start-up query's correction may
    // still come after it, as the call messages' count leaves out.
    const auto taken = application.Taken();
    const auto last = std::find_if(taken.rbegin(), taken.rend(), [&](const auto& d) {
        return d.object == near && d.type != SS7Message::CGB;
    });
    ASSERT_NE(last, taken.rend());
    EXPECT_EQ(last->type, SS7Message::BLO);
    EXPECT_EQ(last->parameters, 0u);
    EXPECT_TRUE(Circuit(near).GetCSC()->blr.IsRemotelyMBlocked());
    ASSERT_TRUE(RunUntil(
        [&] {
            return Circuit(far).GetCSC()->bls.GetState() ==
                   BlockingUnblockingMessageSending::LocallyBlocked;
        },
        2000));
    EXPECT_FALSE(Circuit(far).GetTimers()->IsRunning(isupT12));
    EXPECT_FALSE(Circuit(far).GetTimers()->IsRunning(isupT13));
    EXPECT_EQ(Status(near), "Free, Outgoing lock");
    // The unblocking the same way, reported as a UBL.
    Hand(SS7Message::UBL, far);
    ASSERT_TRUE(Delivered(SS7Message::UBL, near));
    ASSERT_TRUE(RunUntil([&] { return !Sif(0, SS7Message::UBA).empty(); }, 2000));
    EXPECT_EQ(Sif(0, SS7Message::UBA), (Bytes{0x0A, 0x00, 0x16, 0x00}));
    ASSERT_TRUE(RunUntil([&] { return !Circuit(far).GetCSC()->bls.IsLocallyMBlocked(); }, 2000));
    EXPECT_EQ(Status(near), "Free");
}

TEST_F(ISUPCallLoopbackTest, AResetOnAnIdleCircuitIsDeliveredAndAnsweredWithRelease) {
    const uint32_t far = 10 + kPeer, near = 10;
    Hand(SS7Message::RSC, far);
    ASSERT_TRUE(Delivered(SS7Message::RSC, near));
    ASSERT_TRUE(Delivered(SS7Message::RLC, far));  // the resetting end hears of the RLC
    EXPECT_EQ(Sif(1, SS7Message::RSC), (Bytes{0x0B, 0x00, 0x12, 0x00}));
    EXPECT_EQ(Sif(0, SS7Message::RLC), (Bytes{0x0B, 0x00, 0x10, 0x00}));
    EXPECT_FALSE(Circuit(far).GetTimers()->IsRunning(isupT16));
    EXPECT_FALSE(Circuit(far).GetTimers()->IsRunning(isupT17));
}

TEST_F(ISUPCallLoopbackTest, AResetDuringACallIsCompletedByTheStacksOwnRelease) {
    auto iam = Iam(11);
    Hand(*iam);
    ASSERT_TRUE(Delivered(SS7Message::IAM, 11 + kPeer));
    Hand(SS7Message::ACM, 11 + kPeer);
    ASSERT_TRUE(RunUntil(
        [&] {
            return Circuit(11).GetCPC()->outgoing->state ==
                   CallProcessingControlOutgoing::WaitForANM;
        },
        2000));
    // The called side's application resets: its call is released at once.
    Hand(SS7Message::RSC, 11 + kPeer);
    ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
    EXPECT_EQ(Status(11 + kPeer), "Free");
    // The caller's application hears of the reset; the RLC the stack
    // queued completes it and reaches the resetting end.
    ASSERT_TRUE(Delivered(SS7Message::RSC, 11));
    ASSERT_TRUE(Delivered(SS7Message::RLC, 11 + kPeer));
    EXPECT_EQ(Lines("0x0b | SetState = Wait For OGC Reset Complete -> Idle"), 1);
    EXPECT_EQ(Status(11), "Free");
    EXPECT_TRUE(Circuit(11).seizureMark);
    EXPECT_FALSE(Circuit(11).GetTimers()->IsRunning(isupT9));
    // The application's own RLC comes too late and changes nothing.
    Hand(SS7Message::RLC, 11);
    ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
    EXPECT_EQ(Lines("0x0b | ResetComplete received in invalid state(Idle)"), 1);
}

TEST_F(ISUPCallLoopbackTest, AContinuityCheckWithoutToneFailsAfterT24) {
    IamOptions check;
    check.continuityCheck = 1;
    auto iam = Iam(12, check);
    Hand(*iam);
    ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
    const uint64_t sent = clock.NowMs();  // T24 started with the IAM
    ASSERT_TRUE(Delivered(SS7Message::IAM, 12 + kPeer));
    EXPECT_EQ(Circuit(12 + kPeer).GetCPC()->incoming->state,
              CallProcessingControlIncoming::WaitForContinuity);
    // No check tone comes back: T24 (1500 ms) clears the call with a
    // failed COT, and the far end clears its side on it.
    ASSERT_TRUE(RunUntil([&] { return !Sif(0, SS7Message::COT).empty(); }, 2000));
    EXPECT_GE(clock.NowMs() - sent, 1500u);
    EXPECT_LE(clock.NowMs() - sent, 1600u);
    // COT, continuity indicators 0 (failed), and the optional-part pointer 0
    // that this codec always writes after them.
    EXPECT_EQ(Sif(0, SS7Message::COT), (Bytes{0x0D, 0x00, 0x05, 0x00, 0x00}));
    ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
    EXPECT_EQ(Status(12), "Free");
    EXPECT_EQ(DeliveredCount(12), 0);
    // The failed COT reaches the far application as a release complete.
    ASSERT_TRUE(Delivered(SS7Message::RLC, 12 + kPeer));
    EXPECT_EQ(Status(12 + kPeer), "Free");
    EXPECT_EQ(Circuit(12 + kPeer).GetCPC()->continuityIncoming->state,
              ContinuityCheckIncoming::Idle);
}

TEST_F(ISUPCallLoopbackTest, MessagesTooLongForOneSignalUnitArriveWhole) {
    // The caller's user data and access transport do not fit one signal
    // unit together; the answer's user data comes as the application's raw
    // octets.
    const Bytes userData(200, 0x55), access(100, 0x66), answerData(255, 0x77);
    auto iam = Iam(14);
    auto uui = std::make_unique<ISUPUserToUserInf>();
    uui->content = userData;
    iam->AddParameter(std::move(uui));
    auto at = std::make_unique<ISUPAccessTransport>();
    at->content = access;
    iam->AddParameter(std::move(at));
    Hand(*iam);
    ASSERT_TRUE(Delivered(SS7Message::IAM, 14 + kPeer, "5551234"));
    std::vector<isuptest::Delivered> delivered;
    for (const auto& d : application.Taken())
        if (d.object == 14 + kPeer && d.type == SS7Message::IAM)
            delivered.push_back(d);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].userToUser, userData);
    EXPECT_EQ(delivered[0].accessTransport, access);
    // On the wire: the IAM with the indicator, then at once the SGM with
    // the user data.
    std::vector<Bytes> sent;
    for (const Bytes& sif : Sifs(0))
        if ((sif[0] | sif[1] << 8) == Circuit(14).GetCic())
            sent.push_back(sif);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][2], uint8_t(SS7Message::IAM));
    EXPECT_LE(sent[0].size() + 4, 272u);
    Bytes sgm = {sent[1][0], sent[1][1], 0x38, 0x01, 0x20, 200};
    sgm.insert(sgm.end(), userData.begin(), userData.end());
    sgm.push_back(0x00);
    EXPECT_EQ(sent[1], sgm);

    Hand(SS7Message::ACM, 14 + kPeer);
    ISUPMessage anm(SS7Message::ANM, Circuit(14 + kPeer));
    std::string text = "03=" + std::string(2 * 20, '8') + ",20=";
    for (size_t i = 0; i < answerData.size(); ++i)
        text += "77";
    anm.SetOverrideText(text.c_str());
    Hand(anm);
    ASSERT_TRUE(Delivered(SS7Message::ANM, 14));
    for (const auto& d : application.Taken())
        if (d.object == 14 && d.type == SS7Message::ANM) {
            EXPECT_EQ(d.userToUser, answerData);
            EXPECT_EQ(d.accessTransport, Bytes(20, 0x88));
        }
    // The answer keeps its access transport and announces the segment.
    const Bytes answer = Sif(1, SS7Message::ANM);
    ASSERT_EQ(answer.size(), 4u + 3 + 22);
    EXPECT_EQ(answer[4], 0x29);         // the optional backward call indicators
    EXPECT_EQ(answer[6] & 0x04, 0x04);  // simple segmentation
    EXPECT_EQ(Sif(1, SS7Message::SGM).size(), 3u + 1 + 2 + 255 + 1);
}

// The media of the looped circuits as the continuity check sees them: CID n
// of G1 and CID n + 31 of G2 are the two ends of one timeslot. An end with
// a transceiver hears its check tone come back while the other end loops
// it, and hears it go when it stops sending or the loop goes. Each change
// is reported to ISUP as the application side reports it.
class KCheckToneLine {
public:
    explicit KCheckToneLine(SS7& stack) : stack(stack) {
        Current() = this;
        previous = SS7::RegisterEventHandler(&Handler);
    }
    ~KCheckToneLine() {
        SS7::RegisterEventHandler(previous);
        Current() = nullptr;
    }
    // The line loses the tone on the way (a broken circuit).
    std::atomic<bool> cut{false};
    // The equipment that ISUP asked for, in order: circuit, equipment.
    std::vector<std::pair<uint32_t, uint8_t>> Requests() {
        std::lock_guard<std::mutex> hold(mutex);
        return requests;
    }
    uint8_t Equipment(uint32_t id) {
        std::lock_guard<std::mutex> hold(mutex);
        return equipment[id];
    }

private:
    static KCheckToneLine*& Current() {
        static KCheckToneLine* current = nullptr;
        return current;
    }
    static int Handler(SS7_DATA& data) {
        KCheckToneLine* self = Current();
        if (!self)
            return 1;
        if (data.operation != SS7OP_ISUP_TEST_EQUIPMENT || !data.data)
            return self->previous ? self->previous(data) : 1;
        self->Set(data.object, *static_cast<const uint8_t*>(data.data));
        return 0;
    }
    static uint32_t Peer(uint32_t id) { return id < kPeer ? id + kPeer : id - kPeer; }
    bool Hears(uint32_t id) {
        return equipment[id] == SS7_TEST_EQUIPMENT_TRANSCEIVER &&
               equipment[Peer(id)] == SS7_TEST_EQUIPMENT_LOOP && !cut;
    }
    void Set(uint32_t id, uint8_t wanted) {
        std::vector<std::pair<uint32_t, uint8_t>> reports;
        {
            std::lock_guard<std::mutex> hold(mutex);
            requests.emplace_back(id, wanted);
            equipment[id] = wanted;
            for (uint32_t end : {id, Peer(id)}) {
                const bool hears = Hears(end);
                if (hears != heard[end] && equipment[end] != SS7_TEST_EQUIPMENT_NONE)
                    reports.emplace_back(end, uint8_t(hears));
                heard[end] = hears;
            }
        }
        for (auto& [end, tone] : reports) {
            SS7_DATA report;
            report.operation = SS7OP_ISUP_CHECK_TONE;
            report.source = SS7_MODULE_APPLICATION;
            report.destination = SS7_MODULE_ISUP;
            report.object = end;
            report.data = &tone;
            report.length = 1;
            stack.SendCommand(report);
        }
    }

    SS7& stack;
    SS7::EventHandler previous = nullptr;
    std::mutex mutex;
    std::map<uint32_t, uint8_t> equipment;
    std::map<uint32_t, bool> heard;
    std::vector<std::pair<uint32_t, uint8_t>> requests;
};

class ISUPCheckLoopTest : public ISUPCallLoopbackTest {
protected:
    // A call whose IAM asks for the continuity check on its circuit.
    void CheckedCall(uint32_t id) {
        IamOptions check;
        check.continuityCheck = 1;
        auto iam = Iam(id, check);
        Hand(*iam);
    }

    KCheckToneLine line{stack};
};

constexpr uint8_t kNone = SS7_TEST_EQUIPMENT_NONE, kTransceiver = SS7_TEST_EQUIPMENT_TRANSCEIVER,
                  kLoop = SS7_TEST_EQUIPMENT_LOOP, kReceiver = SS7_TEST_EQUIPMENT_RECEIVER;
using Requests = std::vector<std::pair<uint32_t, uint8_t>>;

TEST_F(ISUPCheckLoopTest, AContinuityCheckPassesOverTheFarEndsLoop) {
    CheckedCall(16);
    // The tone comes back and goes again once ours stops: COT, continuity
    // indicators 1 (passed), before T24 could end the check.
    ASSERT_TRUE(RunUntil([&] { return !Sif(0, SS7Message::COT).empty(); }, 1000));
    const uint16_t cic = Circuit(16).GetCic();
    EXPECT_EQ(Sif(0, SS7Message::COT), (Bytes{uint8_t(cic), uint8_t(cic >> 8), 0x05, 0x01, 0x00}));
    ASSERT_TRUE(RunUntil(
        [&] {
            return Circuit(16 + kPeer).GetCPC()->incoming->state ==
                   CallProcessingControlIncoming::WaitForACM;
        },
        2000));
    EXPECT_EQ(Circuit(16).GetCPC()->outgoing->state, CallProcessingControlOutgoing::WaitForACM);
    EXPECT_EQ(Circuit(16).GetCPC()->continuityOutgoing->state, ContinuityCheckOutgoing::Idle);
    EXPECT_FALSE(Circuit(16).GetTimers()->IsRunning(isupT24));
    EXPECT_TRUE(Circuit(16).GetTimers()->IsRunning(isupT7));
    // Transceiver, loop at the far end, our tone off, then both taken away.
    EXPECT_EQ(line.Requests(), (Requests{{16, kTransceiver},
                                         {16 + kPeer, kLoop},
                                         {16, kReceiver},
                                         {16, kNone},
                                         {16 + kPeer, kNone}}));
    // The call goes on as any other.
    Hand(SS7Message::ACM, 16 + kPeer);
    Hand(SS7Message::ANM, 16 + kPeer);
    ASSERT_TRUE(Delivered(SS7Message::ANM, 16));
}

TEST_F(ISUPCheckLoopTest, ACheckThatLosesItsToneFailsAndTheRecheckPassesOnceTheLineIsWhole) {
    line.cut = true;
    CheckedCall(18);
    ASSERT_TRUE(RunUntil([&] { return !Sif(0, SS7Message::COT).empty(); }, 2000));
    const uint16_t cic = Circuit(18).GetCic();
    EXPECT_EQ(Sif(0, SS7Message::COT), (Bytes{uint8_t(cic), uint8_t(cic >> 8), 0x05, 0x00, 0x00}));
    ASSERT_TRUE(RunUntil([&] { return Status(18 + kPeer) == "Free"; }, 2000));
    EXPECT_EQ(line.Equipment(18), kNone);
    EXPECT_EQ(line.Equipment(18 + kPeer), kNone);

    // Mended, the circuit is checked again with a CCR over the far loop:
    // the tone comes back, a REL ends the test and its RLC frees both ends.
    line.cut = false;
    Hand(SS7Message::CCR, 18);
    ASSERT_TRUE(RunUntil([&] { return !Sif(0, SS7Message::REL).empty(); }, 20000));
    EXPECT_FALSE(Sif(0, SS7Message::CCR).empty());
    ASSERT_TRUE(RunUntil(
        [&] {
            return Circuit(18).GetCSC()->recheckSending.GetState() ==
                       ContinuityRecheckSending::Idle &&
                   line.Equipment(18) == kNone && line.Equipment(18 + kPeer) == kNone;
        },
        2000));
    EXPECT_TRUE(Sif(0, SS7Message::COT) ==
                (Bytes{uint8_t(cic), uint8_t(cic >> 8), 0x05, 0x00, 0x00}));  // no failed COT again
    EXPECT_EQ(Circuit(18 + kPeer).GetCSC()->recheckReception.GetState(),
              ContinuityRecheckReception::Idle);
}

TEST_F(ISUPCheckLoopTest, AReleaseDuringTheCheckTakesTheEquipmentAwayAtBothEnds) {
    // The tone never comes back; the caller gives up before T24.
    line.cut = true;
    CheckedCall(20);
    ASSERT_TRUE(RunUntil([&] { return line.Equipment(20 + kPeer) == kLoop; }, 1000));
    EXPECT_EQ(line.Equipment(20), kTransceiver);
    Hand(SS7Message::REL, 20);
    ASSERT_TRUE(Delivered(SS7Message::REL, 20 + kPeer));
    Hand(SS7Message::RLC, 20 + kPeer);
    ASSERT_TRUE(
        RunUntil([&] { return Status(20) == "Free" && Status(20 + kPeer) == "Free"; }, 2000));
    EXPECT_EQ(line.Equipment(20), kNone);
    // No loop is left on a free circuit, where the next call's speech
    // would come back to its speaker.
    EXPECT_EQ(line.Equipment(20 + kPeer), kNone);
}

}  // namespace
