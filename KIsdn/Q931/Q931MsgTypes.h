#pragma once
// The message types of ITU-T Q.931 4.4 that this stack sends or handles.

#include <cstdint>

enum Q931MsgType : uint8_t {
    mtAlerting = 0x01,
    mtCallProceeding = 0x02,
    mtProgress = 0x03,
    mtSetup = 0x05,
    mtConnect = 0x07,
    mtSetupAck = 0x0D,
    mtConnectAck = 0x0F,
    mtUserInformation = 0x20,
    mtDisconnect = 0x45,
    mtRestart = 0x46,
    mtRelease = 0x4D,
    mtRestartAck = 0x4E,
    mtReleaseComplete = 0x5A,
    mtFacility = 0x62,
    mtNotify = 0x6E,
    mtStatusEnquiry = 0x75,
    mtInformation = 0x7B,
    mtStatus = 0x7D,
};

// The event a received message becomes when Q.931 4.4 (with Q.932) defines no
// message of its type octet. Every received message keeps below 128, apart
// from the user's requests and the timer events, so that the far end can
// never make the call machines run one of those; 0x7F itself is undefined.
constexpr uint8_t kQ931UnrecognisedMsg = 0x7F;

// Q.931 table 4-2 and Q.932 8.1: the message types defined, whether or not
// this stack handles them.
constexpr bool Q931MsgType_isDefined(uint8_t type) {
    switch (type) {
        case 0x01: case 0x02: case 0x03: case 0x05: case 0x07: case 0x0D: case 0x0F:  // establishment
        case 0x20: case 0x21: case 0x22: case 0x24: case 0x25: case 0x26: case 0x28:  // information phase
        case 0x2D: case 0x2E: case 0x30: case 0x31: case 0x33: case 0x37:
        case 0x45: case 0x46: case 0x4D: case 0x4E: case 0x5A:                        // clearing
        case 0x60: case 0x62: case 0x64: case 0x6E: case 0x75: case 0x79: case 0x7B:  // miscellaneous
        case 0x7D:
            return true;
        default:
            return false;
    }
}

// The event of a received type octet: the type itself when defined.
constexpr uint8_t Q931MsgType_event(uint8_t type) {
    return Q931MsgType_isDefined(type) ? type : kQ931UnrecognisedMsg;
}
