#pragma once
// The API command codes that reach an ISUP circuit, for the server that
// turns them into ISUP messages and the client that forwards them to it.

#include <cstdint>

enum KIsupCommand : int32_t {
    CM_DISCONNECT = 5,
    CM_CONNECT = 6,
    CM_PRE_CONNECT = 7,
    CM_MAKE_CALL = 13,
    CM_RINGBACK = 14,
    CM_LOCK_INCOMING = 16,
    CM_UNLOCK_INCOMING = 17,
    CM_END_OF_NUMBER = 22,
    CM_ISUP_RESET_CIRCUIT = 179,
};

// An alerting request's event information: CM_RINGBACK carries the
// alerting, CM_PRE_CONNECT the in-band information available.
enum KIsupAlerting : unsigned char { kIsupAlerting = 1, kIsupInbandInformation = 3 };

// The "type" key of a CM_DISCONNECT: the release, or the response to the
// far end's release.
enum KIsupDisconnectType : int { kIsupRelease = 1, kIsupReleaseResponse = 2 };
