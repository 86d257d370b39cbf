#pragma once
// Q.931 messages as the scripted peers write them, octet by octet, and the
// SETUP request the call tests dial with.

#include <algorithm>
#include <cstring>
#include <vector>

#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931Requests.h"

namespace isdntest {

inline std::vector<uint8_t> Header(uint16_t callRef, uint8_t type) {
    return {0x08, 0x02, static_cast<uint8_t>(callRef >> 8), static_cast<uint8_t>(callRef), type};
}
inline std::vector<uint8_t> Header(uint16_t callRef, Q931MsgType type) {
    return Header(callRef, Q931Code(type));
}
inline std::vector<uint8_t> With(std::vector<uint8_t> message,
                                 const std::vector<uint8_t>& elements) {
    message.insert(message.end(), elements.begin(), elements.end());
    return message;
}
// Cause, coding standard CCITT, location user.
inline std::vector<uint8_t> Cause(uint8_t value) {
    return {0x08, 0x02, 0x80, static_cast<uint8_t>(0x80 | value)};
}
// One B channel of a primary-rate interface.
inline std::vector<uint8_t> ChannelId(uint8_t channel, bool exclusive = true) {
    return {0x18, 0x03, static_cast<uint8_t>(exclusive ? 0xA9 : 0xA1), 0x83,
            static_cast<uint8_t>(0x80 | channel)};
}
// Called party number, unknown type, ISDN plan.
inline std::vector<uint8_t> Called(const char* digits) {
    const size_t n = strlen(digits);
    std::vector<uint8_t> element(3 + n);
    element[0] = 0x70;
    element[1] = static_cast<uint8_t>(1 + n);
    element[2] = 0xA1;
    std::copy(digits, digits + n, element.begin() + 3);
    return element;
}
// Bearer capability: speech, circuit mode 64 kbit/s, A-law.
inline const std::vector<uint8_t> kSpeech = {0x04, 0x03, 0x80, 0x90, 0xA3};

// A speech call to the called number from the calling number, restricted
// and network provided.
inline Q931SetupReq* NewSetup(const char* called, uint8_t calledPlan, const char* calling,
                              uint8_t callingPlan) {
    auto* request = new Q931SetupReq;
    request->bearerCapability = new uint8_t[2]{0, 0};
    request->calledNumber = new Q931CalledPartyNumber;
    strncpy(request->calledNumber->digits, called, sizeof request->calledNumber->digits - 1);
    request->calledNumber->typeAndPlan = calledPlan;
    request->callingNumber = new Q931CallingPartyNumber;
    strncpy(request->callingNumber->digits, calling, sizeof request->callingNumber->digits - 1);
    request->callingNumber->typeAndPlan = callingPlan;
    request->callingNumber->presentation = 1;
    request->callingNumber->screening = 3;
    return request;
}

}  // namespace isdntest
