// The gateway's text queries and the configuration reload command.

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "gw/KGwApi.h"
#include "gw/tests/KGwTestSupport.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

namespace gwtest {
namespace {

void LoadVoIP(const std::string& yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}

struct KAnswered {
    int result;
    std::string answer;
    bool operator==(const KAnswered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KAnswered& a) {
    return out << a.result << " [" << a.answer << "]";
}

KAnswered Ask(const std::string& query, const std::string& before = "") {
    rozozi::kstring answer = before;
    const int result = GwQuery(query, answer);
    return {result, answer};
}

class KGwQueryTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        Ready(2, 1);
        voip::KGwUserAgent::SetNextProfileId(0);
    }
    void TearDown() override {
        voip::KGwUserApplication::IgnoreNotifyInSipTransfer = 0;
        KGwManagerTest::TearDown();
    }
    voip::KGwProfile* AddProfile(const char* address) {
        voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address(address));
        return userAgent->AddProfile(rozozi::kstring(address));
    }
};

TEST_F(KGwQueryTest, CallStatusIsFreeOnlyForAFreeUnlockedChannelWithoutCall) {
    manager.GetChannel(1)->IncomingLocked = true;  // as LOCK_INCOMING leaves it
    manager.GetChannel(2)->Free = false;
    const KLogMark mark;
    const struct {
        const char* query;
        KAnswered answered;
    } cases[] = {
        {"CallStatus.0", {0, "free"}},   {"CallStatus.1", {0, "fail"}},
        {"CallStatus.2", {0, "fail"}},   {"CallStatus.99", {0, "fail"}},
        {"CallStatus.0x0", {0, "free"}}, {"CallStatus.x", {1, "untouched"}},
        {"CallStatus", {1, "untouched"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.query, "untouched"), c.answered) << c.query;
    EXPECT_EQ(mark.Count("Invalid value (CallStatus.x) in voip call status query"), 1u);
}

TEST_F(KGwQueryTest, IgnoreNotifySettingIsStoredAndAnswersNothing) {
    EXPECT_EQ(Ask("IgnoreNotifyInSipTransfer.1", "kept"), (KAnswered{0, "kept"}));
    EXPECT_EQ(voip::KGwUserApplication::IgnoreNotifyInSipTransfer.load(), 1u);
    const KLogMark mark;
    EXPECT_EQ(Ask("IgnoreNotifyInSipTransfer.-2", "kept"), (KAnswered{1, "kept"}));
    EXPECT_EQ(voip::KGwUserApplication::IgnoreNotifyInSipTransfer.load(), 1u);
    EXPECT_EQ(mark.Count("in ignore notify in sip transfer query"), 1u);
}

TEST_F(KGwQueryTest, ProfilesAnswerTheirIdsDescriptionAndItems) {
    EXPECT_EQ(Ask("Profile", "x"), (KAnswered{0, ""}));
    AddProfile("10.0.0.1");
    voip::KGwProfile* registering = AddProfile("10.0.0.2");
    AddProfile("10.0.0.3");
    registering->AuthorizationUser = "alice";
    registering->User = "al";
    registering->Domain.Host = "sip.example";
    registering->Domain.Port = 5062;
    registering->Registered = true;
    const std::string plain =
        "LocalAddress=10.0.0.1, LocalPortUdp=5060, LocalPortTcp=5060, LocalPortTls=0, "
        "LocalPortWs=0, LocalPortWss=0, RTPAddress=10.0.0.1";
    const struct {
        const char* query;
        KAnswered answered;
    } cases[] = {
        {"Profile", {0, "0, 1, 2"}},
        {"profile.", {0, "0, 1, 2"}},
        {"Profile.0", {0, plain}},
        {"Profile.0.TransportType", {0, "UDP"}},
        {"profile.0.rtp_address", {0, "10.0.0.1"}},
        {"Profile.0.LocalPortTcp", {0, "5060"}},
        {"Profile.0.Domain", {1, ""}},
        {"Profile.1.domain", {0, "sip.example"}},
        {"Profile.1.DomainPort", {0, "5062"}},
        {"Profile.1.registered", {0, "true"}},
        {"Profile.1.Password", {1, ""}},
        {"Profile.7", {1, ""}},
        {"Profile.-1", {1, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.query, "x"), c.answered) << c.query;
    EXPECT_EQ(Ask("Profile.1").answer,
              "LocalAddress=10.0.0.2, LocalPortUdp=5060, LocalPortTcp=5060, LocalPortTls=0, "
              "LocalPortWs=0, LocalPortWss=0, RTPAddress=10.0.0.2, User=al, "
              "AuthorizationUser=alice, Realm=, Domain=sip.example, DomainPort=5062, Proxy=, "
              "ProxyPort=65535, RInstance=, Registered=true");
    const KLogMark mark;
    Ask("Profile.2.Domain");
    EXPECT_EQ(mark.Count("Invalid query for non-register profile (2.Domain)"), 1u);
}

TEST_F(KGwQueryTest, ChannelQueriesAnswerTheCountersOfAChannel) {
    auto& counters = manager.GetChannel(0)->Counters;
    for (size_t n = 0; n < counters.size(); ++n)
        counters[n] = uint16_t(n + 1);
    counters[0] = 40000;
    counters[1] = 30000;
    const struct {
        const char* query;
        KAnswered answered;
    } cases[] = {
        {"Channel", {1, ""}},
        {"Channel.", {1, ""}},
        {"Channel.0",
         {0,
          "TransactionCount=70000, ClientTransactionCount=40000, ServerTransactionCount=30000, "
          "ClientTransactionFailureCount=3, ServerTransactionFailureCount=4, "
          "ClientTransactionFailure4xxCount=5, ServerTransactionFailure4xxCount=6, "
          "ClientTransactionFailure5xxCount=7, ServerTransactionFailure5xxCount=8, "
          "ClientTransactionFailure6xxCount=9, ServerTransactionFailure6xxCount=10"}},
        {"Channel.0.TransactionCount", {0, "70000"}},
        {"Channel.0.ServerTransactionFailure6xxCount", {0, "10"}},
        {"Channel.0.Bogus", {1, ""}},
        {"Channel.9", {1, ""}},
        {"Channel.x", {1, ""}},
        {"channel.0", {1, "x"}},
        {"", {1, "x"}},
    };
    const KLogMark mark;
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.query, "x"), c.answered) << c.query;
    for (const char* line :
         {"Invalid empty query in voip channel query", "Invalid channel number (9)",
          "Invalid channel number value (x)", "Invalid voip channel query (0.Bogus)",
          "Invalid gw query (channel.0)"})
        EXPECT_GE(mark.Count(line), 1u) << line;
}

// ---- RELOAD_CONFIG

class KGwReloadTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        manager.SetReloadConfigHandler();
        manager.SetAddressSource([](std::list<voip::KGwInterfaceAddress>& out) {
            out.push_back(Address("127.0.0.1"));
            return true;
        });
        manager.ReloadSnapshot = voip::KGwReloadSnapshot();
        Ready();
    }
    void TearDown() override {
        LoadVoIP("{}");
        KGwManagerTest::TearDown();
    }
    // Sends RELOAD_CONFIG; true when it renewed the stack.
    bool Reload() {
        const size_t renewals = Renewals();
        comm::KEnvelope reload(1, voip::KGwCmdId::RELOAD_CONFIG, 99, 0xFFFFFFFF,
                               rozozi::KEmptyData());
        EXPECT_EQ(manager.SendCommand(reload), ksSuccess);
        return Renewals() > renewals;
    }
    size_t Renewals() const {
        size_t n = 0;
        for (const std::string& operation : stack.Operations())
            n += operation == "RenewConfigStart 0";
        return n;
    }
};

TEST_F(KGwReloadTest, OnlyAChangeOfTheStacksSettingsRenewsIt) {
    const std::string base =
        "Codecs: [G711A, G711U]\nSipInterface:\n  - {IPAddress: 127.0.0.1, Disabled: false}\n";
    LoadVoIP(base);
    const KLogMark first;
    EXPECT_TRUE(Reload());  // the first after the start renews
    EXPECT_EQ(first.Count("RELOAD_CONFIG (SIP)"), 1u);
    const KLogMark unchanged;
    EXPECT_FALSE(Reload());
    EXPECT_EQ(unchanged.Count("RELOAD_CONFIG without change (SIP)"), 1u);

    const struct {
        const char* name;
        std::string yaml;
        bool renews;
    } edits[] = {
        {"proxy", base + "Proxy: 10.0.0.9\n", false},
        {"contact option", base + "IgnoreContactAddress: true\n", false},
        {"codecs swapped", "Codecs: [G711U, G711A]\nSipInterface:\n  - {IPAddress: 127.0.0.1}\n",
         true},
        {"interface disabled",
         "Codecs: [G711U, G711A]\nSipInterface:\n  - {IPAddress: 127.0.0.1, Disabled: true}\n",
         true},
        {"listen port", "ListenPort: 5070\n", true},
        {"timer", "ListenPort: 5070\nTimers: {TimerH: 1000}\n", true},
    };
    for (const auto& e : edits) {
        LoadVoIP(e.yaml);
        EXPECT_EQ(Reload(), e.renews) << e.name;
        EXPECT_FALSE(Reload()) << e.name << ": renewed twice";
    }
    // The stack options are applied at once, renewal or not.
    EXPECT_EQ(voip::KGwUserApplication::IgnoreContactAddress.load(), 0u);
    LoadVoIP("ListenPort: 5070\nTimers: {TimerH: 1000}\nIgnoreContactAddress: true\n"
             "StrictUriValidation: false\n");
    EXPECT_FALSE(Reload());
    EXPECT_EQ(voip::KGwUserApplication::IgnoreContactAddress.load(), 1u);
    EXPECT_EQ(voip::KGwUserApplication::StrictUriValidation.load(), 0u);
    voip::KGwUserApplication::IgnoreContactAddress = 0;
    voip::KGwUserApplication::StrictUriValidation = 1;
}

TEST_F(KGwReloadTest, WhileACallExistsEveryReloadTriesAgain) {
    EXPECT_TRUE(Reload());
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    voip::KGwCall* call = userAgent->AddCall(profile, voip::KGwUserAgent::AnyCallId);
    ASSERT_NE(call, nullptr);
    LoadVoIP("ListenPort: 5090\n");
    const KLogMark mark;
    EXPECT_FALSE(Reload());
    EXPECT_FALSE(Reload());
    EXPECT_EQ(mark.Count("RELOAD_CONFIG (SIP)"), 2u);
    EXPECT_EQ(mark.Count("It is not possible to reconfigure with active call or register"), 2u);
    userAgent->RemoveCall(call);
    EXPECT_TRUE(Reload());
}

}  // namespace
}  // namespace gwtest
