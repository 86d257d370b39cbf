// Registrations, message-summary subscriptions and OPTIONS against sipp:
// the gateway's commands go out through the stack kit and their answers come
// back as events; a REGISTER that reaches the gateway waits for the
// application's REGISTER_RESPONSE.

#include <yaml-cpp/yaml.h>

#include <string>

#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "gw/KGwUserApplicationCallback.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwSippTest.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/tests/KRawSipPeer.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using namespace voip;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::HeaderOf;
using sipkit::test::KSipp;

constexpr uint32_t kDevice = 0xFFFFFFFF;

void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}

class KGwRegistrationsSippTest : public KGwSippTest {
protected:
    void SetUp() override {
        if (!OnTheKit())
            return;
        manager.SetRegistrationHandlers();
        LoadVoIP("{}");
        Ready();
        KGwInterfaceAddress address = Address("127.0.0.1");
        address.UdpPort = KScriptedSipApplication::LocalPort('U');
        userAgent = manager.AddUserAgent(address);
        app.Forward(&KGwUserApplicationCallback);
    }
    void TearDown() override {
        app.Forward(nullptr);
        LoadVoIP("{}");
        KGwManagerTest::TearDown();
    }
    static int Command(uint16_t code, rozozi::KSerializable& record) {
        return KGwEventScript::Command(code, kDevice, record);
    }
    static std::string Gateway() {
        return "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    }
    // The call state under the manager lock.
    uint32_t StateOf(const KGwProfile* profile, KGwCmdId::Code code) {
        rozozi::KContextMutex hold(manager.ManagerLock);
        const KGwCall* call = profile->UserAgent->GetCall(profile, code);
        return call ? call->State : 0;
    }

};

TEST_F(KGwRegistrationsSippTest, RegisterWithDigestGetsTheContactsExpiry) {
    KSipp sipp({"-sf", KSipp::Scenario("registrar_digest.xml"), "-m", "1"});
    // The registrar's realm is its domain; the requests reach it through
    // the proxy.
    KVoIPRegisterMsg r;
    r.user = "alice";
    r.domain = "example";
    r.proxy = "127.0.0.1:" + std::to_string(sipp.port);
    r.password = "s3cret-word";
    ASSERT_TRUE(sipp.WaitBound());
    KLogMark mark;
    ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
    const auto info = events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO);
    EXPECT_EQ(info.status_code, 200) << sipp.Messages();
    EXPECT_EQ(info.expires, 600u) << "the Contact's expires wins over the Expires header";
    EXPECT_EQ(info.unregister, 0u);
    EXPECT_EQ(info.domain, "example");
    EXPECT_EQ(info.proxy, "127.0.0.1");
    EXPECT_EQ(info.proxy_port, sipp.port);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    KGwProfile* profile = nullptr;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        profile = manager.GetProfileByRegisterDomain("alice", "example", 5060, kTransportUdp, "");
    }
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(StateOf(profile, KGwCmdId::REGISTER), 18u);
    EXPECT_NE(sipp.Messages().find("Expires: 3600"), std::string::npos);
    EXPECT_EQ(sipp.Messages().find("s3cret-word"), std::string::npos);
    for (const std::string& line : mark.Lines())
        EXPECT_EQ(line.find("s3cret-word"), std::string::npos) << line;
}

TEST_F(KGwRegistrationsSippTest, ReceivedRegisterIsChallengedThenAcceptedByTheApplication) {
    KSipp sipp({"-sf", KSipp::Scenario("uac_register.xml"), "-m", "1", Gateway()});
    auto first = events.Next<KVoIPRegisterEventMsg>(KGwEvtId::REGISTER);
    EXPECT_EQ(first.to_user, "alice");
    EXPECT_EQ(first.contact_host, "127.0.0.1");
    EXPECT_EQ(first.contact_port, sipp.port) << "a Contact without port: the source port";
    EXPECT_EQ(first.expires, 3600u);
    EXPECT_TRUE(first.credential.username.empty());
    KVoIPRegisterResponseMsg challenge;
    challenge.status_code = 401;
    challenge.to_user = first.to_user;
    challenge.to_host = first.to_host;
    challenge.to_port = first.to_port;
    challenge.challenge.realm = "example";
    challenge.challenge.nonce = "c0ffee";
    EXPECT_EQ(Command(KGwCmdId::REGISTER_RESPONSE, challenge), ksSuccess);

    auto second = events.Next<KVoIPRegisterEventMsg>(KGwEvtId::REGISTER);
    EXPECT_EQ(second.credential.username, "alice");
    EXPECT_EQ(second.credential.nonce, "c0ffee");
    KVoIPRegisterResponseMsg accept;
    accept.status_code = 200;
    accept.to_user = second.to_user;
    accept.to_host = second.to_host;
    accept.to_port = second.to_port;
    accept.contact_expires = 600;
    EXPECT_EQ(Command(KGwCmdId::REGISTER_RESPONSE, accept), ksSuccess);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

TEST_F(KGwRegistrationsSippTest, MessageSummaryNotifyBecomesANotification) {
    KSipp sipp({"-sf", KSipp::Scenario("notify_mwi.xml"), "-m", "1"});
    KVoIPMessageSummaryMsg s;
    s.user = "alice";
    s.notifier = "127.0.0.1:" + std::to_string(sipp.port);
    ASSERT_TRUE(sipp.WaitBound());
    ASSERT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksSuccess);
    const auto info = events.Next<KVoIPMessageSummaryEventMsg>(KGwEvtId::MESSAGE_SUMMARY_INFO);
    EXPECT_EQ(info.status_code, 200) << sipp.Messages();
    EXPECT_EQ(info.expires, 60u);
    const auto note = events.Next<KVoIPMessageSummaryNotificationEventMsg>(
        KGwEvtId::MESSAGE_SUMMARY_NOTIFICATION);
    EXPECT_TRUE(note.messages_waiting);
    EXPECT_EQ(note.voice_message, "2/8 (0/2)");
    EXPECT_EQ(note.fax_message, "");
    EXPECT_EQ(note.user, "alice");
    EXPECT_EQ(note.notifier_port, sipp.port);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    const std::string messages = sipp.Messages();
    EXPECT_NE(messages.find("Expires: 60"), std::string::npos) << messages;
}

TEST_F(KGwRegistrationsSippTest, SendOptionsIsReportedOnce) {
    ASSERT_NE(userAgent->AddProfile("127.0.0.1"), nullptr);
    KSipp sipp({"-sf", KSipp::Scenario("options_uas.xml"), "-m", "1"});
    KVoIPSendOptionsMsg o;
    o.to_user = "peer";
    o.to_host = "127.0.0.1:" + std::to_string(sipp.port);
    ASSERT_TRUE(sipp.WaitBound());
    ASSERT_EQ(Command(KGwCmdId::SEND_OPTIONS, o), ksSuccess);
    const auto result = events.Next<KVoIPOptionsEventMsg>(KGwEvtId::OPTIONS_RESULT);
    EXPECT_EQ(result.status_code, 200) << sipp.Messages();
    EXPECT_EQ(result.to_port, sipp.port);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    EXPECT_EQ(events.Codes().size(), 1u);
}

class KGwRegistrationRefreshTest : public KVirtualTime, public KGwRegistrationsSippTest {};

// An answer to the request with the status line's rest and extra headers.
std::string Answer(const std::string& request, const std::string& status,
                   const std::string& extra) {
    return "SIP/2.0 " + status + "\r\nVia: " + HeaderOf(request, "Via") + "\r\nFrom: " +
           HeaderOf(request, "From") + "\r\nTo: " + HeaderOf(request, "To") +
           ";tag=peer1\r\nCall-ID: " + HeaderOf(request, "Call-ID") +
           "\r\nCSeq: " + HeaderOf(request, "CSeq") + "\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

std::string Granted(const std::string& request) {
    return Answer(request, "200 OK", "Expires: 3600\r\n");
}

TEST_F(KGwRegistrationRefreshTest, TheReportedExpiryComesFromTheAnswer) {
    struct Case {
        const char* status;
        const char* headers;
        uint32_t asked;
        uint16_t code;
        uint32_t expires;
        uint32_t unregister;
        uint32_t state;
    } cases[] = {
        {"200 OK", "", 120, 200, 120, 0, 18},
        {"200 OK", "Expires: 90\r\n", 120, 200, 90, 0, 18},
        {"423 Interval Too Brief", "Min-Expires: 600\r\n", 120, 423, 0, 1, 20},
        {"403 Forbidden", "", 120, 403, 0, 1, 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        sipkit::test::KRawPeer peer;
        KVoIPRegisterMsg r;
        r.user = "user" + std::to_string(n++);
        r.domain = "127.0.0.1:" + std::to_string(peer.port);
        r.expires = c.asked;
        ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
        const std::string request = peer.Next();
        ASSERT_EQ(request.rfind("REGISTER ", 0), 0u) << request;
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(request, c.status, c.headers));
        const auto info = events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO);
        EXPECT_EQ(info.status_code, c.code);
        EXPECT_EQ(info.expires, c.expires);
        EXPECT_EQ(info.unregister, c.unregister);
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwProfile* profile = manager.GetProfileByRegisterDomain(r.user, "127.0.0.1", peer.port,
                                                                 kTransportUdp, "");
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->Registered, c.state == 18);
    }
}

TEST_F(KGwRegistrationRefreshTest, TheKitsRefreshAtHalfTheExpiryKeepsTheRegistration) {
    sipkit::test::KRawPeer peer;
    KVoIPRegisterMsg r;
    r.user = "alice";
    r.domain = "127.0.0.1:" + std::to_string(peer.port);
    ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
    const std::string first = peer.Next();
    ASSERT_EQ(first.rfind("REGISTER ", 0), 0u) << first;
    EXPECT_EQ(HeaderOf(first, "Expires"), "3600");
    const uint64_t start = clock.NowMs();
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Granted(first));
    EXPECT_EQ(events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO).expires, 3600u);
    KGwProfile* profile = nullptr;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        profile = manager.GetProfileByRegisterDomain("alice", "127.0.0.1", peer.port,
                                                     kTransportUdp, "");
    }
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(StateOf(profile, KGwCmdId::REGISTER), 18u);

    clock.Advance(start + 1800 * 1000 - clock.NowMs());
    const std::string refresh = peer.Next();
    ASSERT_EQ(refresh.rfind("REGISTER ", 0), 0u) << refresh;
    EXPECT_EQ(HeaderOf(refresh, "Call-ID"), HeaderOf(first, "Call-ID"));
    EXPECT_EQ(HeaderOf(refresh, "CSeq"), "2 REGISTER");
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Granted(refresh));
    const auto info = events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO);
    EXPECT_EQ(info.status_code, 200);
    EXPECT_EQ(info.unregister, 0u);
    EXPECT_EQ(StateOf(profile, KGwCmdId::REGISTER), 18u);
}

}  // namespace
}  // namespace gwtest
