#pragma once
// Golden wire forms written by hand from the records' field tables: a small
// builder of little-endian fields that knows nothing of the records, and the
// round-trip helpers over the serialisers under test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace recordtest {

using Bytes = std::vector<uint8_t>;

class KWire {
public:
    KWire& U8(uint8_t v) { return Put(v, 1); }
    KWire& U16(uint16_t v) { return Put(v, 2); }
    KWire& U32(uint32_t v) { return Put(v, 4); }
    KWire& Str(const std::string& text) {
        U32(static_cast<uint32_t>(text.size() + 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return U8(0);
    }
    KWire& Raw(const Bytes& raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    KWire& Zeros(size_t n) { return Raw(Bytes(n, 0)); }
    // n empty strings.
    KWire& Empty(int n) {
        for (int i = 0; i < n; ++i) Str("");
        return *this;
    }
    operator Bytes() const { return bytes; }

private:
    KWire& Put(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes bytes;
};

inline Bytes Write(rozozi::KSerializable& record) {
    rozozi::KBufferHolder holder;
    holder.Build(record);
    return Bytes(holder.GetData(), holder.GetData() + holder.GetSize());
}

template <typename Record>
Record Read(const Bytes& bytes) {
    Record record;
    rozozi::KBufferSerializer::Deserialize(record, bytes.data(), bytes.size());
    return record;
}

// Read back and written again, the bytes stay the same.
template <typename Record>
Bytes RoundTrip(const Bytes& bytes) {
    Record record = Read<Record>(bytes);
    return Write(record);
}

}  // namespace recordtest
