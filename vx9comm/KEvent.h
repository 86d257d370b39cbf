#pragma once
// An API event on the wire (module 8). The event code, the device and the
// object (the first argument of the application's callback) travel in the
// envelope's code, group and id; the parameter size does not travel, the
// receiver derives it from the parameters.
//
// Wire form: object type u32, additional information u32, object
// information u32, then KParams<KEvent>.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "vx9comm/KParams.h"

namespace vx9comm {

class KEvent : public rozozi::KSerializable {
public:
    // The block size of an event's parameters, 0 for text parameters.
    static unsigned int GetFixedSize(unsigned int code);
    static unsigned int GetFixedSize(unsigned int code, int) { return GetFixedSize(code); }

    void Serialize(rozozi::KSerializer& s) override;

    int32_t objectType = 0;  // -1 API, 0 device, 1 channel, 3 link
    int32_t addInfo = 0;
    int32_t objectInfo = 0;
    KParams<KEvent> params;
};

}  // namespace vx9comm
