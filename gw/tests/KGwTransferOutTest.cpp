// The transferor's side of a call transfer: the application's blind and
// attended transfer commands and the REFER they send, then the REFER's
// answer and the far end's NOTIFYs as the kit reports them, each path to
// its end (success closes the call, failure keeps it), the retry without
// Replaces after a sipfrag 420, and the sipfrag and Replaces texts.

#include "ROzozi/KContextMutex.h"
#include "VX9/KApiGlobals.h"
#include "gw/KGwTransferOut.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using voip::KGwCmdId;
using voip::KGwEvtId;

// Index into GlobalParameters. When the parameter is non-zero, a 202 to the REFER already counts
// as success; when it is zero, the outcome is taken from the NOTIFYs that follow.
constexpr int kIgnoreNotify = 4;

// The recording stack that also runs the transferor's steps, as the kit's
// port does.
class KTransferringStack : public KRecordingStack {
public:
    // TransferorStep tells by its return value whether the code was one of the transferor's and
    // puts the outcome in result. A code it declines, or a report without a call, ends as 1, the
    // same number the step gives for an answer it refuses.
    int CallTransferProcess(voip::KGwCall* call, uint8_t code, const ssc_handle* message,
                            comm::KEnvelope* envelope) override {
        // Recorded before the step runs, so the log shows the triggering call ahead of the
        // requests that the step sends. The base's own return value is dropped.
        KRecordingStack::CallTransferProcess(call, code, message, envelope);
        int result = 1;
        // The null test has to come first, because the step takes the call by reference.
        if (call && voip::TransferorStep(*this, *call, code, message, envelope, result))
            return result;
        return 1;
    }
    // Counts exact matches of the whole operation name, so an entry logged with arguments behind
    // the name would not be counted.
    size_t Count(const std::string& operation) const {
        size_t n = 0;
        for (const std::string& name : Operations())
            n += name == operation;
        return n;
    }
};

// Holds two connected calls: the one to be transferred on channel 0 and a possible attended target
// on channel 1. Commands and kit reports both go through the manager, which reaches the
// transferor's steps through the stack installed in SetUp.
class KGwTransferOutTest : public KGwOneCallTest {
protected:
    // The base SetUp has to run first, since it provides the manager, the user agent and the call
    // that are used here.
    void SetUp() override {
        KGwOneCallTest::SetUp();
        // Replaces the stack that the base fixture installed. With one that merely records, the
        // commands would be logged but no transfer step would run.
        manager.SetSipStack(&transferring);
        voip::BindTransferorCommands(manager);
        call->State = voip::CALL_STATE_OUTGOING_CONNECTED;
        manager.GetChannel(0)->SetCall(call);
        // The second argument is the connection id. It differs from the first call's, so a report
        // delivered with call->ConnId cannot land on the target.
        target = userAgent->AddCall(call->Profile, 4);
        target->State = voip::CALL_STATE_INCOMING_CONNECTED;
        // These three values identify the target's dialog and come back in the expected Replaces
        // text: SipCallId first, LocalTag as from-tag and RemoteTag as to-tag.
        target->SipCallId = "k9";
        target->LocalTag = "1";
        target->RemoteTag = "2";
        // Set so that the attended test can show that the display name is not copied into the
        // Refer-To address.
        target->RemoteParty.DisplayName = "Carol";
        target->RemoteParty.User = "carol";
        target->RemoteParty.Host = "192.0.2.9";
        target->RemoteParty.Port = 5062;
        manager.GetChannel(1)->SetCall(target);
        // GlobalParameters outlives the fixture, so the value is cleared here and again in
        // TearDown to keep one test's setting out of the next.
        GlobalParameters[kIgnoreNotify] = 0;
    }
    void TearDown() override {
        GlobalParameters[kIgnoreNotify] = 0;
        // Both pointers must still refer to live calls here. A test that closes the target
        // therefore has to put another call in its place before it ends.
        for (voip::KGwCall* c : {call, target})
            c->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
        KGwOneCallTest::TearDown();
    }
    // Sends the blind transfer command to channel 0 and returns the command's own result. The
    // outcome of the transfer itself arrives later as an event.
    int Blind(const char* user, const char* destination, const char* headers = "") {
        voip::KVoIPUnattendedTransferMsg record;
        record.dest_addr = user;
        record.network_dest_addr = destination;
        record.refer_to_uri_headers = headers;
        return KGwEventScript::Command(KGwCmdId::UNATTENDED_TRANSFER_CALL, 0, record);
    }
    // The command goes to channel 0, the call to be transferred; the argument is the channel of
    // the call it should be joined to.
    int Attended(uint32_t channel) {
        voip::KVoIPAttendedTransferMsg record;
        record.target_channel = channel;
        return KGwEventScript::Command(KGwCmdId::ATTENDED_TRANSFER_CALL, 0, record);
    }
    // The kit's report on the call: the REFER's answer or a NOTIFY of the
    // refer event with that subscription state and body (none: no body).
    void Deliver(uint8_t code, std::deque<ssc_header> headers) {
        // Addressed by user agent id and connection id, the way the manager finds the call for a
        // report from the kit. The payload is the encoded header list, and the message stays owned
        // by this helper, which frees it after delivery.
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, code,
                                          userAgent->Id, call->ConnId);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders(headers));
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
    }
    void Answer(uint32_t status) {
        ssc_header h;
        h.id = sipkit::SSC_H_STATUS;
        h.number = status;
        // A message code is the sum of a method and a kind: kCo with kRefer is the answer to the
        // REFER sent, as kIn with kNotify is a NOTIFY received.
        Deliver(sipkit::kRefer + sipkit::kCo, {h});
    }
    // Builds the headers of a NOTIFY. With a null body both the content type and the body header
    // are left out, which is how a subscription that ends without an outcome is written.
    static std::deque<ssc_header> Notify(const char* state, const char* body) {
        std::deque<ssc_header> list;
        // The references taken here survive later emplace_back calls because a deque does not move
        // its elements when it grows at the end. With a vector, reading type.name below could
        // touch freed memory.
        ssc_header& event = list.emplace_back();
        event.id = sipkit::SSC_H_EVENT;
        event.name = "refer";
        ssc_header& subscription = list.emplace_back();
        subscription.id = sipkit::SSC_H_SUBSCRIPTION_STATE;
        subscription.name = state;
        if (body) {
            ssc_header& type = list.emplace_back();
            type.id = sipkit::SSC_H_CONTENT_TYPE;
            type.name = "message/sipfrag;version=2.0";
            ssc_header& text = list.emplace_back();
            text.id = sipkit::SSC_H_MESSAGE_BODY;
            // The body header carries its content type in name and the content in text;
            // KGwSipfragTest fills the same two fields for SipfragStatus.
            text.name = type.name;
            text.text = body;
        }
        return list;
    }

    KTransferringStack transferring;
    // Owned by the user agent, not by the fixture.
    voip::KGwCall* target = nullptr;
};

TEST_F(KGwTransferOutTest, BlindTransferRefersToTheUserAtTheDestination) {
    const struct {
        const char* destination;
        const char* headers;
        int result;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.2:5070", "", ksSuccess, "127.0.0.2", 5070},
        {"[2001:db8::7]:5080", "X-Id=7", ksSuccess, "2001:db8::7", 5080},
        {"192.0.2.7", "", ksSuccess, "192.0.2.7", voip::kNoPort},
        {"", "", ksInvalidParams, nullptr, 0},
        {"192.0.2.7:70000", "", ksInvalidParams, nullptr, 0},
        {"[2001:db8::7", "", ksInvalidParams, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        // A successful row leaves the state at 1, which would make the next command fail with
        // ksInvalidState before its destination is looked at.
        call->TransferState = 0;
        call->ReferToAddress = {};
        // A leftover from an earlier attended transfer, planted so that the check below fails if
        // the blind command does not clear it.
        call->ReferToReplaces = "Replaces=old";
        transferring.entries.clear();
        KLogMark mark;
        EXPECT_EQ(Blind("2000", c.destination, c.headers), c.result);
        // A refused destination must leave no trace but the log line: no REFER and no transfer
        // state that would block a later command.
        if (c.result != 0) {
            EXPECT_EQ(transferring.Count("SendReferRequest"), 0u);
            EXPECT_EQ(call->TransferState, 0u);
            EXPECT_EQ(mark.Count(std::string("UNATTENDED_TRANSFER_CALL (TRANSFER) - Invalid destination "
                                             "address (address=") + c.destination + ")"),
                      1u);
            continue;
        }
        EXPECT_EQ(transferring.Count("SendReferRequest"), 1u);
        EXPECT_EQ(call->TransferState, 1u);
        EXPECT_EQ(call->ReferToAddress.User, "2000");
        EXPECT_EQ(call->ReferToAddress.Host, c.host);
        EXPECT_EQ(call->ReferToAddress.Port, c.port);
        EXPECT_TRUE(call->ReferToReplaces.empty()) << "a blind transfer names no dialog";
        EXPECT_EQ(call->ReferToHeaders, c.headers);
        // -1 stands for no local target call; an attended transfer stores the target's id here.
        EXPECT_EQ(call->TransferCallId, -1);
    }
}

TEST_F(KGwTransferOutTest, TransferCommandsNeedAConnectedCallWithoutATransfer) {
    call->State = voip::CALL_STATE_OUTGOING_ALERTING;
    EXPECT_EQ(Blind("2000", "127.0.0.2:5070"), ksInvalidState);
    EXPECT_EQ(Attended(1), ksInvalidState);
    call->State = voip::CALL_STATE_OUTGOING_CONNECTED;
    // Puts the call into transfer state 1, REFER sent and outcome pending, which both kinds of
    // command must then refuse.
    ASSERT_EQ(Blind("2000", "127.0.0.2:5070"), ksSuccess);
    KLogMark mark;
    EXPECT_EQ(Attended(1), ksInvalidState);
    EXPECT_EQ(mark.Count("ATTENDED_TRANSFER_CALL - Invalid transfer state (channel=0, callid=" +
                         std::to_string(call->UniqueCallId) + ", state=1)"),
              1u);
    EXPECT_EQ(Blind("3000", "127.0.0.3"), ksInvalidState);
    EXPECT_EQ(call->ReferToAddress.User, "2000") << "the first transfer's target kept";
    EXPECT_EQ(transferring.Count("SendReferRequest"), 1u);

    // A REFER that cannot be built leaves no transfer under way.
    call->TransferState = 0;
    // Makes the recording stack report failure for the REFER. The command returns ksFail and has
    // to put the state back to 0, or the call could never be transferred again.
    transferring.result = 1;
    EXPECT_EQ(Blind("2000", "127.0.0.2:5070"), ksFail);
    EXPECT_EQ(call->TransferState, 0u);
    transferring.result = 0;
    EXPECT_EQ(Blind("2000", "127.0.0.2:5070"), ksSuccess);

    // Without a channel or a call on it.
    manager.GetChannel(0)->SetCall(nullptr);
    // The channel exists but carries no call. The next command names a channel that does not
    // exist, and both give the same ksInvalidParams.
    EXPECT_EQ(Blind("2000", "127.0.0.2:5070"), ksInvalidParams);
    voip::KVoIPUnattendedTransferMsg record;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::UNATTENDED_TRANSFER_CALL, 77, record),
              ksInvalidParams);
}

TEST_F(KGwTransferOutTest, AttendedTransferNamesTheTargetsDialogInReplaces) {
    // The address comes from the target's RemoteParty and the Replaces text from its dialog. "%3B"
    // is an escaped ';' and "%3D" an escaped '=', needed because the value travels inside a URI
    // header.
    ASSERT_EQ(Attended(1), ksSuccess);
    EXPECT_EQ(transferring.Count("SendReferRequest"), 1u);
    EXPECT_EQ(call->ReferToAddress.User, "carol");
    EXPECT_EQ(call->ReferToAddress.Host, "192.0.2.9");
    EXPECT_EQ(call->ReferToAddress.Port, 5062);
    EXPECT_TRUE(call->ReferToAddress.DisplayName.empty());
    EXPECT_EQ(call->ReferToReplaces, "Replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2");
    // The ids are cast because these fields are signed, with -1 for none, while UniqueCallId is
    // unsigned.
    EXPECT_EQ(call->TransferCallId, int32_t(target->UniqueCallId));
    EXPECT_EQ(call->TransferredCallId, int32_t(call->UniqueCallId));

    // Characters outside the URI header value's set are escaped, the
    // hnv-unreserved ones kept; a '%' of the dialog's own is escaped too, or
    // the far end would read "%41" as an 'A'.
    const struct {
        const char* callId;
        const char* replaces;
    } values[] = {
        {"a@b.example", "Replaces=a%40b.example%3Bfrom-tag%3D1%3Bto-tag%3D2"},
        {"x/y:z?[1]+$", "Replaces=x/y:z?[1]+$%3Bfrom-tag%3D1%3Bto-tag%3D2"},
        {"sp ace&%", "Replaces=sp%20ace%26%25%3Bfrom-tag%3D1%3Bto-tag%3D2"},
        {"a%41b", "Replaces=a%2541b%3Bfrom-tag%3D1%3Bto-tag%3D2"},
    };
    // Calls BuildReferTo directly, since a second command would be refused while the first
    // transfer is under way. In "sp ace&%" the space becomes %20, '&' becomes %26 and '%' becomes
    // %25.
    for (const auto& v : values) {
        target->SipCallId = v.callId;
        voip::BuildReferTo(*call, *target);
        EXPECT_EQ(call->ReferToReplaces, v.replaces) << v.callId;
    }

    // Targets that are none: refused before anything is sent.
    call->TransferState = 0;
    // Drops the REFER of the successful transfer above, so that the count of 0 after the loop
    // speaks for the refused rows alone.
    transferring.entries.clear();
    const struct {
        const char* what;
        uint32_t channel;
        int result;
        const char* line;
    } refused[] = {
        {"no such channel", 99, ksInvalidParams,
         "ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target channel (channel=99)"},
        {"no call on it", 2, ksInvalidParams,
         "ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target call (channel=2)"},
        {"the call itself", 0, ksInvalidParams,
         "ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target call (channel=0)"},
        {"an alerting call", 1, ksInvalidState,
         "ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target call state (channel=1"},
    };
    // Matters for the last row only; the other three are refused before the state of the call on
    // channel 1 plays a part.
    target->State = voip::CALL_STATE_INCOMING_RINGBACK;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        KLogMark mark;
        EXPECT_EQ(Attended(r.channel), r.result);
        EXPECT_EQ(mark.Count(r.line), 1u) << r.line;
    }
    EXPECT_EQ(transferring.Count("SendReferRequest"), 0u);
    EXPECT_EQ(call->TransferState, 0u);
}

// Every way a transfer under way ends, from the REFER's answer and the
// NOTIFYs that follow it.
TEST_F(KGwTransferOutTest, TheAnswerAndTheNotifiesEndTheTransfer) {
    // One step of the far end. The answer uses status alone, a NOTIFY uses state and body alone;
    // the unused fields stay 0 or null.
    struct Report {
        bool answer;  // the REFER's answer, else a NOTIFY
        uint32_t status;
        const char* state;
        const char* body;
    };
    const Report a202{true, 202, nullptr, nullptr};
    const Report trying{false, 0, "active", "SIP/2.0 100 Trying\r\n"};
    const Report ok{false, 0, "terminated", "SIP/2.0 200 OK\r\n"};
    const Report r420{false, 0, "terminated", "SIP/2.0 420 Bad Extension\r\n"};
    // Each row plays its reports in order and names the events raised, the final transfer state
    // and the number of REFERs. In the retried rows the first 420 raises no event: it sends a
    // second REFER, whose own 202 and NOTIFYs then decide, hence refers is 2.
    const struct {
        const char* what;
        bool attended;
        bool ignoreNotify;
        std::vector<Report> reports;
        std::vector<int> events;
        uint32_t transferState;
        size_t refers;
    } cases[] = {
        {"parameter 4: the 202 ends it", false, true, {a202}, {KGwEvtId::UNATTENDED_TRANSFER_SUCCESS}, 0, 1},
        {"without parameter 4 the 202 waits", false, false, {a202, trying}, {}, 1, 1},
        {"the sipfrag 200 ends it", false, false, {a202, trying, ok}, {KGwEvtId::UNATTENDED_TRANSFER_SUCCESS}, 0, 1},
        {"REFER refused", false, true, {{true, 603, nullptr, nullptr}}, {KGwEvtId::UNATTENDED_TRANSFER_FAIL}, 0, 1},
        {"target busy", false, false, {a202, {false, 0, "terminated", "SIP/2.0 486 Busy Here"}},
         {KGwEvtId::UNATTENDED_TRANSFER_FAIL}, 0, 1},
        {"420 of a blind transfer", false, false, {a202, r420}, {KGwEvtId::UNATTENDED_TRANSFER_FAIL}, 0, 1},
        {"420 retried without Replaces, the second fails", true, false, {a202, r420, a202, r420},
         {KGwEvtId::ATTENDED_TRANSFER_FAIL}, 0, 2},
        {"420 retried without Replaces, then taken", true, false, {a202, r420, a202, trying, ok},
         {KGwEvtId::ATTENDED_TRANSFER_SUCCESS}, 0, 2},
        {"the subscription ends without an outcome", false, false, {a202, {false, 0, "terminated", nullptr}},
         {KGwEvtId::UNATTENDED_TRANSFER_FAIL}, 0, 1},
        {"an unreadable sipfrag tells nothing", false, false,
         {a202, {false, 0, "active", "SIP/2.0 2000 OK"}, {false, 0, "active", "HTTP/1.1 200 OK"}}, {}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The target's closing timer may not run out while a case looks at it.
        rozozi::KContextMutex hold(manager.ManagerLock);
        GlobalParameters[kIgnoreNotify] = c.ignoreNotify;
        call->State = voip::CALL_STATE_OUTGOING_CONNECTED;
        // Both calls are put back to the state before a transfer, because a row that succeeded
        // left the call closing and the target with its timer running.
        call->TransferState = target->TransferState = 0;
        target->TransferredCallId = target->TransferCallId = -1;
        target->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
        transferring.entries.clear();
        // Created anew for each row, so Codes() holds that row's events alone.
        KGwEventScript events;
        ASSERT_EQ(c.attended ? Attended(1) : Blind("2000", "127.0.0.2:5070"), ksSuccess);
        for (const Report& r : c.reports) {
            if (r.answer)
                Answer(r.status);
            else
                Deliver(sipkit::kNotify + sipkit::kIn, Notify(r.state, r.body));
        }
        EXPECT_EQ(events.Codes(), c.events);
        EXPECT_EQ(call->TransferState, c.transferState);
        EXPECT_EQ(transferring.Count("SendReferRequest"), c.refers);
        // The emptiness test guards events[0]: rows whose transfer is still waiting expect no
        // event at all.
        const bool succeeded = !c.events.empty() && (c.events[0] == KGwEvtId::UNATTENDED_TRANSFER_SUCCESS ||
                                                     c.events[0] == KGwEvtId::ATTENDED_TRANSFER_SUCCESS);
        // Success closes the call; failure keeps it connected.
        EXPECT_EQ(transferring.Count("SendCloseSessionRequest"), succeeded ? 1u : 0u);
        EXPECT_EQ(call->State, succeeded ? voip::CALL_STATE_CLOSING : voip::CALL_STATE_OUTGOING_CONNECTED);
        if (c.refers == 2) {
            EXPECT_TRUE(call->ReferToReplaces.empty()) << "the retry goes without Replaces";
        }
        if (!c.attended)
            continue;
        // The target call learnt of the transfer; taken, it closes after the delay.
        EXPECT_EQ(target->TransferredCallId, int32_t(call->UniqueCallId));
        // On the target both links are set: TransferredCallId names the call being handed over,
        // TransferCallId the target itself.
        EXPECT_EQ(target->TransferCallId, int32_t(target->UniqueCallId));
        // State 7 marks a target that was taken and waits for its closing timer. After a failure
        // it is back at 0 with no timer, so the application keeps both calls.
        EXPECT_EQ(target->TransferState, succeeded ? 7u : 0u);
        EXPECT_EQ(target->Timers[voip::CALL_TIMER_CLOSE_AFTER_TRANSFER] != 0, succeeded);
    }
}

TEST_F(KGwTransferOutTest, ReportsOutsideATransferOrWithoutStatusChangeNothing) {
    KGwEventScript events;
    // No transfer under way: the far end's reports are not the transferor's.
    Answer(202);
    // A 200 in a terminated subscription would end a transfer as a success, so an unchanged call
    // shows that state 0 makes the transferor ignore it.
    Deliver(sipkit::kNotify + sipkit::kIn, Notify("terminated", "SIP/2.0 200 OK"));
    EXPECT_EQ(call->State, voip::CALL_STATE_OUTGOING_CONNECTED);
    ASSERT_EQ(Attended(1), ksSuccess);
    // An answer without its status: refused, the transfer still waits.
    KLogMark mark;
    // Starts at 0 so that the 1 expected below must have been written by the step.
    int result = 0;
    ssc_handle* empty = ssc_alloc_handle();
    // The step is called directly to hand it a handle without headers. It returns true, as the
    // code is its own, and reports the failure through result.
    EXPECT_TRUE(voip::TransferorStep(transferring, *call, sipkit::kRefer + sipkit::kCo, empty, nullptr, result));
    ssc_free_handle(empty);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(mark.Count("SSC_REFER_CO (TRANSFER) - No return code (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
    EXPECT_EQ(call->TransferState, 1u);
    // The target call ended meanwhile: the outcome still reaches the call.
    const uint32_t gone = target->UniqueCallId;
    manager.IndCallClosed(*target);
    target = userAgent->AddCall(call->Profile, 5);  // for the fixture's tear-down
    // The transfer still holds the closed target's id. The lookup fails and is logged, yet the
    // success event goes out on the transferred call.
    Deliver(sipkit::kNotify + sipkit::kIn, Notify("terminated", "SIP/2.0 200 OK"));
    EXPECT_EQ(mark.Count("SSC_REFER_CO (TRANSFER) - Unknown target call (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
    EXPECT_EQ(events.Codes(), (std::vector<int>{KGwEvtId::ATTENDED_TRANSFER_SUCCESS}));
    // The new call has an id of its own, so it cannot be mistaken for the old target, and its
    // state of 0 shows that the transfer did not touch it.
    EXPECT_NE(target->UniqueCallId, gone);
    EXPECT_EQ(target->TransferState, 0u);
}

// The application's own DISCONNECT on the success event closes the call
// once: the transfer does not close it again.
TEST_F(KGwTransferOutTest, ACallTheApplicationEndsOnTheSuccessIsClosedOnce) {
    // SetUp binds just the transfer commands; the DISCONNECT sent from the event handler needs
    // these as well.
    manager.SetCallCommandHandlers();
    // Lets the 202 alone raise the success event, so no NOTIFY is needed.
    GlobalParameters[kIgnoreNotify] = 1;
    KGwEventScript events;
    events.On(KGwEvtId::UNATTENDED_TRANSFER_SUCCESS, [](comm::KEnvelope&) {
        voip::KVoIPDisconnectMsg disconnect;
        EXPECT_EQ(KGwEventScript::Command(KGwCmdId::DISCONNECT, 0, disconnect), ksSuccess);
    });
    ASSERT_EQ(Blind("2000", "127.0.0.2:5070"), ksSuccess);
    Answer(202);
    EXPECT_EQ(events.Codes(), (std::vector<int>{KGwEvtId::UNATTENDED_TRANSFER_SUCCESS}));
    // Both the application's DISCONNECT and the successful transfer would close the call. The
    // count shows that whichever comes second finds it closing already and sends nothing.
    EXPECT_EQ(transferring.Count("SendCloseSessionRequest"), 1u);
    EXPECT_EQ(call->State, voip::CALL_STATE_CLOSING);
}

TEST(KGwSipfragTest, TheStatusLineOfTheBodyIsRead) {
    // The type is compared without regard to case or parameters. The code must have exactly three
    // digits and lie from 100 to 699, so 20, 2000, 099 and 700 are refused. The phrase ends at the
    // line break and may be missing.
    const struct {
        const char* type;
        const char* body;
        bool read;
        uint16_t code;
        const char* phrase;
    } cases[] = {
        {"message/sipfrag", "SIP/2.0 200 OK\r\n", true, 200, "OK"},
        {"Message/Sipfrag;version=2.0", "SIP/2.0 180 Ringing\r\nContact: <sip:x@y>\r\n", true, 180, "Ringing"},
        {"message/sipfrag", "SIP/2.0 503", true, 503, ""},
        {"message/sipfrag", "SIP/2.0 420 \r\n", true, 420, ""},
        {"message/sipfrag", "SIP/2.0 2000 OK", false, 0, ""},
        {"message/sipfrag", "SIP/2.0 20 OK", false, 0, ""},
        {"message/sipfrag", "SIP/2.0 099 Low", false, 0, ""},
        {"message/sipfrag", "SIP/2.0 700 High", false, 0, ""},
        {"message/sipfrag", "SIP/1.0 200 OK", false, 0, ""},
        {"message/sipfrag", "INVITE sip:x@y SIP/2.0", false, 0, ""},
        {"message/sipfrag", "", false, 0, ""},
        {"text/plain", "SIP/2.0 200 OK", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.body);
        ssc_handle* h = ssc_alloc_handle();
        ssc_header* body = ssc_alloc_header_id(h, sipkit::SSC_H_MESSAGE_BODY, 1);
        body->name = c.type;
        body->text = c.body;
        uint16_t code = 0;
        // A value that no row expects: for "SIP/2.0 503" the phrase must be overwritten with an
        // empty text, not just left alone. When nothing is read, neither output is checked.
        std::string phrase = "unchanged";
        EXPECT_EQ(voip::SipfragStatus(*h, code, phrase), c.read);
        if (c.read) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(phrase, c.phrase);
        }
        // Reached on every row, since EXPECT failures do not leave the loop body; an ASSERT above
        // would leak the handle.
        ssc_free_handle(h);
    }
}

}  // namespace
}  // namespace gwtest
