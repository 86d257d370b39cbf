#pragma once
// The frame of every TCP link that carries serialised objects: a u32
// little-endian count of the object's bytes (the count itself not counted),
// then the object. Nothing else is on the stream.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KBufferSerializerStream.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace rozozi {

class KFrame {
public:
    static constexpr unsigned int LengthSize = 4;

    static uint32_t BodySize(KSerializable& object) {
        KSerialSizeCalculator counter;
        object.Serialize(counter);
        return counter.GetSize();
    }
    static void PutLength(uint8_t* out, uint32_t length) {
        for (unsigned int i = 0; i < LengthSize; ++i)
            out[i] = uint8_t(length >> (8 * i));
    }
    // The whole frame of the object into the stream, replacing what it held;
    // returns the object's byte count.
    static uint32_t Build(KSerializable& object, KBufferSerializerStream& out) {
        const uint32_t n = BodySize(object);
        out.Clear();
        out.Reserve(LengthSize + n);
        uint8_t length[LengthSize];
        PutLength(length, n);
        out.Serialize(length, LengthSize);
        object.Serialize(out);
        return n;
    }
    static uint32_t GetLength(const uint8_t* in) {
        uint32_t length = 0;
        for (unsigned int i = 0; i < LengthSize; ++i)
            length |= uint32_t(in[i]) << (8 * i);
        return length;
    }
};

}  // namespace rozozi
