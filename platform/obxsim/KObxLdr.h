#pragma once
// Synthetic DSP images in the loader (.ldr) layout of a SHARC-family DSP
// booting as a 16-bit SPI slave, little-endian 16-bit words: a kernel of
// 768 words, initialisation blocks (a 6-word header: tag, address low,
// count, address high, two flag words; then the block's data), and the
// final block (tag 0: its header and 768 words). The real image is outside
// the system; these carry patterns only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace obxsim {

struct KLdrBlock {
    uint16_t tag = 0;
    uint16_t count = 0;
    std::vector<uint16_t> data;
    bool operator==(const KLdrBlock&) const = default;
};

class KObxLdr {
public:
    static constexpr size_t KernelWords = 768;
    static constexpr size_t HeaderWords = 6;
    static constexpr uint16_t FinalTag = 0;
    static constexpr uint16_t LastTag = 8;

    // The data words after a block's header; 0 for a tag above 8.
    static size_t DataWords(uint16_t tag, uint16_t count);
    // A block of the tag and count with its data words filled.
    static KLdrBlock Block(uint16_t tag, uint16_t count);
    // The words of a block, header first.
    static std::vector<uint16_t> Words(const KLdrBlock& block);
    // Kernel, blocks, final block; as the file's bytes.
    static std::vector<uint8_t> Image(const std::vector<KLdrBlock>& blocks);
    // A small image with a block of each data-carrying kind.
    static std::vector<uint8_t> DefaultImage();
    static std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words);
};

}  // namespace obxsim
