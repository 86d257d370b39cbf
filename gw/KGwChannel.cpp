#include "gw/KGwChannel.h"

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserAgent.h"

namespace voip {

using rozozi::KContextMutex;

rozozi::KThreadMutex KGwChannel::ChannelAllocationMutex;

bool KGwChannel::Reserve() {
    KContextMutex hold(ChannelAllocationMutex);
    if (!Free)
        return false;
    Free = false;
    return true;
}

void KGwChannel::SetCall(KGwCall* call) {
    KContextMutex hold(ChannelAllocationMutex);
    KGwManager::Instance()->IndexChannelCall(*this, call);
    Call = call;
    Free = call == nullptr;
    if (!call || !call->UserAgent)
        return;
    if (KGwCallStatus* status = call->UserAgent->GetCallStatus(call->ConnId))
        Counters = status->Counters;
}

namespace {

KGwChannel* FindFree(bool interconnection, bool reserve) {
    KGwManager& manager = *KGwManager::Instance();
    uint32_t total = manager.VoipChannelCount + manager.InterconnectionChannelCount;
    for (uint32_t number = 0; number < total; ++number) {
        KGwChannel* channel = manager.GetChannel(number);
        if (!channel || channel->Interconnection != interconnection || !channel->Available ||
            !channel->IsFreeForIncoming())
            continue;
        if (!reserve || channel->Reserve())
            return channel;
    }
    return nullptr;
}

}  // namespace

KGwChannel* KGwChannel::GetFreeChannel(bool interconnection) {
    KContextMutex hold(ChannelAllocationMutex);
    return FindFree(interconnection, true);
}

bool KGwChannel::HasFreeChannel(bool interconnection) {
    KContextMutex hold(ChannelAllocationMutex);
    return FindFree(interconnection, false) != nullptr;
}

}  // namespace voip
