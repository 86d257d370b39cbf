// Profiles in session control: registration and removal with their
// confirms, and the profile's Supported and Allow headers on the messages of
// its sessions, checked by sipp (the independent peer) and a raw peer.
#include <gtest/gtest.h>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "KSippHarness.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

constexpr uint8_t SSC_OPTIONS_CO = 195;

// The gateway's profile: mode 1, three option tags, eleven methods.
constexpr uint32_t Bit(uint8_t method) { return 1u << (method - kInvite); }
constexpr uint32_t kGatewayMethods = Bit(kInvite) | Bit(kBye) | Bit(kRegister) | Bit(kAck) |
                                     Bit(kOptions) | Bit(kCancel) | Bit(kInfo) | Bit(kSubscribe) |
                                     Bit(kNotify) | Bit(kRefer) | Bit(kUpdate);
constexpr const char* kGatewayAllow =
    "INVITE, ACK, OPTIONS, BYE, CANCEL, REGISTER, INFO, SUBSCRIBE, NOTIFY, REFER, UPDATE";

int SendProfile(uint16_t ua, uint16_t profile, uint8_t messageId) {
    ssc_handle* handle = ssc_alloc_handle();
    ssc_init_handle(handle, messageId);
    handle->profile = profile;
    if (messageId == SSC_M_ID_PROFILE) {
        ssc_alloc_header_id(handle, SSC_H_PROFILE_PARAM, 1)->number = 1;
        for (const char* tag : {"replaces", "100rel", "timer"})
            ssc_alloc_header_id(handle, SSC_H_SUPPORTED, 1)->name = tag;
        ssc_alloc_header_id(handle, SSC_H_ALLOW, 1)->number = kGatewayMethods;
    }
    const int result = ssc_format_and_send_msg(ua, 0, 0, handle);
    ssc_free_handle(handle);
    return result;
}

// An OPTIONS of the profile (kNoProfile: of none) to a UDP port on loopback.
void SendOptions(uint16_t connid, uint16_t profile, uint16_t port, const char* allow = nullptr) {
    ssc_handle* handle = ssc_alloc_handle();
    ssc_init_handle(handle, SSC_M_ID_OPTIONS);
    handle->profile = profile;
    KScriptedSipApplication::RequestUri(handle, "127.0.0.1", port);
    if (allow) {
        ssc_header* h = ssc_alloc_header_id(handle, SSC_H_EXTENSION, 1);
        h->name = "Allow";
        h->text = allow;
    }
    EXPECT_EQ(ssc_format_and_send_msg(0, connid, 0, handle), 2);
    ssc_free_handle(handle);
}

using KSipProfile = KLoopbackStackTest;


TEST(KSipProfileHandle, MessageIdsAndAllowText) {
    EXPECT_EQ(SscCodeOfMessageId(SSC_M_ID_PROFILE), SSC_PROFILE_REG_RQ);
    EXPECT_EQ(SscCodeOfMessageId(SSC_M_ID_PROFILE_REMOVE), SSC_PROFILE_REMOVE_RQ);
    EXPECT_EQ(ssc_allow_text(kGatewayMethods), kGatewayAllow);
    EXPECT_EQ(ssc_allow_text(Bit(kPrack) | Bit(kMessage) | 1u << 31), "PRACK, MESSAGE");
    EXPECT_EQ(ssc_allow_text(0), "");
}

TEST_F(KSipProfile, RegistrationAndRemovalAreConfirmedToTheApplication) {
    ASSERT_EQ(SendProfile(2, 7, SSC_M_ID_PROFILE), 2);
    KEvent confirm = app.WaitFor(SSC_PROFILE_REG_CO);
    EXPECT_EQ(confirm.from, kEntitySsc);
    EXPECT_EQ(confirm.nai, 2);
    EXPECT_EQ(confirm.ces, 0);
    EXPECT_EQ(confirm.handle.profile, 7);
    // A removal is confirmed whether the kit knew the profile or not.
    for (uint16_t profile : {7, 9}) {
        ASSERT_EQ(SendProfile(2, profile, SSC_M_ID_PROFILE_REMOVE), 2);
        confirm = app.WaitFor(SSC_PROFILE_REMOVE_CO);
        EXPECT_EQ(confirm.code, SSC_PROFILE_REMOVE_CO) << profile;
        EXPECT_EQ(confirm.handle.profile, profile);
    }
}

TEST_F(KSipProfile, ARegistrationWithoutProfileIsRefusedWithoutConfirm) {
    ASSERT_EQ(SendProfile(0, kNoProfile, SSC_M_ID_PROFILE), 2);
    // A later registration is confirmed first: the refused one gave none.
    ASSERT_EQ(SendProfile(0, 3, SSC_M_ID_PROFILE), 2);
    EXPECT_EQ(app.WaitFor(SSC_PROFILE_REG_CO).handle.profile, 3);
    std::vector<int> codes = app.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SSC_PROFILE_REG_CO), 1);
}

// sipp -sn uas answers an OPTIONS outside a call with -aa and traces it.
TEST_F(KSipProfile, AnOptionsOfARegisteredProfileCarriesItsAllowAndSupportedToSipp) {
    if (!KSipp::Available())
        GTEST_SKIP() << "sipp is not installed";
    ASSERT_EQ(SendProfile(0, 4, SSC_M_ID_PROFILE), 2);
    ASSERT_EQ(app.WaitFor(SSC_PROFILE_REG_CO).code, SSC_PROFILE_REG_CO);
    KSipp sipp({"-sn", "uas", "-aa"});
    SendOptions(11, 4, sipp.port);
    const KEvent answer = app.WaitFor(SSC_OPTIONS_CO, 11);
    ASSERT_EQ(answer.Status(), 200) << sipp.Messages();
    EXPECT_EQ(answer.handle.profile, 4);
    const std::string trace = sipp.Messages();
    const size_t received = trace.find("OPTIONS sip:");
    ASSERT_NE(received, std::string::npos) << trace;
    const std::string options = trace.substr(received, trace.find("\r\n\r\n", received) + 2 - received);
    EXPECT_EQ(HeaderValue(options, "Allow"), kGatewayAllow) << options;
    EXPECT_EQ(HeaderValue(options, "Supported"), "replaces, 100rel, timer") << options;
}

TEST_F(KSipProfile, DefaultsOnlyWhereTheMessageHasNoneAndOnlyWhileRegistered) {
    KRawPeer peer;
    ASSERT_EQ(SendProfile(0, 5, SSC_M_ID_PROFILE), 2);
    ASSERT_EQ(app.WaitFor(SSC_PROFILE_REG_CO).code, SSC_PROFILE_REG_CO);
    struct Case {
        const char* what;
        uint16_t profile;
        const char* ownAllow;
        const char* allow;
        const char* supported;
    } cases[] = {
        {"the profile's defaults", 5, nullptr, kGatewayAllow, "replaces, 100rel, timer"},
        {"an own Allow is kept", 5, "INVITE", "INVITE", "replaces, 100rel, timer"},
        {"no profile", kNoProfile, nullptr, "", ""},
        {"an unknown profile", 6, nullptr, "", ""},
    };
    uint16_t connid = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendOptions(connid++, c.profile, peer.port, c.ownAllow);
        const std::string text = peer.Next();
        int allows = 0;
        EXPECT_EQ(HeaderValue(text, "Allow", &allows), c.allow) << text;
        EXPECT_LE(allows, 1);
        EXPECT_EQ(HeaderValue(text, "Supported"), c.supported) << text;
    }
    ASSERT_EQ(SendProfile(0, 5, SSC_M_ID_PROFILE_REMOVE), 2);
    ASSERT_EQ(app.WaitFor(SSC_PROFILE_REMOVE_CO).code, SSC_PROFILE_REMOVE_CO);
    SendOptions(connid, 5, peer.port);
    EXPECT_EQ(HeaderValue(peer.Next(), "Allow"), "");
}

}  // namespace

namespace {

TEST(KSipMediaProfile, HeaderValuesTravelWithTheHandle) {
    std::deque<ssc_header> headers(2);
    headers[0].id = SSC_H_AUDIO_MEDIA_PROFILE;
    headers[0].values = {1000, 10000};
    headers[1].id = SSC_H_AUDIO_FORMAT;
    headers[1].values = {8000};
    std::deque<ssc_header> decoded;
    std::vector<uint8_t> bytes = EncodeHeaders(headers);
    ASSERT_TRUE(DecodeHeaders(bytes, decoded));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].values, (std::vector<uint32_t>{1000, 10000}));
    EXPECT_EQ(decoded[1].values, std::vector<uint32_t>{8000});
    bytes.pop_back();  // a value cut short
    EXPECT_FALSE(DecodeHeaders(bytes, decoded));
}

TEST_F(KSipProfile, AMediaProfileIsConfirmedForItsUserAgent) {
    ssc_handle* handle = ssc_alloc_handle();
    ssc_init_handle(handle, SSC_M_ID_MEDIA_PROFILE);
    ssc_header* profile = ssc_alloc_header_id(handle, SSC_H_AUDIO_MEDIA_PROFILE, 1);
    profile->number = 2;
    ssc_alloc_sub_header(handle, profile, SSC_H_AUDIO_FORMAT)->number = 0;
    message* msg = ssc_format_rq(1, kNoConnection, 255, handle);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->code, SSC_MEDIA_PROFILE_REG_RQ);
    ASSERT_EQ(o_send_message(msg), 2);
    EXPECT_EQ(app.WaitFor(SSC_MEDIA_PROFILE_REG_CO).nai, 1);
    // Without a profile header nothing is kept and nothing confirmed; the
    // registration after it is confirmed first.
    ssc_init_handle(handle, SSC_M_ID_MEDIA_PROFILE);
    ASSERT_EQ(ssc_format_and_send_msg(1, kNoConnection, 255, handle), 2);
    ssc_init_handle(handle, SSC_M_ID_PROFILE);
    handle->profile = 1;
    ASSERT_EQ(ssc_format_and_send_msg(1, 0, 0, handle), 2);
    ASSERT_EQ(app.WaitFor(SSC_PROFILE_REG_CO).code, SSC_PROFILE_REG_CO);
    std::vector<int> codes = app.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SSC_MEDIA_PROFILE_REG_CO), 1);
    ssc_free_handle(handle);
}

}  // namespace
