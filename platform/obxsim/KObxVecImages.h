#pragma once
// Synthetic echo-canceller firmware images of the formats the board reads,
// for the simulated board and the tests (never a vendor's image):
// - "vec_texas.ais": TI's AIS boot script (little-endian 32-bit words): the
//   magic word, CRC enabled, sections loaded and filled, a CRC request after
//   each loaded section, the jump and close to the entry point;
// - "vec_fxo.img": text, 16 header values of 4 hexadecimal digits (value 10
//   the first program address, 11 the program words, 12 the first data
//   address, 13 the data words), the program words of 6 digits, the data
//   words of 4;
// - "vec_fxo.cr": text, 4 header values (1 the first address, 2 the word
//   count), the configuration words of 4 digits.

#include <cstdint>
#include <string>
#include <vector>

namespace obxsim {

// AIS command opcodes and the magic word.
namespace ais {
constexpr uint32_t kMagic = 0x41504954;
constexpr uint32_t kSectionLoad = 0x58535901, kRequestCrc = 0x58535902, kEnableCrc = 0x58535903,
                   kDisableCrc = 0x58535904, kJump = 0x58535905, kJumpClose = 0x58535906,
                   kSet = 0x58535907, kStartOver = 0x58535908, kSectionFill = 0x5853590A,
                   kPing = 0x5853590B, kSequentialRead = 0x5853590C;
// The CRC of a request: CRC-32 (ITU-T V.42) of the bytes loaded since the
// last request, each section's address and size first.
uint32_t SectionCrc(uint32_t previous, uint32_t address, const std::vector<uint8_t>& bytes);
}  // namespace ais

struct KVecImages {
    // The entry point the script jumps to.
    static constexpr uint32_t kEntry = 0x11800000;
    static std::vector<uint32_t> TexasScript();
    static std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words);
    static std::string FxoImage();
    static std::string FxoConfiguration();
    // Program and data word counts of FxoImage, configuration words of
    // FxoConfiguration.
    static constexpr uint32_t kProgramWords = 48, kDataWords = 24, kConfigurationWords = 16;
    // Writes the three files into the directory; false when one cannot be
    // written.
    static bool WriteAll(const std::string& directory);
};

}  // namespace obxsim
