#pragma once
// A GSM modem.

#include <cstdint>

#include "VX9/Channels/KBasicChannel.h"

class KGsmChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KGsmChannel(KChannelGroup* group) : KBasicChannel(group, ksigGSM, "GSM") {}

    // The modem device of the module this channel's modem sits on, as the
    // module's descriptor gives it; 0 for none.
    void SetObxModemDevice(uint32_t modemDevice) {
        Trace("SetObxModemDevice(%d)", static_cast<int>(modemDevice));
        obxModemDevice = modemDevice;
    }
    uint32_t GetObxModemDevice() const { return obxModemDevice; }

private:
    uint32_t obxModemDevice = 0;
};
