// The far end's INFO and MESSAGE in a call: answered 200 first, then their
// body passed on as the event its content type calls for, or a notice for
// a body that cannot be read.

#include <algorithm>

#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using voip::KGwEvtId;

// Each code is the sum of a method constant and the incoming-direction constant. Receive puts this
// sum into the kit message, and it tells the gateway which request arrived.
constexpr uint8_t kInfoIn = sipkit::kInfo + sipkit::kIn;
constexpr uint8_t kMessageIn = sipkit::kMessage + sipkit::kIn;
// Marks table rows that must raise nothing. It shares the event column with real event ids, so a
// row expecting an event must not have id 0.
constexpr uint16_t kNone = 0;

// Feeds hand-built kit messages straight into the manager, with no network, and reads the outcome
// from three places: the operations recorded by the stack, the lines logged since the mark, and
// the events raised.
class KGwInDialogTest : public KGwOneCallTest {
protected:
    void SetUp() override {
        KGwOneCallTest::SetUp();
        // The state is set directly instead of playing an INVITE and its answer. The base SetUp
        // has to run first, because the call is used from here on.
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        // The commands sent further down address channel 0 and find this call through it. Channel
        // 1 stays without one, which the last part of the command test relies on.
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
        // A null body leaves the header out, while a pointer to an empty string sends a header
        // with empty text. The gateway logs the two differently: "No info body" for the first, "No
        // info message body" for the second.
        if (body) {
            ssc_header& h = headers.emplace_back();
            h.id = sipkit::SSC_H_MESSAGE_BODY;
            // The content type travels twice, in its own header and as the name of the body
            // header, so both have to be filled from the same argument.
            h.name = contentType;
            h.text = *body;
        }
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, code, 0, 3);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders(headers));
        // Cleared just before delivery, together with a fresh mark, so that the first operation
        // and the counted lines belong to this message and not to an earlier row.
        stack.entries.clear();
        mark = KLogMark();
        // 0 is expected for unreadable bodies too: they show up as a notice, not as a failed
        // receive. The message is passed by reference and still has to be freed here.
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
    }
    // The event was answered first with `answer`, and logged the notice
    // (a format of the call id) when one is given.
    void ExpectAnsweredAndNoticed(const char* answer, const char* notice) {
        // front() on an empty list is undefined, so this must stop the helper. It leaves only the
        // helper, and the calling test goes on with its own checks.
        ASSERT_FALSE(stack.Operations().empty());
        EXPECT_EQ(stack.Operations().front(), answer);
        // Without a notice the log is not looked at, so a row with a null notice does not prove
        // that nothing was logged.
        if (!notice)
            return;
        char line[200];
        // The call id is the only argument, so a notice may hold just one %d. Other numbers, such
        // as size=1001, are written out in the table.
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
    // A NUL inside the key: "Signal\0x" is another key, not Signal.
    const std::string relayNulKey(std::string("Signal\0x=5\r\nDuration=160\r\n", 26));
    // The explicit length is needed because of the zero byte: built from the bare literal, the
    // string would end after two bytes. The first byte, 0x0B or 11, is expected to come out as
    // '#'.
    const std::string hash(std::string("\x0B\x80\x00\xA0", 4));
    // The same layout with 16 as its first byte, which is expected to be refused and named in the
    // notice as signal=16.
    const std::string event16(std::string("\x10\x80\x00\xA0", 4));
    // One byte short of the four above. It is expected to be treated like a missing body, not read
    // as signal 5.
    const std::string short3(std::string("\x05\x80\x00", 3));
    const std::string dtmf = "7", dtmfTwo = "77";
    const std::string octets("\x01\xFF", 2);
    const std::string quoted = "say \"hi\" \\ bye";
    const std::string empty;
    // Rows hold pointers to the strings above, which therefore have to outlive the loop. The digit
    // counts only for DTMF_DETECTED rows and data only for INFO rows.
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
        {"application/dtmf-relay", &relayNulKey, kNone, 0, "",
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
        // A new script for each row, created before the message is delivered, so that an event of
        // an earlier row cannot satisfy this one.
        KGwEventScript events;
        Receive(kInfoIn, c.type, c.body);
        ExpectAnsweredAndNoticed("SendInfoResult", c.notice);
        const std::vector<int> codes = events.Codes();
        if (c.event == kNone) {
            EXPECT_TRUE(codes.empty());
        } else if (c.event == KGwEvtId::DTMF_DETECTED) {
            EXPECT_EQ(events.Next<rozozi::KPlainData<char>>(c.event).value, c.digit);
        } else {
            // Octets are expected as lower-case hex (bytes 01 FF become "01ff"), and text with a
            // backslash before each quote and backslash. The last row, with neither type nor body,
            // still raises an INFO with both fields empty.
            const voip::KVoIPInfoEventMsg info = events.Next<voip::KVoIPInfoEventMsg>(c.event);
            EXPECT_EQ(info.data, c.data);
            EXPECT_EQ(info.content_type, c.type);
        }
    }
}

// Unlike the INFO event, SIP_DATA carries a bare string, without a content type beside it.
TEST_F(KGwInDialogTest, PelmoDataIsPassedAsItCame) {
    KGwEventScript events;
    const std::string abc = "abc";
    Receive(kInfoIn, "application/pelmo_data", &abc);
    EXPECT_EQ(events.Next<rozozi::KPlainData<rozozi::kstring>>(KGwEvtId::SIP_DATA).value, "abc");
}

TEST_F(KGwInDialogTest, MessageUpTo1000BytesIsReportedLongerOnlyAnswered) {
    // The two lengths sit on either side of the limit: 1000 bytes must raise the event, 1001 only
    // the notice.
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
        // An oversized, empty, absent or untyped message has already been checked for its answer,
        // so all that is left is that no event followed.
        if (!c.data) {
            EXPECT_TRUE(events.Codes().empty());
            continue;
        }
        const voip::KVoIPMessageEventMsg m = events.Next<voip::KVoIPMessageEventMsg>(KGwEvtId::MESSAGE);
        // An empty data column means the body itself is expected, which spares writing out 1000
        // characters. A filled one gives the converted text, such as "01ff" for two octets.
        EXPECT_EQ(m.data, *c.data ? std::string(c.data) : *c.body);
        EXPECT_EQ(m.content_type, c.type);
    }
}

// The application's in-dialog commands: each checks the call and its state,
// leaves what the request carries in the call, and has the stack send it.
TEST_F(KGwInDialogTest, InDialogCommandsStoreWhatTheRequestCarriesInAcceptedStates) {
    using voip::KGwCmdId;
    manager.SetInDialogCommandHandlers();
    rozozi::KPlainData<rozozi::kstring> data(rozozi::kstring("abc"));
    voip::KVoIPInfoMsg info;
    info.sip_i = {0x01, 0x02};
    info.sip_i_content_type_params = "version=itu-t92+";
    voip::KVoIPInfoMsg oversized;
    // One byte over the buffer. The expected notice gives the numbers: size=273, max=272.
    oversized.sip_i.assign(voip::KGwCall::IsupSize + 1, 0x55);
    voip::KVoIPMessageMsg message;
    message.data = "hello";
    voip::KVoIPSendHeaderExtensionsMsg headers;
    headers.header_extensions = {"X-A:1"};
    voip::KVoIPSendHeaderExtensionsMsg badHeaders;
    // The space inside the name makes this header invalid. The notice counts positions from 1, so
    // the first entry is reported as position=1.
    badHeaders.header_extensions = {"X A:1"};
    using Check = std::function<void(const voip::KGwCall&)>;
    const struct {
        uint16_t code;
        const rozozi::KSerializable* record;
        uint32_t state;
        int result;
        const char* operation;  // null: nothing sent
        const char* notice;
        // Runs after every row, refused ones included, to show that a refusal leaves nothing
        // behind in the call.
        Check check;
    } cases[] = {
        {KGwCmdId::SEND_SIP_DATA, &data, voip::CALL_STATE_INCOMING_CONNECTED, ksSuccess,
         "SendInfoRequest", nullptr,
         [](auto& c) {
             EXPECT_EQ(c.InfoData, "abc");
             EXPECT_TRUE(c.InfoDataPending);
         }},
        {KGwCmdId::SEND_SIP_DATA, &data, voip::CALL_STATE_INCOMING_NEW, ksInvalidState, nullptr,
         "SEND_SIP_DATA - Invalid call state (channel=0, callid=%d, state=4)",
         [](auto& c) { EXPECT_FALSE(c.InfoDataPending); }},
        {KGwCmdId::INFO, &info, voip::CALL_STATE_INCOMING_PRE_CONNECT, ksSuccess, "SendInfoRequest",
         nullptr,
         [](auto& c) {
             EXPECT_EQ(c.IsupOutLength, 2);
             EXPECT_EQ(c.IsupOut[1], 0x02);
             EXPECT_EQ(c.IsupOutVersion, "version=itu-t92+");
         }},
        {KGwCmdId::INFO, &info, voip::CALL_STATE_INCOMING_NEW, ksInvalidState, nullptr,
         "INFO - Invalid call state (channel=0, callid=%d, state=4)",
         [](auto& c) { EXPECT_EQ(c.IsupOutLength, 0); }},
        {KGwCmdId::INFO, &oversized, voip::CALL_STATE_OUTGOING_CONNECTED, ksInvalidParams, nullptr,
         "INFO - Invalid SIP-I body size (channel=0, callid=%d, size=273, max=272)",
         [](auto& c) { EXPECT_EQ(c.IsupOutLength, 0); }},
        {KGwCmdId::MESSAGE, &message, voip::CALL_STATE_INCOMING_CONNECT, ksSuccess,
         "SendMessageRequest", nullptr,
         [](auto& c) {
             EXPECT_EQ(c.MessageBody, "hello");
             EXPECT_TRUE(c.MessagePending);
         }},
        {KGwCmdId::MESSAGE, &message, voip::CALL_STATE_CLOSING, ksInvalidState, nullptr,
         "MESSAGE - Invalid call state (channel=0, callid=%d, state=15)",
         [](auto& c) { EXPECT_FALSE(c.MessagePending); }},
        {KGwCmdId::SEND_HEADER_EXTENSIONS, &headers, voip::CALL_STATE_CLOSING, ksSuccess, nullptr,
         nullptr,
         [](auto& c) {
             // The entry "X-A:1" is split at the colon into name and value. This row is accepted
             // in CLOSING, where MESSAGE is refused, and sends nothing: the header is only kept in
             // the call. The count is asserted first because at() throws on a missing key.
             ASSERT_EQ(c.HeaderExtensionsOut.count("X-A"), 1u);
             EXPECT_EQ(c.HeaderExtensionsOut.at("X-A"), "1");
         }},
        {KGwCmdId::SEND_HEADER_EXTENSIONS, &badHeaders, voip::CALL_STATE_INCOMING_CONNECTED,
         ksInvalidParams, nullptr, "Invalid header extension (callid=%d, position=1)",
         [](auto& c) { EXPECT_TRUE(c.HeaderExtensionsOut.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(voip::KGwManager::CmdId2Text(c.code)) + " in state " + std::to_string(c.state));
        // The state is forced for each row, so one call can stand in for incoming, outgoing and
        // closing calls without being played through them.
        call->State = c.state;
        // Accepted commands leave their data in the shared call. Without this reset, the refused
        // SEND_SIP_DATA row would still see the pending flag set by the row before it.
        call->InfoData.clear();
        call->InfoDataPending = call->MessagePending = false;
        call->IsupOutLength = 0;
        call->HeaderExtensionsOut.clear();
        stack.entries.clear();
        mark = KLogMark();
        comm::KEnvelope envelope(1, c.code, 0, 0, *c.record);
        EXPECT_EQ(manager.SendCommand(envelope), c.result);
        // The whole list is compared, so a second request sent by mistake fails the row as well as
        // a missing one.
        EXPECT_EQ(stack.Operations(),
                  c.operation ? std::vector<std::string>{c.operation} : std::vector<std::string>{});
        if (c.notice) {
            char line[200];
            snprintf(line, sizeof line, c.notice, int(call->UniqueCallId));
            EXPECT_EQ(mark.Count(line), 1u) << line;
        }
        c.check(*call);
    }
    // A channel without a call, and the stack's failure passed back.
    call->State = voip::CALL_STATE_INCOMING_CONNECTED;
    // One mark serves all four commands, since each expected line begins with its own command's
    // name and can still be counted as exactly one.
    mark = KLogMark();
    const std::pair<uint16_t, const rozozi::KSerializable*> commands[] = {
        {KGwCmdId::SEND_SIP_DATA, &data},
        {KGwCmdId::INFO, &info},
        {KGwCmdId::MESSAGE, &message},
        {KGwCmdId::SEND_HEADER_EXTENSIONS, &headers},
    };
    for (const auto& [code, record] : commands) {
        // The last number is the channel, here 1, which has no call. The same records on channel 0
        // were accepted above, so only the channel can cause the refusal.
        comm::KEnvelope envelope(1, code, 0, 1, *record);
        EXPECT_EQ(manager.SendCommand(envelope), ksInvalidParams) << code;
        EXPECT_EQ(mark.Count(std::string(voip::KGwManager::CmdId2Text(code)) +
                             " - Invalid call (channel=1)"),
                  1u)
            << code;
    }
    // The last table row cleared the list and sent nothing, so an empty list here shows that none
    // of the four commands reached the stack.
    EXPECT_TRUE(stack.entries.empty());
    // From here on the stack reports failure. INFO on channel 0 passes the checks of call and
    // state, so ksFail can only come from the send. This stays last because later sends would fail
    // too.
    stack.result = 1;
    comm::KEnvelope again(1, KGwCmdId::INFO, 0, 0, info);
    EXPECT_EQ(manager.SendCommand(again), ksFail);
}

}  // namespace
}  // namespace gwtest
