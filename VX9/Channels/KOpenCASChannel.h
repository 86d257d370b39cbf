#pragma once
// CAS bits that the application drives itself.

#include "VX9/Channels/KCASChannel.h"

class KOpenCASChannel : public KCASChannel {
public:
    // EV_CAS_LINE_STT_CHANGED: the received bits, for the application to read.
    static constexpr int EvLineStateChanged = 12;

    explicit KOpenCASChannel(KChannelGroup* group) : KCASChannel(group, ksigOpenCAS) {}

    void OnLineReceived(uint8_t bits) override;
};
