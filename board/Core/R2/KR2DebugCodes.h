#pragma once
// The debug points of a board R2 channel (R2_DBG_LOG): the code the host
// prints a meaning for, and the log level each is sent with.

#include <cstdint>

#include "ROzozi/KLogger.h"

namespace R2Dbg {

enum Code : uint8_t {
    TimerNotStarted = 0,
    TimerAlreadyStopped = 1,
    TimerExpiredOnStop = 2,
    ChannelReset = 3,
    LinkUp = 4,
    LinkDown = 5,
    OutgoingRefused = 6,
    IncomingRefused = 7,
    MfcIgnored = 8,
    MfcModeSet = 9,
    EndOfNumberIgnored = 10,
    CongestionSent = 11,
    LongPulse = 12,
    ShortPulse = 13,
    OutgoingLineRefused = 14,
    IncomingLineRefused = 15,
    LineBitsNoAction = 16,
    ConnectRequested = 17,
    ConnectNotIncoming = 18,
    ConnectWrongState = 19,
    ForcedDisconnectWrongState = 20,
    DisconnectRequested = 21,
    DisconnectTimerFailed = 22,
    DisconnectWithoutCall = 23,
    SeizureTimerExpired = 24,
    FailRecoverExpired = 25,
    ConnectTimerExpired = 26,
    DisconnectTimerExpired = 27,
    PresenceTimerExpired = 28,
    AbsenceTimerExpired = 29,
    SendNumberExpired = 30,
    PulseEndExpired = 31,
    MfcReceiveExpired = 32,
    CongestFinalizeExpired = 33,
    MfcFinalizeExpired = 34,
    BusyCadenceFailed = 35,
    UnreachableCadenceFailed = 36,
    RingCadenceFailed = 37,
    SendBlockExpired = 38,
    RemoteBlocked = 39,
    SeizureAcknowledged = 40,
    AnsweredPoint = 41,
    Connected = 42,
    ClearBackPoint = 43,
    ForcedClearBack = 44,
    CongestionPoint = 45,
    SeizedPoint = 46,
    ClearForwardPoint = 47,
    FailurePoint = 48,
    IdlePoint = 49,
    OutgoingLineEntered = 50,
    IncomingLineEntered = 51,
    InvalidStateSeized = 52,
    OutgoingRegisterEntered = 53,
    IncomingRegisterEntered = 54,
    RegisterStart = 55,
    AbnormalSituation = 56,
    FaultySituation = 57,
    PulseLimitsRefused = 58,
    LineStateSet = 59,
    CodeCount = 60,
};

inline KLogLevel LevelOf(uint8_t code) {
    switch (code) {
        case TimerNotStarted:
        case TimerAlreadyStopped:
        case TimerExpiredOnStop:
        case BusyCadenceFailed:
        case UnreachableCadenceFailed:
        case RingCadenceFailed:
        case InvalidStateSeized:
        case PulseLimitsRefused:
            return klNotice;
        case ChannelReset:
        case OutgoingRefused:
        case IncomingRefused:
        case OutgoingLineRefused:
        case IncomingLineRefused:
            return klWarning;
        default:
            return klTrace;
    }
}

}  // namespace R2Dbg
