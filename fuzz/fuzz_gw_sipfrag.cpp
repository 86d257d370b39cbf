// The far end's NOTIFY of a transfer's progress (RFC 3515 2.4.5) as the
// transferor reads it: the status line of its message/sipfrag body
// (SipfragStatus, RFC 3420), which ends the transfer or keeps it going. An
// input that reads as a SIP message is that NOTIFY, through the kit's
// parser and its handle records; any other input is the body itself of a
// message/sipfrag.
//
// Invariants: a status read comes from a body of type message/sipfrag
// (any case, with parameters) whose first line starts "SIP/2.0 " and three
// digits, which are the status, from 100 to 699, followed by nothing or a
// space; its phrase is the rest of that line, without blanks at either end
// and without a line end. Without a status, code and phrase are untouched.

#include <strings.h>

#include <cstdlib>
#include <string>

#include "gw/KGwTransferOut.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ssc_handle handle;
    sipkit::KSipText sip;
    if (sipkit::ParseSipText(data, size, sip)) {
        handle.headers = sipkit::HeadersOf(sip);
    } else {
        ssc_header& body = handle.headers.emplace_back();
        body.id = sipkit::SSC_H_MESSAGE_BODY;
        body.name = "message/sipfrag";
        body.text.assign(reinterpret_cast<const char*>(data), size);
    }
    uint16_t code = 1;
    std::string phrase = "unset";
    const bool read = voip::SipfragStatus(handle, code, phrase);
    if (!read) {
        Require(code == 1 && phrase == "unset");
        return 0;
    }
    const ssc_header* body = ssc_parse_header(&handle, sipkit::SSC_H_MESSAGE_BODY, 0, 1);
    Require(body != nullptr);
    Require(strncasecmp(body->name.c_str(), "message/sipfrag", 15) == 0);
    Require(code >= 100 && code <= 699);
    const std::string line = body->text.substr(0, body->text.find_first_of("\r\n"));
    Require(line.compare(0, 8, "SIP/2.0 ") == 0);
    Require(line.compare(8, 3, std::to_string(code)) == 0);
    Require(line.size() == 11 || line[11] == ' ');
    Require(phrase.find_first_of("\r\n") == std::string::npos);
    Require(phrase == sipkit::Trimmed(phrase));
    Require(line.find(phrase, 11) != std::string::npos);
    return 0;
}
