/*
 * Passes each received line state and MFC signal on as an event and keeps no state; a derived
 * class that overrides the receive methods calls the Raise methods itself.
 */
#include "VX9/Channels/KOpenCASChannel.h"

#include "VX9/KEventCreation.h"

void KOpenCASChannel::OnLineReceived(uint8_t bits) { RaiseLineChange(bits); }

void KOpenCASChannel::OnMfcReceived(uint8_t signal) { RaiseMfc(signal); }

void KOpenCASChannel::RaiseLineChange(uint8_t bits) {
    CreateAndEnqueueEvent(EvLineStateChanged, static_cast<KChannel*>(this), bits, nullptr, 0);
}

void KOpenCASChannel::RaiseMfc(uint8_t signal) {
    Trace("RX_MFC: [%d]", signal);
    CreateAndEnqueueEvent(EvMfcReceived, static_cast<KChannel*>(this), signal, nullptr, 0);
}
