#pragma once
// A serializer that appends every field to a growing byte vector: one frame
// is built here before it is handed on whole.

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace rozozi {

class KBufferSerializerStream : public KOutSerializer {
public:
    void Serialize(void* data, unsigned int length) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer.insert(buffer.end(), bytes, bytes + length);
    }
    void Reserve(size_t n) { buffer.reserve(n); }
    void Clear() { buffer.clear(); }
    uint8_t* Data() { return buffer.data(); }
    unsigned int Size() const { return static_cast<unsigned int>(buffer.size()); }

private:
    std::vector<uint8_t> buffer;
};

}  // namespace rozozi
