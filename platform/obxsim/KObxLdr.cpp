#include "platform/obxsim/KObxLdr.h"

namespace obxsim {

namespace {
// Per tag: how many 16-bit words one counted unit takes and whether the
// count is first padded to even (3 and 5 carry 16- and 48-bit units in
// pairs). Tag 0's data is the final kernel-sized part.
struct UnitRow {
    uint8_t words;
    bool paddedToEven;
};
constexpr UnitRow kUnits[] = {
    {0, false},              // 0: final block, see DataWords
    {0, false}, {0, false},  // 1, 2: zero-fill
    {1, true},               // 3: 16-bit
    {2, false},              // 4: 32-bit
    {3, true},               // 5: 48-bit
    {4, false},              // 6: 64-bit
    {0, false}, {0, false},  // 7, 8: zero-fill
};

uint16_t Pattern(size_t position, uint16_t salt) {
    return uint16_t(position * 0x9E37u + salt * 0x79B9u + 1);
}
}  // namespace

size_t KObxLdr::DataWords(uint16_t tag, uint16_t count) {
    if (tag == FinalTag)
        return KernelWords;
    if (tag > LastTag)
        return 0;
    const UnitRow& row = kUnits[tag];
    const size_t units = row.paddedToEven ? size_t(count) + (count & 1) : count;
    return units * row.words;
}

KLdrBlock KObxLdr::Block(uint16_t tag, uint16_t count) {
    KLdrBlock block{tag, count, {}};
    for (size_t i = 0; i < DataWords(tag, count); ++i)
        block.data.push_back(Pattern(i, tag));
    return block;
}

std::vector<uint16_t> KObxLdr::Words(const KLdrBlock& block) {
    std::vector<uint16_t> words = {block.tag, 0x8000, block.count, 0x0009, 0, 0};
    words.insert(words.end(), block.data.begin(), block.data.end());
    return words;
}

std::vector<uint8_t> KObxLdr::Image(const std::vector<KLdrBlock>& blocks) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i < KernelWords; ++i)
        words.push_back(Pattern(i, 0xAA));
    for (const KLdrBlock& block : blocks) {
        const std::vector<uint16_t> blockWords = Words(block);
        words.insert(words.end(), blockWords.begin(), blockWords.end());
    }
    const std::vector<uint16_t> finalWords = Words(Block(FinalTag, 0));
    words.insert(words.end(), finalWords.begin(), finalWords.end());
    return Bytes(words);
}

std::vector<uint8_t> KObxLdr::DefaultImage() {
    return Image(
        {Block(1, 64), Block(3, 5), Block(4, 100), Block(5, 3), Block(6, 20), Block(2, 16)});
}

std::vector<uint8_t> KObxLdr::Bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t word : words) {
        bytes.push_back(uint8_t(word & 0xFF));
        bytes.push_back(uint8_t(word >> 8));
    }
    return bytes;
}

}  // namespace obxsim
