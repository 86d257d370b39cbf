#pragma once
// CAS bits that the application drives itself: it sends line bits and MFC
// signals with the CAS commands and receives every settled line change and
// every MFC signal as an event. Call control is the application's.

#include "VX9/Channels/KCASChannel.h"

class KOpenCASChannel : public KCASChannel {
public:
    // EV_CAS_LINE_STT_CHANGED: the received bits, for the application to read.
    static constexpr int EvLineStateChanged = 12;
    // EV_CAS_MFC_RECV: the received MFC signal.
    static constexpr int EvMfcReceived = 13;

    explicit KOpenCASChannel(KChannelGroup* group) : KCASChannel(group, ksigOpenCAS) {}

    void OnLineReceived(uint8_t bits) override;
    void OnMfcReceived(uint8_t signal) override;

protected:
    KOpenCASChannel(KChannelGroup* group, KSignaling signaling) : KCASChannel(group, signaling) {}
    void RaiseLineChange(uint8_t bits);
    void RaiseMfc(uint8_t signal);
};
