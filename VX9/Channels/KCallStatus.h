#pragma once
// The call state of a channel.

#include <cstdint>

enum KCallStatus : int32_t {
    kcsFree = 0,
    kcsIncoming = 1,
    kcsOutgoing = 2,
    kcsFail = 4,
};

constexpr const char* KCallStatusName(KCallStatus status) {
    switch (status) {
        case kcsFree:
            return "Free";
        case kcsIncoming:
            return "Incoming";
        case kcsOutgoing:
            return "Outgoing";
        case kcsFail:
            return "Fail";
    }
    return "unknown";
}
