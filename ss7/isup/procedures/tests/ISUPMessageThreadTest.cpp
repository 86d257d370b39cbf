// The ISUP message thread, message sending control and message
// distribution: records in queue order with expiries first, failures that
// leave the thread running, requests and indications, and passive circuits.
#include "KIsupTestSupport.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/mtp3/MTP3Msg.h"

using namespace isuptest;

namespace {

// Builds an MTP3 message from bare octets, so a test can deliver an ISUP part that is cut short,
// which a message encoded from an ISUPMessage would not give it.
std::unique_ptr<MTP3Msg> Raw(std::vector<uint8_t> sif) {
    // SIO, DPC A (1-2-3), OPC B (2-100-5), SLS 0; then the SIF.
    MTP3RoutingLabel label(KPointCode{"", 1, 2, 3}, KPointCode{"", 2, 100, 5}, 0);
    // Encode writes in place from index 1, so the vector must already have room for the service
    // octet and the whole label. The SIF is appended only afterwards and may have any length, even
    // none.
    std::vector<uint8_t> bytes(1 + MTP3RoutingLabel::kOctets);
    bytes[0] = kISUPServiceInformationOctet;
    label.Encode(&bytes[1]);
    bytes.insert(bytes.end(), sif.begin(), sif.end());
    return MTP3Msg::FromRawData(bytes.data(), unsigned(bytes.size()));
}

// An IAM with the parameters a set-up needs. The echo control device is set to 1 so that a test
// can recognise this message's indicators when they turn up in the circuit.
std::unique_ptr<ISUPMessage> Iam(ISUPCircuit& circuit) {
    auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, circuit);
    auto indicators = std::make_unique<ISUPNatureOfConnectionInd>();
    indicators->echoControlDevice = 1;
    iam->AddParameter(std::move(indicators));
    iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
    iam->AddParameter(std::make_unique<ISUPCallingPartyCategory>());
    iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
    auto called = std::make_unique<ISUPCalledPartyNumber>();
    called->digits = "1234";
    iam->AddParameter(std::move(called));
    return iam;
}

class ISUPMessageThreadTest : public KIsupFixture {
protected:
    // Supervision ignores application requests while this flag is false, so the tests start with
    // the destination available, and the one about a paused destination clears it itself.
    ISUPMessageThreadTest() { Group("G1").mtpResumed = true; }
    // Queues a message as if MTP3 had passed it up. The record holds only a pointer to the
    // caller's object, and its length is the size of that object, not the number of encoded
    // octets. Nothing is waited for, so a test calls Settle before it looks at the results.
    void Deliver(uint32_t operation, MTP3Msg& msg) {
        SS7_DATA data;
        data.operation = operation;
        data.source = SS7_MODULE_MTP3;
        data.destination = SS7_MODULE_ISUP;
        data.data = &msg;
        data.length = sizeof msg;
        manager.ReceiveMessage(data);
    }
    // Queues a record from ISUP to itself with no data attached. With an operation the thread does
    // not know, its one visible effect is a log line, which also makes it a harmless first record
    // to hold the thread on.
    void Record(uint32_t operation) {
        SS7_DATA data;
        data.operation = operation;
        data.source = SS7_MODULE_ISUP;
        data.destination = SS7_MODULE_ISUP;
        manager.ReceiveMessage(data);
    }
    // The first line of this test holding the text; -1 when none.
    long FirstLine(const std::string& text) const {
        // The search begins at logBase, so lines written before this test do not count. The result
        // is an index into the whole log, which lets two results be compared to see which line
        // came first.
        const auto lines = rozozi::test::LogLines("ss7");
        for (size_t i = logBase; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return long(i);
        // As -1 is lower than any real index, a caller must rule it out before taking "less than"
        // to mean "earlier".
        return -1;
    }
    // Gives direct access to message sending control, past the thread's queue. The tests that use
    // it therefore check the outcome right after the call, without Settle.
    MessageSendingControl& Sending() { return manager.GetSPRC().MSDC(); }
};

TEST_F(ISUPMessageThreadTest, AnUnknownOperationIsLoggedInItsOwnWords) {
    Record(22);
    ASSERT_TRUE(Settle());
    // The two accented letters are Latin-1 bytes.
    EXPECT_EQ(Lines("Opera\xE7\xE3o invalida em MessageThread"), 1);
}

TEST_F(ISUPMessageThreadTest, AFailingRecordLeavesTheThreadRunning) {
    // The CIC fills offsets 0 and 1, so reading the type goes to offset 2 of a two-octet SIF. That
    // is the offset named in the expected error line.
    auto cut = Raw({5, 0});  // CIC 5, no type octet
    // A valid message for another circuit follows the broken one. Its log line and the remote
    // blocking it leaves can only appear if the thread went on to the next record.
    ISUPMessage blo(SS7Message::BLO, Circuit(4));
    auto next = FarEndMsg(blo);
    Deliver(SS7OP_MTP_TRANSFER_IND, *cut);
    Deliver(SS7OP_MTP_TRANSFER_IND, *next);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("Unrecoverable error in MessageThread: Byte | Out of bounds offset: 2"), 1);
    EXPECT_EQ(Lines("0x04 | BLO received: State(Idle)"), 1);
    EXPECT_TRUE(Circuit(4).GetCSC()->blr.IsRemotelyMBlocked());
}

TEST_F(ISUPMessageThreadTest, ATimerExpiryOvertakesTheWaitingMessages) {
    ISUPMessage ubl(SS7Message::UBL, Circuit(2));
    auto message = FarEndMsg(ubl);
    // The timer belongs to circuit 0 and the messages to circuit 2, so the prefixes 0x00 and 0x02
    // tell their log lines apart.
    Circuit(0).GetTimers()->StartTimer(isupT12);
    {
        // The thread is held on a first record while ten messages and then
        // the expiry queue up behind it.
        rozozi::KWriterMutex writer(stack.Lock());
        // This record must be queued first: it is the one the thread takes and gets stuck on, so
        // that everything after it is still waiting when the expiry arrives.
        Record(22);
        for (int i = 0; i < 10; ++i)
            Deliver(SS7OP_MTP_TRANSFER_IND, *message);
        // The expiry is fired last and while the lock is still held. Fired after the block, it
        // could find the queue already empty and would prove nothing about precedence. The block
        // must also end before Settle, since the thread cannot finish while the lock is held.
        ASSERT_TRUE(Fire(Circuit(0).GetTimers()->Handle(isupT12)));
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("0x02 | UBL received: State(Idle)"), 10);
    const long expiry = FirstLine("0x00 | T12Expired received");
    // Without this check a missing expiry line, index -1, would pass the comparison below.
    ASSERT_GE(expiry, 0);
    EXPECT_LT(expiry, FirstLine("0x02 | UBL received"));
}

TEST_F(ISUPMessageThreadTest, AReceivedConfusionIsDiscarded) {
    // An earlier message is made current first, so that the null found at the end shows that
    // discarding cleared it, and not that the circuit never had one.
    Circuit(6).SetCurrentMessage(std::make_unique<ISUPMessage>(SS7Message::RSC, Circuit(6)));
    ISUPMessage cfn(SS7Message::CFN, Circuit(6));
    cfn.AddParameter(std::make_unique<ISUPCauseInd>());
    auto msg = FarEndMsg(cfn);
    Deliver(SS7OP_MTP_TRANSFER_IND, *msg);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("SPRC::DiscardMsg[0x2F]-CID[0x06]"), 1);
    EXPECT_EQ(Circuit(6).GetCurrentMessage(), nullptr);
    EXPECT_TRUE(application.Taken().empty());
}

TEST_F(ISUPMessageThreadTest, ReceivedMessagesReachTheProcedureOfTheirTypeAndDirection) {
    // The rows share circuit 8 and run in order, each starting from what the previous ones left.
    // The RLC without a call relies on the reset begun by the first ACM, so rows cannot be
    // reordered or removed freely.
    struct {
        SS7Message type;
        uint32_t direction;
        bool seized;
        const char* line;  // null: no procedure
        int times = 1;
    } rows[] = {
        {SS7Message::ACM, ISUPCircuit::kNoCall, true, "UnexpectedMsg received: State(Idle)"},
        {SS7Message::ACM, ISUPCircuit::kOutgoingCall, false, "ACM received in invalid state(Idle)"},
        {SS7Message::CPG, ISUPCircuit::kNoCall, true, nullptr},
        {SS7Message::RLC, ISUPCircuit::kOutgoingCall, false, "RLC received in invalid state(Idle)"},
        // With no call: it completes the reset that the unexpected ACM
        // started; the recheck sending, Idle, writes the line.
        {SS7Message::RLC, ISUPCircuit::kNoCall, true, "RLC received in invalid state(Idle)"},
        {SS7Message::RSC, ISUPCircuit::kNoCall, true, "RSC received: State(Idle)"},
        {SS7Message::GRA, ISUPCircuit::kNoCall, true, "GRA received in invalid state(Idle)"},
    };
    for (const auto& row : rows) {
        ISUPCircuit& circuit = Circuit(8);
        // Direction and seizure are forced anew for each row, because the message handled before
        // may have changed them.
        circuit.callDirection = row.direction;
        circuit.seizureMark = row.seized;
        ISUPMessage message(row.type, circuit);
        if (row.type == SS7Message::ACM)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
        if (row.type == SS7Message::CPG)
            message.AddParameter(std::make_unique<ISUPEventInf>());
        if (row.type == SS7Message::GRA) {
            auto range = std::make_unique<ISUPRangeAndStatus>();
            // A range counts circuits less one, so 2 covers three of them.
            range->range = 2;
            message.AddParameter(std::move(range));
        }
        // The count of every line of this circuit, for the row without a procedure: not even an
        // unrelated line may be added.
        const long before = Lines("0x08 | ");
        // The log keeps growing, so only the increase counts. The RLC line is expected in two
        // rows: before the second it stands at 1, afterwards at 2, and the difference is again 1.
        const int lineBefore = row.line ? Lines(std::string("0x08 | ") + row.line) : 0;
        auto msg = FarEndMsg(message);
        Deliver(SS7OP_MTP_TRANSFER_IND, *msg);
        ASSERT_TRUE(Settle());
        if (row.line)
            EXPECT_EQ(Lines(std::string("0x08 | ") + row.line) - lineBefore, row.times) << row.line;
        else
            EXPECT_EQ(Lines("0x08 | "), before) << SS7MessageName(row.type);
        // A received RSC is answered by an RLC, which becomes current.
        EXPECT_EQ(circuit.GetCurrentMessage()->GetType(),
                  row.type == SS7Message::RSC ? SS7Message::RLC : row.type);
    }
}

TEST_F(ISUPMessageThreadTest, AGroupMessageGoesByItsTypeIndicator) {
    // All three messages are queued before the one Settle. Each is destroyed at the end of its
    // turn, so the test relies on ReceiveMessage having taken what it needs by the time it
    // returns.
    for (uint8_t indicator : {0, 1, 2}) {
        auto cgb = Group("G1").CreateGroupMessage(SS7Message::CGB, 1, indicator, false, nullptr);
        auto msg = FarEndMsg(*cgb);
        Deliver(SS7OP_MTP_TRANSFER_IND, *msg);
    }
    ASSERT_TRUE(Settle());
    // Type 0 reaches MGBR, type 1 HGBR; the third, indicator 2, is ignored.
    EXPECT_EQ(Lines("0x00 | CGB received: State(Idle)"), 2);
    // Maintenance and hardware blocking are kept in separate states, so both can be in force on
    // the same circuit after the two messages.
    EXPECT_TRUE(Circuit(1).GetCSC()->blr.IsRemotelyMBlocked());
    EXPECT_TRUE(Circuit(1).GetCSC()->hrb.IsRemotelyHBlocked());
}

TEST_F(ISUPMessageThreadTest, HandedOverMessagesBecomeCurrentAndWaitForTheDestination) {
    ISUPMessage blo(SS7Message::BLO, Circuit(9));
    // The application's way in: the message is handed over by circuit number instead of arriving
    // from MTP3.
    manager.SendMessage(SS7_MODULE_ISUP, 9, &blo);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("0x09 | BlockingReq received: State("), 1);
    EXPECT_EQ(Circuit(9).GetCurrentMessage()->GetType(), SS7Message::BLO);
    // While the destination is paused supervision ignores the request.
    Group("G1").mtpResumed = false;
    // The flag is changed only after Settle, when no earlier request is still being handled. The
    // count of BlockingReq lines must then stay at 1 despite this second request.
    manager.SendMessage(SS7_MODULE_ISUP, 9, &blo);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("0x09 | BlockingReq received: State("), 1);
    // An IAM without nature of connection indicators is dropped; one with
    // them sets the circuit's.
    ISUPMessage bare(SS7Message::IAM, Circuit(9));
    // The destination is still marked as paused here, so the SetupReq below also shows that a call
    // request gets past the point where a blocking request is ignored.
    manager.SendMessage(SS7_MODULE_ISUP, 9, &bare);
    auto iam = Iam(Circuit(9));
    manager.SendMessage(SS7_MODULE_ISUP, 9, iam.get());
    ASSERT_TRUE(Settle());
    // Two IAMs were handed over and one line is expected, which is how the dropping of the bare
    // one is seen.
    EXPECT_EQ(Lines("0x09 | SetupReq received: State(Idle)"), 1);
    EXPECT_EQ(Circuit(9).natureOfConnection.echoControlDevice, 1);
    EXPECT_EQ(Circuit(9).GetCurrentMessage()->GetType(), SS7Message::IAM);
}

TEST_F(ISUPMessageThreadTest, RequestsSendTheCurrentMessageOrABuiltOne) {
    ISUPCircuit& circuit = Circuit(3);
    circuit.SetCurrentMessage(std::make_unique<ISUPMessage>(SS7Message::REL, circuit));
    circuit.GetCurrentMessage()->AddParameter(std::make_unique<ISUPCauseInd>());
    // The current message is a REL, which does not fit the request for an RLC, so an RLC is built
    // for the occasion and the REL stays current. The next request, 34, does match the REL.
    Sending().Send(36, &circuit);
    EXPECT_EQ(Transfers(SS7Message::RLC, 3), 1);
    EXPECT_EQ(circuit.GetCurrentMessage()->GetType(), SS7Message::REL);
    Sending().Send(34, &circuit);
    EXPECT_EQ(Transfers(SS7Message::REL, 3), 1);
    // No message is built for this code, and the current REL is of another type, so nothing
    // leaves.
    Sending().Send(1, &circuit);  // ACM: current only
    EXPECT_EQ(Transfers(SS7Message::ACM), 0);
    Sending().Send(10, &circuit);  // the group's CGB
    EXPECT_EQ(Transfers(SS7Message::CGB), 1);
    // Codes 38 and 28 act on the circuit instead of sending: 38 clears the seizure mark, 28 sets
    // it again and stops T7. The timer is started in between so that its stopping can be seen.
    Sending().Send(38, &circuit);
    EXPECT_FALSE(circuit.seizureMark);
    circuit.GetTimers()->StartTimer(isupT7);
    Sending().Send(28, &circuit);
    EXPECT_TRUE(circuit.seizureMark);
    EXPECT_FALSE(circuit.GetTimers()->IsRunning(isupT7));
    // A code without a row, and no circuit: nothing.
    Sending().Send(5, &circuit);
    // Both calls must return quietly. The total of RLCs over all circuits is still the 1 sent at
    // the start of the test.
    Sending().Send(36, nullptr);
    EXPECT_EQ(Transfers(SS7Message::RLC), 1);
}

TEST_F(ISUPMessageThreadTest, IndicationsDeliverTheCurrentMessageOrABuiltOne) {
    ISUPCircuit& circuit = Circuit(7);
    circuit.SetCurrentMessage(
        Group("G1").CreateGroupMessage(SS7Message::CGB, 1, 0, false, nullptr));
    // With a CGB current, indication 29 passes on that group message. With nothing current the
    // same number delivers a built BLO, as the table of named indications below checks.
    Sending().SendToCC(29, &circuit);  // the CGB itself
    circuit.SetCurrentMessage(std::make_unique<ISUPMessage>(SS7Message::IAM, circuit));
    Sending().SendToCC(44, &circuit);  // a built UBL
    // None of these reaches the application, even though an IAM is current, so the list taken
    // below holds two entries.
    for (int code : {32, 37, 38, 11})
        Sending().SendToCC(code, &circuit);
    const auto delivered = application.Taken();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].type, SS7Message::CGB);
    EXPECT_EQ(delivered[0].object, 7u);
    // Range 30 spans 31 circuit codes, as the field holds the number less one.
    EXPECT_EQ(delivered[0].range, 30);
    EXPECT_EQ(delivered[1].type, SS7Message::UBL);
}

// The names the circuit supervision procedures pass, each against its
// number, which simple segmentation and the call procedures still pass as
// an int, and against the message that message sending control sends or
// delivers for it: a name bound to another number or row still compiles.
constexpr SS7Message kNothing = SS7Message(255);
// One row ties together a request's enumerator, its number, its printed name and the message it
// causes. The number and name are written out by hand so that a change to the enumeration is
// noticed here.
struct NamedRequest {
    IsupRequest code;
    int number;  // what message sending control and its ints know it by
    std::string_view name;
    // The group acknowledgements are given a current message of their own type, while the other
    // rows start with none and so exercise the building of a message.
    SS7Message current;  // kNothing: no current message
    // Usually the type the name suggests, but not always: COTFailedRecheck sends a COT. kNothing
    // means that the count of transfers must not change.
    SS7Message sent;
};
constexpr NamedRequest kNamedRequests[] = {
    {IsupRequest::BLA, 3, "BLA", kNothing, SS7Message::BLA},
    {IsupRequest::BLO, 4, "BLO", kNothing, SS7Message::BLO},
    {IsupRequest::UBA, 42, "UBA", kNothing, SS7Message::UBA},
    {IsupRequest::UBL, 43, "UBL", kNothing, SS7Message::UBL},
    {IsupRequest::CCR, 6, "CCR", kNothing, SS7Message::CCR},
    {IsupRequest::COTFailedRecheck, 17, "COTFailedRecheck", kNothing, SS7Message::COT},
    {IsupRequest::REL, 34, "REL", kNothing, SS7Message::REL},
    {IsupRequest::RLC, 36, "RLC", kNothing, SS7Message::RLC},
    {IsupRequest::RSC, 37, "RSC", kNothing, SS7Message::RSC},
    {IsupRequest::CGB, 10, "CGB", kNothing, SS7Message::CGB},
    {IsupRequest::CGU, 12, "CGU", kNothing, SS7Message::CGU},
    {IsupRequest::GRS, 26, "GRS", kNothing, SS7Message::GRS},
    {IsupRequest::CGBA, 11, "CGBA", SS7Message::CGBA, SS7Message::CGBA},
    {IsupRequest::CGUA, 13, "CGUA", SS7Message::CGUA, SS7Message::CGUA},
    {IsupRequest::GRA, 25, "GRA", SS7Message::GRA, SS7Message::GRA},
    // The test equipment requests send nothing.
    {IsupRequest::DisconnectTestEquipment, 7, "DisconnectTestEquipment", kNothing, kNothing},
    {IsupRequest::ConnectTransceiver, 15, "ConnectTransceiver", kNothing, kNothing},
    {IsupRequest::ConnectLoop, 16, "ConnectLoop", kNothing, kNothing},
};

// Takes every row through the same circuit. Name and number are checked first, then the effect of
// sending, measured by how many transfers were added.
TEST_F(ISUPMessageThreadTest, EachNamedRequestSendsTheMessageOfItsName) {
    ISUPCircuit& circuit = Circuit(5);
    // A group message of the type; an acknowledgement answers its request.
    auto groupMessage = [&](SS7Message type) -> std::unique_ptr<ISUPMessage> {
        const ISUPCircuitGroup& group = Group("G1");
        if (type == SS7Message::CGBA || type == SS7Message::CGUA) {
            const SS7Message request = type == SS7Message::CGBA ? SS7Message::CGB : SS7Message::CGU;
            // The response is made from a request built on the spot. That temporary lives until
            // the end of the full expression, so the pointer stays valid for the whole call, but
            // it must not be kept beyond it.
            return group.CreateGroupResponse(
                group.CreateGroupMessage(request, 1, 0, false, nullptr).get());
        }
        // GRA comes this way too, as only CGBA and CGUA are derived from a request.
        return group.CreateGroupMessage(type, 1, 0, false, nullptr);
    };
    for (const NamedRequest& row : kNamedRequests) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(IsupCodeName(row.code), row.name);
        EXPECT_EQ(IsupCode(row.code), row.number);
        // Setting null matters as much as setting a message: otherwise the acknowledgement left by
        // one row would still be current for the next.
        circuit.SetCurrentMessage(row.current == kNothing ? nullptr : groupMessage(row.current));
        const size_t before = manager.Transfers().size();
        Sending().Send(IsupCode(row.code), &circuit);
        const auto after = manager.Transfers();
        if (row.sent == kNothing) {
            EXPECT_EQ(after.size(), before);
            continue;
        }
        // Exactly one new transfer is required before the last is examined, which also guarantees
        // that the list is not empty.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back().Type(), row.sent);
    }
}

// The code is kept as an int because the rows come from two enumerations, which could not share
// one field otherwise.
struct NamedIndication {
    int code;
    int number;
    std::string_view tableName;  // what its family's table calls it
    std::string_view name;
    SS7Message current;
    SS7Message delivered;  // kNothing: none
};
// Accepts a code of either family and looks up its name while the type is still known, before the
// conversion to int loses which table it belongs to. Being constexpr, it does this while the table
// is compiled.
template <class Code>
constexpr NamedIndication Indication(Code code, int number, std::string_view name,
                                     SS7Message current, SS7Message delivered) {
    return {IsupCode(code), number, IsupCodeName(code), name, current, delivered};
}
using I = IsupIndication;
using N = IsupRecheckIndication;
// ResetStarted and ResetAcknowledged are tried with their group message current, whereas Blocking,
// Unblocking and Reset have none and must get a built one.
constexpr NamedIndication kNamedIndications[] = {
    Indication(I::Blocking, 29, "Blocking", kNothing, SS7Message::BLO),
    Indication(I::Unblocking, 44, "Unblocking", kNothing, SS7Message::UBL),
    Indication(I::Reset, 18, "Reset", kNothing, SS7Message::RSC),
    Indication(I::ResetStarted, 39, "ResetStarted", SS7Message::GRS, SS7Message::GRS),
    Indication(I::ResetAcknowledged, 35, "ResetAcknowledged", SS7Message::GRA, SS7Message::GRA),
    // The recheck's notices reach no one; a number that builds a message
    // when nothing is current would show here.
    Indication(N::RecheckEnded, 30, "RecheckEnded", kNothing, kNothing),
    Indication(N::RecheckReleased, 31, "RecheckReleased", kNothing, kNothing),
    Indication(N::MaintenanceAlert, 32, "MaintenanceAlert", kNothing, kNothing),
    Indication(N::RecheckStopped, 40, "RecheckStopped", kNothing, kNothing),
};

TEST_F(ISUPMessageThreadTest, EachNamedIndicationDeliversTheMessageOfItsName) {
    ISUPCircuit& circuit = Circuit(6);
    for (const NamedIndication& row : kNamedIndications) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(row.tableName, row.name);
        EXPECT_EQ(row.code, row.number);
        // Replaces or clears the message of the previous row, so that a delivery can be due only
        // to this row's code.
        circuit.SetCurrentMessage(row.current == kNothing ? nullptr
                                                          : Group("G1").CreateGroupMessage(
                                                                row.current, 1, 0, false, nullptr));
        const size_t before = application.Taken().size();
        Sending().SendToCC(row.code, &circuit);
        const auto after = application.Taken();
        // For these rows the check is that nothing was added, and the loop moves on, since there
        // is no new delivery whose type could be read.
        if (row.delivered == kNothing) {
            EXPECT_EQ(after.size(), before);
            continue;
        }
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back().type, row.delivered);
    }
}

class ISUPPassiveThreadTest : public KIsupFixture {
protected:
    // The group is configured as passive. In its TimeslotMap, 0xFFFEFFFE, bits 0 and 16 are clear
    // and the other 30 are set.
    ISUPPassiveThreadTest()
        : KIsupFixture(GroupsOf("    - P: {Origin: A, Destination: B, Address: 127.0.0.1, "
                                "Device: 1, Link: 0, BaseCIC: 1, Passive: true, "
                                "TimeslotMap: 0xFFFEFFFE}\n")) {}
};

TEST_F(ISUPPassiveThreadTest, APassiveCircuitReportsItsCallMessagesOnly) {
    auto iam = Iam(Circuit(2));
    auto msg = FarEndMsg(*iam);
    SS7_DATA data;
    // Passive traffic has an operation of its own, and here it enters through the stack's
    // SendCommand, so the path from the stack to ISUP is exercised as well.
    data.operation = SS7OP_MTP_TRANSFER_IND_PASSIVE;
    data.source = SS7_MODULE_MTP3;
    data.destination = SS7_MODULE_ISUP;
    data.data = msg.get();
    data.length = sizeof(MTP3Msg);
    ASSERT_EQ(stack.SendCommand(data), 0);
    ISUPMessage sam(SS7Message::SAM, Circuit(2));
    auto subsequent = std::make_unique<ISUPSubsequentNumber>();
    subsequent->digits = "5";
    sam.AddParameter(std::move(subsequent));
    auto samMsg = FarEndMsg(sam);
    // Only the pointer changes for the second message; operation, addresses and length are kept
    // from the first.
    data.data = samMsg.get();
    ASSERT_EQ(stack.SendCommand(data), 0);
    ASSERT_TRUE(Settle());
    const auto delivered = application.Taken();
    // Two messages went in and one is reported: the SAM neither reaches the application nor gets a
    // receive line in the log.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].type, SS7Message::IAM);
    EXPECT_EQ(delivered[0].object, 2u);
    EXPECT_EQ(Lines("<- IAM "), 1);
    EXPECT_EQ(Lines("<- SAM "), 0);
    EXPECT_TRUE(manager.Transfers().empty());  // nothing goes to the network for it
}

}  // namespace
