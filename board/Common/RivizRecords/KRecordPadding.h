#pragma once
// The padding bytes of a record that travels as a plain structure: written
// as zeros, skipped when read.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializable.h"

namespace KRiviz {

inline void Padding(rozozi::KSerializer& s, unsigned count) {
    uint8_t bytes[4] = {};
    s.Serialize(bytes, count <= sizeof bytes ? count : sizeof bytes);
}

}  // namespace KRiviz
