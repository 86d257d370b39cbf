// The gateway's requests and answers through the stack kit: what each
// sender hands to session control (seen on the way in), what reaches the
// wire, and what the senders consume of the call.

#include <algorithm>
#include <yaml-cpp/yaml.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ROzozi/KConfig.h"
#include "VX9/KApiGlobals.h"
#include "gw/KGwApi.h"
#include "gw/KGwChannel.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserApplication.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/tests/KRawSipPeer.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KShellOutput.h"
#include "sipkit/tests/KSippHarness.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace gwtest {
namespace {

using namespace voip;
using sipkit::test::HeaderValue;
using sipkit::test::KEvent;
using sipkit::test::KRawPeer;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::KSipp;

constexpr uint8_t SSC_INVITE_IN = 225, SSC_REGISTER_CO = 198;
const std::string kIsup("\x01\x00\x20\x01\x0A\x00\x02\x00\x04\x03\x10\x21\x43", 13);

void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}
constexpr const char* kDefaults =
    "{ReplaceEscapedChars: true, UriUserParam: 0, UriTransportParam: false, Codecs: [G711A]}";

// What the application hands to session control, as the capture hook sees
// it on the way in.
struct KHandedOver {
    uint8_t code;
    uint16_t connid;
    std::deque<ssc_header> headers;
    const ssc_header* Get(uint16_t id, int slot = 0) const {
        for (const ssc_header& h : headers)
            if (h.id == id && slot-- == 0)
                return &h;
        return nullptr;
    }
    std::string Body() const {
        const ssc_header* b = Get(sipkit::SSC_H_MESSAGE_BODY);
        return b ? b->text : "";
    }
    std::string ContentType() const {
        const ssc_header* t = Get(sipkit::SSC_H_CONTENT_TYPE);
        return t ? t->name : "";
    }
};

class KHandOverLog {
public:
    static int Capture(char, message* msg) {
        if (msg->from == sipkit::kEntityApplication && msg->to == sipkit::kEntitySsc) {
            KHandedOver h{msg->code, msg->ces, {}};
            sipkit::DecodeHeaders(sipkit::ReadPayload(msg), h.headers);
            std::lock_guard<std::mutex> guard(lock);
            handed.push_back(std::move(h));
            changed.notify_all();
        }
        return 0;
    }
    // The next message of that code, consumed; code 255 when none came in time.
    static KHandedOver Next(uint8_t code) {
        std::unique_lock<std::mutex> guard(lock);
        KHandedOver found{255, 0, {}};
        changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (auto it = handed.begin(); it != handed.end(); ++it)
                if (it->code == code) {
                    found = *it;
                    handed.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }
    // Every code handed over so far, in order, consumed.
    static std::vector<int> Codes() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> codes;
        for (const KHandedOver& h : handed)
            codes.push_back(h.code);
        handed.clear();
        return codes;
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(lock);
        handed.clear();
    }

private:
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline std::deque<KHandedOver> handed;
};

sipkit::KSipHooks CaptureHooks() {
    sipkit::KSipHooks hooks;
    hooks.capture = &KHandOverLog::Capture;
    return hooks;
}

std::vector<comm::KEnvelope> events;
int RecordEvent(comm::KEnvelope& e) {
    events.push_back(e);
    return 0;
}

// Session-control codes of the requests (SSC_<method>_RQ) and answers.
constexpr uint8_t kInviteRq = sipkit::kInvite, kAckRq = sipkit::kAck, kInfoRq = sipkit::kInfo,
                  kNotifyRq = sipkit::kNotify, kReferRq = sipkit::kRefer,
                  kCloseRq = sipkit::kCloseSession, kParamsRq = sipkit::SSC_PARAM_SESSION_RQ,
                  kInviteRs = sipkit::kInvite + sipkit::kRs,
                  kRegisterRs = sipkit::kRegister + sipkit::kRs;

class KGwSipRequestsTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        ASSERT_TRUE(app.Started());
        ASSERT_EQ(app.ConfigureLoopback(), sipkit::kResultDone);
        manager.SetSipStack(nullptr);  // the stack kit's port
        LoadVoIP(kDefaults);
        Ready();
        KHandOverLog::Clear();
        events.clear();
        GwRegisterEventHandler(&RecordEvent);
        KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        profile = userAgent->AddProfile("127.0.0.1");
        call = NewCall();
    }
    void TearDown() override {
        GwRegisterEventHandler(nullptr);
        GlobalParameters[7] = 0;
        LoadVoIP(kDefaults);
        KGwManagerTest::TearDown();
    }
    KGwCall* NewCall() {
        KGwCall* c = userAgent->AddCall(profile, 0xFFFF);
        c->Sdp = std::make_unique<KGwSdp>(c);
        c->Transport = kTransportUdp;
        KGwAddress local;
        local.User = "gw";
        local.Host = "127.0.0.1";
        c->SetLocalParty(local);
        c->RemoteParty.User = "bob";
        c->RemoteParty.Host = "127.0.0.1";
        c->RemoteParty.Port = peer.port;
        return c;
    }
    void WithMedia(KGwCall& c) {
        KGwSdpMedia* media = c.Sdp->CreateSdpMediaDefault();
        ASSERT_TRUE(media);
        media->MediaProfile = kvatRtpAvp;
    }
    // An INVITE from the raw peer; the call of the gateway that stands for it.
    KGwCall* Incoming(const std::string& callId) {
        const std::string me = "127.0.0.1:" + std::to_string(peer.port);
        peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                    "INVITE sip:gw@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                        ";branch=z9hG4bK" + callId + "\r\nFrom: <sip:bob@" + me +
                        ">;tag=1\r\nTo: <sip:gw@127.0.0.1>\r\nCall-ID: " + callId +
                        "\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@" + me +
                        ">\r\nContent-Length: 0\r\n\r\n");
        const KEvent in = app.WaitFor(SSC_INVITE_IN);
        EXPECT_EQ(in.code, SSC_INVITE_IN);
        KGwCall* c = userAgent->AddCall(profile, in.ces);
        c->Sdp = std::make_unique<KGwSdp>(c);
        c->Transport = kTransportUdp;
        c->State = CALL_STATE_INCOMING_NEW;
        return c;
    }

    KGwSipStack& Kit() { return manager.Stack(); }

    KScriptedSipApplication app{CaptureHooks()};
    KRawPeer peer;
    KGwUserAgent* userAgent = nullptr;
    KGwProfile* profile = nullptr;
    KGwCall* call = nullptr;
};

TEST_F(KGwSipRequestsTest, InfoBodyByDtmfTypeAndItsPrecedence) {
    const struct {
        int type;
        char digit;
        const char* contentType;
        std::string body;
    } cases[] = {
        {3, '#', "audio/telephone-event", std::string("\x0B\x8A\x00\xA0", 4)},
        {3, '7', "audio/telephone-event", std::string("\x07\x8A\x00\xA0", 4)},
        {3, 'D', "audio/telephone-event", std::string("\x0F\x8A\x00\xA0", 4)},
        {1, '#', "application/dtmf-relay", "Signal= #\r\nDuration= 160"},
        {1, '*', "application/dtmf-relay", "Signal= *\r\nDuration= 160"},
        {2, 'A', "application/dtmf", "A"},
    };
    for (const auto& c : cases) {
        call->DtmfInfoType = c.type;
        call->DtmfDigit = uint8_t(c.digit);
        call->HeaderExtensionsOut["X-A"] = "1";
        ASSERT_EQ(Kit().SendInfoRequest(*call), 0);
        const KHandedOver info = KHandOverLog::Next(kInfoRq);
        EXPECT_EQ(info.ContentType(), c.contentType) << c.digit;
        EXPECT_EQ(info.Body(), c.body) << c.digit;
        EXPECT_TRUE(info.Get(sipkit::SSC_H_EXTENSION)) << c.digit;
        EXPECT_EQ(call->DtmfInfoType, 4);
        EXPECT_EQ(call->DtmfDigit, 255);
        EXPECT_TRUE(call->HeaderExtensionsOut.empty());
    }

    // A digit that is none: nothing goes out.
    call->DtmfInfoType = 3;
    call->DtmfDigit = 'E';
    KLogMark mark;
    EXPECT_EQ(Kit().SendInfoRequest(*call), 1);
    EXPECT_EQ(mark.Count("Invalid DTMF digit (dtmf=E)"), 1u);
    EXPECT_EQ(call->DtmfInfoType, 4);
    EXPECT_EQ(call->DtmfDigit, 255);

    // Pending data goes first; the digit waits for the next INFO.
    call->InfoData = "hello";
    call->InfoDataPending = true;
    call->DtmfInfoType = 1;
    call->DtmfDigit = '5';
    ASSERT_EQ(Kit().SendInfoRequest(*call), 0);
    const KHandedOver data = KHandOverLog::Next(kInfoRq);
    EXPECT_EQ(data.ContentType(), "application/pelmo_data");
    EXPECT_EQ(data.Body(), "hello");
    ASSERT_TRUE(data.Get(sipkit::SSC_H_SUBJECT));
    EXPECT_EQ(data.Get(sipkit::SSC_H_SUBJECT)->text, "PELMO_DATA");
    EXPECT_FALSE(call->InfoDataPending);
    EXPECT_EQ(call->DtmfDigit, '5');
    ASSERT_EQ(Kit().SendInfoRequest(*call), 0);
    EXPECT_EQ(KHandOverLog::Next(kInfoRq).Body(), "Signal= 5\r\nDuration= 160");

    // Then the SIP-I body, consumed; then none.
    ASSERT_TRUE(call->SetIsupOut(std::vector<uint8_t>(kIsup.begin(), kIsup.end()), ""));
    ASSERT_EQ(Kit().SendInfoRequest(*call), 0);
    const KHandedOver isup = KHandOverLog::Next(kInfoRq);
    ASSERT_TRUE(isup.Get(sipkit::SSC_H_ISUP_BODY));
    EXPECT_EQ(isup.Get(sipkit::SSC_H_ISUP_BODY)->text, kIsup);
    EXPECT_EQ(call->IsupOutLength, 0);
    ASSERT_EQ(Kit().SendInfoRequest(*call), 0);
    const KHandedOver bare = KHandOverLog::Next(kInfoRq);
    EXPECT_EQ(bare.code, kInfoRq);
    EXPECT_FALSE(bare.Get(sipkit::SSC_H_MESSAGE_BODY) || bare.Get(sipkit::SSC_H_ISUP_BODY));
}

TEST_F(KGwSipRequestsTest, InviteAsksForSessionTimerOnceAndTheAnswerNamesTheOtherRefresher) {
    call->SessionExpires = 1800;
    call->HeaderExtensionsOut = {{"X-B", "2"}, {"X-A", "1"}};
    ASSERT_EQ(Kit().SendInviteRequest(*call, KGwCmdId::MAKE_CALL, nullptr), 0);
    EXPECT_EQ(call->SessionExpires, -1);
    EXPECT_TRUE(call->HeaderExtensionsOut.empty());
    EXPECT_EQ(call->Sdp->OfferAnswerState, KGwSdp::kNothingPending) << "no media, no offer";
    const KHandedOver params = KHandOverLog::Next(kParamsRq);
    ASSERT_EQ(params.code, kParamsRq) << "the identities go before the first INVITE";
    EXPECT_EQ(params.Get(sipkit::SSC_H_TO)->uri.Text(),
              "sip:bob@127.0.0.1:" + std::to_string(peer.port));

    // On the wire, to the To address (no Request-URI given).
    const std::string sent = peer.Next();
    ASSERT_EQ(
        sent.rfind("INVITE sip:bob@127.0.0.1:" + std::to_string(peer.port) + " SIP/2.0\r\n", 0), 0u)
        << sent;
    EXPECT_EQ(HeaderValue(sent, "Session-Expires"), "1800;refresher=uas");
    EXPECT_LT(sent.find("\r\nX-A: 1\r\n"), sent.find("\r\nX-B: 2\r\n"))
        << "extensions in name order";

    const KHandedOver first = KHandOverLog::Next(kInviteRq);
    ASSERT_TRUE(first.Get(sipkit::SSC_H_SESSION_EXPIRES));
    EXPECT_EQ(first.Get(sipkit::SSC_H_SESSION_EXPIRES)->name, "uas");

    // The re-INVITE: neither timer nor identities again.
    ASSERT_EQ(Kit().SendInviteRequest(*call, KGwCmdId::Code(0), nullptr), 0);
    const KHandedOver again = KHandOverLog::Next(kInviteRq);
    EXPECT_EQ(again.code, kInviteRq);
    EXPECT_FALSE(again.Get(sipkit::SSC_H_SESSION_EXPIRES));
    for (int code : KHandOverLog::Codes())
        EXPECT_NE(code, kParamsRq);

    // As the UAS of an incoming call the gateway asks the caller to refresh.
    KGwCall* in = NewCall();
    in->State = CALL_STATE_INCOMING_NEW;
    in->SessionExpires = 90;
    ASSERT_EQ(Kit().SendInviteResult(*in, 200, true, true), 0);
    EXPECT_EQ(KHandOverLog::Next(kParamsRq).code, kParamsRq)
        << "an unanswered call's identities first";
    const KHandedOver answer = KHandOverLog::Next(kInviteRs);
    ASSERT_TRUE(answer.Get(sipkit::SSC_H_SESSION_EXPIRES));
    EXPECT_EQ(answer.Get(sipkit::SSC_H_SESSION_EXPIRES)->number, 90u);
    EXPECT_EQ(answer.Get(sipkit::SSC_H_SESSION_EXPIRES)->name, "uac");
    EXPECT_EQ(in->SessionExpires, -1);
}

TEST_F(KGwSipRequestsTest, InviteUriHeadersBecomeHeadersOnlyWhenSafe) {
    ASSERT_EQ(Kit().SendInviteRequest(
                  *call, KGwCmdId::MAKE_CALL,
                  "Replaces=abc%3Bto-tag%3D1&Subject=hi%20there&Via=SIP/2.0/UDP%20evil"
                  "&X-Bad=a%0D%0AInjected:%201&Contact=%3Csip:x@y%3E&Bad%20Name=1"),
              0);
    const std::string sent = peer.Next();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(HeaderValue(sent, "Replaces"), "abc;to-tag=1");
    EXPECT_EQ(HeaderValue(sent, "Subject"), "hi there");
    int vias = 0, contacts = 0;
    HeaderValue(sent, "Via", &vias);
    HeaderValue(sent, "Contact", &contacts);
    EXPECT_EQ(vias, 1) << sent;
    EXPECT_EQ(contacts, 1) << sent;
    EXPECT_EQ(sent.find("evil"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Injected"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Bad"), std::string::npos) << sent;
}

TEST_F(KGwSipRequestsTest, OfferAnswerStateOfRequestsAndInviteAnswers) {
    WithMedia(*call);
    ASSERT_TRUE(call->SetIsupOut(std::vector<uint8_t>(kIsup.begin(), kIsup.end()), ""));
    ASSERT_EQ(Kit().SendInviteRequest(*call, KGwCmdId::MAKE_CALL, nullptr), 0);
    const KHandedOver invite = KHandOverLog::Next(kInviteRq);
    EXPECT_EQ(invite.ContentType(), "application/sdp");
    EXPECT_TRUE(invite.Get(sipkit::SSC_H_ISUP_BODY));
    EXPECT_EQ(call->Sdp->OfferAnswerState, KGwSdp::kLocalOfferSent);
    // tshark, independently, finds an IAM in the INVITE's SIP-I part, well formed.
    const std::string sent = peer.Next();
    ASSERT_FALSE(sent.empty());
    const std::string decoded = sipkit::test::DecodedDatagram(sent);
    if (!decoded.empty()) {
        EXPECT_NE(decoded.find("Initial address"), std::string::npos) << decoded;
        EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    }

    // ACK answers only an offer the 2xx carried.
    const struct {
        uint32_t before;
        bool body;
        uint32_t after;
    } acks[] = {{KGwSdp::kRemoteOfferReceived, true, KGwSdp::kAnswerSent},
                {KGwSdp::kAnswerReceived, false, KGwSdp::kAnswerReceived}};
    for (const auto& c : acks) {
        call->Sdp->OfferAnswerState = c.before;
        ASSERT_EQ(Kit().SendAckRequest(*call), 0);
        EXPECT_EQ(KHandOverLog::Next(kAckRq).Get(sipkit::SSC_H_MESSAGE_BODY) != nullptr, c.body)
            << c.before;
        EXPECT_EQ(call->Sdp->OfferAnswerState, c.after);
    }

    const struct {
        uint32_t before;
        uint16_t status;
        bool withSdp;
        bool require;
        bool body;
        uint32_t after;
    } answers[] = {
        {KGwSdp::kRemoteOfferReceived, 200, true, false, true, KGwSdp::kAnswerSent},
        {KGwSdp::kNothingPending, 200, true, false, true, KGwSdp::kLocalOfferSent},
        {KGwSdp::kLocalOfferSent, 200, true, false, false, KGwSdp::kLocalOfferSent},
        {KGwSdp::kRemoteOfferReceived, 488, false, false, false, KGwSdp::kAnswerSent},
        {KGwSdp::kRemoteOfferReceived, 180, false, true, false, KGwSdp::kRemoteOfferReceived},
        {KGwSdp::kRemoteOfferReceived, 100, false, false, false, KGwSdp::kRemoteOfferReceived},
    };
    call->State = CALL_STATE_INCOMING_CONNECTED;
    call->RequireOption = true;
    KHandOverLog::Clear();
    for (const auto& c : answers) {
        call->Sdp->OfferAnswerState = c.before;
        ASSERT_EQ(Kit().SendInviteResult(*call, c.status, false, c.withSdp), 0);
        const KHandedOver a = KHandOverLog::Next(kInviteRs);
        ASSERT_EQ(a.code, kInviteRs);
        EXPECT_EQ(a.Get(sipkit::SSC_H_STATUS)->number, c.status);
        EXPECT_EQ(a.Get(sipkit::SSC_H_REQUIRE) != nullptr, c.require) << c.status;
        EXPECT_EQ(a.ContentType() == "application/sdp", c.body) << c.status << " in " << c.before;
        EXPECT_EQ(call->Sdp->OfferAnswerState, c.after) << c.status << " in " << c.before;
    }
    for (int code : KHandOverLog::Codes())
        EXPECT_NE(code, kParamsRq) << "a connected call's answers carry no new identities";

    // Without the SDP state nothing is built.
    call->Sdp.reset();
    KLogMark mark;
    EXPECT_EQ(Kit().SendInviteRequest(*call, KGwCmdId::MAKE_CALL, nullptr), 1);
    EXPECT_EQ(mark.Count("Failed to get SDP when sending INVITE request (callid="), 1u);
}

TEST_F(KGwSipRequestsTest, CloseRefusesAnUnansweredCallWith480OrWithAChallenge) {
    KGwCall* first = Incoming("c480");
    ASSERT_EQ(Kit().SendCloseSessionRequest(*first, 0), 0);
    const std::string refusal = peer.Next();
    EXPECT_EQ(refusal.rfind("SIP/2.0 480 Temporarily Unavailable\r\n", 0), 0u) << refusal;

    KGwCall* second = Incoming("c407");
    second->ChallengeRealm = "example";
    second->ChallengeNonce = "n0nce";
    ASSERT_EQ(Kit().SendCloseSessionRequest(*second, 407), 0);
    const std::string challenge = peer.Next();
    EXPECT_EQ(challenge.rfind("SIP/2.0 407 ", 0), 0u) << challenge;
    const std::string proxy = HeaderValue(challenge, "Proxy-Authenticate");
    EXPECT_NE(proxy.find("realm=\"example\""), std::string::npos) << challenge;
    EXPECT_NE(proxy.find("nonce=\"n0nce\""), std::string::npos) << challenge;

    // Once answered, a close carries no challenge.
    KGwCall* connected = NewCall();
    connected->State = CALL_STATE_INCOMING_CONNECTED;
    connected->ChallengeRealm = "example";
    connected->ChallengeNonce = "n0nce";
    KHandOverLog::Clear();
    ASSERT_EQ(Kit().SendCloseSessionRequest(*connected, 407), 0);
    const KHandedOver close = KHandOverLog::Next(kCloseRq);
    ASSERT_EQ(close.code, kCloseRq);
    EXPECT_EQ(close.Get(sipkit::SSC_H_STATUS)->number, 407u);
    EXPECT_FALSE(close.Get(sipkit::SSC_H_PROXY_AUTHENTICATE));
}

TEST_F(KGwSipRequestsTest, CallFailedRefusesWith480AndReportsItsOwnStatus) {
    KGwCall* in = Incoming("cfail");
    manager.GetChannel(0)->SetCall(in);
    manager.CallFailed(*in, 500);
    const std::string refusal = peer.Next();
    EXPECT_EQ(refusal.rfind("SIP/2.0 480 ", 0), 0u) << refusal;
    EXPECT_EQ(in->State, CALL_STATE_CLOSING);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, KGwEvtId::CALL_FAIL);
    EXPECT_EQ(events[0].id, 0u);
    KVoIPStatusEventMsg record;
    events[0].GetPayload(record);
    EXPECT_EQ(record.status_code, 500);
    EXPECT_EQ(record.q850_cause, 0);
    EXPECT_TRUE(record.sip_i.empty());
    manager.GetChannel(0)->SetCall(nullptr);
}

TEST_F(KGwSipRequestsTest, NotifyCarriesTheTransferProgressAsSipfrag) {
    ssc_handle* received = ssc_alloc_handle();
    ssc_init_handle(received, sipkit::SSC_M_ID_ANY);
    ssc_header* status = ssc_alloc_header_id(received, sipkit::SSC_H_STATUS, 1);
    const struct {
        char state;
        uint16_t status;
        int receivedCode;  // -1: none received
        const char* receivedPhrase;
        const char* frag;  // none: no body
        const char* sentState;
        char after;
    } cases[] = {
        {'a', 100, -1, "", "SIP/2.0 100 Trying\r\n", "active", 'a'},
        {'a', 200, -1, "", "SIP/2.0 200 OK\r\n", "terminated", 't'},
        {'a', 0, 183, "Progress", "SIP/2.0 183 Progress\r\n", "active", 'a'},
        {'a', 0, 486, "", "SIP/2.0 486 Busy Here\r\n", "terminated", 't'},
        {'a', 0, 99, "Odd", "SIP/2.0 504 Server Time-out\r\n", "terminated", 't'},
        {'t', 200, -1, "", nullptr, "terminated", 't'},
    };
    for (const auto& c : cases) {
        status->number = uint32_t(c.receivedCode);
        status->text = c.receivedPhrase;
        char state = c.state;
        ASSERT_EQ(Kit().SendNotifyRequest(*call, state, c.receivedCode < 0 ? nullptr : received,
                                          c.status),
                  0);
        const KHandedOver n = KHandOverLog::Next(kNotifyRq);
        ASSERT_EQ(n.code, kNotifyRq);
        EXPECT_EQ(n.Get(sipkit::SSC_H_EVENT)->name, "refer");
        EXPECT_EQ(n.Get(sipkit::SSC_H_SUBSCRIPTION_STATE)->name, c.sentState)
            << c.status << "/" << c.receivedCode;
        EXPECT_EQ(n.Get(sipkit::SSC_H_SUBSCRIPTION_STATE)->number, 60u);
        EXPECT_EQ(n.Body(), c.frag ? c.frag : "") << c.status << "/" << c.receivedCode;
        EXPECT_EQ(n.ContentType(), c.frag ? "message/sipfrag" : "");
        EXPECT_EQ(state, c.after);
    }
    ssc_free_handle(received);
}

TEST_F(KGwSipRequestsTest, ReferToCarriesTheApplicationsHeadersBeforeReplaces) {
    LoadVoIP("{UriUserParam: 1, UriTransportParam: true}");
    call->ReferToAddress.DisplayName = "Carol";
    call->ReferToAddress.User = "carol";
    call->ReferToAddress.Host = "192.0.2.4";
    const struct {
        const char* headers;
        const char* replaces;
        const char* uri;
    } cases[] = {
        {"", "Replaces=c1%3Bto-tag%3D2",
         "sip:carol@192.0.2.4;user=phone;transport=udp?Replaces=c1%3Bto-tag%3D2"},
        {"X-Id=7", "Replaces=c1",
         "sip:carol@192.0.2.4;user=phone;transport=udp?X-Id=7&Replaces=c1"},
        {"X-Id=7", "", "sip:carol@192.0.2.4;user=phone;transport=udp?X-Id=7"},
        {"", "", "sip:carol@192.0.2.4;user=phone;transport=udp"},
    };
    for (const auto& c : cases) {
        call->ReferToHeaders = c.headers;
        call->ReferToReplaces = c.replaces;
        ASSERT_EQ(Kit().SendReferRequest(*call), 0);
        const KHandedOver r = KHandOverLog::Next(kReferRq);
        ASSERT_EQ(r.code, kReferRq);
        EXPECT_EQ(r.Get(sipkit::SSC_H_REFER_TO)->uri.Text(), c.uri);
        EXPECT_EQ(r.Get(sipkit::SSC_H_REFER_TO)->display, "\"Carol\"");
        EXPECT_EQ(r.Get(sipkit::SSC_H_REFERRED_BY)->uri.Text(),
                  "sip:gw@127.0.0.1;user=phone;transport=udp");
    }
}

TEST_F(KGwSipRequestsTest, RegisterIsAnsweredByTheKitsDigestAndKeepsItsExtensions) {
    if (!KSipp::Available())
        GTEST_SKIP() << "sipp is not installed";
    KSipp sipp({"-sf", KSipp::Scenario("registrar_digest.xml"), "-m", "1"});
    ASSERT_TRUE(sipp.WaitBound(false));
    profile->User = "alice";
    profile->Domain.Host = "127.0.0.1";
    profile->Proxy.Host = "127.0.0.1";
    profile->Proxy.Port = sipp.port;
    profile->RInstance = "9f2c";
    profile->AuthorizationUser = "alice";
    profile->Credential = "s3cret-word";
    profile->Realm = "example";
    call->RegisterExpires = 3600;
    call->HeaderExtensionsOut["X-Reg"] = "1";
    KLogMark mark;
    ASSERT_EQ(Kit().SendRegisterRequest(*call), 0);
    EXPECT_EQ(call->HeaderExtensionsOut.size(), 1u) << "the next REGISTER carries them again";
    EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, call->ConnId).Status(), 200) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    int confirms = 0;
    for (int code : app.Codes())
        confirms += code == SSC_REGISTER_CO;
    EXPECT_EQ(confirms, 1) << "the application sees only the 200";
    const std::string messages = sipp.Messages();
    EXPECT_NE(messages.find("REGISTER sip:127.0.0.1 SIP/2.0"), std::string::npos) << messages;
    EXPECT_NE(messages.find("From: <sip:alice@127.0.0.1>;tag="), std::string::npos) << messages;
    EXPECT_NE(messages.find("To: <sip:alice@127.0.0.1>"), std::string::npos) << messages;
    EXPECT_NE(messages.find(";rinstance=9f2c>"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Expires: 3600"), std::string::npos) << messages;
    EXPECT_NE(messages.find("X-Reg: 1"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("s3cret-word"), std::string::npos);
    for (const std::string& line : mark.Lines())
        EXPECT_EQ(line.find("s3cret-word"), std::string::npos) << line;
}

TEST_F(KGwSipRequestsTest, RegisterAnswerExpiresContactAndChallenge) {
    call->State = CALL_STATE_REGISTER_RECEIVED;
    call->RegisterContact.User = "alice";
    call->RegisterContact.Host = "192.0.2.9";
    call->RegisterContact.Port = 5062;
    const struct {
        int32_t expires;
        int32_t contactExpires;
        uint16_t status;
        int sentExpires;      // -1: none
        const char* contact;  // none: no Contact
    } cases[] = {
        {3600, 0, 200, 0, "sip:alice@192.0.2.9:5062"},
        {3600, 120, 200, 3600, "sip:alice@192.0.2.9:5062"},
        {-1, -1, 200, -1, "sip:alice@192.0.2.9:5062"},
        {-1, -1, 401, -1, nullptr},
    };
    call->ChallengeRealm = "example";
    call->ChallengeNonce = "n1";
    for (const auto& c : cases) {
        call->RegisterExpires = c.expires;
        call->RegisterContactExpires = c.contactExpires;
        ASSERT_EQ(Kit().SendRegisterResult(*call, c.status), 0);
        const KHandedOver r = KHandOverLog::Next(kRegisterRs);
        ASSERT_EQ(r.code, kRegisterRs);
        const ssc_header* expires = r.Get(sipkit::SSC_H_EXPIRES);
        EXPECT_EQ(expires ? int(expires->number) : -1, c.sentExpires)
            << c.expires << "/" << c.contactExpires;
        const ssc_header* contact = r.Get(sipkit::SSC_H_CONTACT);
        EXPECT_EQ(contact ? contact->uri.Text() : "", c.contact ? c.contact : "");
        if (contact) {
            EXPECT_EQ(contact->params,
                      c.contactExpires == -1 ? "" : "expires=" + std::to_string(c.contactExpires));
        }
        EXPECT_EQ(r.Get(sipkit::SSC_H_WWW_AUTHENTICATE) != nullptr, c.status == 401);
    }
}

TEST_F(KGwSipRequestsTest, ReceivedExtensionHeadersReachTheApplicationWhenAskedFor) {
    ssc_handle* received = ssc_alloc_handle();
    ssc_init_handle(received, sipkit::SSC_M_ID_ANY);
    for (const auto& [name, value] :
         {std::pair{"X-A", "1"}, {"X-Q", "say \"hi\" \\o/"}, {"X-A", "2"}, {"X-E", ""}}) {
        ssc_header* h = ssc_alloc_header_id(received, sipkit::SSC_H_EXTENSION, 1);
        h->name = name;
        h->text = value;
    }
    manager.GetChannel(1)->SetCall(call);
    call->HeaderExtensionsIn["Old"] = "x";
    KGwUserApplication::CheckHeaderExtensions(*call, received, "200 INVITE");
    EXPECT_EQ(call->HeaderExtensionsIn.size(), 1u) << "left alone unless the application asked";
    EXPECT_TRUE(events.empty());

    GlobalParameters[7] = 1;
    KLogMark mark;
    KGwUserApplication::CheckHeaderExtensions(*call, received, "200 INVITE");
    const std::map<rozozi::kstring, rozozi::kstring> expected{
        {"X-A", "2"}, {"X-E", ""}, {"X-Q", "say \"hi\" \\o/"}};
    EXPECT_EQ(call->HeaderExtensionsIn, expected);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, KGwEvtId::HEADER_EXTENSIONS);
    EXPECT_EQ(events[0].id, 1u);
    KVoIPHeaderExtensionsEventMsg record;
    events[0].GetPayload(record);
    EXPECT_EQ(record.call_id, call->UniqueCallId);
    EXPECT_EQ(record.message, "200 INVITE");
    EXPECT_EQ(record.headers, "X-A: 2\\nX-E: \\nX-Q: say \\\"hi\\\" \\\\o/");
    EXPECT_EQ(mark.Count("HEADER_EXTENSIONS (channel=1, callid=" +
                         std::to_string(call->UniqueCallId) + ", message=\"200 INVITE\")"),
              1u);

    // None found: the map is emptied and nothing is reported.
    events.clear();
    ssc_handle* plain = ssc_alloc_handle();
    KGwUserApplication::CheckHeaderExtensions(*call, plain, "ACK");
    EXPECT_TRUE(call->HeaderExtensionsIn.empty());
    EXPECT_TRUE(events.empty());
    ssc_free_handle(plain);
    ssc_free_handle(received);
    manager.GetChannel(1)->SetCall(nullptr);
}

TEST_F(KGwSipRequestsTest, SipIPartOfAFailureGoesIntoTheEventRecord) {
    ssc_header body;
    body.id = sipkit::SSC_H_ISUP_BODY;
    body.name = "base=nxv3; version=itu-t92+";
    body.text = kIsup;
    KVoIPStatusEventMsg record;
    record.sip_i = {0xFF};
    KGwUserApplication::GetIsupBody(record, body);
    std::vector<uint8_t> expected(1 + kIsup.size(), 0xFF);
    std::copy(kIsup.begin(), kIsup.end(), expected.begin() + 1);
    EXPECT_EQ(record.sip_i, expected) << "appended to what the record held";
    EXPECT_EQ(record.sip_i_content_type_params, "version=itu-t92+;base=nxv3");

    body.text.assign(400, '\x05');
    KVoIPStatusEventMsg longer;
    KLogMark mark;
    KGwUserApplication::GetIsupBody(longer, body);
    EXPECT_EQ(longer.sip_i.size(), KGwCall::IsupSize);
    KGwUserApplication::GetIsupBody(longer, body);
    EXPECT_EQ(longer.sip_i.size(), KGwCall::IsupSize) << "never beyond a call's buffer";
    EXPECT_EQ(mark.Count("SIP-I body cut to 272 bytes"), 1u);
    EXPECT_EQ(mark.Count("SIP-I body cut to 0 bytes"), 1u);
}

// sipp, as the UAS, judges the INVITE: Session-Expires, Route, the order of
// the extension headers and the multipart body with its SIP-I part.
TEST_F(KGwSipRequestsTest, SippAcceptsTheInvitesTimerRouteAndMultipartBody) {
    if (!KSipp::Available())
        GTEST_SKIP() << "sipp is not installed";
    KSipp sipp({"-sf", KSipp::Scenario("uas_invite_check.xml"), "-t", "t1", "-m", "1"},
               KSipp::FreePort(SOCK_STREAM));
    ASSERT_TRUE(sipp.WaitBound(true));
    LoadVoIP("{UriTransportParam: true, Codecs: [G711A]}");
    call->Transport = kTransportTcp;
    call->ProxyAddress.Host = "127.0.0.1";
    call->ProxyAddress.Port = sipp.port;
    call->SessionExpires = 1800;
    call->HeaderExtensionsOut = {{"X-B", "2"}, {"X-A", "1"}};
    ASSERT_TRUE(call->SetIsupOut(std::vector<uint8_t>(kIsup.begin(), kIsup.end()), ""));
    WithMedia(*call);
    ASSERT_EQ(Kit().SendInviteRequest(*call, KGwCmdId::MAKE_CALL, nullptr), 0);
    const KEvent result = app.WaitFor(sipkit::kInvite + sipkit::kCo, call->ConnId);
    EXPECT_EQ(result.Status(), 486) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

}  // namespace
}  // namespace gwtest
