#pragma once
// A received SS7 message on the wire (module 8, code 0xF00D, group and id 0):
// the service indicator, then the message as KParams<Ss7ReceivedMessage>, a
// block of the message's length, or a text when the length was 0.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "vx9comm/KParams.h"

namespace vx9comm {

class Ss7ReceivedMessage : public rozozi::KSerializable {
public:
    // size for the SS7 message code, else 0.
    static unsigned int GetFixedSize(unsigned int code, int size);

    void Serialize(rozozi::KSerializer& s) override;

    uint8_t serviceIndicator = 0;
    KParams<Ss7ReceivedMessage> message;
};

}  // namespace vx9comm
