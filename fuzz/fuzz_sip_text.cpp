// SIP text from the network and the session-control handle bytes: what
// parses prints again into text that parses to the same message; decoded
// handle records encode back to the same bytes; a stream frame never claims
// more than the limit.

#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

void SipText(const std::vector<uint8_t>& bytes) {
    sipkit::KSipText first;
    if (!sipkit::ParseSipText(bytes.data(), bytes.size(), first))
        return;
    const std::string printed = first.Print();
    sipkit::KSipText second;
    Require(sipkit::ParseSipText(reinterpret_cast<const uint8_t*>(printed.data()), printed.size(), second));
    // The kit reads a message once: what it keeps must be what the printed
    // form reads back as.
    Require(second.request == first.request && second.method == first.method &&
            second.uri.Text() == first.uri.Text() && second.status == first.status &&
            second.phrase == first.phrase && second.callId == first.callId &&
            second.cseq == first.cseq && second.cseqMethod == first.cseqMethod &&
            second.from.Text() == first.from.Text() && second.to.Text() == first.to.Text() &&
            second.via.size() == first.via.size() && second.contact.size() == first.contact.size() &&
            second.maxForwards == first.maxForwards && second.expires == first.expires &&
            second.contentType == first.contentType && second.headers == first.headers &&
            second.body == first.body);
    for (size_t i = 0; i < first.via.size(); ++i)
        Require(second.via[i].Text() == first.via[i].Text());
    for (size_t i = 0; i < first.contact.size(); ++i)
        Require(second.contact[i].Text() == first.contact[i].Text());
}

void HandleBytes(const std::vector<uint8_t>& bytes) {
    std::deque<ssc_header> headers;
    if (!sipkit::DecodeHeaders(bytes, headers))
        return;
    Require(sipkit::EncodeHeaders(headers) == bytes);
}

void Frame(const std::vector<uint8_t>& bytes, size_t limit) {
    const long n = sipkit::SipFrameLength(bytes.data(), bytes.size(), limit);
    Require(n >= -1 && (n <= 0 || (size_t(n) <= bytes.size() && size_t(n) <= limit)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::vector<uint8_t> bytes = input.Rest();
    switch (mode % 3) {
    case 0: SipText(bytes); break;
    case 1: HandleBytes(bytes); break;
    default: Frame(bytes, 64 + mode); break;
    }
    return 0;
}
