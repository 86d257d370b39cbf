#pragma once
// The fax commands of a device: each goes to the fax operation of the
// addressed channel, which talks to the media server itself.

#include <cstdint>

#include "VX9/vx9api.h"

class KDevice;

class KFaxCommands {
public:
    enum Code : int32_t {
        kfcStartFaxTx = 80,
        kfcStopFaxTx = 81,
        kfcAddFaxFile = 82,
        kfcAddFaxPageBreak = 83,
        kfcStartFaxRx = 84,
        kfcStopFaxRx = 85,
    };

    // The object is the plain channel number: the second receive sides of
    // the recording devices take no fax. A number past the channel map
    // throws std::out_of_range; unknown codes throw.
    static int Execute(KDevice& device, const VX9_COMMAND& command);
    static const char* NameOf(int32_t code);
};
