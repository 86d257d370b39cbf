// Incoming calls end to end: sipp calls the gateway through the stack kit,
// the gateway's session-control handlers raise the events, and the
// application's answering commands (sent as the SIP device sends them) go
// back to sipp.

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "VX9/KApiGlobals.h"
#include "gw/KGwSdp.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwSippTest.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipStack.h"
#include "sipkit/tests/KRawSipPeer.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"
#include "tests/support/KCoturn.h"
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

constexpr const char* kDefaults = "{Codecs: [G711A, G711U], EnableRtcp: true}";
constexpr int kAssociateChannel = 5;

void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}

// The message of sipp's trace that starts with the line, up to the next
// message; empty when there is none.
std::string Traced(const std::string& messages, const std::string& firstLine) {
    const size_t at = messages.find(firstLine);
    if (at == std::string::npos)
        return "";
    return messages.substr(at, messages.find("\n----", at) - at);
}

class KGwIncomingCallTest : public KGwSippTest {
protected:
    // Every new call is answered by the application at once.
    void ConnectNewCalls() {
        events.On(KGwEvtId::NEW_CALL, [](comm::KEnvelope& event) {
            KVoIPConnectMsg connect;
            EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, event.id, connect), ksSuccess);
        });
    }
    void SetUp() override {
        if (!OnTheKit())
            return;
        manager.SetAnswerCommandHandlers();
        LoadVoIP(kDefaults);
        Ready();
        AddLoopbackRtp();
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        profile = userAgent->AddProfile("127.0.0.1");
        ForwardToGateway();
    }
    void TearDown() override {
        app.Forward(nullptr);
        GlobalParameters[kAssociateChannel] = 0;
        LoadVoIP(kDefaults);
        KGwManagerTest::TearDown();
    }
    // The channel of the next NEW_CALL.
    uint32_t Offered() {
        uint32_t channel = 99;
        events.Next<KVoIPSeizeEventMsg>(KGwEvtId::NEW_CALL, &channel);
        EXPECT_EQ(channel, 0u);
        return channel;
    }
    static std::string Gateway() {
        return "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    }
    // sipp with a scenario of tests/sip/ calling the gateway once.
    static std::vector<std::string> Calling(const char* scenario) {
        return {"-sf", KSipp::Scenario(scenario), "-m", "1", Gateway()};
    }

    KGwProfile* profile = nullptr;
};

TEST_F(KGwIncomingCallTest, SippCallIsReportedConnectedAndFreedByItsBye) {
    KLogMark mark;
    KSipp sipp({"-sn", "uac", "-s", "2000", "-m", "1", Gateway()});
    uint32_t channel = 99;
    const auto seize = events.Next<KVoIPSeizeEventMsg>(KGwEvtId::NEW_CALL, &channel);
    EXPECT_EQ(channel, 0u);
    EXPECT_EQ(seize.dest_addr, "2000");
    EXPECT_EQ(seize.orig_addr, "sipp");
    EXPECT_EQ(seize.network_orig_addr, "127.0.0.1");
    EXPECT_EQ(seize.orig_via_addr, "127.0.0.1");
    EXPECT_EQ(seize.orig_via_port, sipp.port);
    EXPECT_EQ(seize.transport_type, 0u);
    EXPECT_EQ(seize.audio_transport_type, uint32_t(kvatRtpAvp));
    EXPECT_FALSE(seize.sip_call_id.empty());
    const std::string created = "New call indication (ua=0, connid=4999, callid=" +
                                std::to_string(seize.call_id) +
                                ", profile=" + std::to_string(profile->Id) + ")";
    EXPECT_EQ(mark.Count(created), 1u) << created;

    KVoIPConnectMsg connect;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, channel, connect), ksSuccess);
    const auto connected = events.Next<KVoIPConnectEventMsg>(KGwEvtId::CONNECT);
    EXPECT_EQ(connected.audio_transport_type, uint32_t(kvatRtpAvp));
    EXPECT_FALSE(connected.codecs.empty()) << "the local codecs of the answer";
    const auto media = events.Next<KVoipMediaStartMsg>(KGwEvtId::MEDIA_START);
    EXPECT_EQ(media.call_id, seize.call_id);
    EXPECT_EQ(media.kind, uint32_t(KVoipMediaStartMsg::Rtp));
    EXPECT_EQ(media.rtp.profile, uint32_t(kvatRtpAvp));
    EXPECT_EQ(media.rtp.remote_rtp_addr, "127.0.0.1");
    EXPECT_EQ(media.rtp.local_rtp_addr, "127.0.0.1");
    EXPECT_NE(media.rtp.local_rtp_port, 0);
    EXPECT_EQ(media.rtp.direction, 3u);
    ASSERT_EQ(media.rtp.formats.size(), 1u) << "PCMU is all sipp offers";
    const KRtpFormatMedia& format = media.rtp.formats[0];
    EXPECT_EQ(format.format_id, 0);
    EXPECT_EQ(format.format_param, 0);
    EXPECT_EQ(format.clock_rate, 8000u);
    EXPECT_EQ(format.packet_time, 20u);
    EXPECT_EQ(format.format_param2, 0);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::DISCONNECT));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::MEDIA_STOP));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    const std::string messages = sipp.Messages();
    const std::string invite = Traced(messages, "INVITE sip:");
    const size_t audio = invite.find("m=audio ");
    ASSERT_NE(audio, std::string::npos) << invite;
    EXPECT_EQ(media.rtp.remote_rtp_port, std::stoi(invite.substr(audio + 8))) << "sipp's media port";
    EXPECT_NE(messages.find("SIP/2.0 100 Trying"), std::string::npos) << messages;
    const std::string ok = Traced(messages, "SIP/2.0 200 OK");
    EXPECT_NE(ok.find("m=audio"), std::string::npos) << ok;
    // RFC 3261 18.2.1: the answer's Via records where the INVITE came from.
    EXPECT_NE(ok.find("received=127.0.0.1;rport=" + std::to_string(sipp.port)), std::string::npos)
        << ok;
    const std::vector<int> order = events.Codes();
    EXPECT_EQ(order, (std::vector<int>{KGwEvtId::NEW_CALL, KGwEvtId::MEDIA_START,
                                       KGwEvtId::CONNECT, KGwEvtId::DISCONNECT,
                                       KGwEvtId::MEDIA_STOP, KGwEvtId::CHANNEL_FREE}));
    Released();
    if (HasFailure())
        for (const std::string& line : mark.Lines())
            std::cerr << line << "\n";
}

// What the gateway refuses before anything is reported, and the log line
// that says why.
TEST_F(KGwIncomingCallTest, RefusedOffersAndCallsWithoutChannelRaiseNoEvent) {
    struct Case {
        const char* scenario;
        const char* codecs;
        bool waitForChannel;  // global parameter 5, every channel taken
        const char* line;
    } cases[] = {
        {"uac_gsm_only.xml", "{Codecs: [G711A]}", false, "SSC_INVITE_IN - Codecs mismatched (ua=0, callid="},
        {"uac_unavailable.xml", kDefaults, true, "SSC_INVITE_IN - No free channel (ua=0, callid="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        LoadVoIP(c.codecs);
        GlobalParameters[kAssociateChannel] = c.waitForChannel;
        for (uint32_t n = 0; n < 3; ++n)
            manager.GetChannel(n)->Free = !c.waitForChannel;
        KLogMark mark;
        KSipp sipp(Calling(c.scenario));
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
        EXPECT_EQ(mark.Count(c.line), 1u);
        for (uint32_t n = 0; n < 3; ++n)
            manager.GetChannel(n)->Free = true;  // as Released() expects
        Released();
        EXPECT_EQ(events.Codes().size(), 0u) << "not even SIP_CANCEL of the refused call";
    }
}

// The answer's media STUN and ICE servers are checked as MAKE_CALL checks
// them: each refusal is 5 with its line, leaves the call waiting for its
// answer (nothing sent) and a later CONNECT answers it.
TEST_F(KGwIncomingCallTest, AnswerRefusesBadMediaNatSettingsAndStaysAnswerable) {
    struct Case {
        const char* stun;
        const char* ice;
        const char* localRtp;
        const char* line;
    } cases[] = {
        {"127.0.0.1", "", "", "CONNECT - Invalid media stun server (channel=0, callid="},
        {"", "stun.invalid", "", "CONNECT - Invalid ICE stun server (channel=0, callid="},
        {"127.0.0.1:3478", "", "127.0.0.1",
         "CONNECT - Media stun server and local/extern address can't be configured simultaneously"},
        {"", "<local_only>", "127.0.0.1",
         "CONNECT - ICE stun server and local/extern address can't be configured simultaneously"},
    };
    KSipp sipp({"-sn", "uac", "-s", "2000", "-m", "1", Gateway()});
    const uint32_t channel = Offered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        KLogMark mark;
        KVoIPConnectMsg connect;
        connect.media.stun_server = c.stun;
        connect.media.ice_stun_server = c.ice;
        connect.media.rtp_local_addr = c.localRtp;
        EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, channel, connect), 5);
        EXPECT_EQ(mark.Count(c.line), 1u);
        rozozi::KContextMutex hold(manager.ManagerLock);
        ASSERT_NE(manager.GetChannel(channel)->Call, nullptr);
        EXPECT_EQ(manager.GetChannel(channel)->Call->State, CALL_STATE_INCOMING_NEW);
    }
    KVoIPConnectMsg connect;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, channel, connect), 0);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released();
}

// An answer with a SIP STUN server waits for the binding of the call's SIP
// address at coturn and leaves once it is mapped; an answer that comes
// while the binding runs waits for the same one. The manager's lock, held
// over the commands, keeps the binding's result out until both are given.
TEST_F(KGwIncomingCallTest, AnswersWithASipStunServerLeaveOnceTheAddressIsMapped) {
    if (!vx9test::KCoturn::Installed())
        GTEST_SKIP() << "coturn's turnserver is not installed (package coturn)";
    vx9test::KCoturn coturn;
    ASSERT_TRUE(coturn.Ready());
    // The STUN host runs from the gateway's start, which this fixture skips.
    KGwPJManager::Instance().Start();
    // The binding leaves from the call's SIP address: the kit's own port.
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        userAgent->Address.UdpPort = KScriptedSipApplication::LocalPort('U');
    }
    const std::string server = "127.0.0.1:" + std::to_string(coturn.port);
    for (bool ringFirst : {true, false}) {
        SCOPED_TRACE(ringFirst ? "RINGBACK, then CONNECT" : "CONNECT");
        KSipp sipp({"-sn", "uac", "-s", "2000", "-m", "1", Gateway()});
        const uint32_t channel = Offered();
        KLogMark mark;
        {
            rozozi::KContextMutex hold(manager.ManagerLock);
            KVoIPConnectMsg connect;
            if (ringFirst) {
                KVoIPRingbackMsg ringback;
                ringback.stun_server = server;
                EXPECT_EQ(KGwEventScript::Command(KGwCmdId::RINGBACK, channel, ringback), 0);
                EXPECT_EQ(manager.GetChannel(channel)->Call->State, CALL_STATE_INCOMING_RINGBACK_STUN);
            } else {
                connect.stun_server = server;
            }
            EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, channel, connect), 0);
            EXPECT_EQ(manager.GetChannel(channel)->Call->State, CALL_STATE_INCOMING_CONNECT_STUN);
        }
        EXPECT_EQ(mark.Count("RINGBACK - STUN SIP (channel=0, callid="), ringFirst ? 1u : 0u);
        EXPECT_EQ(mark.Count("CONNECT - STUN SIP ASYN (channel=0, callid="), ringFirst ? 1u : 0u);
        EXPECT_EQ(mark.Count("CONNECT - STUN SIP (channel=0, callid="), ringFirst ? 0u : 1u);
        EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT)) << "the 200 left once mapped";
        EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
        Released();
    }
}

TEST_F(KGwIncomingCallTest, CancelOfARingingCallFailsItWith487ThenFreesTheChannel) {
    KSipp sipp(Calling("uac_cancel_reported.xml"));
    const uint32_t channel = Offered();
    KVoIPRingbackMsg ringback;
    KLogMark mark;
    {
        // sipp cancels as soon as it hears the 180: the stack's callbacks
        // wait for the manager lock, so the call still rings for the second.
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_EQ(KGwEventScript::Command(KGwCmdId::RINGBACK, channel, ringback), ksSuccess);
        EXPECT_EQ(KGwEventScript::Command(KGwCmdId::RINGBACK, channel, ringback), ksInvalidState)
            << "alerting was sent already";
    }
    EXPECT_EQ(mark.Count("RINGBACK - Invalid call state (channel=0, callid="), 1u);
    const auto failed = events.Next<KVoIPStatusEventMsg>(KGwEvtId::CALL_FAIL);
    EXPECT_EQ(failed.status_code, 487);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released();
}

// Waiting for the application to give it a channel, the call is only
// offered: its CANCEL is SIP_CANCEL, and nothing is freed on a channel.
TEST_F(KGwIncomingCallTest, CancelOfACallStillOfferedIsSipCancel) {
    GlobalParameters[kAssociateChannel] = 1;
    KSipp sipp(Calling("uac_cancel_offered.xml"));
    const auto offered = events.Next<KVoIPSeizeEventMsg>(KGwEvtId::SIP_INVITE);
    const auto cancelled = events.Next<KVoIPStatusEventMsg>(KGwEvtId::SIP_CANCEL);
    EXPECT_EQ(cancelled.call_id, offered.call_id);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released();
    EXPECT_EQ(events.Codes(), (std::vector<int>{KGwEvtId::SIP_INVITE, KGwEvtId::SIP_CANCEL}));
}

TEST_F(KGwIncomingCallTest, EarlyMediaThenAnswerWithoutSdpAndByeWithQ850Cause) {
    KSipp sipp(Calling("uac_bye_reason.xml"));
    const uint32_t channel = Offered();
    KVoIPPreConnectMsg early;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::PRE_CONNECT, channel, early), ksSuccess);
    KVoIPConnectMsg connect;
    connect.send_sdp = false;  // the answer went with the 183
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, channel, connect), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    const auto ended = events.Next<KVoIPStatusEventMsg>(KGwEvtId::DISCONNECT);
    EXPECT_EQ(ended.q850_cause, 16);
    EXPECT_EQ(ended.status_code, 0);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    const std::string messages = sipp.Messages();
    const std::string progress = Traced(messages, "SIP/2.0 183");
    EXPECT_NE(progress.find("m=audio"), std::string::npos) << messages;
    const std::string ok = Traced(messages, "SIP/2.0 200 OK");
    EXPECT_NE(ok.find("Content-Length: 0"), std::string::npos) << ok;
    EXPECT_EQ(ok.find("m=audio"), std::string::npos) << ok;
    Released();
}

// The fixture answers in the raising thread, as an application may.
TEST_F(KGwIncomingCallTest, HoldByReInviteIsAnsweredRecvonlyAndReportedWithAMediaUpdate) {
    KLogMark mark;
    events.On(KGwEvtId::NEW_CALL, [](comm::KEnvelope& event) {
        KVoIPConnectMsg connect;
        EXPECT_EQ(KGwEventScript::Command(KGwCmdId::CONNECT, event.id, connect), ksSuccess);
    });
    KSipp sipp(Calling("uac_hold.xml"));
    const auto started = events.Next<KVoipMediaStartMsg>(KGwEvtId::MEDIA_START);
    EXPECT_EQ(started.rtp.direction, 3u);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CALL_HOLD_START));
    const auto held = events.Next<KVoipMediaStartMsg>(KGwEvtId::MEDIA_UPDATE);
    EXPECT_EQ(held.rtp.direction, 1u) << "the far end only sends now";
    EXPECT_EQ(held.rtp.local_rtp_port, started.rtp.local_rtp_port);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(KGwEvtId::MEDIA_UPDATE)), 1);
    Released();
    if (HasFailure())
        for (const std::string& line : mark.Lines())
            std::cerr << line << "\n";
}

// Requests the gateway could not read are refused by the kit, so that the
// caller's transaction ends (RFC 3261 8.2.2).
TEST_F(KGwIncomingCallTest, TheKitRefusesAnUnknownSchemeAndAMissingCoreHeader) {
    sipkit::test::KRawPeer peer;
    auto invite = [&](const std::string& uri, bool withFrom, int n) {
        const std::string via = "127.0.0.1:" + std::to_string(peer.port);
        std::string text = "INVITE " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + via +
                           ";branch=z9hG4bK-raw" + std::to_string(n) + "\r\n";
        if (withFrom)
            text += "From: <sip:raw@" + via + ">;tag=r" + std::to_string(n) + "\r\n";
        return text + "To: <sip:2000@127.0.0.1>\r\nCall-ID: raw-" + std::to_string(n) +
               "\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    };
    struct Case {
        std::string request;
        const char* status;
    } cases[] = {
        {invite("mailto:bob@example.com", true, 1), "SIP/2.0 416 "},
        {invite("sip:2000@127.0.0.1", false, 2), "SIP/2.0 400 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), c.request);
        const std::string reply = peer.Next();
        EXPECT_EQ(reply.compare(0, strlen(c.status), c.status), 0) << reply;
    }
    EXPECT_EQ(userAgent->CallsCount(), 0u);
    EXPECT_TRUE(events.Codes().empty());
}

// Requests a UAS must refuse (RFC 3261 8.2.2.3, 8.2.3, 8.2.1 and 18.3, and a
// method token nobody knows) get their refusal from the kit over UDP and
// TCP; sipp checks each status and its Unsupported and Accept. None reaches
// the gateway: no event, no session record, no session-control indication.
TEST_F(KGwIncomingCallTest, RequestsThatSipRefusesAreAnsweredByTheKitAndNeverReachTheGateway) {
    struct Case {
        const char* scenario;
        bool tcp;
    } cases[] = {
        {"uac_refusals.xml", false}, {"uac_refusals.xml", true}, {"uac_short_body.xml", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + (c.tcp ? " over TCP" : " over UDP"));
        KLogMark mark;
        const char letter = c.tcp ? 'T' : 'U';
        KSipp sipp({"-sf", KSipp::Scenario(c.scenario), "-m", "1", "-t", c.tcp ? "t1" : "u1",
                    "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort(letter))});
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
        for (const std::string& line : mark.Lines())
            EXPECT_EQ(line.find("_IN (ua="), std::string::npos) << line;
        EXPECT_EQ(userAgent->CallsCount(), 0u);
        if (HasFailure())
            for (const std::string& line : mark.Lines())
                std::cerr << line << "\n";
    }
    EXPECT_TRUE(events.Codes().empty());
}

// RFC 3261 13.3.1.4: an answer the caller never acknowledges is repeated
// at T1, doubling, and ends the call with a BYE once the ACK wait
// (configured here; 64*T1 by default) is over; the application hears of it
// then: DISCONNECT and a free channel, without waiting for the BYE's
// answer. The kit's timers run on the test's clock, moved from one timer
// to the next: the answer's repeats at T1 and 3*T1 still go out, and the
// BYE follows a millisecond after the second, where the wait was set to end.
class KGwUnacknowledgedAnswerTest : public KVirtualTime, public KGwIncomingCallTest {};

TEST_F(KGwUnacknowledgedAnswerTest, AnAnswerNeverAcknowledgedEndsTheCallWithByeAndADisconnect) {
    const uint32_t t1 = sipkit::KSipTimerValues{}.t1;
    const uint32_t ackWait = 3 * t1 + 1;
    sipkit::KSipConfigEntry timers;
    timers.ackAfter2xx = ackWait;
    ASSERT_EQ(app.PushConfig(sipkit::kEntitySip, sipkit::EncodeSipConfig({timers})),
              sipkit::kResultDone);
    ConnectNewCalls();
    sipkit::test::KRawPeer caller;
    const std::string via = "127.0.0.1:" + std::to_string(caller.port);
    const std::string sdp =
        "v=0\r\no=raw 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
        "t=0 0\r\nm=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    caller.SendTo(KScriptedSipApplication::LocalPort('U'),
                  "INVITE sip:service@" + Gateway() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + via +
                      ";branch=z9hG4bK-noack\r\nFrom: <sip:raw@" + via +
                      ">;tag=noack\r\nTo: <sip:service@" + Gateway() +
                      ">\r\nCall-ID: raw-noack\r\nCSeq: 1 INVITE\r\nContact: <sip:raw@" + via +
                      ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\n"
                      "Content-Length: " +
                      std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    // The next message to the caller past the provisional answers.
    auto next = [&caller] {
        std::string text = caller.Next();
        while (text.rfind("SIP/2.0 1", 0) == 0)
            text = caller.Next();
        return text.substr(0, text.find("\r\n"));
    };
    ASSERT_EQ(next(), "SIP/2.0 200 OK");  // the wait is armed before the answer leaves
    ASSERT_TRUE(events.WaitFor(KGwEvtId::NEW_CALL));
    clock.Advance(t1);
    EXPECT_EQ(next(), "SIP/2.0 200 OK");
    clock.Advance(2 * t1);
    EXPECT_EQ(next(), "SIP/2.0 200 OK");
    clock.Advance(1);
    EXPECT_EQ(next().rfind("BYE sip:raw@", 0), 0u);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::DISCONNECT));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(KGwEvtId::CONNECT)), 0)
        << "never connected";
    Released();
}

// The gateway answers an OPTIONS itself: 200 while a channel is free, else
// 503; its session record ends with the transaction and no event is raised.
TEST_F(KGwIncomingCallTest, OptionsAreAnsweredByTheGatewayAfterItsFreeChannels) {
    struct Case {
        const char* scenario;
        bool channelsFree;
    } cases[] = {{"options_uac.xml", true}, {"options_uac_busy.xml", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        for (uint32_t n = 0; n < 3; ++n)
            manager.GetChannel(n)->Free = c.channelsFree;
        KLogMark mark;
        KSipp sipp(Calling(c.scenario));
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
        EXPECT_EQ(mark.Count("SSC_OPTIONS_IN (ua=0, connid="), 1u);
        for (uint32_t n = 0; n < 3; ++n)
            manager.GetChannel(n)->Free = true;  // as Released() expects
        Released();
        EXPECT_EQ(events.Codes().size(), 0u) << "no CHANNEL_FREE for a session without a channel";
    }
}

// A DTMF digit the caller sends in an INFO of the answered call reaches the
// application as its character; the INFO was answered with 200 (sipp checks it).
TEST_F(KGwIncomingCallTest, DtmfRelayInfoOfTheCallerIsAnsweredAndRaisedAsItsDigit) {
    ConnectNewCalls();
    KSipp sipp(Calling("uac_info_dtmf.xml"));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    EXPECT_EQ(events.Next<rozozi::KPlainData<char>>(KGwEvtId::DTMF_DETECTED).value, '5');
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released();
}

TEST_F(KGwIncomingCallTest, CallersReferIsAcceptedReportedAndNotifiedWith100) {
    ConnectNewCalls();
    KSipp sipp(Calling("uac_refer.xml"));
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CONNECT));
    const KVoIPTransferEventMsg received = events.Next<KVoIPTransferEventMsg>(KGwEvtId::TRANSFER_RECEIVED);
    EXPECT_EQ(received.dest_addr, "2000");
    EXPECT_EQ(received.network_dest_addr, "127.0.0.2");
    EXPECT_EQ(received.dest_port, 5070);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    Released();
}

}  // namespace
}  // namespace gwtest
