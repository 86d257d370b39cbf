// The voip records of the gateway's envelopes and of the media server's
// messages, read from received bytes: the first byte picks the record, the
// rest is its payload. A payload is refused or read within its bytes, and a
// record that was read writes bytes that read back into the same bytes.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"

using namespace voip;
using rozozi::KSerializable;

namespace {

template <typename... Records>
std::vector<std::function<std::unique_ptr<KSerializable>()>> Makers() {
    return {[] { return std::unique_ptr<KSerializable>(std::make_unique<Records>()); }...};
}

// The order is the seeds' first byte: append, never reorder.
const auto kRecords = Makers<
    KVoIPSdpMedia, KVoIPCredential, KVoIPChallenge, KVoIPDiversion, KVoIPSeizeMsg,
    KVoIPDisconnectMsg, KVoIPPreConnectMsg, KVoIPConnectMsg, KVoIPRingbackMsg, KVoIPCancelMsg,
    KVoIPRegisterMsg, KVoIPRegisterResponseMsg, KVoIPSendOptionsMsg, KVoIPMessageSummaryMsg,
    KVoIPSendDtmfMsg, KVoIPMessageMsg, KVoIPInfoMsg, KVoIPSendHeaderExtensionsMsg,
    KVoIPAttendedTransferMsg, KVoIPUnattendedTransferMsg, KVoIPSwitchToT38Msg,
    KVoIPSwitchToT38ResponseMsg, KVoIPSdpUpdatedResponseMsg, KVoIPStartFaxTxMsg,
    KVoIPStartFaxRxMsg, KVoIPAddFaxFileMsg, KVoIPSeizeEventMsg, KVoIPStatusEventMsg,
    KVoIPConnectEventMsg, KVoIPProgressIndicatorEventMsg, KVoIPRegisterInfoEventMsg,
    KVoIPMessageSummaryEventMsg, KVoIPMessageSummaryNotificationEventMsg, KVoIPRegisterEventMsg,
    KVoIPOptionsEventMsg, KVoIPHeaderExtensionsEventMsg, KVoIPTransferEventMsg,
    KVoIPSwitchToT38ResultEventMsg, KVoIPSdpUpdatedEventMsg, KVoIPSdpUpdateResultEventMsg,
    KVoIPTransferResultEventMsg, KVoIPMessageEventMsg, KVoIPInfoEventMsg,
    KVoIPFaxRemoteInfoEventMsg, KVoIPFaxFileSentEventMsg, KRtpFormatMedia, KRtpMedia, KT38Media,
    KVoipMediaStartMsg, KVoipMediaStopMsg, KVoipStunMessageMsg>();

std::vector<uint8_t> Written(KSerializable& record) {
    rozozi::KBufferHolder holder;
    holder.Build(record);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto& make = kRecords[input.Byte() % kRecords.size()];
    const std::vector<uint8_t> body = input.Rest();
    std::unique_ptr<KSerializable> record = make();
    try {
        rozozi::KBufferSerializer::Deserialize(*record, body.data(), body.size());
    } catch (const std::exception&) {
        return 0;  // refused: the bytes do not hold the record
    }
    std::vector<uint8_t> once = Written(*record);
    std::unique_ptr<KSerializable> again = make();
    rozozi::KBufferSerializer::Deserialize(*again, once.data(), once.size());
    if (Written(*again) != once) abort();
    return 0;
}
