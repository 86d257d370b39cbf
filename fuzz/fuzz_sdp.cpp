// SDP bodies from the network as the stack kit reads them: what reads is
// held within the records' bounds (32 candidates a line), and the text the
// kit writes from those records reads again with the same lines.

#include <cstdlib>
#include <string>

#include "sipkit/KSdp.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

size_t Lines(const std::deque<ssc_header>& headers) {
    size_t n = 0;
    for (const ssc_header& h : headers) {
        n += h.id == sipkit::SSC_H_SDP_AUDIO_LINE || h.id == sipkit::SSC_H_SDP_T38_LINE;
        Require(h.sdp.candidates.size() <= sipkit::kSdpMaxCandidates);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ssc_handle first;
    if (!sipkit::ReadSdp(text, first.headers))
        return 0;
    Require(!first.headers.empty() && first.headers.front().id == sipkit::SSC_H_SDP_BODY);
    const std::string written = sipkit::WriteSdp(first, 0);
    ssc_handle second;
    Require(sipkit::ReadSdp(written, second.headers));
    Require(Lines(second.headers) == Lines(first.headers));
    return 0;
}
