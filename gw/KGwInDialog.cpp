// The far end's INFO and MESSAGE inside a call's dialog, answered 200 at
// once and passed on as gateway events (DTMF digits, application data,
// other bodies), the answers to the gateway's own INFO and MESSAGE, and the
// commands that send them (and the extra headers of the call's next message).

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "gw/KGwCall.h"
#include "gw/KGwCommandSteps.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipText.h"
#include "vx9results.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

using namespace sscsteps;
using rozozi::kstring;

// Returns the value of the first line whose key is "Signal" in any letter case, trimmed. For
// "Duration=160\nsignal=5" the first key fails on its length of 8 and the second line yields "5".
// When no line matches, `signal` keeps what the caller had in it.
bool RelaySignal(const std::string& body, std::string& signal) {
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        // A last line without a line feed runs to the end of the body; `at` then passes the size
        // and ends the loop.
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(at, end - at);
        // A line without '=' gets an empty key and cannot match, so the colon + 1 below is only
        // computed from a real position.
        const size_t colon = line.find('=');
        // The whole key: a NUL inside it ends no comparison.
        const std::string key = colon == std::string::npos ? "" : sipkit::Trimmed(line.substr(0, colon));
        if (key.size() == 6 && strncasecmp(key.c_str(), "Signal", 6) == 0) {
            signal = sipkit::Trimmed(line.substr(colon + 1));
            return true;
        }
        at = end + 1;
    }
    return false;
}

namespace {

// Counted in received bytes, before escaping or hex: a binary body of 1000 bytes still passes and
// becomes 2000 characters in the event.
constexpr size_t kMaxMessageBody = 1000;

// The content type without its parameters, as "type/subtype" in lower case.
std::string MediaType(const std::string& contentType) {
    // Without a ';' find gives npos and the whole header is kept. "Text/Plain; charset=utf-8"
    // becomes "text/plain", which lets the handlers compare with plain ==.
    std::string type = sipkit::Trimmed(contentType.substr(0, contentType.find(';')));
    for (char& c : type)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// Searching backwards from position 0 can only match at the start, so this is a prefix test. It
// expects the lower case that MediaType produces.
bool IsText(const std::string& type) { return type.rfind("text/", 0) == 0; }

// Text bodies: a backslash before every backslash and double quote, so
// that the text stays one quoted field of the event.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    char pair[3];
    // The unsigned loop variable matters: a negative char would be widened to ffffffxx and `pair`
    // would keep only its first two digits. Bytes 01 ff give "01ff".
    for (unsigned char c : bytes) {
        snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// Bytes that are not text may hold zeros or control characters, so they travel as hex. The
// receiver tells the two forms apart by the content type in the same event: "application/json"
// arrives as hex, "text/plain" as escaped text.
std::string BodyText(const std::string& type, const std::string& body) {
    return IsText(type) ? Escaped(body) : Hex(body);
}

// RFC 4733 3.2: events 0-9, 10 '*', 11 '#', 12-15 A-D; 0 for another.
char EventDigit(unsigned event) {
    // Event 0 gives the character '0', not the value 0, so 0 stays free to mean "no digit". Event
    // 13 gives 'A' + 1 = 'B'; 16 falls through to 0.
    if (event <= 9)
        return char('0' + event);
    if (event == 10)
        return '*';
    if (event == 11)
        return '#';
    if (event <= 15)
        return char('A' + event - 12);
    return 0;
}

// The digit goes out twice, as the event's number and as its record. The cast through unsigned
// char keeps the number from going negative where char is signed: byte 0xE9 gives 233, not -23.
void RaiseDigit(KGwCall& call, char digit) {
    rozozi::KPlainData<char> record(digit);
    Manager().IndEvent(&call, KGwEvtId::DTMF_DETECTED, int32_t(static_cast<unsigned char>(digit)), record);
}

const ssc_header* BodyOf(const KSscEvent& e) { return Header(e, sipkit::SSC_H_MESSAGE_BODY); }

// An absent header and an empty one both come back as "", and the callers treat them alike.
std::string ContentTypeOf(const KSscEvent& e) {
    const ssc_header* type = Header(e, sipkit::SSC_H_CONTENT_TYPE);
    return type ? type->name : "";
}

// The INFO has been answered before this runs, so a body that cannot be used is only logged and
// raises no event.
void InfoDtmfRelay(KGwCall& call, const ssc_header* body) {
    if (!body) {
        call.UaLog.Notice("SSC_INFO_IN - No dtmf relay body");
        return;
    }
    std::string signal;
    if (!RelaySignal(body->text, signal)) {
        call.UaLog.Notice("SSC_INFO_IN - No dtmf relay message body");
        return;
    }
    // One INFO carries one digit: "Signal=12" is refused whole rather than raised as two digits.
    if (signal.size() != 1) {
        call.UaLog.With("extension=%s", signal.c_str())
            .Notice("SSC_INFO_IN - Invalid dtmf relay extension");
        return;
    }
    RaiseDigit(call, signal[0]);
}

// Here the body is the digit itself with no key around it, so "5" is accepted while "5" followed
// by a line break is refused for its size.
void InfoDtmf(KGwCall& call, const ssc_header* body) {
    if (!body) {
        call.UaLog.Notice("SSC_INFO_IN - No dtmf body");
        return;
    }
    // A single zero byte carries no digit either.
    if (body->text.size() != 1 || body->text[0] == 0) {
        call.UaLog.Notice("SSC_INFO_IN - No dtmf message body");
        return;
    }
    RaiseDigit(call, body->text[0]);
}

void InfoTelephoneEvent(KGwCall& call, const ssc_header* body) {
    if (!body) {
        call.UaLog.Notice("SSC_INFO_IN - No telephone-event body");
        return;
    }
    // The body is the binary four-byte payload of RFC 4733, not text. Only the event number in its
    // first byte is used: a body starting with byte 0x0B is event 11 and raises '#'.
    if (body->text.size() <= 3) {
        call.UaLog.Notice("SSC_INFO_IN - No telephone-event message body");
        return;
    }
    const unsigned event = static_cast<unsigned char>(body->text[0]);
    const char digit = EventDigit(event);
    if (!digit) {
        call.UaLog.With("signal=%d", int(event))
            .Notice("SSC_INFO_IN - Invalid telephone-event signal");
        return;
    }
    RaiseDigit(call, digit);
}

void InfoOther(KGwCall& call, const KSscEvent& e, const std::string& type) {
    // An ISUP body takes precedence over the plain message body. It is passed on byte for byte in
    // sip_i under a fixed content type, because `type` may be empty or describe something else;
    // any other body goes into data through BodyText.
    const ssc_header* isup = Header(e, sipkit::SSC_H_ISUP_BODY);
    const ssc_header* body = isup ? isup : BodyOf(e);
    if (!body) {
        call.UaLog.Notice("SSC_INFO_IN - No info body");
        return;
    }
    if (body->text.empty()) {
        call.UaLog.Notice("SSC_INFO_IN - No info message body");
        return;
    }
    KVoIPInfoEventMsg info;
    info.content_type = isup ? "application/ISUP" : type;
    if (isup) {
        info.sip_i.assign(body->text.begin(), body->text.end());
        KGwUserApplication::GetIsupParamsBody(*body, info.sip_i_content_type_params);
    } else {
        info.data = BodyText(type, body->text);
    }
    Manager().IndEvent(&call, KGwEvtId::INFO, -1, info);
}

// Shared by the answers to INFO, MESSAGE and REFER. A missing status counts as code 0, which is
// traced but has no header extensions looked up. The result is success whatever the code, so a
// refusal by the far end does not fail the step.
int ResultCo(KSscEvent& e, const char* name, const char* method) {
    const ssc_header* status = Header(e, sipkit::SSC_H_STATUS);
    const int code = status ? int(status->number) : 0;
    e.call->UaLog.With("code=%d", code).Trace("%s", name);
    if (code != 0) {
        // The lookup key joins code and method, so that a 200 to INFO is looked up as "200 INFO",
        // apart from the request's own key "INFO".
        const std::string key = std::to_string(code) + " " + method;
        KGwUserApplication::CheckHeaderExtensions(*e.call, e.handle, key.c_str());
    }
    return ksSuccess;
}

}  // namespace

int SscInfoIn(KSscEvent& e) {
    KGwCall& call = *e.call;
    call.UaLog.Trace("SSC_INFO_IN");
    // Answered before the body is looked at, so a malformed body still gets its answer and the
    // branches below have nothing left to refuse with.
    Manager().Stack().SendInfoResult(call);
    KGwUserApplication::CheckHeaderExtensions(call, e.handle, "INFO");
    const std::string contentType = ContentTypeOf(e);
    // An INFO with neither a content type nor an ISUP body is still reported, as an event with an
    // empty record. With an ISUP body alone, `type` stays empty and the last branch handles it.
    if (contentType.empty() && !Header(e, sipkit::SSC_H_ISUP_BODY)) {
        KVoIPInfoEventMsg empty;
        Manager().IndEvent(&call, KGwEvtId::INFO, -1, empty);
        return ksSuccess;
    }
    const std::string type = MediaType(contentType);
    const ssc_header* body = BodyOf(e);
    if (type == "application/pelmo_data") {
        // Unlike the DTMF branches, a missing body here still raises the event, with an empty
        // string.
        rozozi::KPlainData<kstring> data(body ? kstring(body->text) : kstring{});
        Manager().IndEvent(&call, KGwEvtId::SIP_DATA, -1, data);
    } else if (type == "application/dtmf-relay") {
        InfoDtmfRelay(call, body);
    } else if (type == "application/dtmf") {
        InfoDtmf(call, body);
    } else if (type == "audio/telephone-event") {
        InfoTelephoneEvent(call, body);
    } else {
        InfoOther(call, e, type);
    }
    return ksSuccess;
}

// Stricter than SscInfoIn: without a content type or a non-empty body the message is logged and
// dropped, with no empty event. The answer has gone out by then in each case.
int SscMessageIn(KSscEvent& e) {
    KGwCall& call = *e.call;
    call.UaLog.Trace("SSC_MESSAGE_IN");
    Manager().Stack().SendMessageResult(call);
    KGwUserApplication::CheckHeaderExtensions(call, e.handle, "MESSAGE");
    const std::string contentType = ContentTypeOf(e);
    const ssc_header* body = BodyOf(e);
    if (contentType.empty()) {
        call.UaLog.Notice("SSC_MESSAGE_IN - No content-type");
        return ksSuccess;
    }
    if (!body) {
        call.UaLog.Notice("SSC_MESSAGE_IN - No body");
        return ksSuccess;
    }
    if (body->text.empty()) {
        call.UaLog.Notice("SSC_MESSAGE_IN - No message body");
        return ksSuccess;
    }
    // Exactly 1000 bytes pass; 1001 are dropped whole, never cut.
    if (body->text.size() > kMaxMessageBody) {
        call.UaLog.With("size=%d, max=%d", int(body->text.size()), int(kMaxMessageBody))
            .Notice("SSC_MESSAGE_IN - Invalid message body size");
        return ksSuccess;
    }
    const std::string type = MediaType(contentType);
    KVoIPMessageEventMsg message;
    message.content_type = type;
    message.data = BodyText(type, body->text);
    Manager().IndEvent(&call, KGwEvtId::MESSAGE, -1, message);
    return ksSuccess;
}

int SscInfoCo(KSscEvent& e) { return ResultCo(e, "SSC_INFO_CO", "INFO"); }
int SscMessageCo(KSscEvent& e) { return ResultCo(e, "SSC_MESSAGE_CO", "MESSAGE"); }

int SscReferCo(KSscEvent& e) {
    ResultCo(e, "SSC_REFER_CO", "REFER");
    // The call is taken from Again instead of e.call once ResultCo has run; when that gives null,
    // the transfer step is skipped.
    if (KGwCall* call = Again(e))
        Manager().Stack().CallTransferProcess(call, sipkit::kRefer + sipkit::kCo, e.handle, nullptr);
    return ksSuccess;
}

}  // namespace voip

namespace voip {

namespace {

// Early media either way, answer sent, connected either way.
const std::initializer_list<uint32_t> kInDialogStates = {
    CALL_STATE_OUTGOING_EARLY_MEDIA, CALL_STATE_INCOMING_PRE_CONNECT, CALL_STATE_INCOMING_CONNECT,
    CALL_STATE_OUTGOING_CONNECTED, CALL_STATE_INCOMING_CONNECTED};

// SEND_SIP_DATA (10): the application's data in the next INFO.
int SendSipData(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    // CallOf returns non-zero to refuse the command, and that code goes back unchanged; `call` is
    // used only after a zero.
    if (int refused = CallOf(manager, envelope, "SEND_SIP_DATA", kInDialogStates, call))
        return refused;
    rozozi::KPlainData<kstring> data;
    if (!ReadRecord(envelope, data))
        return ksInvalidParams;  // not the command's record: refused like bad input
    // Set only once the record has been read, so a bad record leaves the call as it was.
    // SendInfoRequest is given nothing but the call, so the data and its flag must be in place
    // first.
    call->InfoData = data.value;
    call->InfoDataPending = true;
    CallLog(int(envelope.id), int(call->UniqueCallId)).Trace("SEND_SIP_DATA");
    return manager.Stack().SendInfoRequest(*call);
}

// INFO (38): the record's SIP-I body, none when it is empty.
int Info(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "INFO", kInDialogStates, call))
        return refused;
    KVoIPInfoMsg info;
    if (!ReadRecord(envelope, info))
        return ksInvalidParams;
    const KLogContext log = CallLog(int(envelope.id), int(call->UniqueCallId));
    // A body the call cannot hold is refused whole rather than cut.
    if (!call->SetIsupOut(info.sip_i, info.sip_i_content_type_params)) {
        log.With("size=%d, max=%d", int(info.sip_i.size()), int(KGwCall::IsupSize))
            .Notice("INFO - Invalid SIP-I body size");
        return ksInvalidParams;
    }
    log.Trace("INFO");
    // The same request function serves SEND_SIP_DATA; what differs is what was stored on the call
    // beforehand, here the ISUP body.
    return manager.Stack().SendInfoRequest(*call);
}

// MESSAGE (37).
int Message(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "MESSAGE", kInDialogStates, call))
        return refused;
    KVoIPMessageMsg message;
    if (!ReadRecord(envelope, message))
        return ksInvalidParams;
    // As with SEND_SIP_DATA, body and flag are stored on the call before the request function,
    // which takes only the call, is run.
    call->MessageBody = message.data;
    call->MessagePending = true;
    CallLog(int(envelope.id), int(call->UniqueCallId)).Trace("MESSAGE");
    return manager.Stack().SendMessageRequest(*call);
}

// SEND_HEADER_EXTENSIONS (31): nothing is sent; the headers go with the
// next request or answer of the call, in whatever state it is.
int SendHeaderExtensions(KGwManager& manager, comm::KEnvelope& envelope) {
    KVoIPSendHeaderExtensionsMsg record;
    if (!ReadRecord(envelope, record))
        return ksInvalidParams;
    // The record is read before the call is looked up, so a malformed record is reported even when
    // the call would be refused too. The empty list names no required states.
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "SEND_HEADER_EXTENSIONS", {}, call))
        return refused;
    if (int refused = manager.GetHeaderExtensionParams(*call, record.header_extensions))
        return refused;
    CallLog(int(envelope.id), int(call->UniqueCallId)).Trace("SEND_HEADER_EXTENSIONS");
    return ksSuccess;
}

}  // namespace

// The handlers are local to this source file, so these bindings are the way commands reach them; a
// new in-dialog command needs its own line here.
void KGwManager::SetInDialogCommandHandlers() {
    BindCommand(*this, KGwCmdId::SEND_SIP_DATA, &SendSipData);
    BindCommand(*this, KGwCmdId::INFO, &Info);
    BindCommand(*this, KGwCmdId::MESSAGE, &Message);
    BindCommand(*this, KGwCmdId::SEND_HEADER_EXTENSIONS, &SendHeaderExtensions);
}

}  // namespace voip
