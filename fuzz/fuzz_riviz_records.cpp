// The records of the module control protocol and of the TDM audio sessions,
// as a board or the media server sends them: the first byte picks the
// record, the rest is its payload (a TDM buffer's payload is one UDP
// datagram). A payload is refused or read within its bytes, and a record
// that was read writes bytes that read back into the same bytes.

#include <vector>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "board/Common/RivizRecords/KConnectionInfo.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Common/RivizRecords/KR2Records.h"

using namespace KRiviz;

namespace {

// The order is the seeds' first byte: append, never reorder.
const auto kRecords = fuzz::Makers<
    riviz::KClientTdmBuffer, riviz::KConnectionInfo, riviz::KConnectionRequest, KDeviceDescriptor,
    KGenerateCadenceMsg, KGenerateDtmfMsg, KGenerateFSKMsg, KDetectFSKMsg, KEchoInfoData, KPhysicalFailure,
    KGenerateMfcData, KMfcConfigureData, KFrequencyData, KAudioPathData, KFreqDetectedData,
    DspDefs::CustomDetectionTone, KLinkConfig, KLinkStatusMsg, KLinkErrorsMsg, KHdlcBuffer, KR2MakeCall,
    KR2Notify, KR2NotifyNewCall, KR2DbgLog>();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto& make = kRecords[input.Byte() % kRecords.size()];
    fuzz::RoundTrip(make, input.Rest());
    return 0;
}
