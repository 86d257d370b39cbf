#pragma once
// A set of 16-bit ids that answers "the smallest id not taken" in a fixed,
// small number of steps: one bit per id, and one summary bit per word of
// ids that marks the word full. The call ids of a user agent live here, so
// filing a call never walks the calls already filed.

#include <array>
#include <bit>
#include <cstdint>

namespace voip {

class KGwIdSet {
public:
    static constexpr uint32_t kNone = 65536;  // every id is taken

    void Take(uint16_t id) {
        uint64_t& word = words[id / 64];
        word |= Bit(id);
        if (word == kFull)
            full[id / 4096] |= Bit(id / 64);
    }
    void Release(uint16_t id) {
        words[id / 64] &= ~Bit(id);
        full[id / 4096] &= ~Bit(id / 64);
    }
    bool Taken(uint16_t id) const { return words[id / 64] & Bit(id); }
    uint32_t FirstFree() const {
        for (uint32_t group = 0; group < full.size(); ++group) {
            if (full[group] == kFull)
                continue;
            uint32_t word = group * 64 + uint32_t(std::countr_one(full[group]));
            return word * 64 + uint32_t(std::countr_one(words[word]));
        }
        return kNone;
    }
    void Clear() {
        words.fill(0);
        full.fill(0);
    }

private:
    static constexpr uint64_t kFull = ~uint64_t(0);
    static constexpr uint64_t Bit(uint32_t n) { return uint64_t(1) << (n % 64); }

    std::array<uint64_t, 1024> words{};
    std::array<uint64_t, 16> full{};
};

}  // namespace voip
