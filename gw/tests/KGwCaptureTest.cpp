// The capture hook: which stack messages reach the SIP message log and how
// they read there, STUN packets taken out of the SIP traffic, keep-alives
// left alone, and secrets never written.

#include "gw/KGwCapture.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipMessage.h"

namespace gwtest {
namespace {

std::string MessageLog() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("voip_msg"));
}

// A data message between the transport and the SIP entity; UDP ones lead
// with the kit's address record.
message* Data(uint8_t from, uint8_t to, uint8_t code, const std::string& text,
              const sipkit::KSipAddr* addr = nullptr) {
    std::vector<uint8_t> payload;
    if (addr) {
        payload.resize(sipkit::kAddressRecordSize);
        sipkit::WriteAddressRecord(*addr, payload.data());
    }
    payload.insert(payload.end(), text.begin(), text.end());
    message* msg = sipkit::NewMessage(from, to, code);
    sipkit::SetPayload(msg, payload);
    return msg;
}

sipkit::KSipAddr Addr(const char* text, uint16_t port) {
    sipkit::KSipAddr addr;
    EXPECT_TRUE(sipkit::ParseHostAddress(text, port, addr));
    return addr;
}

class KGwCaptureTest : public KGwManagerTest {
protected:
    // The hook's result; the message log's growth in `logged`.
    int Capture(message* msg, std::string& logged, char kind = 'R') {
        const size_t before = MessageLog().size();
        const int result = demo_msg_capture(kind, msg);
        logged = MessageLog().substr(before);
        free_msg(msg);
        return result;
    }
};

TEST_F(KGwCaptureTest, SipMessagesOnTheSocketsAreLoggedWithTheirDirection) {
    const std::string invite = "INVITE sip:bob@192.0.2.10 SIP/2.0\r\nCall-ID: a\r\n\r\n";
    const sipkit::KSipAddr to = Addr("192.0.2.10", 5060);
    std::string logged;
    EXPECT_EQ(Capture(Data(sipkit::kEntitySip, sipkit::kEntityIp, 'Z', "\r\n" + invite, &to),
                      logged, 'I'),
              0);
    EXPECT_NE(logged.find("UDP out >> 192.0.2.10 : 5060\n" + invite + "\n"), std::string::npos)
        << logged;
    const sipkit::KSipAddr from = Addr("2001:db8::1", 5062);
    EXPECT_EQ(Capture(Data(sipkit::kEntityIp, sipkit::kEntitySip, 'z', invite, &from), logged), 0);
    EXPECT_NE(logged.find("UDP in << [2001:0db8:0000:0000:0000:0000:0000:0001] : 5062\n"),
              std::string::npos)
        << logged;
    EXPECT_EQ(Capture(Data(sipkit::kEntityIp, sipkit::kEntitySip, 'u', invite), logged), 0);
    EXPECT_NE(logged.find("TCP in << \n" + invite), std::string::npos) << logged;
    EXPECT_EQ(Capture(Data(sipkit::kEntitySip, sipkit::kEntityIp, 'U', invite), logged), 0);
    EXPECT_NE(logged.find("TCP out >> \n"), std::string::npos) << logged;
}

TEST_F(KGwCaptureTest, StunIsTakenOutAndKeepAlivesAndOtherMessagesAreLeftAlone) {
    const sipkit::KSipAddr from = Addr("192.0.2.10", 3478);
    std::string logged;
    KLogMark mark;
    const std::string stun("\x01\x01\x00\x00", 4);
    EXPECT_EQ(Capture(Data(sipkit::kEntityIp, sipkit::kEntitySip, 'z', stun, &from), logged), 1);
    EXPECT_TRUE(logged.empty()) << logged;
    EXPECT_EQ(mark.Count("STUN packet from 192.0.2.10:3478 (4 bytes) taken"), 1u);
    EXPECT_EQ(Capture(Data(sipkit::kEntityIp, sipkit::kEntitySip, 'z', "\r\n\r\n", &from), logged),
              0);
    EXPECT_TRUE(logged.empty()) << logged;
    EXPECT_EQ(mark.Count("STUN packet"), 1u);  // the keep-alive was not offered
    // Not between the transport and the SIP entity, or another kind: nothing.
    EXPECT_EQ(Capture(Data(sipkit::kEntitySsc, sipkit::kEntityApplication, 'z', "INVITE x"),
                      logged),
              0);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(Capture(Data(sipkit::kEntityIp, sipkit::kEntitySip, 'z', stun, &from), logged, 'A'),
              0);
    EXPECT_TRUE(logged.empty());
    // TLS text is logged and never taken for STUN.
    EXPECT_EQ(Capture(Data(sipkit::kEntitySsl, sipkit::kEntitySip, 8, "\x01 text"), logged), 0);
    EXPECT_NE(logged.find("TLS in << \n\x01 text\n"), std::string::npos) << logged;
    EXPECT_EQ(Capture(Data(sipkit::kEntitySip, sipkit::kEntityWebSocket, 7, "BYE x"), logged), 0);
    EXPECT_NE(logged.find("WS out >> \nBYE x\n"), std::string::npos) << logged;
}

TEST(KGwCaptureSecrets, KeysAndDigestResponsesAreMasked) {
    struct Case {
        const char* text;
        const char* masked;
    } cases[] = {
        {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\n",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:***|2^20|1:4\r\n"},
        {"Authorization: Digest username=\"a\", response=\"6629fae49393a053\", nonce=\"n\"\r\n",
         "Authorization: Digest username=\"a\", response=\"***\", nonce=\"n\"\r\n"},
        {"proxy-authorization: Digest response=abc, uri=\"sip:x\"\r\n",
         "proxy-authorization: Digest response=***, uri=\"sip:x\"\r\n"},
        {"Subject: response=\"kept\"\r\n", "Subject: response=\"kept\"\r\n"},
        {"a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:KEY", "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voip::MaskSecrets(c.text), c.masked);
}

TEST(KGwCaptureSecrets, TheUserinfoPasswordOfAnAddressIsMasked) {
    struct Case {
        const char* address;
        const char* masked;
    } cases[] = {
        {"sip:alice:s3cr:et@10.0.0.1:5060", "sip:alice:***@10.0.0.1:5060"},
        {"SIPS:alice:pw@proxy.example;transport=tls", "SIPS:alice:***@proxy.example;transport=tls"},
        {"<sip:bob:pw@[::1]:5070>", "<sip:bob:***@[::1]:5070>"},
        {"alice:pw@10.0.0.1", "alice:***@10.0.0.1"},
        {"sip:alice@10.0.0.1:5060", "sip:alice@10.0.0.1:5060"},
        {"sip:10.0.0.1:5060", "sip:10.0.0.1:5060"},
        {"10.0.0.1:5060", "10.0.0.1:5060"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voip::MaskUriPassword(c.address), c.masked) << c.address;
}

}  // namespace
}  // namespace gwtest
