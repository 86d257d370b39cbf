/*
 * Builds synthetic images in memory from fixed seeds and steps, so repeated runs give identical
 * bytes, and writes them out as files. The boot script is put together as 32-bit words and turned
 * into bytes at the end, while the two text images go through one formatter. SectionCrc also
 * serves the simulated DSP, so the script's CRCs and the DSP's check follow the same rule. No
 * state is kept between calls.
 */
#include "platform/obxsim/KObxVecImages.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>

namespace obxsim {

namespace {

// A section's bytes: a pattern of the section's own, so that a word lost or
// moved changes the CRC.
std::vector<uint8_t> SectionBytes(uint32_t seed, size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t value = seed;
    for (uint8_t& byte : bytes) {
        // Unsigned arithmetic wraps here by definition. The byte comes from bits 16 to 23, since
        // the lowest bits of such a generator repeat after short periods.
        value = value * 1103515245u + 12345u;
        byte = uint8_t(value >> 16);
    }
    return bytes;
}

void AppendSection(std::vector<uint32_t>& words, uint32_t address, const std::vector<uint8_t>& bytes) {
    // The size word is the unpadded byte count, while the data fill whole words: 514 bytes give
    // 129 words, the last with two bytes in its low half and zeros above.
    words.insert(words.end(), {ais::kSectionLoad, address, uint32_t(bytes.size())});
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            word |= uint32_t(bytes[i + k]) << (8 * k);
        words.push_back(word);
    }
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    // The width is a minimum: a value with more digits prints in full, so callers must keep values
    // within their line's width.
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Header values, then words, one value a line as the vendor's text files
// have them.
std::string Text(const std::vector<uint32_t>& header, const std::vector<std::pair<uint32_t, int>>& words) {
    std::string text;
    for (uint32_t value : header)
        text += Hex(value, 4) + "\r\n";
    for (const auto& [value, digits] : words)
        text += Hex(value, digits) + "\r\n";
    return text;
}

}  // namespace

uint32_t ais::SectionCrc(uint32_t previous, uint32_t address, const std::vector<uint8_t>& bytes) {
    // Address and size go in low byte first, whatever the host's byte order. A previous value of 0
    // starts a fresh CRC; the last result carries it on over a further section.
    const uint8_t head[8] = {uint8_t(address),      uint8_t(address >> 8),
                             uint8_t(address >> 16), uint8_t(address >> 24),
                             uint8_t(bytes.size()), uint8_t(bytes.size() >> 8),
                             uint8_t(bytes.size() >> 16), uint8_t(bytes.size() >> 24)};
    uLong crc = crc32(previous, head, sizeof head);
    return uint32_t(crc32(crc, bytes.data(), uInt(bytes.size())));
}

std::vector<uint32_t> KVecImages::TexasScript() {
    std::vector<uint32_t> words = {ais::kMagic, ais::kEnableCrc};
    const struct {
        uint32_t address;
        size_t size;
    } sections[] = {{kEntry, 1024}, {0x11810000, 514}};
    for (const auto& section : sections) {
        const std::vector<uint8_t> bytes = SectionBytes(section.address, section.size);
        AppendSection(words, section.address, bytes);
        // The seek goes back to the section's command should the CRC fail.
        const uint32_t seek = uint32_t(-int32_t(4 * (3 + (bytes.size() + 3) / 4) + 12));
        // The seek counts the load's three leading words, its data words and this request's three:
        // 1024 bytes give 4 * (3 + 256) + 12 = 1048, sent as 0xFFFFFBE8. The CRC starts from 0
        // because the DSP clears its own after a request.
        words.insert(words.end(), {ais::kRequestCrc, ais::SectionCrc(0, section.address, bytes), seek});
    }
    // The DSP adds nothing to its CRC for a fill, so no request has to follow this one.
    words.insert(words.end(), {ais::kSectionFill, 0x11820000, 256, 0, 0});
    words.insert(words.end(), {ais::kDisableCrc, ais::kJumpClose, kEntry});
    return words;
}

std::vector<uint8_t> KVecImages::Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(uint8_t(word >> (8 * k)));
    return bytes;
}

std::string KVecImages::FxoImage() {
    std::vector<uint32_t> header = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008,
                                    0x0009, 0x000A, 0x0800, kProgramWords, 0x2000, kDataWords,
                                    0x0000, 0x0000};
    std::vector<std::pair<uint32_t, int>> words;
    // The mask holds a word to its six digits; the last of the 48 is 0x5A3049.
    for (uint32_t i = 0; i < kProgramWords; ++i)
        words.emplace_back((0x5A0000 + i * 0x0107) & 0xFFFFFF, 6);
    for (uint32_t i = 0; i < kDataWords; ++i)
        words.emplace_back((0xD000 + i * 0x0031) & 0xFFFF, 4);
    return Text(header, words);
}

std::string KVecImages::FxoConfiguration() {
    std::vector<uint32_t> header = {0x0001, 0x0440, kConfigurationWords, 0x0000};
    std::vector<std::pair<uint32_t, int>> words;
    for (uint32_t i = 0; i < kConfigurationWords; ++i)
        words.emplace_back(0x0100 + i, 4);
    return Text(header, words);
}

bool KVecImages::WriteAll(const std::string& directory) {
    const std::vector<uint8_t> script = Bytes(TexasScript());
    const std::string texts[] = {std::string(script.begin(), script.end()), FxoImage(), FxoConfiguration()};
    const char* names[] = {"vec_texas.ais", "vec_fxo.img", "vec_fxo.cr"};
    for (int i = 0; i < 3; ++i) {
        // Binary mode keeps the CR LF line ends and the script's bytes as built. The directory
        // must exist already. A failed open stays in the stream's state, so the flush test catches
        // it too; files written before a failure remain.
        std::ofstream file(directory + "/" + names[i], std::ios::binary | std::ios::trunc);
        file << texts[i];
        if (!file.flush())
            return false;
    }
    return true;
}

}  // namespace obxsim
