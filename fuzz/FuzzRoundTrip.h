#pragma once
// The check of the record targets: a record read from received bytes is
// refused or read within its bytes, and a record that was read writes bytes
// that read back into the same bytes.

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace fuzz {

using KRecordMaker = std::function<std::unique_ptr<rozozi::KSerializable>()>;

template <typename... Records>
std::vector<KRecordMaker> Makers() {
    return {[] { return std::unique_ptr<rozozi::KSerializable>(std::make_unique<Records>()); }...};
}

inline std::vector<uint8_t> Written(rozozi::KSerializable& record) {
    rozozi::KBufferHolder holder;
    holder.Build(record);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

// Reads the record from bytes; null when they do not hold it.
inline std::unique_ptr<rozozi::KSerializable> Read(const KRecordMaker& make, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<rozozi::KSerializable> record = make();
    try {
        rozozi::KBufferSerializer::Deserialize(*record, bytes.data(), bytes.size());
    } catch (const std::exception&) {
        return nullptr;
    }
    return record;
}

// The bytes read, then written, read and written again: both writings equal.
// Returns the record read from the bytes, null when they were refused.
inline std::unique_ptr<rozozi::KSerializable> RoundTrip(const KRecordMaker& make, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<rozozi::KSerializable> record = Read(make, bytes);
    if (!record) return nullptr;
    const std::vector<uint8_t> once = Written(*record);
    std::unique_ptr<rozozi::KSerializable> again = Read(make, once);
    if (!again || Written(*again) != once) abort();
    return record;
}

}  // namespace fuzz
