// Outgoing calls end to end: MAKE_CALL (sent as the SIP device sends it)
// reaches sipp through the stack kit, and sipp's answers come back as the
// gateway's events; the call-control and T.38 commands then change the
// connected call.

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "VX9/KApiGlobals.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwSippTest.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using namespace voip;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::KSipp;

constexpr int kReportRedirect = 6;
constexpr int kApproveOffers = 8;
constexpr uint32_t kChannel = 0;

// The payload of a command that carries none.
struct KEmpty : rozozi::KSerializable {
    void Serialize(rozozi::KSerializer&) override {}
};

// The message of sipp's trace that starts with the line; empty for none.
std::string Traced(const std::string& messages, const std::string& firstLine) {
    const size_t at = messages.find(firstLine);
    if (at == std::string::npos)
        return "";
    return messages.substr(at, messages.find("\n----", at) - at);
}

// sipp as the callee on 127.0.0.2, listening once constructed.
struct KCallee : KSipp {
    KCallee(const std::vector<std::string>& arguments, uint16_t port)
        : KSipp(arguments, port, "127.0.0.2") {
        EXPECT_TRUE(ListeningOn127002(port)) << "sipp did not bind its socket";
    }
};

class KGwOutgoingCallTest : public KGwSippTest {
protected:
    void SetUp() override {
        if (!OnTheKit())
            return;
        manager.SetMakeCallHandler();
        manager.SetCallCommandHandlers();
        manager.SetFaxCommandHandlers();
        port = KScriptedSipApplication::LocalPort('U');
        // A destination without a port is called at the listen port: sipp
        // listens there on 127.0.0.2.
        Load();
        Ready();
        AddLoopbackRtp();
        KGwInterfaceAddress address = Address("127.0.0.1");
        address.UdpPort = port;
        userAgent = manager.AddUserAgent(address);
        userAgent->AddProfile("127.0.0.1");
        ForwardToGateway();
    }
    void TearDown() override {
        app.Forward(nullptr);
        GlobalParameters[kReportRedirect] = GlobalParameters[kApproveOffers] = 0;
        KGwManagerTest::TearDown();
    }
    void Load(const std::string& extra = "") {
        const std::string yaml = "{Codecs: [G711A, G711U], EnableRtcp: true, ListenPort: " +
                                 std::to_string(port) + extra + "}";
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
    }
    // sipp as the callee on 127.0.0.2 at the gateway's listen port.
    KCallee Callee(const std::vector<std::string>& scenario) {
        std::vector<std::string> arguments = scenario;
        arguments.insert(arguments.end(), {"-m", "1"});
        return KCallee(arguments, port);
    }
    static KVoIPSeizeMsg Seize() {
        KVoIPSeizeMsg seize;
        seize.orig_addr = "gateway";
        seize.dest_addr = "service";
        seize.network_dest_addr = "127.0.0.2";
        seize.media.emplace_back();
        return seize;
    }
    int Command(uint16_t code, rozozi::KSerializable& record) {
        return KGwEventScript::Command(code, kChannel, record);
    }
    int Command(uint16_t code) {
        KEmpty none;
        return Command(code, none);
    }
    KGwCall* Call() {
        rozozi::KContextMutex hold(manager.ManagerLock);
        return manager.GetChannel(kChannel)->Call;
    }
    // A connected call to sipp running the scenario.
    void Connect() {
        KVoIPSeizeMsg seize = Seize();
        ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
        ASSERT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
        ASSERT_TRUE(events.WaitFor(KGwEvtId::MEDIA_START));
    }
    void Hangup(KSipp& sipp) {
        KVoIPDisconnectMsg disconnect;
        disconnect.status_code = 0;
        EXPECT_EQ(Command(KGwCmdId::DISCONNECT, disconnect), ksSuccess);
        EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
        Released(kChannel);
    }

    uint16_t port = 0;
};

TEST_F(KGwOutgoingCallTest, CallToSippIsAlertedConnectedAndReleasedByDisconnect) {
    KLogMark mark;
    auto sipp = Callee({"-sn", "uas"});
    KVoIPSeizeMsg seize = Seize();
    ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CALL_SUCCESS));
    const auto connected = events.Next<KVoIPConnectEventMsg>(KGwEvtId::CONNECT);
    EXPECT_EQ(connected.audio_transport_type, uint32_t(kvatRtpAvp));
    const auto media = events.Next<KVoipMediaStartMsg>(KGwEvtId::MEDIA_START);
    EXPECT_EQ(media.kind, uint32_t(KVoipMediaStartMsg::Rtp));
    EXPECT_EQ(media.rtp.remote_rtp_addr, "127.0.0.2");
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwCall* call = Call();
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->State, uint32_t(CALL_STATE_OUTGOING_CONNECTED));
        EXPECT_FALSE(call->RemoteTag.empty()) << "the tag of sipp's 200";
    }
    Hangup(sipp);
    const std::string messages = sipp.Messages();
    // The destination had no port: the INVITE went to the listen port.
    EXPECT_NE(messages.find("INVITE sip:service@127.0.0.2:" + std::to_string(port)),
              std::string::npos)
        << messages;
    EXPECT_NE(Traced(messages, "ACK sip:").find("CSeq: 1 ACK"), std::string::npos) << messages;
    EXPECT_NE(messages.find("BYE sip:"), std::string::npos) << messages;
    EXPECT_EQ(events.Codes(),
              (std::vector<int>{KGwEvtId::CALL_SUCCESS, KGwEvtId::CONNECT, KGwEvtId::MEDIA_START,
                                KGwEvtId::MEDIA_STOP, KGwEvtId::CHANNEL_FREE}));
    if (HasFailure())
        for (const std::string& line : mark.Lines())
            std::cerr << line << "\n";
}

// RFC 3261 25.1: a display name leaves as a quoted-string, whatever it
// holds; one the kit cannot write at all (a control character) fails the
// call with an event instead of losing it, and the channel is free again.
TEST_F(KGwOutgoingCallTest, DisplayNamesLeaveQuotedAndAnInviteTheKitRefusesFailsTheCall) {
    struct Case {
        const char* display;
        const char* from;
    } cases[] = {
        {"Smith, John", "From: \"Smith, John\" <sip:gateway@"},
        {"x\" <sip:a@b>", "From: \"x\\\" <sip:a@b>\" <sip:gateway@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        auto sipp = Callee({"-sn", "uas"});
        KVoIPSeizeMsg seize = Seize();
        seize.orig_display = c.display;
        ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
        ASSERT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
        Hangup(sipp);
        const std::string invite = Traced(sipp.Messages(), "INVITE sip:");
        EXPECT_NE(invite.find(c.from), std::string::npos) << invite;
    }
    KVoIPSeizeMsg seize = Seize();
    seize.orig_display = "bell\a";
    ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CALL_FAIL));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    Released(kChannel);
}

// Refusals: the line that says why, and nothing left behind (a refusal
// after the call was created closes it again).
TEST_F(KGwOutgoingCallTest, RefusedMakeCallLeavesTheChannelFree) {
    struct Case {
        const char* what;
        void (*change)(KVoIPSeizeMsg&);
        int result;
        const char* line;
    } cases[] = {
        {"no destination", [](KVoIPSeizeMsg& s) { s.network_dest_addr.clear(); }, ksInvalidParams,
         "MAKE_CALL - Destination address is empty (channel=0, address=)"},
        {"four media", [](KVoIPSeizeMsg& s) { s.media.resize(4); }, ksInvalidParams,
         "MAKE_CALL - Invalid SDP media size (channel=0, callid="},
        {"SIP-I longer than its buffer", [](KVoIPSeizeMsg& s) { s.sip_i.assign(273, 0x01); },
         ksInvalidParams, "MAKE_CALL - Invalid SIP-I body size (channel=0, size=273, max=272)"},
        {"STUN and external address",
         [](KVoIPSeizeMsg& s) {
             s.stun_server = "127.0.0.1:3478";
             s.extern_addr = "192.0.2.1";
         },
         ksInvalidParams, "MAKE_CALL - SIP stun server and extern SIP address can't be configured"},
        {"two media with a local address",
         [](KVoIPSeizeMsg& s) {
             s.media.resize(2);
             s.media[1].rtp_local_addr = "127.0.0.1";
         },
         ksInvalidParams,
         "MAKE_CALL - Local/extern address can't be configured with more than one SDP media"},
        {"ICE over TCP media",
         [](KVoIPSeizeMsg& s) {
             s.media[0].ice_stun_server = "<local_only>";
             s.media[0].audio_transport_type = kvatTcpRtpAvp;
         },
         ksInvalidParams, "MAKE_CALL - ICE can't be used with TCP audio transport type"},
        {"unknown profile", [](KVoIPSeizeMsg& s) { s.profile = 4321; }, ksInvalidParams,
         "MAKE_CALL - Invalid profile id (channel=0, profile=4321)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KLogMark mark;
        KVoIPSeizeMsg seize = Seize();
        c.change(seize);
        EXPECT_EQ(Command(KGwCmdId::MAKE_CALL, seize), c.result);
        EXPECT_EQ(mark.Count(c.line), 1u) << c.line;
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(userAgent->CallsCount(), 0u);
        EXPECT_TRUE(manager.GetChannel(kChannel)->Free);
        EXPECT_EQ(manager.GetChannel(kChannel)->Call, nullptr);
    }
    // An INVITE the stack port could not build frees the channel again.
    manager.SetSipStack(&stack);
    stack.result = 1;
    KVoIPSeizeMsg unsent = Seize();
    EXPECT_EQ(Command(KGwCmdId::MAKE_CALL, unsent), ksFail);
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"SendInviteRequest"});
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(userAgent->CallsCount(), 0u);
        EXPECT_TRUE(manager.GetChannel(kChannel)->Free);
    }
    manager.SetSipStack(nullptr);
    // A busy channel is refused with 7 before anything else is looked at.
    auto sipp = Callee({"-sn", "uas"});
    Connect();
    KVoIPSeizeMsg again = Seize();
    EXPECT_EQ(Command(KGwCmdId::MAKE_CALL, again), ksInvalidState);
    Hangup(sipp);
}

// A SIP STUN server: the call waits for its binding (state 3) and sends no
// INVITE yet; the asynchronous thread sends it once the address is mapped
// (the binding itself: KGwStunSipTest).
TEST_F(KGwOutgoingCallTest, AMakeCallWithASipStunServerWaitsForItsBinding) {
    // The STUN host runs from the gateway's start, which this fixture skips.
    KGwPJManager::Instance().Start();
    ASSERT_TRUE(KGwPJManager::Instance().Started());
    manager.SetSipStack(&stack);
    KLogMark mark;
    KVoIPSeizeMsg seize = Seize();
    seize.stun_server = "127.0.0.1:9";
    EXPECT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
    EXPECT_EQ(mark.Count("MAKE_CALL - STUN SIP (channel=0, callid="), 1u);
    EXPECT_TRUE(stack.Operations().empty());
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwCall* call = manager.GetChannel(kChannel)->Call;
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->State, CALL_STATE_OUTGOING_STUN);
        EXPECT_NE(call->StunSip, nullptr);
        manager.IndCallClosed(*call);
    }
    manager.SetSipStack(nullptr);
}

// What the callee's answers raise, scenario by scenario.
TEST_F(KGwOutgoingCallTest, CalleeAnswersAreReportedAsProgressAndFailure) {
    struct Case {
        const char* scenario;
        bool reportRedirect;
        std::vector<int> codes;
        uint16_t status;
        std::string contact;
    } cases[] = {
        {"uas_183_sdp.xml", false,
         {KGwEvtId::CALL_SUCCESS, KGwEvtId::PROGRESS_INDICATOR, KGwEvtId::MEDIA_START,
          KGwEvtId::CALL_FAIL},
         486, ""},
        {"uas_486.xml", false, {KGwEvtId::CALL_FAIL}, 486, ""},
        {"uas_302.xml", true, {KGwEvtId::CALL_FAIL}, 302, "moved@127.0.0.2:" + std::to_string(port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        GlobalParameters[kReportRedirect] = c.reportRedirect;
        KGwEventScript script;
        auto sipp = Callee({"-sf", KSipp::Scenario(c.scenario)});
        KVoIPSeizeMsg seize = Seize();
        ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
        const auto failed = script.Next<KVoIPStatusEventMsg>(KGwEvtId::CALL_FAIL);
        EXPECT_EQ(failed.status_code, c.status);
        EXPECT_EQ(failed.contact_addr, c.contact);
        std::vector<int> codes = script.Codes();
        codes.erase(std::remove(codes.begin(), codes.end(), int(KGwEvtId::MEDIA_STOP)), codes.end());
        codes.resize(std::min(codes.size(), c.codes.size()));
        EXPECT_EQ(codes, c.codes);
        KVoIPDisconnectMsg disconnect;
        Command(KGwCmdId::DISCONNECT, disconnect);  // the application's release
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
        Released(kChannel);
    }
}

// Without global parameter 6 the redirection is followed: the same channel
// calls the Contact with the 302's Diversion, and the application sees the
// new call answer, never the redirected one fail.
TEST_F(KGwOutgoingCallTest, ARedirectionIsFollowedOnTheSameChannelWithItsDiversion) {
    KCallee sipp({"-sf", KSipp::Scenario("uas_302.xml"), "-m", "2"}, port);
    KVoIPSeizeMsg seize = Seize();
    uint32_t redirected = 0;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
        redirected = Call()->UniqueCallId;
    }
    ASSERT_TRUE(events.WaitFor(KGwEvtId::CONNECT)) << sipp.Messages();
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwCall* call = Call();
        ASSERT_NE(call, nullptr);
        EXPECT_NE(call->UniqueCallId, redirected);
        EXPECT_EQ(call->RemoteParty.User, "moved");
        EXPECT_EQ(call->RemoteParty.Port, port);
        EXPECT_EQ(call->State, uint32_t(CALL_STATE_OUTGOING_CONNECTED));
    }
    Hangup(sipp);
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(KGwEvtId::CALL_FAIL)), 0);
    const std::string forward = Traced(sipp.Messages(), "INVITE sip:moved@127.0.0.2:");
    ASSERT_FALSE(forward.empty()) << sipp.Messages();
    const size_t diversion = forward.find("Diversion: <sip:service@127.0.0.2>");
    ASSERT_NE(diversion, std::string::npos) << forward;
    EXPECT_NE(forward.find("reason=unconditional", diversion), std::string::npos) << forward;
}

TEST_F(KGwOutgoingCallTest, HoldSendsSendonlyReInviteAndReportsItsResult) {
    auto sipp = Callee({"-sf", KSipp::Scenario("uas_hold_check.xml")});
    Connect();
    {
        // A re-offer may not start while the previous one is unanswered; the
        // lock keeps the answer out until both commands ran.
        rozozi::KContextMutex hold(manager.ManagerLock);
        ASSERT_EQ(Command(KGwCmdId::CALL_HOLD_START), ksSuccess);
        KLogMark mark;
        EXPECT_EQ(Command(KGwCmdId::CALL_HOLD_STOP), ksInvalidState);
        EXPECT_EQ(mark.Count("CALL_HOLD_STOP - Invalid SDP update state (channel=0, callid="), 1u);
    }
    const auto result = events.Next<KVoIPSdpUpdateResultEventMsg>(KGwEvtId::SDP_UPDATE_RESULT);
    EXPECT_TRUE(result.success);
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(Call()->SdpUpdateState, 0u);
        EXPECT_EQ(Call()->Sdp->CurrentMedia()->MediaMode, uint32_t(kgmmSendOnly));
    }
    // Held already: a second hold has nothing to change.
    EXPECT_EQ(Command(KGwCmdId::CALL_HOLD_START), ksInvalidState);
    Hangup(sipp);
    // The re-INVITE is the dialog's second request.
    EXPECT_NE(sipp.Messages().find("CSeq: 2 INVITE"), std::string::npos) << sipp.Messages();
}

// A blind transfer of the connected call: the REFER names the user at the
// destination, sipp accepts it and reports the target's 200 in a NOTIFY,
// which ends the transfer and the call.
TEST_F(KGwOutgoingCallTest, BlindTransferRefersTheCalleeAndItsNotifyEndsTheCall) {
    auto sipp = Callee({"-sf", KSipp::Scenario("uas_refer_notify.xml")});
    Connect();
    KVoIPUnattendedTransferMsg transfer;
    transfer.dest_addr = "2000";
    transfer.network_dest_addr = "127.0.0.2:5070";
    ASSERT_EQ(Command(KGwCmdId::UNATTENDED_TRANSFER_CALL, transfer), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::UNATTENDED_TRANSFER_SUCCESS));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released(kChannel);
    // The whole header: no parameters after the URI.
    const std::string refer = Traced(sipp.Messages(), "REFER sip:");
    const std::string header = "Refer-To: <sip:2000@127.0.0.2:5070>";
    const size_t at = refer.find(header);
    ASSERT_NE(at, std::string::npos) << refer;
    EXPECT_TRUE(refer[at + header.size()] == '\r' || refer[at + header.size()] == '\n') << refer;
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(KGwEvtId::UNATTENDED_TRANSFER_FAIL)), 0);
}

// An attended transfer to the far end of the call on channel 1: the callee
// refuses the Replaces (sipfrag 420), takes the REFER sent again without
// it, and the transfer ends as a success; the target call is left to close
// after the transfer.
TEST_F(KGwOutgoingCallTest, AttendedTransferIsReferredAgainWithoutReplacesAfterA420) {
    KSipp other({"-sn", "uas", "-m", "1"}, KSipp::FreePort(), "127.0.0.2");
    ASSERT_TRUE(ListeningOn127002(other.port));
    KVoIPSeizeMsg seize = Seize();
    seize.network_dest_addr = "127.0.0.2:" + std::to_string(other.port);
    ASSERT_EQ(KGwEventScript::Command(KGwCmdId::MAKE_CALL, 1, seize), ksSuccess);
    ASSERT_TRUE(events.WaitFor(KGwEvtId::CONNECT)) << other.Messages();
    auto sipp = Callee({"-sf", KSipp::Scenario("uas_refer_420.xml")});
    Connect();
    KVoIPAttendedTransferMsg transfer;
    transfer.target_channel = 1;
    // The success arms the target's own closing on the transfer's timer,
    // 1.5 s of real time here, which a loaded machine may let pass before
    // the test looks. The target is read and the timer stopped in the thread
    // that raises the success, under the gateway's lock, before any time
    // can pass; the test ends the target itself.
    uint32_t targetState = 0;
    std::string targetCallId;
    events.On(KGwEvtId::ATTENDED_TRANSFER_SUCCESS, [&](comm::KEnvelope&) {
        rozozi::KContextMutex hold(manager.ManagerLock);
        if (KGwCall* target = manager.GetChannel(1)->Call) {
            targetState = target->TransferState;
            target->StopTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
            target->TransferState = 0;
            targetCallId = target->SipCallId;
        }
    });
    ASSERT_EQ(Command(KGwCmdId::ATTENDED_TRANSFER_CALL, transfer), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::ATTENDED_TRANSFER_SUCCESS)) << sipp.Messages();
    events.On(KGwEvtId::ATTENDED_TRANSFER_SUCCESS, nullptr);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    {
        // The raising thread answers the event holding this lock: taken, the
        // answer's values are there.
        rozozi::KContextMutex hold(manager.ManagerLock);
        ASSERT_FALSE(targetCallId.empty()) << "no target call on channel 1 at the success";
        EXPECT_EQ(targetState, 7u) << "the target waits to close after the transfer";
        ASSERT_NE(manager.GetChannel(1)->Call, nullptr) << "the target closed on its own";
        const std::string replaces = "Replaces=" + targetCallId;
        EXPECT_NE(Traced(sipp.Messages(), "REFER sip:").find(replaces), std::string::npos)
            << sipp.Messages();
        KVoIPDisconnectMsg disconnect;
        EXPECT_EQ(KGwEventScript::Command(KGwCmdId::DISCONNECT, 1, disconnect), ksSuccess);
    }
    EXPECT_EQ(other.Wait(), 0) << other.Messages();
}

// The media directions hold and its end move between, and the ones they
// refuse (no SIP message then).
TEST_F(KGwOutgoingCallTest, HoldDirectionsFollowTheMediaMode) {
    struct Case {
        uint16_t command;
        uint32_t before;
        int result;
        uint32_t after;
    } cases[] = {
        {KGwCmdId::CALL_HOLD_START, kgmmSendRecv, ksSuccess, kgmmSendOnly},
        {KGwCmdId::CALL_HOLD_START, kgmmRecvOnly, ksSuccess, kgmmInactive},
        {KGwCmdId::CALL_HOLD_START, kgmmSendOnly, ksInvalidState, kgmmSendOnly},
        {KGwCmdId::CALL_HOLD_START, kgmmInactive, ksInvalidState, kgmmInactive},
        {KGwCmdId::CALL_HOLD_STOP, kgmmSendOnly, ksSuccess, kgmmSendRecv},
        {KGwCmdId::CALL_HOLD_STOP, kgmmInactive, ksSuccess, kgmmSendRecv},
        {KGwCmdId::CALL_HOLD_STOP, kgmmRecvOnly, ksInvalidState, kgmmRecvOnly},
    };
    manager.SetSipStack(&stack);
    KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
    manager.GetChannel(kChannel)->SetCall(call);
    call->State = CALL_STATE_OUTGOING_CONNECTED;
    call->Sdp = std::make_unique<KGwSdp>(call);
    KGwSdpMedia& media = call->Sdp->AddMedia();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " from " + std::to_string(c.before));
        stack.entries.clear();
        call->SdpUpdateState = 0;
        media.MediaMode = c.before;
        media.PreviousMediaMode = kgmmNotSet;
        EXPECT_EQ(Command(c.command), c.result);
        EXPECT_EQ(media.MediaMode, c.after);
        EXPECT_EQ(stack.Operations().size(), c.result == ksSuccess ? 1u : 0u);
        EXPECT_EQ(media.PreviousMediaMode, c.result == ksSuccess ? c.before : uint32_t(kgmmNotSet));
    }
    manager.IndCallClosed(*call);
}

// Responses to the INVITE as the kit reports them (SSC_INVITE_CO), by the
// call's state: the event each raises and the state it leaves.
TEST_F(KGwOutgoingCallTest, InviteResultsMoveTheOutgoingCall) {
    struct Case {
        uint32_t state;
        uint32_t status;
        bool reportRedirect;
        std::vector<int> codes;
        uint32_t after;
        uint16_t failure;  // the CALL_FAIL's status
    } cases[] = {
        {CALL_STATE_OUTGOING_SENT, 100, false, {KGwEvtId::TRYING}, CALL_STATE_OUTGOING_SENT, 0},
        {CALL_STATE_OUTGOING_ALERTING, 100, false, {}, CALL_STATE_OUTGOING_ALERTING, 0},
        {CALL_STATE_OUTGOING_SENT, 180, false, {KGwEvtId::CALL_SUCCESS}, CALL_STATE_OUTGOING_ALERTING, 0},
        {CALL_STATE_OUTGOING_ALERTING, 183, false, {}, CALL_STATE_OUTGOING_ALERTING, 0},
        // The kit's own failure of the transaction (a time-out) is 504.
        {CALL_STATE_OUTGOING_SENT, 0, false, {KGwEvtId::CALL_FAIL}, CALL_STATE_CLOSING, 504},
        {CALL_STATE_OUTGOING_EARLY_MEDIA, 486, false, {KGwEvtId::CALL_FAIL}, CALL_STATE_CLOSING, 486},
        // A redirection without a target is an ordinary failure.
        {CALL_STATE_OUTGOING_SENT, 302, true, {KGwEvtId::CALL_FAIL}, CALL_STATE_CLOSING, 302},
        // A late response of a connected call raises nothing.
        {CALL_STATE_OUTGOING_CONNECTED, 486, false, {}, CALL_STATE_OUTGOING_CONNECTED, 0},
    };
    manager.SetSipStack(&stack);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.status));
        GlobalParameters[kReportRedirect] = c.reportRedirect;
        KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
        manager.GetChannel(kChannel)->SetCall(call);
        call->State = c.state;
        call->Sdp = std::make_unique<KGwSdp>(call);
        KGwEventScript script;
        ssc_header status;
        status.id = sipkit::SSC_H_STATUS;
        status.number = c.status;
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, 193,
                                          userAgent->Id, call->ConnId);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders({status}));
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
        EXPECT_EQ(script.Codes(), c.codes);
        EXPECT_EQ(call->State, c.after);
        if (c.failure) {
            const auto failed = script.Next<KVoIPStatusEventMsg>(KGwEvtId::CALL_FAIL);
            EXPECT_EQ(failed.status_code, c.failure);
            EXPECT_EQ(failed.contact_addr, "");
        }
        manager.IndCallClosed(*call);
    }
}

// The kit's session timer asks the refresher for a refresh (the timing is
// the kit's, on the virtual clock in its tests): the gateway re-INVITEs.
TEST_F(KGwOutgoingCallTest, SessionRefreshRequestSendsAReInvite) {
    manager.SetSipStack(&stack);
    KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
    manager.GetChannel(kChannel)->SetCall(call);
    call->State = CALL_STATE_OUTGOING_CONNECTED;
    call->Sdp = std::make_unique<KGwSdp>(call);
    message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication,
                                      sipkit::SSC_SESSION_REFRESH_RQ, userAgent->Id, call->ConnId);
    sipkit::SetPayload(msg, sipkit::EncodeHeaders({}));
    EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
    free_msg(msg);
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"SendInviteRequest"});
    EXPECT_EQ(call->SdpUpdateState, 0u) << "a refresh is no SDP update of the application";
    manager.IndCallClosed(*call);
}

TEST_F(KGwOutgoingCallTest, DisconnectChecksStateAndChallenge) {
    manager.SetSipStack(&stack);
    KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
    manager.GetChannel(kChannel)->SetCall(call);
    struct Case {
        uint32_t state;
        const char* stale;
        int result;
    } cases[] = {
        {CALL_STATE_INCOMING_NEW, "TRUE", ksSuccess},
        {CALL_STATE_INCOMING_NEW, "maybe", ksInvalidParams},
        {CALL_STATE_INCOMING_OFFERED, "", ksInvalidState},
        {CALL_STATE_CLOSING, "", ksInvalidState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + c.stale);
        stack.entries.clear();
        call->State = c.state;
        KVoIPDisconnectMsg disconnect;
        disconnect.status_code = 401;
        disconnect.challenge.realm = "pelmo";
        disconnect.challenge.nonce = "n1";
        disconnect.challenge.stale = c.stale;
        EXPECT_EQ(Command(KGwCmdId::DISCONNECT, disconnect), c.result);
        EXPECT_EQ(stack.Operations(), c.result == ksSuccess
                                          ? std::vector<std::string>{"SendCloseSessionRequest"}
                                          : std::vector<std::string>{});
        EXPECT_EQ(call->ChallengeStale, c.result == ksSuccess ? c.stale : "TRUE");
    }
    manager.IndCallClosed(*call);
}

TEST_F(KGwOutgoingCallTest, ReliableRingingIsAcknowledgedWithPrack) {
    auto sipp = Callee({"-sf", KSipp::Scenario("uas_100rel.xml")});
    KVoIPSeizeMsg seize = Seize();
    seize.use_prack = true;
    ASSERT_EQ(Command(KGwCmdId::MAKE_CALL, seize), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CALL_SUCCESS));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    Hangup(sipp);
    const std::string invite = Traced(sipp.Messages(), "INVITE sip:");
    EXPECT_NE(invite.find("Require: 100rel"), std::string::npos) << invite;
}

// The other direction of RFC 3262: an incoming call without an offer gets
// the gateway's offer in a reliable 183; the caller's PRACK carries the
// answer, which the gateway reads and answers 200 without SDP.
TEST_F(KGwOutgoingCallTest, ReliableEarlyOfferIsAnsweredInThePrack) {
    manager.SetAnswerCommandHandlers();
    KSipp sipp({"-sf", KSipp::Scenario("uac_100rel.xml"), "-m", "1",
                "127.0.0.1:" + std::to_string(port)});
    uint32_t channel = 99;
    events.Next<KVoIPSeizeEventMsg>(KGwEvtId::NEW_CALL, &channel);
    ASSERT_EQ(channel, kChannel);
    KVoIPPreConnectMsg early;
    early.use_prack = true;
    ASSERT_EQ(Command(KGwCmdId::PRE_CONNECT, early), ksSuccess);
    // The PRACK's answer completes the exchange: the media starts.
    EXPECT_TRUE(events.WaitFor(KGwEvtId::MEDIA_START));
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(Call()->Sdp->OfferAnswerState, uint32_t(KGwSdp::kAnswerReceived));
    }
    KVoIPConnectMsg connect;
    connect.send_sdp = false;
    EXPECT_EQ(Command(KGwCmdId::CONNECT, connect), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT)) << "the ACK found the exchange complete";
    EXPECT_TRUE(events.WaitFor(KGwEvtId::DISCONNECT));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released(kChannel);
}

// With global parameter 8 the far end's UPDATE offer waits for the
// application's verdict; its acceptance answers the UPDATE with SDP.
TEST_F(KGwOutgoingCallTest, UpdateOfferWaitsForTheApplicationsResponse) {
    manager.SetAnswerCommandHandlers();
    GlobalParameters[kApproveOffers] = 1;
    KSipp sipp({"-sf", KSipp::Scenario("uac_update.xml"), "-m", "1",
                "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(events.WaitFor(KGwEvtId::NEW_CALL));
    KVoIPConnectMsg connect;
    EXPECT_EQ(Command(KGwCmdId::CONNECT, connect), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    const auto updated = events.Next<KVoIPSdpUpdatedEventMsg>(KGwEvtId::SDP_UPDATED);
    EXPECT_TRUE(updated.needs_response);
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(Call()->SdpUpdateState, 4u) << "an UPDATE's offer waits";
    }
    KVoIPSdpUpdatedResponseMsg accept;
    accept.accept = true;
    EXPECT_EQ(Command(KGwCmdId::SDP_UPDATED_RESPONSE, accept), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::DISCONNECT));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released(kChannel);
}

TEST_F(KGwOutgoingCallTest, SwitchToT38OffersImageAndStartsT38Media) {
    auto sipp = Callee({"-sf", KSipp::Scenario("uas_t38.xml")});
    Connect();
    KVoIPSwitchToT38Msg switchTo;
    ASSERT_EQ(Command(KGwCmdId::SWITCH_TO_T38, switchTo), ksSuccess);
    const auto result = events.Next<KVoIPSwitchToT38ResultEventMsg>(KGwEvtId::SWITCH_TO_T38_RESULT);
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.fallback_g711);
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(Call()->Sdp->T38State, KGwT38State::InUse);
    }
    // The audio media stops, the T.38 media starts with what the answer
    // agreed; it gave no T38FaxMaxDatagram.
    EXPECT_TRUE(events.WaitFor(KGwEvtId::MEDIA_STOP));
    const auto media = events.Next<KVoipMediaStartMsg>(KGwEvtId::MEDIA_START);
    EXPECT_EQ(media.kind, uint32_t(KVoipMediaStartMsg::T38));
    EXPECT_EQ(media.t38.profile, kMediaProfileT38);
    EXPECT_EQ(media.t38.role, uint32_t('G'));
    EXPECT_EQ(media.t38.direction, uint16_t('O'));
    EXPECT_EQ(media.t38.max_datagram, 150);
    EXPECT_EQ(media.t38.max_bit_rate, 9600);
    EXPECT_EQ(media.t38.version, 0);
    EXPECT_EQ(media.t38.rate_management, 1) << "transferredTCF";
    EXPECT_EQ(media.t38.udp_ec, 1) << "t38UDPRedundancy";
    EXPECT_EQ(media.t38.remote_addr, "127.0.0.2");
    EXPECT_NE(media.t38.remote_port, 0);
    // In T.38 already: a second switch is refused.
    KLogMark mark;
    EXPECT_EQ(Command(KGwCmdId::SWITCH_TO_T38, switchTo), ksInvalidState);
    EXPECT_EQ(mark.Count("SWITCH_TO_T38 - Invalid T.38 state (channel=0, callid="), 1u);
    EXPECT_EQ(mark.Count((", state=" + std::to_string(int(KGwT38State::InUse)) + ")").c_str()), 1u)
        << "the state in use";
    Hangup(sipp);
}

// A refused switch with fallback_g711 (the default) falls back to G.711: a
// re-INVITE offering exactly PCMA and PCMU (the scenario checks it), whose
// answer reports the fallback.
TEST_F(KGwOutgoingCallTest, RefusedSwitchToT38FallsBackToG711) {
    auto sipp = Callee({"-sf", KSipp::Scenario("uas_t38_refused.xml")});
    Connect();
    KVoIPSwitchToT38Msg switchTo;
    ASSERT_EQ(Command(KGwCmdId::SWITCH_TO_T38, switchTo), ksSuccess);
    const auto result = events.Next<KVoIPSwitchToT38ResultEventMsg>(KGwEvtId::SWITCH_TO_T38_RESULT);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.fallback_g711);
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        const KGwSdpMedia* media = Call()->Sdp->CurrentMedia();
        EXPECT_EQ(Call()->Sdp->T38State, KGwT38State::None);
        EXPECT_EQ(media->MediaProfile, uint32_t(kvatRtpAvp)) << "the audio profile back";
    }
    Hangup(sipp);
}

// The answer to the far end's T.38 re-INVITE (T.38 offered, the line
// switched by the offer): accepted it stays T.38, refused it gets its
// saved profile and direction back.
TEST_F(KGwOutgoingCallTest, SwitchToT38ResponseAnswersThePendingOffer) {
    manager.SetSipStack(&stack);
    KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
    manager.GetChannel(kChannel)->SetCall(call);
    call->State = CALL_STATE_INCOMING_CONNECTED;
    call->Sdp = std::make_unique<KGwSdp>(call);
    KGwSdpMedia& media = call->Sdp->AddMedia();
    struct Case {
        bool accept;
        KGwT38State t38State;
        uint32_t profile, mode, savedProfile;
    } cases[] = {
        {true, KGwT38State::InUse, kMediaProfileT38, kgmmSendRecv, kvatRtpAvp},
        {false, KGwT38State::None, kvatRtpAvp, kgmmRecvOnly, kMediaProfileNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        stack.entries.clear();
        call->Sdp->T38State = KGwT38State::Offered;
        media.MediaProfile = kMediaProfileT38;
        media.SavedMediaProfile = kvatRtpAvp;
        media.MediaMode = kgmmSendOnly;
        media.PreviousMediaMode = kgmmRecvOnly;
        KVoIPSwitchToT38ResponseMsg response;
        response.accept = c.accept;
        EXPECT_EQ(Command(KGwCmdId::SWITCH_TO_T38_RESPONSE, response), ksSuccess);
        EXPECT_EQ(stack.Operations(), std::vector<std::string>{"SendInviteResult"});
        EXPECT_EQ(call->Sdp->T38State, c.t38State);
        EXPECT_EQ(media.MediaProfile, c.profile);
        EXPECT_EQ(media.MediaMode, c.mode);
        EXPECT_EQ(media.SavedMediaProfile, c.savedProfile);
    }
    // Nothing is offered any more: a response has nothing to answer.
    EXPECT_EQ(Command(KGwCmdId::SWITCH_TO_T38_RESPONSE), ksInvalidState);
    manager.IndCallClosed(*call);
}

// The fax commands on a connected call, against the recording stack: the
// state each leaves and the message it asks for.
TEST_F(KGwOutgoingCallTest, FaxCommandsMoveTheT38State) {
    manager.SetSipStack(&stack);
    KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
    manager.GetChannel(kChannel)->SetCall(call);
    call->State = CALL_STATE_INCOMING_CONNECTED;
    call->Sdp = std::make_unique<KGwSdp>(call);
    KGwSdpMedia& media = call->Sdp->AddMedia();
    media.MediaProfile = kvatRtpAvp;
    media.CustomCodecs = {kvciGSM, kvciG711U};
    // Nothing to add files to yet.
    KVoIPAddFaxFileMsg file;
    file.last = false;
    EXPECT_EQ(Command(KGwCmdId::ADD_FAX_FILE, file), ksInvalidState);
    KVoIPStartFaxTxMsg start;
    start.t38_enabled = false;
    EXPECT_EQ(Command(KGwCmdId::START_FAX_TX, start), ksSuccess);
    EXPECT_EQ(call->Sdp->T38State, KGwT38State::TxPrepared);
    for (int n = 1; n <= 9; ++n) {
        file.file_name = "page" + std::to_string(n);
        EXPECT_EQ(Command(KGwCmdId::ADD_FAX_FILE, file), ksSuccess);
    }
    EXPECT_TRUE(stack.Operations().empty()) << "nothing leaves before the last file";
    file.file_name = "page10";
    EXPECT_EQ(Command(KGwCmdId::ADD_FAX_FILE, file), ksSuccess);
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"SendInviteRequest"});
    EXPECT_EQ(call->Sdp->T38State, KGwT38State::TxFallback);
    EXPECT_EQ(media.CustomCodecs, (std::vector<KVoIPCodecIndex>{kvciG711A, kvciG711U}));
    EXPECT_EQ(media.T38.SavedCodecs, (std::vector<KVoIPCodecIndex>{kvciGSM, kvciG711U}));
    EXPECT_EQ(media.T38.FilesToSend.size(), 10u);
    KVoIPStartFaxRxMsg receive;
    receive.t38_enabled = receive.g711_enabled = false;
    call->Sdp->T38State = KGwT38State::None;
    EXPECT_EQ(Command(KGwCmdId::START_FAX_RX, receive), ksInvalidParams);
    KLogMark mark;
    EXPECT_EQ(Command(KGwCmdId::STOP_FAX_TX), ksNotAvailable);
    EXPECT_EQ(mark.Count("STOP_FAX_TX - Not available (channel=0)"), 1u);
    manager.IndCallClosed(*call);
}

// A freed channel reports its fax session first in the states of a fax
// prepared, offered or falling back, and in no other.
TEST_F(KGwOutgoingCallTest, ChannelFreeReportsTheFaxSessionOfItsT38State) {
    using S = KGwT38State;
    const struct {
        S state;
        bool faxSession;
    } cases[] = {
        {S::None, false},
        {S::Offered, false},
        {S::Switching, false},
        {S::Fallback, false},
        {S::InUse, false},
        {S::TxPrepared, true},
        {S::TxPreparedOffered, true},
        {S::TxSwitching, true},
        {S::TxFallback, true},
        {S::TxInUse, false},
        {S::RxSwitching, true},
        {S::RxFallback, true},
        {S::RxInUse, false},
    };
    manager.SetSipStack(&stack);
    KGwCall* call = userAgent->AddCall(userAgent->GetFirstProfile(), KGwUserAgent::AnyCallId);
    manager.GetChannel(kChannel)->SetCall(call);
    call->State = CALL_STATE_INCOMING_CONNECTED;
    call->Sdp = std::make_unique<KGwSdp>(call);
    size_t raised = events.Codes().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(T38StateName(c.state));
        call->Sdp->T38State = c.state;
        manager.IndEvent(*call, KGwEvtId::CHANNEL_FREE);
        const size_t now = raised + (c.faxSession ? 2 : 1);
        ASSERT_TRUE(events.WaitForCount(now));
        const std::vector<int> codes = events.Codes();
        const std::vector<int> expected =
            c.faxSession ? std::vector<int>{KGwEvtId::FAX_CHANNEL_FREE, KGwEvtId::CHANNEL_FREE}
                         : std::vector<int>{KGwEvtId::CHANNEL_FREE};
        EXPECT_EQ(std::vector<int>(codes.begin() + long(raised), codes.end()), expected);
        raised = codes.size();
    }
    manager.IndCallClosed(*call);
}

}  // namespace
}  // namespace gwtest
