#include "VX9/Handlers/KSipDtmfHandler.h"

#include <typeinfo>

#include "ROzozi/KTypeName.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KVoIPChannel.h"

KSipDtmfHandler* KSipDtmfHandler::GetInstance() {
    static KSipDtmfHandler instance;
    return &instance;
}

void KSipDtmfHandler::SendDtmf(const KChannelRef& channel, char digit, bool& timerWanted) {
    timerWanted = true;
    // Our own count for the time of the send; dropped on every way out.
    const KChannelRef counted(channel);
    auto* voip = dynamic_cast<KVoIPChannel*>(counted.Channel());
    if (!voip)
        throw KChannelRefException("Invalid channel conversion to %s.",
                                   rozozi::TypeName(typeid(KVoIPChannel)).c_str());
    voip->SendSipDtmf(digit);
}
