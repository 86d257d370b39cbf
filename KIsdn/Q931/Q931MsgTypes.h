#pragma once
// The message types of ITU-T Q.931 4.4 as the far end may send them: those
// the standard defines, and the event of a received type octet.

#include <cstdint>

#include "KIsdn/Q931/Q931Codes.h"

// The event a received message becomes when Q.931 4.4 (with Q.932) defines no
// message of its type octet (0x7F is undefined itself). Received messages
// thus stay below 128, apart from the codes of the user's requests and of the
// timer event, and the far end can never make a call machine run those.
constexpr uint8_t kQ931UnrecognisedMsg = 0x7F;

// Q.931 table 4-2 and Q.932 8.1: the message types defined, whether or not
// this stack handles them.
inline constexpr uint8_t kQ931DefinedTypes[] = {
    0x01, 0x02, 0x03, 0x05, 0x07, 0x0D, 0x0F,                    // call establishment
    0x20, 0x21, 0x22, 0x24, 0x25, 0x26, 0x28, 0x2D, 0x2E, 0x30,  // call information phase
    0x31, 0x33, 0x37,                                            // hold and retrieve (Q.932)
    0x45, 0x46, 0x4D, 0x4E, 0x5A,                                // call clearing
    0x60, 0x62, 0x64, 0x6E, 0x75, 0x79, 0x7B, 0x7D,              // miscellaneous
};
constexpr bool Q931MsgType_isDefined(uint8_t type) {
    for (uint8_t defined : kQ931DefinedTypes)
        if (defined == type)
            return true;
    return false;
}

// The event of a received type octet: the type itself when defined.
constexpr uint8_t Q931MsgType_event(uint8_t type) {
    return Q931MsgType_isDefined(type) ? type : kQ931UnrecognisedMsg;
}

// Each type of the family is one the standard defines: a received message of
// such a type reaches the call machines as its own event, not as the
// unrecognised one.
static_assert([] {
    for (const Q931CodeName<Q931MsgType>& row : kQ931MsgTypeNames)
        if (Q931MsgType_event(Q931Code(row.code)) != Q931Code(row.code))
            return false;
    return true;
}());
