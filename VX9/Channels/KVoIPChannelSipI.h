#pragma once
// The SIP-I bodies (ITU-T Q.1912.5: an ISUP message carried beside the SDP)
// that a SIP channel's commands build from their sip_i_* keys: the IAM of an
// outgoing call, the ACM of an alerting or early answer, the ANM of an
// answer and the REL of a refusal or clearing. The ISUP codec encodes them
// as bare bodies (no circuit); the indicator parameters travel as the
// message's override entries.

#include <cstdint>
#include <functional>

#include "voip/Records/KVoIPSubRecords.h"

class KVoIPChannelSipI {
public:
    // The value of a key when given (present and not empty), else null.
    using Keys = std::function<const char*(const char* key)>;

    // Each fills `body` and returns ksSuccess, or returns ksInvalidParams
    // (body untouched) for a value out of its range or a message the codec
    // could not build.
    static int32_t InitialAddress(const Keys& keys, voip::KBytes& body);
    // With `redirection` the redirection number keys count too (an alerting
    // answer may redirect; an early answer may not).
    static int32_t AddressComplete(const Keys& keys, bool redirection, voip::KBytes& body);
    static int32_t Answer(const Keys& keys, voip::KBytes& body);
    static int32_t Release(const Keys& keys, voip::KBytes& body);
    // A body given whole in hexadecimal, two digits an octet ("0a1" is
    // 0x0A 0x01), appended to `out`; false for anything else.
    static bool HexBody(const char* text, voip::KBytes& out);
};
