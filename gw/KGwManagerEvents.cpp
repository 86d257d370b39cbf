// Gateway events of calls towards the SIP device.

#include "ROzozi/KEnvelope.h"
#include "gw/KGwApi.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"

namespace voip {

int KGwManager::IndEvent(KGwCall* call, uint16_t code, int32_t, rozozi::KSerializable& body) {
    KGwChannel* channel = call ? GetChannel(*call) : nullptr;
    if (!channel && code != KGwEvtId::MEDIA_STOP)
        return 1;
    comm::KEnvelope envelope(1, code, 0xFFFFFFFF, channel ? channel->Id : 0xFFFFFFFF, body);
    return GwSendEvent(envelope);
}

void KGwManager::AddAsynchronousGeneralCommand(uint32_t code, uint32_t uniqueCallId, bool result,
                                               int32_t channel, uint16_t, bool, bool) {
    GwLog().Notice(
        "Asynchronous command queue not available (code=%u, callid=%d, result=%d, channel=%d)",
        code, uniqueCallId, result, channel);
}

}  // namespace voip
