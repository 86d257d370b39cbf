#include "VX9/Channels/KInterconnectionChannel.h"

#include "VX9/KCommandParams.h"

int32_t KInterconnectionChannel::MakeCall(KMakeCallParams* params) {
    if (GetCurrentCallStatus() != kcsFree)
        return ksBusy;
    if (OutgoingLocked())
        return ksLocked;
    auto value = [params](const char* key) -> const char* { return params ? params->ValueOf(key) : nullptr; };
    voip::KVoIPSeizeMsg seize;
    if (const char* v = value("orig_addr"))
        seize.orig_addr = v;
    if (const char* v = value("dest_addr") ? value("dest_addr") : value("sip_to"))
        seize.dest_addr = v;
    if (const char* v = value("network_dest_addr"))
        seize.network_dest_addr = v;
    voip::KVoIPSdpMedia media;
    media.audio_transport_type = 0;
    media.codecs = {voip::kvciInterconnection};
    seize.media.push_back(media);
    return SendOutgoing(seize);
}
