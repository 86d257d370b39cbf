#include "vx9comm/KProtocol.h"

namespace vx9comm {

const char* GetStringKApiCode(unsigned int code) {
    switch (code) {
        case kacDeviceStatus:
            return "kacDeviceStatus";
        case kacDeviceConfig:
            return "kacDeviceConfig";
        case kacRawCommand:
            return "kacRawCommand";
        case kacQueryInformation:
            return "kacQueryInformation";
        case kacDeviceCount:
            return "kacDeviceCount";
        case kacDeviceType:
            return "kacDeviceType";
        case kacUndefined7:
            return "kacUndefined7";
        case kacUndefined8:
            return "kacUndefined8";
        case kacChannelStats:
            return "kacChannelStats";
        case kacGlobalParam:
            return "kacGlobalParam";
        case kacEventsOn:
            return "kacEventsOn";
        case kacSs7CustomMessage:
            return "kacSs7CustomMessage";
        case kacSs7ReceivedMessage:
            return "kacSs7ReceivedMessage";
        default:
            return "UNKNOWN";
    }
}

}  // namespace vx9comm
