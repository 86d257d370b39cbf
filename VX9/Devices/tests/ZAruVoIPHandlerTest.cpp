// The SIP device's commands that concern no channel: what each parameter
// text makes of the gateway's record, and which texts are refused before
// anything is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Devices/ZAruVoIPHandler.h"
#include "VX9/KApiGlobals.h"
#include "gw/tests/KGwTestSupport.h"
#include "voip/KGwCodes.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace zarutest {
namespace {

using voip::KGwCmdId;

class KVoIPCommands : public gwtest::KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        Ready();
        for (unsigned code : {KGwCmdId::CANCEL_SIP_CALL, KGwCmdId::REGISTER,
                              KGwCmdId::MESSAGE_SUMMARY, KGwCmdId::SEND_OPTIONS,
                              KGwCmdId::REGISTER_RESPONSE})
            manager.SetCommandHandler(code, [this](comm::KEnvelope& e) {
                sent.push_back(e);
                return 0;
            });
    }
    void TearDown() override {
        GlobalParameters[ZAruDevice::SipInviteParameter] = 0;
        KGwManagerTest::TearDown();
    }
    // Runs the operation on the text; sent holds what reached the gateway.
    int Run(int (*operation)(VX9_COMMAND*), const std::string& text) {
        sent.clear();
        std::vector<char> params(text.begin(), text.end());
        params.push_back('\0');
        VX9_COMMAND command{};
        command.Params = params.data();
        return operation(&command);
    }
    template <typename Record>
    Record Sent(uint16_t code) {
        Record record;
        EXPECT_EQ(sent.size(), 1u);
        if (sent.size() != 1)
            return record;
        EXPECT_EQ(sent[0].code, code);
        EXPECT_EQ(sent[0].module, 3);
        EXPECT_EQ(sent[0].group, 0xFFFFFFFFu);
        EXPECT_EQ(sent[0].id, 0xFFFFFFFFu);
        sent[0].GetPayload(record);
        return record;
    }

    std::vector<comm::KEnvelope> sent;
};

TEST_F(KVoIPCommands, RegisterWithNothingGivenSendsTheDefaults) {
    ASSERT_EQ(Run(&KVoIPHandler::CmdSipRegister, ""), ksSuccess);
    const auto r = Sent<voip::KVoIPRegisterMsg>(KGwCmdId::REGISTER);
    for (const auto* text : {&r.user, &r.domain, &r.authorization_user, &r.password, &r.proxy,
                             &r.rinstance, &r.stun_server, &r.local_addr, &r.extern_addr})
        EXPECT_TRUE(text->empty());
    EXPECT_EQ(r.unregister, 0u);
    EXPECT_EQ(r.expires, 0xFFFFFFFFu);
    EXPECT_EQ(r.transport_type, 5u);
    EXPECT_EQ(r.max_forwards, 70);
    EXPECT_TRUE(r.header_extensions.empty());
}

TEST_F(KVoIPCommands, RegisterParameters) {
    struct Case {
        const char* text;
        int result;
        std::function<void(const voip::KVoIPRegisterMsg&)> check;
    } cases[] = {
        {"expires=abc", ksInvalidParams, nullptr},
        {"expires=10x", ksInvalidParams, nullptr},
        {"max_forwards=0", ksInvalidParams, nullptr},
        {"max_forwards=256", ksInvalidParams, nullptr},
        {"transport_type=5", ksInvalidParams, nullptr},
        {"transport_type=4 max_forwards=0x10", ksSuccess,
         [](const auto& r) {
             EXPECT_EQ(r.transport_type, 4u);
             EXPECT_EQ(r.max_forwards, 16);
         }},
        {"orig_ip_addr=10.0.0.1 local_addr=10.0.0.2", ksSuccess,
         [](const auto& r) { EXPECT_EQ(r.local_addr, "10.0.0.2"); }},
        {"orig_ip_addr=10.0.0.1", ksSuccess, [](const auto& r) { EXPECT_EQ(r.local_addr, "10.0.0.1"); }},
        {"unregister=true expires=0x80000E10 user=alice password=s3cret", ksSuccess,
         [](const auto& r) {
             EXPECT_EQ(r.unregister, 1u);
             EXPECT_EQ(r.expires, 0x80000E10u);
             EXPECT_EQ(r.password, "s3cret");
         }},
        {"unregister=no", ksSuccess, [](const auto& r) { EXPECT_EQ(r.unregister, 0u); }},
        {"sip_header_extensions='X-A: 1\\nX-B: 2'", ksSuccess,
         [](const auto& r) {
             ASSERT_EQ(r.header_extensions.size(), 2u);
             EXPECT_EQ(r.header_extensions[1], "X-B:2");
         }},
        {"sip_header_extensions='X-A'", ksInvalidParams, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Run(&KVoIPHandler::CmdSipRegister, c.text), c.result);
        if (c.check)
            c.check(Sent<voip::KVoIPRegisterMsg>(KGwCmdId::REGISTER));
        else
            EXPECT_TRUE(sent.empty()) << "a refusal sends nothing";
    }
}

TEST_F(KVoIPCommands, RegisterResponseMessageSummaryAndOptionsRequiredValues) {
    struct Case {
        int (*operation)(VX9_COMMAND*);
        const char* text;
        int result;
    } cases[] = {
        {&KVoIPHandler::CmdSipRegisterResponse, "status_code=199 to_host=h to_port=5060", 5},
        {&KVoIPHandler::CmdSipRegisterResponse, "status_code=700 to_host=h to_port=5060", 5},
        {&KVoIPHandler::CmdSipRegisterResponse, "status_code=401 to_host=h", 5},
        {&KVoIPHandler::CmdSipRegisterResponse, "status_code=401 to_port=5060", 5},
        {&KVoIPHandler::CmdSipRegisterResponse, "status_code=200 to_host=h to_port=65535", 5},
        {&KVoIPHandler::CmdSipRegisterResponse, "to_host=h to_port=5060", 5},
        {&KVoIPHandler::CmdSipRegisterResponse, "status_code=401 to_host=h to_port=5060", 0},
        {&KVoIPHandler::CmdSipMessageSummary, "expires=abc transport_type=9", 5},
        {&KVoIPHandler::CmdSipMessageSummary, "transport_type=5", 5},
        {&KVoIPHandler::CmdSipMessageSummary, "unsubscribe=1 expires=0", 0},
        {&KVoIPHandler::CmdSipOptions, "profile=65535", 5},
        {&KVoIPHandler::CmdSipOptions, "profile=x", 5},
        {&KVoIPHandler::CmdSipOptions, "max_forwards=300", 5},
        {&KVoIPHandler::CmdSipOptions, "to_host=10.0.0.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Run(c.operation, c.text), c.result);
        EXPECT_EQ(sent.size(), c.result == 0 ? 1u : 0u);
    }
    ASSERT_EQ(Run(&KVoIPHandler::CmdSipRegisterResponse,
                  "status_code=401 to_user=bob to_host=h to_port=5062 realm=r domain=d nonce=n "
                  "stale=true contact_expires=600"),
              0);
    const auto answer = Sent<voip::KVoIPRegisterResponseMsg>(KGwCmdId::REGISTER_RESPONSE);
    EXPECT_EQ(answer.status_code, 401);
    EXPECT_EQ(answer.to_port, 5062);
    EXPECT_EQ(answer.challenge.auth_domain, "d");
    EXPECT_EQ(answer.challenge.stale, "true");
    EXPECT_EQ(answer.contact_expires, 600u);
    EXPECT_EQ(answer.expires, 0xFFFFFFFFu);
    ASSERT_EQ(Run(&KVoIPHandler::CmdSipOptions, ""), 0);
    EXPECT_EQ(Sent<voip::KVoIPSendOptionsMsg>(KGwCmdId::SEND_OPTIONS).profile, 0xFFFF);
    ASSERT_EQ(Run(&KVoIPHandler::CmdSipMessageSummary, "unsubscribe=yes notifier=n"), 0);
    const auto summary = Sent<voip::KVoIPMessageSummaryMsg>(KGwCmdId::MESSAGE_SUMMARY);
    EXPECT_EQ(summary.unsubscribe, 1u);
    EXPECT_EQ(summary.expires, 0xFFFFFFFFu);
}

TEST_F(KVoIPCommands, CancelReadsItsCallIdStrictly) {
    EXPECT_EQ(Run(&KVoIPHandler::CmdCancelCall, "call_id=7"), ksInvalidState)
        << "INVITEs are not offered";
    EXPECT_EQ(Run(&KVoIPHandler::CmdCancelCall, "call_id=abc"), ksInvalidState);
    GlobalParameters[ZAruDevice::SipInviteParameter] = 1;
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"call_id=abc", 5}, {"call_id=7x", 5}, {"call_id=", 5}, {"sip_i=0c", 5},
        {"call_id=-1", 5},  {"call_id=7 sip_i=0g", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Run(&KVoIPHandler::CmdCancelCall, c.text), c.result);
        EXPECT_TRUE(sent.empty());
    }
    ASSERT_EQ(Run(&KVoIPHandler::CmdCancelCall, "call_id=\"7\" sip_i=\"0c0102\""), 0);
    auto r = Sent<voip::KVoIPCancelMsg>(KGwCmdId::CANCEL_SIP_CALL);
    EXPECT_EQ(r.call_id, 7u);
    EXPECT_EQ(r.sip_i, (voip::KBytes{0x0C, 0x01, 0x02}));
    // Q.763 REL: type, pointer to the cause, no optional part, the cause.
    ASSERT_EQ(Run(&KVoIPHandler::CmdCancelCall, "call_id=8 sip_i_cause_ind=8290 sip_i=0c0102"), 0);
    r = Sent<voip::KVoIPCancelMsg>(KGwCmdId::CANCEL_SIP_CALL);
    EXPECT_EQ(r.sip_i, (voip::KBytes{0x0C, 0x02, 0x00, 0x02, 0x82, 0x90}));
    for (const char* refused : {"call_id=8 sip_i_cause_ind=10000",
                                "call_id=8 sip_i_cause_ind=8290 sip_i_redirection_inf=1ffff",
                                "call_id=8 sip_i_cause_ind=8290 sip_i_redirection_number_addr=1 "
                                "sip_i_redirection_number_nature=128"}) {
        EXPECT_EQ(Run(&KVoIPHandler::CmdCancelCall, refused), 5) << refused;
        EXPECT_TRUE(sent.empty());
    }
    ASSERT_EQ(Run(&KVoIPHandler::CmdCancelCall,
                  "call_id=8 sip_i_cause_ind=8290 sip_i_redirection_number_addr=123 "
                  "sip_i_redirection_inf=0304"),
              0);
    r = Sent<voip::KVoIPCancelMsg>(KGwCmdId::CANCEL_SIP_CALL);
    ASSERT_GE(r.sip_i.size(), 6u);
    EXPECT_EQ(r.sip_i[0], 0x0C);
    EXPECT_NE(r.sip_i[2], 0x00) << "an optional part follows";
    const voip::KBytes information{0x13, 0x02, 0x03, 0x04};
    EXPECT_NE(std::search(r.sip_i.begin(), r.sip_i.end(), information.begin(), information.end()),
              r.sip_i.end())
        << "the redirection information from its override";
    EXPECT_NE(std::find(r.sip_i.begin() + 3, r.sip_i.end(), 0x0C), r.sip_i.end())
        << "a redirection number";
    ASSERT_EQ(Run(&KVoIPHandler::CmdCancelCall, "call_id=12 sip_i=abc"), 0);
    r = Sent<voip::KVoIPCancelMsg>(KGwCmdId::CANCEL_SIP_CALL);
    EXPECT_EQ(r.sip_i, (voip::KBytes{0xAB, 0x0C})) << "a last single character is a byte";
}

TEST(KVoIPCommandTexts, ParserMessagesNeverShowThePassword) {
    struct Case {
        const char* text;
        const char* message;
        const char* shown;
    } cases[] = {
        {"user=alice password='s3cret'x", "character 'x' found after value 's3cret'",
         "character 'x' found after value '***'"},
        {"password=s3cret\"", "character '\"' found after value 's3cret'",
         "character '\"' found after value '***'"},
        {"password=\"s3 cret", "Unexpected end of value for key 'password': s3 cret",
         "Unexpected end of value for key 'password': ***"},
        {"user=s3cret", "value 's3cret'", "value 's3cret'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVoIPHandler::WithoutSecrets(c.text, c.message), c.shown) << c.text;
}

TEST_F(KVoIPCommands, AnUnreadableTextIsRefused) {
    EXPECT_EQ(Run(&KVoIPHandler::CmdSipRegister, "user=alice password=\"s3cret"), 5);
    EXPECT_TRUE(sent.empty());
}

TEST_F(KVoIPCommands, TheGatewaysAnswerIsTheResult) {
    manager.Initialized = false;
    EXPECT_EQ(Run(&KVoIPHandler::CmdSipRegister, "user=alice"), 12);
    EXPECT_EQ(&KVoIPHandler::Commands(), &KVoIPHandler::Commands());
}

}  // namespace
}  // namespace zarutest
