#pragma once
// The names of the stack's codes for its logs: one table of (code, name)
// rows per enumeration; a code without a row is "Unknown value".

#include <cstddef>
#include <cstdint>
#include <utility>

using KNameRow = std::pair<uint32_t, const char*>;

template <size_t N>
const char* LookupName(const KNameRow (&table)[N], uint32_t value) {
    for (const auto& [code, name] : table)
        if (code == value)
            return name;
    return "Unknown value";
}
