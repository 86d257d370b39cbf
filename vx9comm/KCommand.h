#pragma once
// A command and the other requests built from a caller's bytes: no fields of
// its own, the tag whose fixed-size table says which codes carry a binary
// block. The request itself travels as KParams<KCommand>; its code, object
// and device are the envelope's code, id and group.

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "vx9comm/KParams.h"

namespace vx9comm {

class KCommand : public rozozi::KSerializable {
public:
    // The block size of a code's parameters, 0 for text parameters; the raw
    // command and the SS7 messages take the caller's size.
    static unsigned int GetFixedSize(unsigned int code, int size);

    void Serialize(rozozi::KSerializer&) override {}
};

using KCommandParams = KParams<KCommand>;

}  // namespace vx9comm
