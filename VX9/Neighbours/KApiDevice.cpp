/*
 * Converts a general device to its board or module side by asking the device itself, and throws
 * with its serial when it has none, so callers always get a valid reference.
 */
#include "VX9/Neighbours/KApiDevice.h"

KApiBoard& MixerDeviceOf(KApiDevice& device) {
    if (KApiBoard* board = device.AsBoard())
        return *board;
    throw KBaseException("Bad attempt of converting KDevice in KMixerDevice (dev=%u)",
                         static_cast<unsigned>(device.GetSerial()));
}

KApiModule& RivizDeviceOf(KApiDevice& device) {
    if (KApiModule* module = device.AsModule())
        return *module;
    throw KBaseException("Bad attempt of converting KDevice in KRivizDevice (dev=%u)",
                         static_cast<unsigned>(device.GetSerial()));
}
