// Level 3 over two looped level-2 links: A (1-2-3) reaches B (2-100-5)
// through LS1 on link a, and B reaches A through LS2 on link b.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "vx9results.h"

#include "KMtp2Pcap.h"
#include "KSs7LoopbackPair.h"

using namespace ss7test;

namespace {

const char* kTwoPoints = R"(
Mtp2:
  - a: {Device: 1, Link: 0}
  - b: {Device: 1, Link: 1}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
  - C: [3, 3, 3]
Mtp3:
  LinkSets:
    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
    - LS2: {Origin: B, Adjacent: A, Links: [{L2: {Mtp2: b, Slc: 0}}]}
  Routes:
    - toB: {PointCode: B, LinkSets: [LS1]}
    - toA: {PointCode: A, LinkSets: [LS2]}
)";

// What level 3 handed to ISUP.
class KIsupRecorder : public KIsupEntry {
public:
    struct Primitive {
        uint32_t operation;
        KPointCode pointCode;  // 24, 25
        Bytes payload;         // 20, 21
    };
    void ReceiveMessage(SS7_DATA& data) override {
        auto* msg = static_cast<MTP3Msg*>(data.data);
        Note({data.operation, {}, Bytes(msg->Payload().begin(), msg->Payload().end())});
    }
    void ReceivePrimitive(SS7_DATA& data) override {
        Note({data.operation, *static_cast<KPointCode*>(data.data), {}});
    }
    std::vector<Primitive> Received() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }
    std::vector<uint32_t> Operations() {
        std::vector<uint32_t> operations;
        for (const Primitive& p : Received())
            operations.push_back(p.operation);
        return operations;
    }

private:
    void Note(Primitive p) {
        std::lock_guard<std::mutex> hold(mutex);
        received.push_back(std::move(p));
    }
    std::mutex mutex;
    std::vector<Primitive> received;
};

// The application's callback, one per process.
struct KCallbackRecorder {
    static int Record(unsigned char si, const unsigned char* payload, unsigned length) {
        std::lock_guard<std::mutex> hold(Mutex());
        Calls().push_back({si, Bytes(payload, payload + length)});
        return 0;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::pair<int, Bytes>>& Calls() {
        static std::vector<std::pair<int, Bytes>> calls;
        return calls;
    }
    static std::vector<std::pair<int, Bytes>> Taken() {
        std::lock_guard<std::mutex> hold(Mutex());
        return Calls();
    }
};

class Mtp3LinkTest : public KSs7LoopbackPair {
protected:
    Mtp3LinkTest() : KSs7LoopbackPair(kTwoPoints) { stack.SetIsupEntry(&isup); }
    ~Mtp3LinkTest() override {
        MTP3::RegisterReceivedMessageCallback(nullptr);
        stack.Finalize();
    }

    MTP3Link& L1() { return *stack.GetMTP3().GetLinkSet("LS1").GetLink("L1"); }
    std::string Query(const std::string& query) {
        char answer[128] = "";
        return stack.QuerySS7(query.c_str(), answer, sizeof answer) == 0 ? answer : "(none)";
    }
    bool BothActive() {
        return stack.GetMTP3().GetLinkSet("LS1").IsAvailable() &&
               stack.GetMTP3().GetLinkSet("LS2").IsAvailable();
    }
    void Activate() {
        Align();
        ASSERT_TRUE(RunUntil([&] { return BothActive(); }, 2000));
    }
    // The level-3 payloads (SIO on) of the MSUs a link put on the wire.
    std::vector<Bytes> Payloads(unsigned from) {
        std::vector<Bytes> payloads;
        for (const auto& unit : loopback.Wire())
            if (unit.from == from && unit.bytes.size() > 5)
                payloads.emplace_back(unit.bytes.begin() + 3, unit.bytes.end());
        return payloads;
    }
    static Bytes Header(uint8_t sio, const MTP3RoutingLabel& label) {
        Bytes header{sio, 0, 0, 0, 0};
        label.Encode(header.data() + 1);
        return header;
    }
    static Bytes Join(Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static Bytes Pattern() { return Bytes(MTP3::kTestPattern, MTP3::kTestPattern + 14); }

    const KPointCode A{"A", 1, 2, 3}, B{"B", 2, 100, 5}, C{"C", 3, 3, 3};
    KIsupRecorder isup;
};

}  // namespace

TEST_F(Mtp3LinkTest, InServiceProvesTheLinkWithSltmAndSlta) {
    // A line delay longer than a step shows the link between in service and
    // its first passed test.
    loopback.SetDelay(3 * kStepMs);
    ASSERT_EQ(Primitive(SS7OP_START, 0), 0);
    ASSERT_EQ(Primitive(SS7OP_START, 1), 0);
    ASSERT_TRUE(RunUntil([&] { return InService(0); }, 20000));
    EXPECT_EQ(Query("mtp3.linkSet.LS1.link.L1.available"), "false");
    EXPECT_EQ(Query("mtp3.linkSet.LS1.link.L1.inService"), "true");
    ASSERT_TRUE(RunUntil([&] { return BothActive(); }, 2000));
    const Bytes sltm = Join(Header(0x81, {B, A, 0}), Join({0x11, 0xE0}, Pattern()));
    const Bytes slta = Join(Header(0x81, {A, B, 0}), Join({0x21, 0xE0}, Pattern()));
    const auto sentByA = Payloads(0), sentByB = Payloads(1);
    ASSERT_GE(sentByA.size(), 2u);
    EXPECT_EQ(sentByA[0], sltm);
    EXPECT_EQ(std::count(sentByB.begin(), sentByB.end(), slta), 1);
    EXPECT_EQ(Query("mtp3.linkSet.LS1.link.L1.available"), "true");
    EXPECT_EQ(Query("mtp3.linkSet.LS1.available"), "true");
    EXPECT_EQ(CountLines("L1 0 | Link Active"), 1);
    EXPECT_EQ(CountLines("L1 0 | Adjacent SP available. Point Code: B(2.100.5)"), 1);
    const auto received = isup.Received();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& p : received)
        EXPECT_EQ(p.operation, SS7OP_MTP_RESUME);
    // Q707T2 repeats the test on a link that passed it.
    EXPECT_TRUE(L1().TimerRunning(Q707T2));
    EXPECT_EQ(L1().TimerDuration(Q707T2), 30000u);
}

TEST_F(Mtp3LinkTest, LevelTwoFailurePausesIsupAndRestartsAfterQ704T17) {
    Activate();
    loopback.ClearWire();
    const uint64_t failedAt = clock.NowMs();
    ASSERT_EQ(Primitive(SS7OP_PHYSICAL_LINK_FAILURE, 0), 0);
    EXPECT_EQ(CountLines("L1 0 | Link Failed"), 1);
    EXPECT_EQ(CountLines("L1 0 | Adjacent SP Unavailable. Point Code: B(2.100.5)"), 1);
    int pausesForB = 0;
    for (const auto& p : isup.Received())
        pausesForB += p.operation == SS7OP_MTP_PAUSE && p.pointCode == B;
    EXPECT_EQ(pausesForB, 1);
    EXPECT_TRUE(L1().TimerRunning(Q704T17));
    // The next start of link a sends SIO (out of alignment), not before
    // 800 ms.
    auto restarted = [&]() -> int64_t {
        for (const auto& unit : loopback.Wire())
            if (unit.from == 0 && StatusOf(unit.bytes) == 0 && unit.bytes.size() >= 4)
                return int64_t(unit.ms);
        return -1;
    };
    ASSERT_TRUE(RunUntil([&] { return restarted() >= 0; }, 3000));
    EXPECT_GE(uint64_t(restarted()), failedAt + 800);
    EXPECT_LE(uint64_t(restarted()), failedAt + 800 + 2 * TimerManager::PassPeriodMs);
    // And the link comes back.
    ASSERT_TRUE(RunUntil([&] { return BothActive(); }, 30000));
    EXPECT_EQ(Query("mtp3.linkSet.LS1.link.L1.available"), "true");
}

// The adjacent point's changeover and changeback orders about a link of the
// set are acknowledged on the link they came on, with the label of the link
// they name: a changeback declaration with its changeback code, either
// changeover order as an emergency changeover (no retrieval is made). An
// order about a code the set does not have gets no answer.
TEST_F(Mtp3LinkTest, ChangeoverAndChangebackOrdersAreAcknowledged) {
    Activate();
    struct Case {
        Bytes order;
        int sls;
        Bytes answer;  // empty: none
    } cases[] = {
        {{0x51, 0x07}, 0, {0x61, 0x07}},
        {{0x11, 0x25}, 0, {0x22}},
        {{0x12}, 0, {0x22}},
        {{0x51, 0x03}, 5, {}},
    };
    for (const Case& c : cases) {
        loopback.ClearWire();
        const Bytes order = Join(Header(0x80, {A, B, uint8_t(c.sls)}), c.order);
        ASSERT_EQ(stack.SendCustomMessage(order.data(), unsigned(order.size())), 0);
        const Bytes answer = Join(Header(0x80, {B, A, uint8_t(c.sls)}), c.answer);
        auto answered = [&] {
            const auto sent = Payloads(0);
            return std::count(sent.begin(), sent.end(), answer) == 1;
        };
        if (c.answer.empty()) {
            ASSERT_TRUE(RunUntil([&] { return CountLines("not a link of the set") == 1; }, 2000));
            EXPECT_TRUE(Payloads(0).empty());
        } else {
            EXPECT_TRUE(RunUntil(answered, 2000)) << int(c.order[0]);
        }
    }
}

TEST_F(Mtp3LinkTest, TransferRequestsFollowTheRoutes) {
    Activate();
    auto toB = MTP3Msg::Create(MTP3RoutingLabel(B, A, 3), mtp3siISUP, 3);
    EXPECT_EQ(stack.GetMTP3().MTPTransferRequest(*toB), 0);
    auto toC = MTP3Msg::Create(MTP3RoutingLabel(C, A, 3), mtp3siISUP, 3);
    EXPECT_EQ(stack.GetMTP3().MTPTransferRequest(*toC), 1);
    EXPECT_EQ(CountLines("Unable to find route to Point Code: C(3.3.3)"), 1);
    ASSERT_TRUE(RunUntil(
        [&] {
            auto ops = isup.Operations();
            return std::count(ops.begin(), ops.end(), SS7OP_MTP_TRANSFER_IND) == 1;
        },
        1000));
    EXPECT_EQ(isup.Received().back().payload, Join(Header(0x85, {B, A, 3}), {0, 0, 0}));
    // A link in remote processor outage carries no traffic.
    UnderLinkLock(0, [&] {
        L1().RemoteProcessorOutage();
        return 0;
    });
    EXPECT_EQ(stack.GetMTP3().MTPTransferRequest(*toB), 1);
    EXPECT_EQ(CountLines("Unable to find working link in LinkSet: 0"), 1);
}

TEST_F(Mtp3LinkTest, FarEndProcessorOutageEndsInServiceWithoutRealignment) {
    Activate();
    // Every MSU of the activation acknowledged (T7 idle on both ends).
    auto acknowledged = [&](unsigned i) {
        return UnderLinkLock(i, [&] { return !link(i).TimerRunning(T7); });
    };
    ASSERT_TRUE(RunUntil([&] { return acknowledged(0) && acknowledged(1); }, 1000));
    // Link b's processor fails: for 2 s the far end of link a sends SIPO
    // instead of its FISUs, then its FISUs come back.
    std::atomic<bool> outage{true};
    loopback.SetImpairment([&](unsigned from, const std::vector<uint8_t>&) {
        return from == 1 && outage ? KSs7Loopback::Fate::Drop : KSs7Loopback::Fate::Deliver;
    });
    auto sipo = [&] {
        SS7_DATA data;
        data.operation = SS7OP_SIGNAL_UNIT;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        data.object = 0;
        const Bytes unit = Lssu(127, 1, 127, 1, SIPO);
        data.data = Handover(unit);
        data.length = unsigned(unit.size());
        stack.SendCommand(data);
    };
    auto lscState = [&] { return UnderLinkLock(0, [&] { return link(0).lsc()->GetState(); }); };
    const int alignments = CountLines("-> Initial Alignment");
    const int refusals = CountLines("Unable to find working link in LinkSet: 0");
    const int returns = CountLines("Link State: Processor Outage -> In Service");
    sipo();
    ASSERT_EQ(lscState(), LinkStateControl::ProcessorOutage);
    // Routing does not pick a link that cannot send: the transfer is refused
    // to its sender, while a message level 3 hands to the link itself waits
    // at level 2 for the end of the outage.
    auto routed = MTP3Msg::Create(MTP3RoutingLabel(B, A, 3), mtp3siISUP, 3);
    EXPECT_EQ(stack.GetMTP3().MTPTransferRequest(*routed), 1);
    EXPECT_EQ(CountLines("Unable to find working link in LinkSet: 0"), refusals + 1);
    auto waiting = MTP3Msg::Create(MTP3RoutingLabel(B, A, 7), mtp3siISUP, 3);
    waiting->buffer[waiting->length - 1] = 0x77;
    EXPECT_EQ(L1().SendMessage(*waiting), 0);
    const uint64_t until = clock.NowMs() + 2000;
    uint64_t next = clock.NowMs() + 100;
    RunUntil(
        [&] {
            if (clock.NowMs() >= next) {
                sipo();
                next += 100;
            }
            return clock.NowMs() >= until;
        },
        3000);
    EXPECT_EQ(lscState(), LinkStateControl::ProcessorOutage);
    auto transfers = [&] {
        auto ops = isup.Operations();
        return std::count(ops.begin(), ops.end(), SS7OP_MTP_TRANSFER_IND);
    };
    EXPECT_EQ(transfers(), 0);
    outage = false;
    ASSERT_TRUE(RunUntil([&] { return InService(0) && transfers() == 1; }, 1000))
        << lscState() << " " << transfers();
    EXPECT_EQ(isup.Received().back().payload, Join(Header(0x85, {B, A, 7}), {0, 0, 0x77}));
    EXPECT_EQ(CountLines("Link State: Processor Outage -> In Service"), returns + 1);
    EXPECT_EQ(CountLines("-> Initial Alignment"), alignments);
    EXPECT_EQ(Query("mtp3.linkSet.LS1.link.L1.available"), "true");
    auto ops = isup.Operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), SS7OP_MTP_PAUSE), 0);
    // And routing carries traffic on it again.
    EXPECT_EQ(stack.GetMTP3().MTPTransferRequest(*routed), 0);
    ASSERT_TRUE(RunUntil([&] { return transfers() == 2; }, 1000));
}

TEST_F(Mtp3LinkTest, OtherUserPartsReachOnlyTheApplicationCallback) {
    Activate();
    MTP3::RegisterReceivedMessageCallback(&KCallbackRecorder::Record);
    const size_t before = KCallbackRecorder::Taken().size();
    const Bytes sccp = Join(Header(0x83, {B, A, 1}), {0x09, 0x81, 0x03});
    Bytes custom = sccp;
    EXPECT_EQ(stack.SendCustomMessage(custom.data(), unsigned(custom.size())), 0);
    ASSERT_TRUE(RunUntil([&] { return KCallbackRecorder::Taken().size() == before + 1; }, 1000));
    EXPECT_EQ(KCallbackRecorder::Taken().back(), std::make_pair(3, sccp));
    EXPECT_EQ(CountLines("Message to user part SCCP (not implemented). Message discarded."), 1);
    // Custom messages: an OPC not our own, and impossible lengths, are refused.
    Bytes foreign = Join(Header(0x83, {B, C, 1}), {0x09});
    EXPECT_EQ(stack.SendCustomMessage(foreign.data(), unsigned(foreign.size())), ksInvalidParams);
    Bytes tooLong(274, 0x83);
    EXPECT_EQ(vx9Ss7SendCustomMessage(tooLong.data(), int(tooLong.size())), ksInvalidParams);
    EXPECT_EQ(vx9Ss7SendCustomMessage(custom.data(), 0), ksInvalidParams);
    EXPECT_EQ(vx9Ss7SendCustomMessage(custom.data(), -3), ksInvalidParams);
    // Fewer octets than SIO and label.
    for (int length : {1, 4}) {
        EXPECT_EQ(stack.SendCustomMessage(custom.data(), unsigned(length)), ksInvalidParams);
        EXPECT_EQ(vx9Ss7SendCustomMessage(custom.data(), length), ksInvalidParams) << length;
    }
    // A null callback ends the deliveries.
    MTP3::RegisterReceivedMessageCallback(nullptr);
    EXPECT_EQ(stack.SendCustomMessage(custom.data(), unsigned(custom.size())), 0);
    ASSERT_TRUE(RunUntil(
        [&] {
            return CountLines("Message to user part SCCP (not implemented). Message discarded.") ==
                   2;
        },
        1000));
    EXPECT_EQ(KCallbackRecorder::Taken().size(), before + 1);
}

TEST_F(Mtp3LinkTest, ShortManagementAndTestMessagesAreDroppedInLevelThree) {
    Activate();
    struct Case {
        Bytes sif;
        const char* logged;
    } cases[] = {
        {{}, "Out of bounds offset: 0"},                       // management, no heading code
        {{0x21}, "Out of bounds offset: 2"},                   // SLTA without a length octet
        {{0x11, 0xE0, 'V', 'X'}, "Out of bounds offset: 15"},  // SLTM shorter than its pattern
    };
    uint8_t si = 0;
    for (const Case& c : cases) {
        Bytes msg = Join(Header(si, {B, A, 0}), c.sif);
        si = 1;
        EXPECT_EQ(stack.SendCustomMessage(msg.data(), unsigned(msg.size())), 0);
        ASSERT_TRUE(RunUntil([&] { return CountLines(c.logged) == 1; }, 1000)) << c.logged;
    }
    // Level 2 went on: the link still carries messages.
    auto toB = MTP3Msg::Create(MTP3RoutingLabel(B, A, 3), mtp3siISUP, 3);
    EXPECT_EQ(stack.GetMTP3().MTPTransferRequest(*toB), 0);
    ASSERT_TRUE(RunUntil(
        [&] {
            auto ops = isup.Operations();
            return std::count(ops.begin(), ops.end(), SS7OP_MTP_TRANSFER_IND) == 1;
        },
        1000));
    EXPECT_TRUE(InService(1));
}

TEST_F(Mtp3LinkTest, TwiceFailedLinkTestRestartsLevelTwo) {
    // B's link has code 1: its SLTA carries SLS 1, which fails A's test of
    // its link 0 every time (B's own test, failing too, waits far longer).
    std::string yaml = kTwoPoints;
    const std::string linkB = "Mtp2: b, Slc: 0";
    yaml.replace(yaml.find(linkB), linkB.size(), "Mtp2: b, Slc: 1, Timers: {Q707T1: 20000}");
    auto section = Section(yaml);
    stack.LoadAndCheckConfigs(*section);
    Align();
    // The SLTMs link a sent, by the time each left.
    auto sltmTimes = [&] {
        std::vector<uint64_t> times;
        for (const auto& unit : loopback.Wire())
            if (unit.from == 0 && unit.bytes.size() > 8 && unit.bytes[3] == 0x81 &&
                unit.bytes[8] == 0x11)
                times.push_back(unit.ms);
        return times;
    };
    // The answer to the first SLTM, well before Q707T1 repeats it.
    ASSERT_TRUE(RunUntil([&] { return CountLines("SLT failed: Received SLC: 1") >= 1; }, 1000));
    ASSERT_EQ(sltmTimes().size(), 1u);
    EXPECT_TRUE(L1().TimerRunning(Q707T1));
    // Two Q707T1 periods from the first SLTM.
    const uint64_t firstSltm = sltmTimes().front();
    ASSERT_TRUE(RunUntil([&] { return CountLines("L1 0 | SLT failed (timeout)") == 1; }, 10000));
    EXPECT_GE(clock.NowMs() - firstSltm, 8000u);
    EXPECT_EQ(sltmTimes().size(), 2u);
    EXPECT_EQ(Query("mtp3.linkSet.LS1.link.L1.inService"), "false");
    EXPECT_FALSE(InService(0));  // level 2 stopped: SIOS, then a new start
    loopback.ClearWire();
    ASSERT_TRUE(RunUntil(
        [&] {
            for (const auto& unit : loopback.Wire())
                if (unit.from == 0 && StatusOf(unit.bytes) == 0)
                    return true;
            return false;
        },
        1000));
}

TEST_F(Mtp3LinkTest, ConfigurationNamesMustExist) {
    struct Case {
        const char* from;
        const char* to;
        const char* error;
    } cases[] = {
        {"LinkSets: [LS1]", "LinkSets: [LS9]", "Invalid LinkSet name: LS9"},
        {"Origin: A, Adjacent: B", "Origin: A, Adjacent: X", "Invalid PointCode name: X"},
        {"PointCode: B,", "PointCode: Y,", "Invalid PointCode name: Y"},
        {"Mtp2: a, Slc: 0", "Mtp2: L9, Slc: 0", "Invalid Mtp2 name: L9"},
    };
    for (const Case& c : cases) {
        std::string yaml = kTwoPoints;
        yaml.replace(yaml.find(c.from), strlen(c.from), c.to);
        auto bad = Section(yaml);
        try {
            stack.LoadAndCheckConfigs(*bad);
            ADD_FAILURE() << c.error;
        } catch (const KBaseException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(stack.GetMTP2LinkCount(), 0);
        EXPECT_EQ(CountLines(c.error), 1);
    }
}

TEST_F(Mtp3LinkTest, PayloadsDecodeInTshark) {
    if (Shell("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    Activate();
    const std::string path = rozozi::test::KTestEnvironment::Get().WorkDir() + "/mtp3.pcap";
    {
        KMtp2Pcap pcap(path, KMtp2Pcap::kLinkTypeMtp3);
        for (const Bytes& payload : Payloads(0))
            pcap.Add(0, payload);
    }
    const std::string fields =
        Shell("tshark -r " + path + " -T fields -e mtp3.dpc -e mtp3.opc -e mtp3.sls 2>/dev/null");
    EXPECT_NE(fields.find("4901\t2067\t0"), std::string::npos) << fields;
    EXPECT_EQ(Shell("tshark -r " + path + " -Y _ws.malformed 2>/dev/null"), "");
}

namespace {

// Link m only listens (a monitoring tap on the line between A and B); link a
// is an ordinary link of the same end point.
const char* kMonitored = R"(
Mtp2:
  - a: {Device: 1, Link: 0}
  - m: {Device: 1, Link: 1, Passive: true}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
  - C: [3, 3, 3]
Mtp3:
  LinkSets:
    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
    - LSM: {Origin: A, Adjacent: B, Links: [{LM: {Mtp2: m, Slc: 0}}]}
)";

KIsupRecorder* gIsupOfCallback = nullptr;
std::atomic<int> gIsupSeenByCallback{-1};

class Mtp3PassiveLinkTest : public KSs7LoopbackPair {
protected:
    Mtp3PassiveLinkTest() : KSs7LoopbackPair(kMonitored) {
        stack.SetIsupEntry(&isup);
        gIsupOfCallback = &isup;
    }
    ~Mtp3PassiveLinkTest() override {
        MTP3::RegisterReceivedMessageCallback(nullptr);
        gIsupOfCallback = nullptr;
        stack.Finalize();
    }
    // A unit as the physical side hands it to level 2 (which frees it).
    int Deliver(unsigned index, const Bytes& unit) {
        SS7_DATA data;
        data.operation = SS7OP_SIGNAL_UNIT;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        data.object = index;
        data.data = Handover(unit);
        data.length = unsigned(unit.size());
        return stack.SendCommand(data);
    }
    static Bytes Message(uint8_t sio, const KPointCode& dpc, const KPointCode& opc, Bytes sif) {
        Bytes payload{sio, 0, 0, 0, 0};
        MTP3RoutingLabel(dpc, opc, 4).Encode(payload.data() + 1);
        payload.insert(payload.end(), sif.begin(), sif.end());
        return payload;
    }
    // What level 2 of a normal link hands up once it accepted an MSU.
    void ToNormalLink(const Bytes& payload) {
        UnderLinkLock(0, [&] {
            stack.GetMTP3().GetLinkSet("LS1").GetLink("L1")->ReceivedMessage(
                payload.data(), unsigned(payload.size()));
            return 0;
        });
    }
    static int SeeIsupFirst(unsigned char, const unsigned char*, unsigned) {
        gIsupSeenByCallback = gIsupOfCallback ? int(gIsupOfCallback->Received().size()) : -1;
        return 0;
    }

    const KPointCode A{"A", 1, 2, 3}, B{"B", 2, 100, 5}, C{"C", 3, 3, 3};
    KIsupRecorder isup;
};

}  // namespace

TEST_F(Mtp3PassiveLinkTest, DestinationMayBeEitherEndOnlyOnAPassiveLink) {
    const char* kPassiveRefused =
        "LM 0 | Origin point code (OPC) and adjacent point code (APC) validation failed. "
        "Received:(3.3.3), expected-opc:A(1.2.3), expected-apc:B(2.100.5).";
    const char* kNormalRefused =
        "L1 0 | Origin point code (OPC) validation failed. Received:(2.100.5), expected:A(1.2.3).";
    struct Case {
        bool passive;
        KPointCode dpc, opc;
        uint32_t operation;  // 0: dropped
        const char* logged;
    } cases[] = {
        {true, A, B, SS7OP_MTP_TRANSFER_IND_PASSIVE, nullptr},  // towards us
        {true, B, A, SS7OP_MTP_TRANSFER_IND_PASSIVE, nullptr},  // from us, seen on the tap
        {true, C, B, 0, kPassiveRefused},
        {false, A, B, SS7OP_MTP_TRANSFER_IND, nullptr},
        {false, B, A, 0, kNormalRefused},
    };
    // The passive link checks no sequence numbers: every MSU carries FSN 5.
    for (const Case& c : cases) {
        const size_t before = isup.Received().size();
        const Bytes payload = Message(0x85, c.dpc, c.opc, {0x01, 0x00, 0x10});
        if (c.passive)
            ASSERT_EQ(Deliver(1, Msu(0, 1, 5, 1, payload)), 0);
        else
            ToNormalLink(payload);
        const auto received = isup.Received();
        const std::string which = ToString(c.dpc) + (c.passive ? " passive" : " normal");
        if (c.operation == 0) {
            EXPECT_EQ(received.size(), before) << which;
            EXPECT_EQ(CountLines(c.logged), 1) << which;
            continue;
        }
        ASSERT_EQ(received.size(), before + 1) << which;
        EXPECT_EQ(received.back().operation, c.operation) << which;
        EXPECT_EQ(received.back().payload, payload) << which;
    }
}

TEST_F(Mtp3PassiveLinkTest, PassiveIsupMessageReachesIsupBeforeTheCallback) {
    MTP3::RegisterReceivedMessageCallback(&SeeIsupFirst);
    ASSERT_EQ(Deliver(1, Msu(0, 1, 9, 1, Message(0x85, A, B, {0x01, 0x00, 0x10}))), 0);
    EXPECT_EQ(isup.Operations(), std::vector<uint32_t>{SS7OP_MTP_TRANSFER_IND_PASSIVE});
    EXPECT_EQ(gIsupSeenByCallback, 1);
}

TEST_F(Mtp3PassiveLinkTest, PassiveLinkTestIsNotAnswered) {
    // An SLTM seen on the tap goes to level 3, whose answer a listening link
    // never puts on the line.
    Bytes sltm = Message(0x81, A, B, {0x11, 0xE0});
    sltm.insert(sltm.end(), MTP3::kTestPattern, MTP3::kTestPattern + 14);
    ASSERT_EQ(Deliver(1, Msu(0, 1, 3, 1, sltm)), 0);
    EXPECT_EQ(CountLines("LM 0 | <- SLTM"), 1);
    // Several transmission requests of link m later, still nothing from it.
    EXPECT_FALSE(RunUntil(
        [&] {
            for (const auto& unit : loopback.Wire())
                if (unit.from == 1)
                    return true;
            return false;
        },
        300));
}
