// The gateway's own REGISTER, SUBSCRIBE and OPTIONS commands and their
// results, on the recording stack: what each command writes into the
// profile and the call, how the results move the states, and that a request
// whose send failed leaves nothing waiting.

#include <yaml-cpp/yaml.h>

#include <algorithm>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using namespace voip;

constexpr uint32_t kDevice = 0xFFFFFFFF;

void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}

class KGwRegistrationsTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        LoadVoIP("{}");
        Ready();
        manager.SetRegistrationHandlers();
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        KGwUserAgent::SetNextProfileId(0);
    }
    void TearDown() override {
        LoadVoIP("{}");
        KGwManagerTest::TearDown();
    }
    int Command(uint16_t code, rozozi::KSerializable& record) {
        return KGwEventScript::Command(code, kDevice, record);
    }
    static KVoIPRegisterMsg Alice() {
        KVoIPRegisterMsg r;
        r.user = "alice";
        r.domain = "127.0.0.1:5090";
        r.password = "s3cret-word";
        return r;
    }
    KGwProfile* Profile(const char* user, const char* host, uint16_t port) {
        return manager.GetProfileByRegisterDomain(user, host, port, kTransportUdp, "");
    }
    KGwCall* RegistrationCall(KGwProfile* profile) {
        return profile ? profile->UserAgent->GetCall(profile, KGwCmdId::REGISTER) : nullptr;
    }

    KGwEventScript events;
    KGwUserAgent* userAgent = nullptr;
};

TEST_F(KGwRegistrationsTest, RegisterSettlesExpiryDomainAndProxy) {
    struct Case {
        const char* name;
        uint32_t expires;
        const char* domain;
        const char* proxy;
        int32_t sentExpiry;
        const char* host;
        uint16_t port;
        const char* proxyHost;
        bool domainIsProxy;
    } cases[] = {
        {"no expires", kNotGiven32, "127.0.0.1:5090", "", 3600, "127.0.0.1", 5090, "", false},
        {"top bit set", 0x80000E10, "127.0.0.2:5090", "", 3600, "127.0.0.2", 5090, "", false},
        {"expires given", 120, "127.0.0.3", "", 120, "127.0.0.3", 5060, "", false},
        {"empty domain", kNotGiven32, "", "127.0.0.1:5080", 3600, "127.0.0.1", 5080, "", true},
        {"proxy of its own", kNotGiven32, "example.org", "127.0.0.9:5070", 3600, "example.org",
         5060, "127.0.0.9", false},
        {"proxy equal to the domain", kNotGiven32, "127.0.0.4", "127.0.0.4", 3600, "127.0.0.4",
         5060, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVoIPRegisterMsg r = Alice();
        r.expires = c.expires;
        r.domain = c.domain;
        r.proxy = c.proxy;
        stack.entries.clear();
        ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
        KGwProfile* profile = Profile("alice", c.host, c.port);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->Proxy.Host, c.proxyHost);
        EXPECT_EQ(profile->DomainIsProxy, c.domainIsProxy);
        EXPECT_EQ(profile->Credential, "s3cret-word");
        EXPECT_EQ(profile->AuthorizationUser, "alice");
        KGwCall* call = RegistrationCall(profile);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->State, CALL_STATE_REGISTER_FIRST);
        EXPECT_EQ(call->RegisterExpires, c.sentExpiry);
        ASSERT_FALSE(stack.entries.empty());
        EXPECT_EQ(stack.entries.back().operation, "SendRegisterRequest");
    }
}

TEST_F(KGwRegistrationsTest, RegisterRefusalsChangeNothing) {
    struct Case {
        const char* name;
        void (*edit)(KVoIPRegisterMsg&);
        int result;
        const char* line;
    } cases[] = {
        {"no domain", [](KVoIPRegisterMsg& r) { r.domain.clear(); }, ksInvalidParams,
         "REGISTER - Invalid domain (domain=)"},
        {"bad domain", [](KVoIPRegisterMsg& r) { r.domain = "[::1"; }, ksInvalidParams,
         "REGISTER - Invalid domain address (address=[::1)"},
        {"bad proxy with a password",
         [](KVoIPRegisterMsg& r) { r.proxy = "sip:alice:s3cret-word@[::1"; }, ksInvalidParams,
         "REGISTER - Invalid proxy address (address=sip:alice:***@[::1)"},
        {"stun and extern",
         [](KVoIPRegisterMsg& r) {
             r.stun_server = "127.0.0.1:3478";
             r.extern_addr = "192.0.2.1";
         },
         ksInvalidParams,
         "REGISTER - Stun server and extern address can't be configured simultaneously"},
        {"stun without port", [](KVoIPRegisterMsg& r) { r.stun_server = "127.0.0.1"; },
         ksInvalidParams,
         "REGISTER - Invalid stun server (address=127.0.0.1:5090, stun=127.0.0.1:0)"},
        {"unregister 2", [](KVoIPRegisterMsg& r) { r.unregister = 2; }, ksInvalidParams,
         "REGISTER - Unknown error"},
        {"unregister of nobody", [](KVoIPRegisterMsg& r) { r.unregister = 1; }, ksInvalidState,
         "REGISTER - Invalid profile"},
        {"transport 9",
         [](KVoIPRegisterMsg& r) {
             r.transport_type = 9;
             r.local_addr = "127.0.0.1:1";
         },
         ksInvalidParams, "REGISTER - Failed to get user agent by local SIP address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVoIPRegisterMsg r = Alice();
        c.edit(r);
        KLogMark mark;
        EXPECT_EQ(Command(KGwCmdId::REGISTER, r), c.result);
        EXPECT_EQ(mark.Count(c.line), 1u) << c.line;
        EXPECT_EQ(mark.Count("s3cret-word"), 0u) << "no password in the log";
        EXPECT_EQ(manager.GetProfilesCount(), 0u);
        EXPECT_TRUE(stack.entries.empty());
    }
    // Found out once the call exists: the new call goes again.
    KVoIPRegisterMsg r = Alice();
    r.header_extensions = {"X A: 1"};
    KLogMark mark;
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksInvalidParams);
    EXPECT_EQ(mark.Count("REGISTER - Invalid header extensions (profile=0)"), 1u);
    EXPECT_EQ(userAgent->CallsCount(), 0u);
}

// The profile table ends after 501 identities: the next new identity is
// refused with an overflow result and a log line, the command's answer to
// the application, and nothing of it is kept or sent.
TEST_F(KGwRegistrationsTest, FullProfileTableRefusesTheNextIdentity) {
    constexpr int kTable = 501;
    KVoIPRegisterMsg r = Alice();
    for (int n = 0; n < kTable; ++n) {
        r.user = "user" + std::to_string(n);
        ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess) << r.user.c_str();
    }
    const size_t sent = stack.entries.size();
    r.user = "one-too-many";
    KLogMark mark;
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksOverflow);
    EXPECT_EQ(mark.Count("REGISTER - Impossible to create a new profile"), 1u);
    EXPECT_EQ(manager.GetProfilesCount(), kTable);
    EXPECT_EQ(Profile("one-too-many", "127.0.0.1", 5090), nullptr);
    EXPECT_EQ(stack.entries.size(), sent);
    r.user = "user0";
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksInvalidState)
        << "a known identity still reaches its own call";
}

TEST_F(KGwRegistrationsTest, ResultsMoveTheRegistrationAndReportIt) {
    KVoIPRegisterMsg r = Alice();
    ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
    KGwProfile* profile = Profile("alice", "127.0.0.1", 5090);
    KGwCall* call = RegistrationCall(profile);
    ASSERT_NE(call, nullptr);
    KLogMark mark;
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksInvalidState)
        << "the first still waits for its answer";
    EXPECT_EQ(mark.Count("REGISTER - Invalid call state (profile=0, callid="), 1u);

    manager.IndRegisterResult(*call, 200, 600);
    auto info = events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO);
    EXPECT_EQ(info.status_code, 200);
    EXPECT_EQ(info.expires, 600u);
    EXPECT_EQ(info.unregister, 0u);
    EXPECT_EQ(info.user, "alice");
    EXPECT_EQ(info.domain, "127.0.0.1");
    EXPECT_EQ(info.domain_port, 5090);
    EXPECT_EQ(call->State, 18u);
    EXPECT_TRUE(profile->Registered);
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksInvalidState);
    EXPECT_EQ(mark.Count("REGISTER - Profile already registered (profile=0)"), 1u);

    // The stack's own refresh keeps the registration.
    manager.IndRegisterResult(*call, 200, 600);
    EXPECT_EQ(events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO).unregister, 0u);
    EXPECT_EQ(call->State, 18u);

    r.unregister = 1;
    ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
    EXPECT_EQ(call->State, 19u);
    EXPECT_EQ(call->RegisterExpires, 0);
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksInvalidState) << "the removal still waits";
    manager.IndRegisterResult(*call, 200, 0);
    info = events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO);
    EXPECT_EQ(info.unregister, 1u);
    EXPECT_EQ(call->State, 20u);
    EXPECT_FALSE(profile->Registered);
    EXPECT_EQ(manager.GetProfilesCount(), 1u) << "a removal keeps the profile";
}

TEST_F(KGwRegistrationsTest, RegisterResultTable) {
    struct Case {
        uint32_t state;
        bool registered;
        uint32_t expires;
        uint32_t nextState;
        bool nextRegistered;
        uint32_t unregister;
    } cases[] = {
        {16, false, 600, 18, true, 0},  {16, false, 0, 20, false, 1},
        {19, true, 600, 20, false, 1},  {19, true, 0, 20, false, 1},
        {18, true, 600, 18, true, 0},   {18, true, 0, 20, false, 1},
        {20, false, 600, 20, false, 0}, {17, false, 0, 17, false, 1},
    };
    KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.expires);
        KGwCall* call = userAgent->AddCall(profile, KGwUserAgent::AnyCallId);
        call->State = c.state;
        profile->Registered = c.registered;
        manager.IndRegisterResult(*call, c.expires ? 200 : 401, c.expires);
        EXPECT_EQ(events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO).unregister,
                  c.unregister);
        EXPECT_EQ(call->State, c.nextState);
        EXPECT_EQ(profile->Registered, c.nextRegistered);
        userAgent->RemoveCall(call);
    }
    KGwCall* reset = userAgent->AddCall(profile, KGwUserAgent::AnyCallId);
    reset->State = 16;
    reset->ReportRegisterResult = false;
    manager.IndRegisterResult(*reset, 200, 600);
    EXPECT_EQ(reset->State, 16u) << "a reset call's result is dropped";
    EXPECT_EQ(events.Codes().size(), std::size(cases));
}

TEST_F(KGwRegistrationsTest, FailedSendsReportAndCloseTheirCall) {
    stack.result = 1;
    KVoIPRegisterMsg r = Alice();
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksFail);
    auto info = events.Next<KVoIPRegisterInfoEventMsg>(KGwEvtId::REGISTER_INFO);
    EXPECT_EQ(info.status_code, 500);
    EXPECT_EQ(info.unregister, 1u);
    EXPECT_EQ(userAgent->CallsCount(), 0u) << "no call stays in state 16";
    const auto ops = stack.Operations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "SendCallFlushRequest"), ops.end())
        << "the stack forgets the connection";

    KVoIPMessageSummaryMsg s;
    s.user = "alice";
    s.notifier = "127.0.0.1:5090";
    EXPECT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksFail);
    EXPECT_EQ(events.Next<KVoIPMessageSummaryEventMsg>(KGwEvtId::MESSAGE_SUMMARY_INFO).status_code,
              500);
    EXPECT_EQ(userAgent->CallsCount(), 0u) << "no call stays in state 21";

    KVoIPSendOptionsMsg o;
    o.to_host = "127.0.0.1:5090";
    EXPECT_EQ(Command(KGwCmdId::SEND_OPTIONS, o), ksFail);
    EXPECT_EQ(events.Next<KVoIPOptionsEventMsg>(KGwEvtId::OPTIONS_RESULT).status_code, 500);
    EXPECT_EQ(userAgent->CallsCount(), 0u) << "no call stays in state 26";

    stack.result = 0;
    EXPECT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess) << "the identity can be registered again";
    EXPECT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksSuccess);
}

TEST_F(KGwRegistrationsTest, MessageSummarySubscribesAndUnsubscribes) {
    KVoIPRegisterMsg r = Alice();
    ASSERT_EQ(Command(KGwCmdId::REGISTER, r), ksSuccess);
    KVoIPMessageSummaryMsg s;
    s.user = "alice";
    s.notifier = "127.0.0.1:5090";
    ASSERT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksSuccess);
    EXPECT_EQ(manager.GetProfilesCount(), 1u) << "the registration's profile is reused";
    KGwProfile* profile = Profile("alice", "127.0.0.1", 5090);
    KGwCall* subscription = profile->UserAgent->GetCall(profile, KGwCmdId::MESSAGE_SUMMARY);
    ASSERT_NE(subscription, nullptr);
    EXPECT_NE(subscription, RegistrationCall(profile));
    EXPECT_EQ(subscription->State, 21u);
    EXPECT_EQ(subscription->RegisterExpires, 60);
    EXPECT_EQ(RegistrationCall(profile)->State, 16u) << "the registration is not disturbed";
    EXPECT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksInvalidState);

    manager.IndSubscribeResult(*subscription, 200, 60);
    auto info = events.Next<KVoIPMessageSummaryEventMsg>(KGwEvtId::MESSAGE_SUMMARY_INFO);
    EXPECT_EQ(info.unsubscribe, 0u);
    EXPECT_EQ(info.notifier, "127.0.0.1");
    EXPECT_EQ(info.notifier_port, 5090);
    EXPECT_EQ(subscription->State, 23u);
    ASSERT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksSuccess) << "a refresh";
    EXPECT_EQ(subscription->State, 21u);
    manager.IndSubscribeResult(*subscription, 200, 60);

    KLogMark mark;
    s.unsubscribe = 2;
    EXPECT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksInvalidParams);
    EXPECT_EQ(mark.Count("MESSAGE_SUMMARY -") + mark.Count("MESSAGE_SUMMARY ("), 0u)
        << "refused without a line";
    s.unsubscribe = 1;
    ASSERT_EQ(Command(KGwCmdId::MESSAGE_SUMMARY, s), ksSuccess);
    EXPECT_EQ(subscription->State, 24u);
    EXPECT_EQ(subscription->RegisterExpires, 0);
}

TEST_F(KGwRegistrationsTest, EveryOptionsHasItsOwnCallAndResult) {
    KGwProfile* first = userAgent->AddProfile("127.0.0.1");
    ASSERT_NE(first, nullptr);
    KVoIPSendOptionsMsg o;
    o.from_user = "gw";
    o.to_user = "peer";
    o.to_host = "127.0.0.1:5090";
    ASSERT_EQ(Command(KGwCmdId::SEND_OPTIONS, o), ksSuccess);
    ASSERT_EQ(Command(KGwCmdId::SEND_OPTIONS, o), ksSuccess);
    ASSERT_EQ(userAgent->CallsCount(), 2u);
    for (uint16_t id = 0; id < 2; ++id) {
        KGwCall* call = userAgent->GetCall(id);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->State, CALL_STATE_OPTIONS_SENT);
        EXPECT_EQ(call->LocalParty().Host, "127.0.0.1") << "an empty domain: the local address";
        manager.IndOptionsResult(*call, 200);
        auto result = events.Next<KVoIPOptionsEventMsg>(KGwEvtId::OPTIONS_RESULT);
        EXPECT_EQ(result.status_code, 200);
        EXPECT_EQ(result.to_user, "peer");
        EXPECT_EQ(result.to_port, 5090);
    }
    EXPECT_EQ(events.Codes().size(), 2u);
    o.profile = 7;
    KLogMark mark;
    EXPECT_EQ(Command(KGwCmdId::SEND_OPTIONS, o), ksInvalidParams);
    EXPECT_EQ(mark.Count("SEND_OPTIONS - Invalid profile id (profile=7)"), 1u);
}

}  // namespace
}  // namespace gwtest
