#include "board/Core/VoicePath/FxoProfiles.h"

#include <cstddef>
#include <cstdint>

namespace {

const uint8_t FXO_DEV_PROFILE[30] = {0x00, 0xFF, 0x02, 0x1A, 0x06, 0x00, 0x10,
                                     0x00, 0x86, 0x00, 0x40, 0x02, 0x0A, 0x00};
// The AC coefficients of the module's line interface come from the chip
// vendor's tools for the hardware; the tree carries zero-filled profiles of
// the right length until the owner supplies them.
const uint8_t AC_FXO_LC_600R_DEF[246] = {};
const uint8_t AC_FXO_LC_BR[246] = {};
const uint8_t FXO_DIALING_DEF[26] = {0x00, 0xFE, 0x00, 0x16, 0x01, 0x00, 0x00, 0x14, 0x00,
                                     0x14, 0x00, 0x14, 0x0C, 0x08, 0x00, 0xA0, 0x8F, 0x1B,
                                     0x03, 0x00, 0x02, 0x47, 0x2C, 0xB0, 0x23, 0x7F};
const uint8_t FXO_DIALING_BR[26] = {0x00, 0xFE, 0x00, 0x16, 0x01, 0x00, 0x00, 0x14, 0x00,
                                    0x14, 0x00, 0x78, 0x0D, 0x07, 0x00, 0xA0, 0x76, 0x24,
                                    0x03, 0x00, 0x02, 0x3A, 0x23, 0x7F, 0x1C, 0x32};

template <size_t N>
constexpr VpProfile Of(const uint8_t (&bytes)[N]) {
    return VpProfile{bytes, uint32_t(N)};
}

}  // namespace

namespace FxoProfiles {
const VpProfile Device = Of(FXO_DEV_PROFILE);
const VpProfile Ac600 = Of(AC_FXO_LC_600R_DEF);
const VpProfile AcBrazil = Of(AC_FXO_LC_BR);
const VpProfile Dialing = Of(FXO_DIALING_DEF);
const VpProfile DialingBrazil = Of(FXO_DIALING_BR);
// Word 10 chooses the country preset: 0 for 600 ohms, 1 for 900 ohms.
const uint16_t Si600[kSiProfileWords] = {};
const uint16_t Si900[kSiProfileWords] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
}  // namespace FxoProfiles
