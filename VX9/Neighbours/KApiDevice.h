#pragma once
// What the API front end uses of one device (a board, a module or the
// software SIP device) and of its channels and links. Channel and link
// numbers are indexes; an unknown one throws a KBaseException.

#include <cstdint>
#include <cstdio>

#include "VX9/KEventBlock.h"
#include "VX9/KSignaling.h"

// The CT-bus (H.100) interface of a board as the system summary shows it.
struct KH100View {
    bool master = false;
    int streamBanks[4] = {};  // bank n runs at 2^(n+1) MHz
};

class KApiDevice {
public:
    static constexpr int DspFeatureCount = 13;

    virtual ~KApiDevice() = default;

    virtual int GetSerial() const = 0;
    virtual int GetDeviceType() const = 0;
    virtual int GetChannelCount() const = 0;
    // A board device, as opposed to a module or the software device.
    virtual bool IsMixerDevice() const = 0;

    // Appends the pair to the device's event list and wakes its dispatcher.
    virtual void EnqueueEvent(int object, KEventBlock event) = 0;
    // The device's own part of the system summary.
    virtual void DescribeDevice(FILE* file) = 0;

    virtual KSignaling GetChannelSignaling(int channel) = 0;
    virtual int GetChannelCallStatus(int channel) = 0;
    // Whether the channel's handler of a DSP feature (0 to 12) is filled.
    virtual bool HasDspFeature(int channel, int feature) = 0;

    virtual int GetLinkCount() const = 0;
    virtual KSignaling GetLinkSignaling(int link) = 0;
    // Raw command bytes to one board interface; a result code.
    virtual int SendBoardCommand(int interface, const uint8_t* command, int size) = 0;
    // The board's CT-bus interface, null when it has none.
    virtual const KH100View* GetH100() const = 0;
};
