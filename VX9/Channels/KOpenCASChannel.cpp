#include "VX9/Channels/KOpenCASChannel.h"

#include "VX9/KEventCreation.h"

void KOpenCASChannel::OnLineReceived(uint8_t bits) {
    CreateAndEnqueueEvent(EvLineStateChanged, static_cast<KChannel*>(this), bits, nullptr, 0);
}
