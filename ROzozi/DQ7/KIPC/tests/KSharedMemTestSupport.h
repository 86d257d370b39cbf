#pragma once
// Helpers of the shared-memory channel tests: names no parallel run meets,
// objects of a chosen size and the segment head as the other end sees it.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSharedMemory.h"

namespace rozozi::test {

inline std::string UniqueChannelName(const char* what) {
    static std::atomic<int> counter{0};
    return "pelmo-test-" + std::string(what) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++);
}

// An object of exactly n raw bytes.
struct KBlob : KSerializable {
    std::vector<uint8_t> bytes;
    explicit KBlob(size_t n = 0, uint8_t fill = 0) : bytes(n, fill) {}
    void Serialize(KSerializer& s) override {
        s.Serialize(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
};

inline uint32_t Word(const KSharedMemory& segment, uint32_t offset) {
    const uint8_t* p = segment.map + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PutWord(KSharedMemory& segment, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        segment.map[offset + i] = uint8_t(value >> (8 * i));
}

inline uint32_t WriteOffset(const KSharedMemory& segment) {
    return Word(segment, 0);
}
inline uint32_t ReadOffset(const KSharedMemory& segment) {
    return Word(segment, 4);
}

}  // namespace rozozi::test
