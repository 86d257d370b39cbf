#pragma once
// The list rule of the serialisers: a u32 element count, refused above
// KMAX_VECTOR_SIZE after it has been moved, then each element in place (raw
// bytes for numbers and enumerations, the string form for texts, Serialize
// for records). A reader resizes the list to exactly the count it read.
//
// Fields(s, a, b, ...) visits a record's fields in wire order with the same
// rules; a bool travels as one byte and reads back as "not 0", so that no
// received byte makes an invalid bool.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

namespace rozozi {

constexpr unsigned int KMAX_VECTOR_SIZE = 10000;

template <typename T>
void SerializeField(KSerializer& s, T& value);

template <typename T>
void SerializeList(KSerializer& s, std::vector<T>& list) {
    uint32_t count = static_cast<uint32_t>(list.size());
    s.Serialize(&count, sizeof count);
    if (count > KMAX_VECTOR_SIZE)
        throw std::runtime_error("cannot serialize vector bigger than KMAX_VECTOR_SIZE(10000)");
    if (s.In())
        list.resize(count);
    if constexpr (std::is_same_v<T, uint8_t>) {
        if (count > 0)
            s.Serialize(list.data(), count);
    } else {
        for (T& element : list)
            SerializeField(s, element);
    }
}

template <typename T>
void SerializeField(KSerializer& s, T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = value ? 1 : 0;
        s.Serialize(&byte, 1);
        if (s.In())
            value = byte != 0;
    } else if constexpr (std::is_same_v<T, kstring>) {
        s& value;
    } else if constexpr (std::is_base_of_v<KSerializable, T>) {
        value.Serialize(s);
    } else if constexpr (requires {
                             typename T::value_type;
                             value.resize(0);
                         }) {
        SerializeList(s, value);
    } else {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>,
                      "a field travels as its raw bytes");
        s.Serialize(&value, sizeof(T));
    }
}

template <typename... T>
void Fields(KSerializer& s, T&... fields) {
    (SerializeField(s, fields), ...);
}

}  // namespace rozozi
