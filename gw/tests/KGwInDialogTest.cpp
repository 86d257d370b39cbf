// The far end's INFO and MESSAGE in a call: answered 200 first, then their
// body passed on as the event its content type calls for, or a notice for
// a body that cannot be read.

#include <algorithm>

#include "VX9/VoIP/Records/KVoIPEventRecords.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"

namespace gwtest {
namespace {

using voip::KGwEvtId;

constexpr uint8_t kInfoIn = sipkit::kInfo + sipkit::kIn;
constexpr uint8_t kMessageIn = sipkit::kMessage + sipkit::kIn;
constexpr uint16_t kNone = 0;

class KGwInDialogTest : public KGwOneCallTest {
protected:
    void SetUp() override {
        KGwOneCallTest::SetUp();
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        manager.GetChannel(0)->SetCall(call);
    }
    // One event of the kit carrying a body of that content type (none
    // when empty), with the lines it logged.
    void Receive(uint8_t code, const std::string& contentType, const std::string* body) {
        std::deque<ssc_header> headers;
        if (!contentType.empty()) {
            ssc_header& type = headers.emplace_back();
            type.id = sipkit::SSC_H_CONTENT_TYPE;
            type.name = contentType;
        }
        if (body) {
            ssc_header& h = headers.emplace_back();
            h.id = sipkit::SSC_H_MESSAGE_BODY;
            h.name = contentType;
            h.text = *body;
        }
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, code, 0, 3);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders(headers));
        stack.entries.clear();
        mark = KLogMark();
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
    }
    // The event was answered first with `answer`, and logged the notice
    // (a format of the call id) when one is given.
    void ExpectAnsweredAndNoticed(const char* answer, const char* notice) {
        ASSERT_FALSE(stack.Operations().empty());
        EXPECT_EQ(stack.Operations().front(), answer);
        if (!notice)
            return;
        char line[200];
        snprintf(line, sizeof line, notice, int(call->UniqueCallId));
        EXPECT_EQ(mark.Count(line), 1u) << line;
    }
    KLogMark mark;
};

TEST_F(KGwInDialogTest, InfoBodiesBecomeTheirEventsAfterThe200) {
    const std::string relay5 = "Signal=5\r\nDuration=160\r\n";
    const std::string relayStar = "Signal= *\r\nDuration= 160\r\n";
    const std::string relayA = "signal=A\r\n";
    const std::string relayLong = "Signal=10\r\n";
    const std::string relayNone = "Duration=160\r\n";
    const std::string hash(std::string("\x0B\x80\x00\xA0", 4));
    const std::string event16(std::string("\x10\x80\x00\xA0", 4));
    const std::string short3(std::string("\x05\x80\x00", 3));
    const std::string dtmf = "7", dtmfTwo = "77";
    const std::string octets("\x01\xFF", 2);
    const std::string quoted = "say \"hi\" \\ bye";
    const std::string empty;
    const struct {
        const char* type;
        const std::string* body;
        uint16_t event;  // kNone: nothing raised
        char digit;
        const char* data;
        const char* notice;
    } cases[] = {
        {"application/dtmf-relay", &relay5, KGwEvtId::DTMF_DETECTED, '5', "", nullptr},
        {"application/dtmf-relay", &relayStar, KGwEvtId::DTMF_DETECTED, '*', "", nullptr},
        {"Application/DTMF-Relay;x=1", &relayA, KGwEvtId::DTMF_DETECTED, 'A', "", nullptr},
        {"application/dtmf-relay", &relayLong, kNone, 0, "",
         "SSC_INFO_IN - Invalid dtmf relay extension (ua=0, callid=%d, extension=10)"},
        {"application/dtmf-relay", &relayNone, kNone, 0, "",
         "SSC_INFO_IN - No dtmf relay message body (ua=0, callid=%d)"},
        {"application/dtmf-relay", nullptr, kNone, 0, "", "SSC_INFO_IN - No dtmf relay body (ua=0, callid=%d)"},
        {"audio/telephone-event", &hash, KGwEvtId::DTMF_DETECTED, '#', "", nullptr},
        {"audio/telephone-event", &event16, kNone, 0, "",
         "SSC_INFO_IN - Invalid telephone-event signal (ua=0, callid=%d, signal=16)"},
        {"audio/telephone-event", &short3, kNone, 0, "",
         "SSC_INFO_IN - No telephone-event message body (ua=0, callid=%d)"},
        {"application/dtmf", &dtmf, KGwEvtId::DTMF_DETECTED, '7', "", nullptr},
        {"application/dtmf", &dtmfTwo, kNone, 0, "", "SSC_INFO_IN - No dtmf message body (ua=0, callid=%d)"},
        {"application/octet-stream", &octets, KGwEvtId::INFO, 0, "01ff", nullptr},
        {"text/plain", &quoted, KGwEvtId::INFO, 0, "say \\\"hi\\\" \\\\ bye", nullptr},
        {"application/octet-stream", &empty, kNone, 0, "", "SSC_INFO_IN - No info message body (ua=0, callid=%d)"},
        {"application/octet-stream", nullptr, kNone, 0, "", "SSC_INFO_IN - No info body (ua=0, callid=%d)"},
        {"", nullptr, KGwEvtId::INFO, 0, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.body ? *c.body : "<none>"));
        KGwEventScript events;
        Receive(kInfoIn, c.type, c.body);
        ExpectAnsweredAndNoticed("SendInfoResult", c.notice);
        const std::vector<int> codes = events.Codes();
        if (c.event == kNone) {
            EXPECT_TRUE(codes.empty());
        } else if (c.event == KGwEvtId::DTMF_DETECTED) {
            EXPECT_EQ(events.Next<rozozi::KPlainData<char>>(c.event).value, c.digit);
        } else {
            const voip::KVoIPInfoEventMsg info = events.Next<voip::KVoIPInfoEventMsg>(c.event);
            EXPECT_EQ(info.data, c.data);
            EXPECT_EQ(info.content_type, c.type);
        }
    }
}

TEST_F(KGwInDialogTest, PelmoDataIsPassedAsItCame) {
    KGwEventScript events;
    const std::string abc = "abc";
    Receive(kInfoIn, "application/pelmo_data", &abc);
    EXPECT_EQ(events.Next<rozozi::KPlainData<rozozi::kstring>>(KGwEvtId::SIP_DATA).value, "abc");
}

TEST_F(KGwInDialogTest, MessageUpTo1000BytesIsReportedLongerOnlyAnswered) {
    const std::string full(1000, 'x'), over(1001, 'x'), quoted = "a\"b";
    const std::string octets("\x01\xFF", 2), empty;
    const struct {
        const char* type;
        const std::string* body;
        const char* data;  // null: no event
        const char* notice;
    } cases[] = {
        {"text/plain", &full, "", nullptr},
        {"text/plain", &quoted, "a\\\"b", nullptr},
        {"application/octet-stream", &octets, "01ff", nullptr},
        {"text/plain", &over, nullptr,
         "SSC_MESSAGE_IN - Invalid message body size (ua=0, callid=%d, size=1001, max=1000)"},
        {"text/plain", &empty, nullptr, "SSC_MESSAGE_IN - No message body (ua=0, callid=%d)"},
        {"text/plain", nullptr, nullptr, "SSC_MESSAGE_IN - No body (ua=0, callid=%d)"},
        {"", nullptr, nullptr, "SSC_MESSAGE_IN - No content-type (ua=0, callid=%d)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.body ? c.body->size() : 0));
        KGwEventScript events;
        Receive(kMessageIn, c.type, c.body);
        ExpectAnsweredAndNoticed("SendMessageResult", c.notice);
        if (!c.data) {
            EXPECT_TRUE(events.Codes().empty());
            continue;
        }
        const voip::KVoIPMessageEventMsg m = events.Next<voip::KVoIPMessageEventMsg>(KGwEvtId::MESSAGE);
        EXPECT_EQ(m.data, *c.data ? std::string(c.data) : *c.body);
        EXPECT_EQ(m.content_type, c.type);
    }
}

}  // namespace
}  // namespace gwtest
