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

// The status word of the signalling channels' log lines.
constexpr const char* KCallStatusWord(KCallStatus status) {
    switch (status) {
        case kcsFree:
            return "Livre";
        case kcsIncoming:
            return "Entrante";
        case kcsOutgoing:
            return "Sainte";
        case kcsFail:
            return "Falha";
    }
    return "???";
}

// The AddInfo of a signalling channel's status: the call as its circuit
// or call reference sees it.
constexpr uint32_t KCallStatusAddInfo(KCallStatus status) {
    switch (status) {
        case kcsIncoming:
            return 5;
        case kcsOutgoing:
            return 3;
        case kcsFail:
            return 33;
        default:
            return 0;
    }
}
