// The far end's REFER on a call: refused during a transfer (491) and
// without Refer-To (484), else accepted (202), reported with its target and
// followed by NOTIFY 100; the Refer-To is never dialled without consent
// unless the ReferWithoutConsent key says so. Then the consent's time-out
// (NOTIFY 504), the closing 1500 ms later and the flush; the consent, the
// call towards the target and its answers relayed to the transferor; an
// INVITE that replaces a call.

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "VX9/KApiGlobals.h"
#include "gw/KGwChannel.h"
#include "gw/KGwSdp.h"
#include "gw/KGwTransfer.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using voip::KGwEvtId;
using Ops = std::vector<std::string>;

// The code of a REFER received from the far end: method plus kind, as in all messages from the
// kit.
constexpr uint8_t kReferIn = sipkit::kRefer + sipkit::kIn;

// Has one connected call with negotiated audio on channel 0. A REFER enters through the manager,
// while later events are passed straight to TransfereeStep, because this recording stack logs
// CallTransferProcess without running the step.
class KGwTransferTest : public KGwOneCallTest {
protected:
    void SetUp() override {
        KGwOneCallTest::SetUp();
        LoadVoIP("{}");
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        call->Transport = voip::kTransportUdp;
        manager.GetChannel(0)->SetCall(call);
        // Parameter 3 demands consent even if the configuration waives it; parameter 8 lets the
        // application approve an INVITE that replaces a call. Both are global and therefore
        // cleared again in TearDown.
        GlobalParameters[3] = GlobalParameters[8] = 0;
        voip::KGwRtpAddress rtp;
        rtp.Address = kRtp;
        // The range from which media lines take their local ports. It must be registered before
        // AddMedia runs, which asks for a port on this address.
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
        // AddMedia works on the call's Sdp, so that object has to exist first.
        call->Sdp = std::make_unique<voip::KGwSdp>(call);
        AddMedia(*call, voip::kgmmSendRecv);
    }
    void TearDown() override {
        GlobalParameters[3] = GlobalParameters[8] = 0;
        LoadVoIP("{}");
        KGwOneCallTest::TearDown();
    }
    // The configuration is a process-wide singleton, so loading "{}" brings back the defaults and
    // TearDown does so for the tests that follow.
    static void LoadVoIP(const char* yaml) {
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
    }
    // The kit's SSC_REFER_IN, with a Refer-To of that URI unless empty.
    void Refer(const std::string& user, const std::string& host, uint16_t port, const std::string& headers,
               bool withReferTo = true) {
        std::deque<ssc_header> list;
        ssc_header& cseq = list.emplace_back();
        cseq.id = sipkit::SSC_H_CSEQ;
        cseq.number = 20;
        // Names the method that the sequence number belongs to, here the REFER itself.
        cseq.method = sipkit::kRefer;
        if (withReferTo) {
            ssc_header& to = list.emplace_back();
            to.id = sipkit::SSC_H_REFER_TO;
            to.display = "Bob";
            to.uri.user = user;
            to.uri.host = host;
            to.uri.port = port;
            to.uri.headers = headers;
        }
        // The last argument, 3, is the connection id by which the manager finds the fixture's
        // call.
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, kReferIn, 0, 3);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders(list));
        // Cleared right before delivery, so Operations() afterwards lists just what this REFER
        // caused.
        stack.entries.clear();
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
    }
    // Runs one event on the fixture's call and fails the test if the step declines it. The tests
    // use 1 for the consent wait running out, 0 for the delayed close, 3 for the flush, 4 for
    // DISCONNECT and 13 for consent. The -1 shows up if result is never set.
    int Step(uint8_t event) {
        stack.entries.clear();
        int result = -1;
        EXPECT_TRUE(voip::TransfereeStep(stack, *call, event, result)) << int(event);
        return result;
    }
    // A timer's slot is non-zero while it runs.
    bool Running(voip::KCallTimer kind) const { return call->Timers[kind] != 0; }

    static constexpr const char* kRtp = "192.0.2.1";
    // A media line of the call on a port of the RTP address, as the far end
    // agreed it.
    static voip::KGwSdpMedia& AddMedia(voip::KGwCall& owner, uint32_t mode) {
        voip::KGwSdpMedia& media = owner.Sdp->AddMedia();
        media.MediaProfile = voip::kvatRtpAvp;
        media.MediaMode = mode;
        // Takes a port out of the manager's range, so two media lines never share one and the call
        // made for a transfer has to get its own.
        EXPECT_TRUE(media.TakeFreePort(kRtp));
        media.RemoteAddress = "192.0.2.9";
        media.RemoteRtpPort = 4000;
        media.CustomCodecs = {voip::kvciG711U};
        return media;
    }
    // The call waiting for consent to a REFER to 2000@127.0.0.2:5070, with
    // Refer-To URI headers.
    void AwaitingConsent(const std::string& headers = "") {
        // A REFER that arrives while a transfer is under way gets a 491, so the state has to be 0
        // first.
        call->TransferState = 0;
        Refer("2000", "127.0.0.2", 5070, headers);
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_EQ(call->TransferState, 3u);
    }
    // The transfer call that the consent made.
    voip::KGwCall* Accepted() {
        // Consent makes the new call and stores its id on the transferred call. The lookup gives
        // null if no such call exists, so callers check the pointer.
        EXPECT_EQ(Step(13), 0);
        return manager.GetCallByUniqueCallId(uint32_t(call->TransferCallId));
    }
    // A received message with a status line, or a Replaces resolved to a
    // connection id.
    static ssc_handle Status(uint16_t status, const char* phrase) {
        // Returned by value and owned by the caller, which has to keep it alive while the step
        // reads it.
        ssc_handle h;
        ssc_header& line = h.headers.emplace_back();
        line.id = sipkit::SSC_H_STATUS;
        line.number = status;
        line.text = phrase;
        return h;
    }
    static ssc_handle Replacing(uint32_t connId) {
        ssc_handle h;
        ssc_header& replaces = h.headers.emplace_back();
        replaces.id = sipkit::SSC_H_REPLACES;
        replaces.text = "k9;to-tag=1;from-tag=2";
        // The dialog lookup is the kit's work; the step goes by this connection id. The rows that
        // use this helper share the same text and differ in the number alone.
        replaces.number = connId;
        return h;
    }
    // Like Step, but for a given call, with the message or command the event came with. It also
    // clears the recorded INVITE answers, so these belong to this event alone.
    int StepOn(voip::KGwCall& on, uint8_t event, const ssc_handle* message,
               comm::KEnvelope* envelope = nullptr) {
        stack.entries.clear();
        stack.inviteStatuses.clear();
        int result = -1;
        EXPECT_TRUE(voip::TransfereeStep(stack, on, event, result, message, envelope)) << int(event);
        return result;
    }
    voip::KGwCall* OnChannel0() const { return manager.GetChannel(0)->Call; }
};

TEST_F(KGwTransferTest, AcceptedReferIsReportedAndWaitsForConsentThenTimesOutAndCloses) {
    // Both rows must end in waiting. In the second the configuration waives consent, but parameter
    // 3 overrides it.
    const struct {
        const char* name;
        const char* yaml;
        int parameter3;
    } consent[] = {
        {"default", "{}", 0},
        {"key set, parameter 3 set", "{ReferWithoutConsent: true}", 1},
    };
    for (const auto& c : consent) {
        SCOPED_TRACE(c.name);
        LoadVoIP(c.yaml);
        GlobalParameters[3] = c.parameter3;
        call->TransferState = 0;
        KGwEventScript events;
        KLogMark mark;
        Refer("2000", "127.0.0.2", 5070, "");
        // The 202 goes first because it accepts the REFER and so opens the subscription that the
        // NOTIFY reports on.
        EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 202", "SendNotifyRequest a 100"}));
        const voip::KVoIPTransferEventMsg received =
            events.Next<voip::KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED);
        EXPECT_EQ(received.dest_display, "Bob");
        EXPECT_EQ(received.dest_addr, "2000");
        EXPECT_EQ(received.network_dest_addr, "127.0.0.2");
        EXPECT_EQ(received.dest_port, 5070);
        EXPECT_FALSE(received.attended);
        // State 3 means waiting for consent, and the timer bounds that wait.
        EXPECT_EQ(call->TransferState, 3u);
        EXPECT_TRUE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
        EXPECT_EQ(call->ReferToAddress.User, "2000");
        // The application is told the display name "Bob", but the address kept for dialling leaves
        // it out.
        EXPECT_TRUE(call->ReferToAddress.DisplayName.empty());
        EXPECT_EQ(mark.Count("SSC_REFER_IN (TRANSFER) - Waiting for confirmation to transfer (callid=" +
                             std::to_string(call->UniqueCallId) + ")"),
                  1u);

        // No consent within the wait: NOTIFY 504, then the call closes and is flushed.
        EXPECT_EQ(Step(1), 0);
        // The transferor learns of the time-out at once, while the call itself stays up until the
        // closing timer runs out.
        EXPECT_EQ(stack.Operations(), (Ops{"SendNotifyRequest a 504"}));
        EXPECT_EQ(call->TransferState, 0u);
        EXPECT_TRUE(Running(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER));
        // Plays the end of the closing delay by hand instead of waiting for it. This closes the
        // session and starts the reset timer, whose end the next step plays.
        EXPECT_EQ(Step(0), 0);
        EXPECT_EQ(stack.Operations(), (Ops{"SendCloseSessionRequest"}));
        EXPECT_EQ(call->State, voip::CALL_STATE_CLOSING);
        EXPECT_TRUE(Running(voip::CALL_TIMER_RESET_CHANNEL));
        EXPECT_EQ(Step(3), 0);
        EXPECT_EQ(stack.Operations(), (Ops{"SendCallFlushRequest"}));
        // The call is closing now and would not suit the next row. Its timers were played by hand
        // and may still be armed, so they are stopped too.
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        call->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
        call->StopTimer(voip::CALL_TIMER_RESET_CHANNEL);
    }
}

// The transfer is attended when the Refer-To's URI headers name Replaces,
// in any case (RFC 3261 7.3.1), and only then.
TEST_F(KGwTransferTest, AttendedIsAReplacesAmongTheReferToHeaders) {
    // The header names are unescaped before the comparison: "Re%70laces" has %70 for 'p' and
    // counts. The whole name must match, so "X-Replaces" does not, nor does a header whose value
    // is Replaces.
    const struct {
        const char* headers;
        bool attended;
    } rows[] = {
        {"Replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2", true},
        {"replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2", true},
        {"Subject=x&REPLACES=k9", true},
        {"Re%70laces=k9", true},
        {"X-Replaces=k9", false},
        {"Subject=Replaces", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.headers);
        call->TransferState = 0;
        KGwEventScript events;
        Refer("2000", "127.0.0.2", 5070, row.headers);
        EXPECT_EQ(events.Next<voip::KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED).attended,
                  row.attended);
        // The next row starts its own wait, and this one must not run out meanwhile.
        call->StopTimer(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT);
    }
}

TEST_F(KGwTransferTest, ReferDuringATransferOrWithoutReferToIsRefusedAndChangesNothing) {
    KGwEventScript events;
    // Port 0 means that the URI named none. The call's transport is UDP, so 5060 is filled in.
    Refer("2000", "127.0.0.2", 0, "Replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2");
    EXPECT_TRUE(events.Next<voip::KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED).attended);
    EXPECT_EQ(call->ReferToAddress.Port, 5060) << "the transport's default port";
    // Kept in its escaped form, because it is passed on as URI headers when the target is dialled.
    EXPECT_EQ(call->ReferToHeaders, "Replaces=k9%3Bfrom-tag%3D1%3Bto-tag%3D2");
    // The first transfer waits in state 3. The second REFER is answered with 491 and must
    // overwrite neither the target nor the state.
    Refer("3000", "127.0.0.3", 5080, "");
    EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 491"}));
    EXPECT_EQ(call->ReferToAddress.User, "2000") << "the first transfer's target kept";
    EXPECT_EQ(call->TransferState, 3u);

    call->TransferState = 0;
    // The last argument leaves the Refer-To out altogether. The 484 is sent without opening a
    // transfer or telling the application.
    Refer("", "", 0, "", false);
    EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 484"}));
    EXPECT_EQ(call->TransferState, 0u);
    EXPECT_EQ(events.Codes().size(), 1u) << "only the first REFER was reported";
}

TEST_F(KGwTransferTest, ReferWithoutConsentDialsOnlyWhenTheKeyIsSetAndParameter3Clear) {
    LoadVoIP("{ReferWithoutConsent: true}");
    KLogMark mark;
    // An unusual value, so that finding it on the new call proves it was copied from the
    // transferred one.
    call->MaxForwards = 12;
    Refer("2000", "127.0.0.2", 5070, "Replaces=k9%3Bto-tag%3D1%3Bfrom-tag%3D2");
    // State 2 means the target is being dialled. The consent state 3 is skipped, and so is its
    // timer.
    EXPECT_EQ(call->TransferState, 2u);
    EXPECT_FALSE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
    // The order matters to the check: here the INVITE leaves before the NOTIFY 100, unlike the
    // waiting case, where no INVITE is sent.
    EXPECT_EQ(stack.Operations(), (Ops{"SendReferResult 202", "SendInviteRequest", "SendNotifyRequest a 100"}));
    // The Refer-To's URI headers become the INVITE's (RFC 3515 2.1).
    EXPECT_EQ(stack.inviteUriHeaders, (std::vector<std::string>{"Replaces=k9%3Bto-tag%3D1%3Bfrom-tag%3D2"}));
    voip::KGwCall* made = manager.GetCallByUniqueCallId(uint32_t(call->TransferCallId));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, call);
    EXPECT_EQ(made->RemoteParty.User, "2000");
    EXPECT_EQ(made->RemoteParty.Host, "127.0.0.2");
    EXPECT_EQ(made->RemoteParty.Port, 5070);
    EXPECT_EQ(made->MaxForwards, 12);
    EXPECT_EQ(made->State, voip::CALL_STATE_OUTGOING_SENT);
    // The new call is in state 4, which marks it as the one made for a transfer; its answers are
    // then relayed to the transferor.
    EXPECT_EQ(made->TransferState, 4u);
    // Both calls carry the same pair of ids and the same channel, so either one can find the other
    // when an answer or a DISCONNECT arrives.
    for (const voip::KGwCall* linked : {call, made}) {
        EXPECT_EQ(linked->TransferredCallId, int32_t(call->UniqueCallId));
        EXPECT_EQ(linked->TransferCallId, int32_t(made->UniqueCallId));
        EXPECT_EQ(linked->TransferChannel, 0);
    }
    EXPECT_EQ(OnChannel0(), call) << "the channel waits for the new call's answer";
    // The new call's media follows the transferred call's: same mode, RTP address and codecs. The
    // local port must differ, as both calls exist until the target answers.
    ASSERT_EQ(made->Sdp->Media.size(), 1u);
    const voip::KGwSdpMedia& media = *made->Sdp->Media.front();
    const voip::KGwSdpMedia& model = *call->Sdp->Media.front();
    EXPECT_EQ(media.MediaMode, uint32_t(voip::kgmmSendRecv));
    EXPECT_EQ(media.LocalRtpAddress.Text, kRtp);
    EXPECT_NE(media.LocalRtpPort, model.LocalRtpPort) << "a port of its own";
    EXPECT_EQ(media.SdpRtpPort, media.LocalRtpPort);
    EXPECT_EQ(media.CustomCodecs, model.CustomCodecs);
    EXPECT_EQ(mark.Count("SSC_REFER_IN (TRANSFER) - Transferring call to callid: " +
                         std::to_string(made->UniqueCallId) + " (callid=" + std::to_string(call->UniqueCallId) + ")"),
              1u);
}

TEST_F(KGwTransferTest, AcceptTransferCallCommandNeedsACallAwaitingConsent) {
    manager.SetCallCommandHandlers();
    // The call may be connected or already closing, but its transfer state must be 3. A wrong
    // state gives ksInvalidState, while a channel without a call, or no such channel, gives
    // ksInvalidParams.
    const struct {
        uint32_t channel;
        uint32_t state;
        uint32_t transferState;
        int result;
        Ops ops;
    } cases[] = {
        {0, voip::CALL_STATE_INCOMING_CONNECTED, 3, ksSuccess, {"CallTransferProcess 13"}},
        {0, voip::CALL_STATE_CLOSING, 3, ksSuccess, {"CallTransferProcess 13"}},
        {0, voip::CALL_STATE_INCOMING_CONNECTED, 0, ksInvalidState, {}},
        {0, voip::CALL_STATE_INCOMING_CONNECTED, 2, ksInvalidState, {}},
        {0, voip::CALL_STATE_INCOMING_NEW, 3, ksInvalidState, {}},
        {1, voip::CALL_STATE_INCOMING_CONNECTED, 3, ksInvalidParams, {}},  // no call on the channel
        {9, voip::CALL_STATE_INCOMING_CONNECTED, 3, ksInvalidParams, {}},  // no such channel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + " " + std::to_string(c.state) + " " + std::to_string(c.transferState));
        call->State = c.state;
        call->TransferState = c.transferState;
        stack.entries.clear();
        rozozi::KEmptyData none;
        EXPECT_EQ(KGwEventScript::Command(voip::KGwCmdId::ACCEPT_TRANSFER_CALL, c.channel, none), c.result);
        // The command only passes event 13 on. The recording stack does not run the step, so the
        // transfer state stays as the row set it.
        EXPECT_EQ(stack.Operations(), c.ops);
        EXPECT_EQ(call->TransferState, c.transferState) << "the command changes nothing itself";
    }
}

TEST_F(KGwTransferTest, ConsentDialsTheTargetAndATransferCallThatCannotBeMadeSendsNoNotify) {
    AwaitingConsent();
    voip::KGwCall* made = Accepted();
    ASSERT_NE(made, nullptr);
    // No NOTIFY here: the 100 went out already when the REFER was accepted.
    EXPECT_EQ(stack.Operations(), (Ops{"SendInviteRequest"}));
    EXPECT_EQ(call->TransferState, 2u);
    EXPECT_FALSE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
    // The transferred call and the one just made for the target.
    EXPECT_EQ(userAgent->CallsCount(), 2u);

    // A call that cannot be made is given up again.
    const struct {
        const char* name;
        // Breaks one thing that making the call depends on. It runs after the REFER was accepted,
        // so the failure comes at consent and not earlier.
        std::function<void()> spoil;
        const char* notice;
    } failures[] = {
        {"no media port", [&] { manager.RtpAddresses.clear(); }, "Creating transfer call: Failed to get free media port"},
        {"no SDP", [&] { call->Sdp.reset(); }, "Creating transfer call: Failed to get SDP (callid="},
        {"INVITE not sent", [&] { stack.result = 1; }, "Creating transfer call: Failed to send INVITE"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // Closes the call left by the successful consent above, so the count of 1 below means the
        // transferred call alone. After a failed row the lookup finds nothing.
        if (voip::KGwCall* previous = manager.GetCallByUniqueCallId(uint32_t(call->TransferCallId)))
            manager.IndCallClosed(*previous);
        AwaitingConsent();
        KLogMark mark;
        f.spoil();
        EXPECT_EQ(Step(13), 1);
        // Reset at once, or the sends of the next row would fail too.
        stack.result = 0;
        EXPECT_EQ(mark.Count(f.notice), 1u);
        EXPECT_EQ(mark.Count("ACCEPT_TRANSFER_CALL (TRANSFER) - Failed to create transfer call (callid=" +
                             std::to_string(call->UniqueCallId) + ")"),
                  1u);
        // The transfer stays in state 2 although no target is being dialled, so AwaitingConsent
        // has to reset it before the next row.
        EXPECT_EQ(call->TransferState, 2u);
        EXPECT_EQ(userAgent->CallsCount(), 1u) << "no call left behind";
        for (const std::string& op : stack.Operations())
            EXPECT_EQ(op.find("SendNotifyRequest"), std::string::npos) << op;
        // Repairs what the row broke. Just one thing is missing at a time, so the new media line
        // still finds the RTP address it takes its port from.
        if (!call->Sdp) {
            call->Sdp = std::make_unique<voip::KGwSdp>(call);
            AddMedia(*call, voip::kgmmSendRecv);
        }
        if (manager.RtpAddresses.empty()) {
            voip::KGwRtpAddress rtp;
            rtp.Address = kRtp;
            // A fresh range apart from the first, so it cannot hand out a port that the call's
            // media still holds.
            rtp.MinRtp = rtp.NextPort = 10200, rtp.MaxRtp = 10300;
            manager.RtpAddresses.push_back(rtp);
        }
    }
}

TEST_F(KGwTransferTest, TransferCallAnswersAreRelayedAndA2xxMovesTheChannel) {
    // A 100 is not passed on and a 180 is relayed without changing state. A final answer puts both
    // calls at 0: a 200 moves the channel to the new call, a 486 leaves it with the old one.
    // TRANSFER_RESULT tells the application which.
    const struct {
        uint16_t status;
        uint32_t originalMode;
        bool originalGone;
        Ops ops;  // of the stack
        uint32_t transferredState, newState;
        bool channelMoves;
        std::vector<int> events;  // raised, with the channel they went on
        int success;              // TRANSFER_RESULT's flag, -1 for none
    } cases[] = {
        {100, voip::kgmmSendRecv, false, {}, 2, 4, false, {}, -1},
        {180, voip::kgmmSendRecv, false, {"SendNotifyRequest a 0 relaying 180"}, 2, 4, false, {}, -1},
        {200, voip::kgmmSendRecv, false, {"SendNotifyRequest a 0 relaying 200"}, 0, 0, true,
         {KGwEvtId::TRANSFER_RESULT}, 1},
        {200, voip::kgmmInactive, false, {"SendNotifyRequest a 0 relaying 200"}, 0, 0, true,
         {KGwEvtId::TRANSFER_RESULT, KGwEvtId::CALL_HOLD_STOP}, 1},
        {486, voip::kgmmSendRecv, false, {"SendNotifyRequest a 0 relaying 486"}, 0, 0, false,
         {KGwEvtId::TRANSFER_RESULT}, 0},
        // The transferred call is gone, and with it the channel: the new
        // call does not take a channel that was freed, whatever its answer.
        {486, voip::kgmmSendRecv, true, {}, 0, 0, false, {}, -1},
        {200, voip::kgmmSendRecv, true, {}, 0, 0, false, {}, -1},
    };
    voip::KGwProfile* const profile = call->Profile;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.originalGone ? " gone" : ""));
        AwaitingConsent();
        // Set on the old call before consent. If it was on hold, the 200 must also raise
        // CALL_HOLD_STOP, since the channel goes on with a call whose media flows.
        call->Sdp->Media.front()->MediaMode = c.originalMode;
        voip::KGwCall* made = Accepted();
        ASSERT_NE(made, nullptr);
        // The ids are saved now, because one of the calls may be closed before the cleanup looks
        // them up again.
        const uint32_t original = call->UniqueCallId, madeId = made->UniqueCallId;
        if (c.originalGone) {
            // Ends the transferred call while the target is still ringing. The pointer is set to
            // null, which also makes it the value expected on the now empty channel 0.
            manager.IndCallClosed(*call);
            call = nullptr;
        }
        KGwEventScript events;
        const ssc_handle answer = Status(c.status, "Phrase");
        // The answer arrives on the new call, not on the one that received the REFER; the step
        // follows the ids back to the transferred call.
        EXPECT_EQ(StepOn(*made, sipkit::kInvite + sipkit::kCo, &answer), 0);
        EXPECT_EQ(stack.Operations(), c.ops);
        if (call) {
            EXPECT_EQ(call->TransferState, c.transferredState);
        }
        EXPECT_EQ(made->TransferState, c.newState);
        EXPECT_EQ(OnChannel0(), c.channelMoves ? made : call);
        // A 2xx that cannot take the channel: the new call is closed after its ACK.
        EXPECT_EQ(made->Timers[voip::CALL_TIMER_CLOSE_AFTER_TRANSFER] != 0, c.originalGone && c.status == 200);
        EXPECT_EQ(events.Codes(), c.events);
        if (c.success >= 0) {
            // 99 is no channel in use here, so finding 0 afterwards proves that the event carried
            // it.
            uint32_t channel = 99;
            const auto result = events.Next<voip::KVoIPTransferResultEventMsg>(KGwEvtId::TRANSFER_RESULT, &channel);
            EXPECT_EQ(result.success, c.success == 1);
            EXPECT_EQ(channel, 0u);
        }
        // Next case: the first call on channel 0 again, the transfer call gone.
        manager.IndCallClosed(*manager.GetCallByUniqueCallId(madeId));
        // Closing the transfer call must not take the transferred one along, even if the channel
        // had moved.
        if (!c.originalGone) {
            ASSERT_EQ(manager.GetCallByUniqueCallId(original), call);
        } else {
            // Made with connection id 3 again, because the REFER of the next row is addressed to
            // it. Sdp, state and transport are filled in below, as SetUp does.
            call = userAgent->AddCall(profile, 3);
        }
        if (!call->Sdp) {
            call->Sdp = std::make_unique<voip::KGwSdp>(call);
            AddMedia(*call, voip::kgmmSendRecv);
        }
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        call->Transport = voip::kTransportUdp;
        manager.GetChannel(0)->SetCall(call);
    }
}

TEST_F(KGwTransferTest, InviteWithReplacesTakesTheChannelAnswersAndClosesTheReplacedCall) {
    // Connection id 3 is the fixture's call, 0xFFFF means that the kit resolved no dialog, and 77
    // belongs to no call. A failure gives result 1 and closes the new call: 404 if the replaced
    // call, its channel or its SDP is missing, 480 if there is no media port.
    const struct {
        const char* name;
        uint32_t replacedConnId;
        std::function<void()> spoil;
        int result;
        std::vector<uint16_t> answers;
        bool replacedCloses;
        uint32_t newState, transferState;
    } cases[] = {
        {"connected call", 3, [] {}, 0, {200}, true, voip::CALL_STATE_INCOMING_CONNECT, 5},
        // The kit named no dialog: an ordinary new call.
        {"unknown to the kit", 0xFFFF, [] {}, 0, {}, false, voip::CALL_STATE_INCOMING_OFFERED, 0},
        {"no such call", 77, [] {}, 1, {404}, false, voip::CALL_STATE_CLOSING, 0},
        {"replaced call without channel", 3, [&] { manager.GetChannel(0)->SetCall(nullptr); }, 1, {404}, false,
         voip::CALL_STATE_CLOSING, 0},
        {"replaced call without SDP", 3, [&] { call->Sdp.reset(); }, 1, {404}, false, voip::CALL_STATE_CLOSING, 0},
        {"no free media port", 3, [&] { manager.RtpAddresses.front().MaxRtp = 10000; }, 1, {480}, false,
         voip::CALL_STATE_CLOSING, 0},
    };
    voip::KGwProfile* const profile = call->Profile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        voip::KGwCall* replacing = userAgent->AddCall(profile, 4999);
        replacing->State = voip::CALL_STATE_INCOMING_OFFERED;
        replacing->Sdp = std::make_unique<voip::KGwSdp>(replacing);
        // The offer as received: mode and remote port are known, but there is no local address or
        // port yet. The step has to supply them and the codecs from the replaced call.
        voip::KGwSdpMedia& offered = replacing->Sdp->AddMedia();
        offered.MediaProfile = voip::kvatRtpAvp;
        offered.MediaMode = voip::kgmmSendRecv;
        offered.RemoteRtpPort = 4002;
        // Set on the replaced call so that the test can see it carried over to the new one.
        call->ExternalAddress.Host = "198.51.100.7";
        c.spoil();
        voip::KGwChannel& channel = *manager.GetChannel(0);
        // Read after spoil(), since one row takes the call off the channel and must find it still
        // empty afterwards.
        voip::KGwCall* const before = channel.Call;
        const ssc_handle invite = Replacing(c.replacedConnId);
        EXPECT_EQ(StepOn(*replacing, sipkit::kInvite + sipkit::kIn, &invite), c.result);
        EXPECT_EQ(stack.inviteStatuses, c.answers);
        EXPECT_EQ(replacing->State, c.newState);
        EXPECT_EQ(replacing->TransferState, c.transferState);
        EXPECT_EQ(call->State, c.replacedCloses ? voip::CALL_STATE_CLOSING : voip::CALL_STATE_INCOMING_CONNECTED);
        if (c.replacedCloses) {
            // The new call is answered before the old one is closed, so the application's channel
            // is never left without a call.
            EXPECT_EQ(stack.Operations(), (Ops{"SendInviteResult", "SendCloseSessionRequest"}));
            EXPECT_EQ(channel.Call, replacing);
            // The replaced call has lost its channel, so its end is not reported there.
            EXPECT_EQ(manager.GetChannel(*call), nullptr);
            EXPECT_EQ(replacing->ExternalAddress.Host, "198.51.100.7");
            EXPECT_EQ(offered.LocalRtpAddress.Text, kRtp);
            EXPECT_NE(offered.LocalRtpPort, 0);
            EXPECT_EQ(offered.CustomCodecs, call->Sdp->Media.front()->CustomCodecs);
            // Its ACK ends the transfer.
            EXPECT_EQ(StepOn(*replacing, sipkit::kAck + sipkit::kIn, nullptr), 0);
            // From state 5, answered and waiting for the ACK, back to 0.
            EXPECT_EQ(replacing->TransferState, 0u);
        } else {
            EXPECT_EQ(channel.Call, before) << "the channel stays";
        }
        // Next case: the replaced call connected on channel 0 again.
        manager.IndCallClosed(*replacing);
        // A row that succeeded left this call closing and off its channel. Media range and SDP are
        // put back for the rows that broke them.
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        manager.RtpAddresses.front().MaxRtp = 10100;
        if (!call->Sdp) {
            call->Sdp = std::make_unique<voip::KGwSdp>(call);
            AddMedia(*call, voip::kgmmSendRecv);
        }
        manager.GetChannel(0)->SetCall(call);
    }
}

TEST_F(KGwTransferTest, WithParameter8TheApplicationApprovesTheReplacingInvite) {
    GlobalParameters[8] = 1;
    voip::KGwProfile* const profile = call->Profile;
    // Refusal runs second, so it also shows that the restored call can be replaced again after an
    // accepted round.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        voip::KGwCall* replacing = userAgent->AddCall(profile, 4999);
        replacing->State = voip::CALL_STATE_INCOMING_OFFERED;
        replacing->Sdp = std::make_unique<voip::KGwSdp>(replacing);
        // The previous mode differs from the current one, so a refusal that restores it is
        // visible: SendRecv has to turn back into Inactive.
        AddMedia(*replacing, voip::kgmmSendRecv).PreviousMediaMode = voip::kgmmInactive;
        KGwEventScript events;
        const ssc_handle invite = Replacing(3);
        EXPECT_EQ(StepOn(*replacing, sipkit::kInvite + sipkit::kIn, &invite), 0);
        EXPECT_TRUE(stack.inviteStatuses.empty()) << "no answer before the application's";
        EXPECT_TRUE(events.Next<voip::KVoIPSdpUpdatedEventMsg>(KGwEvtId::SDP_UPDATED).needs_response);
        // State 6 waits for the application's approval, bounded by the timer checked below.
        EXPECT_EQ(replacing->TransferState, 6u);
        EXPECT_EQ(replacing->SdpUpdateState, 2u);
        EXPECT_NE(replacing->Timers[voip::CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE], 0u);
        // The new call holds the channel before the approval, because the SDP_UPDATED event and
        // its response travel over it. The replaced call stays connected meanwhile.
        EXPECT_EQ(OnChannel0(), replacing);

        voip::KVoIPSdpUpdatedResponseMsg response;
        response.accept = accept;
        comm::KEnvelope envelope(1, voip::KGwCmdId::SDP_UPDATED_RESPONSE, 0xFFFFFFFF, 0, response);
        // The response comes with the command's envelope instead of a SIP message. Either answer
        // stops the timer and clears the update state.
        EXPECT_EQ(StepOn(*replacing, voip::KGwCmdId::SDP_UPDATED_RESPONSE, nullptr, &envelope), 0);
        EXPECT_EQ(replacing->Timers[voip::CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE], 0u);
        EXPECT_EQ(replacing->SdpUpdateState, 0u);
        if (accept) {
            // From here on it is as without parameter 8: the 200 goes out, the replaced call is
            // closed and state 5 waits for the ACK.
            EXPECT_EQ(stack.inviteStatuses, (std::vector<uint16_t>{200}));
            EXPECT_EQ(stack.Operations(), (Ops{"SendInviteResult", "SendCloseSessionRequest"}));
            EXPECT_EQ(replacing->TransferState, 5u);
            EXPECT_EQ(call->State, voip::CALL_STATE_CLOSING);
            EXPECT_EQ(OnChannel0(), replacing);
        } else {
            // A refusal answers 488 and undoes the takeover, so the replaced call goes on as if
            // the INVITE had not come.
            EXPECT_EQ(stack.inviteStatuses, (std::vector<uint16_t>{488}));
            EXPECT_EQ(OnChannel0(), call) << "given back to the replaced call";
            EXPECT_EQ(call->State, voip::CALL_STATE_INCOMING_CONNECTED);
            EXPECT_EQ(replacing->Sdp->Media.front()->MediaMode, uint32_t(voip::kgmmInactive)) << "mode restored";
        }
        manager.IndCallClosed(*replacing);
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        manager.GetChannel(0)->SetCall(call);
    }
}

TEST_F(KGwTransferTest, DisconnectAndCloseDuringATransferTellTheTransferor) {
    // Event 4 is the application's DISCONNECT. It sends 200 if consent was still awaited and 487
    // if the target was being dialled. When the kit reports the call closed, a NOTIFY goes out
    // only from state 2.
    const struct {
        uint32_t state;
        uint8_t event;
        Ops ops;
    } cases[] = {
        {3, 4, {"SendNotifyRequest a 200"}},
        {2, 4, {"SendNotifyRequest a 487"}},
        {2, sipkit::SSC_CALL_CLOSED_IN, {"SendNotifyRequest t 0"}},
        {3, sipkit::SSC_CALL_CLOSED_IN, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.event));
        call->TransferState = c.state;
        if (c.state == 3)
            call->StartTimer(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT);  // runs only while consent is awaited
        EXPECT_EQ(Step(c.event), 0);
        EXPECT_EQ(stack.Operations(), c.ops);
        EXPECT_EQ(call->TransferState, 0u);
        EXPECT_FALSE(Running(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT));
        // DISCONNECT arms the closing delay. A call that the far end has closed needs none.
        EXPECT_EQ(Running(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER), c.event == 4);
        call->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
    }
    // While the target is dialled, DISCONNECT ends the transfer call too.
    AwaitingConsent();
    // In the rows above state 2 was set by hand and no target call existed, so nothing but the
    // NOTIFY was sent. Here there is a real one to end.
    voip::KGwCall* made = Accepted();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Step(4), 0);
    // The call towards the target is closed first and the transferor told afterwards.
    EXPECT_EQ(stack.Operations(), (Ops{"SendCloseSessionRequest", "SendNotifyRequest a 487"}));
    ASSERT_EQ(stack.entries.size(), 2u);
    // The entry keeps the state the call had when the request was sent. OUTGOING_SENT shows that
    // it was the dialled call, as the fixture's call was connected.
    EXPECT_EQ(stack.entries[0].state, voip::CALL_STATE_OUTGOING_SENT) << "the transfer call's";
    EXPECT_EQ(made->State, voip::CALL_STATE_CLOSING);
    EXPECT_EQ(call->State, voip::CALL_STATE_INCOMING_CONNECTED) << "closed only 1500 ms later";
    call->StopTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
    // Without a transfer, DISCONNECT is not the transfer's.
    int result = 0;
    // The transfer state is 0 after the step above, so the step returns false and leaves the event
    // to the ordinary DISCONNECT handling.
    EXPECT_FALSE(voip::TransfereeStep(stack, *call, 4, result));
    // Consent outside the wait: invalid state.
    EXPECT_EQ(Step(13), 7);
}

}  // namespace
}  // namespace gwtest
