#pragma once
// Builders of raw VPD images as the memory readers hand them over.

#include <array>
#include <cstdint>
#include <vector>

#include "libbdi/KVpd.h"

namespace vpdtest {

struct KindOffsets {
    KVPD_Device_Type type;
    size_t size;
    size_t identification;
    size_t fields;
};

constexpr KindOffsets kAllKinds[] = {
    {KVPD_PCI9030, 256, 12, 136},
    {KVPD_PEX8311, 256, 68, 136},
    {KVPD_USB_BOARD, 132, 128, 0},
    {KVPD_USB_WATCHDOG, 132, 128, 0},
};

inline const KindOffsets& Offsets(KVPD_Device_Type type) {
    for (const auto& k : kAllKinds)
        if (k.type == type)
            return k;
    return kAllKinds[0];
}

using Fields = std::array<uint8_t, 27>;

// VpdVersion 1, type 3 subtype 2, serial 1234 year 15, version 2, links
// 30/30, resources 1, with the given stored checksum.
inline Fields SampleFields(uint32_t storedCheckSum = 0x8049) {
    Fields f{1, 0x02, 0x03, 0xD2, 0x04, 0x0F, 2, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        f[11 + i] = uint8_t(storedCheckSum >> (8 * i));
    f[15] = 30;
    f[16] = 30;
    f[23] = 1;
    return f;
}

inline std::vector<uint8_t> Image(KVPD_Device_Type type, const Fields& fields,
                                  uint32_t identification = 0x7E4D6000) {
    const KindOffsets& k = Offsets(type);
    std::vector<uint8_t> image(k.size, 0);
    for (size_t i = 0; i < fields.size(); ++i)
        image[k.fields + i] = fields[i];
    for (int i = 0; i < 4; ++i)
        image[k.identification + i] = uint8_t(identification >> (8 * i));
    return image;
}

// An image of the older generation: the signature with swapped bytes, the
// two marks and five serial digits.
inline std::vector<uint8_t> LegacyImage(KVPD_Device_Type type, std::array<char, 5> digits,
                                        uint32_t identification = 0) {
    const KindOffsets& k = Offsets(type);
    std::vector<uint8_t> image(k.size, 0x55);
    uint8_t* base = image.data() + k.fields;
    const int signatureAt[] = {59, 58, 61, 60, 63};
    const int digitsAt[] = {94, 97, 96, 99, 98};
    for (int i = 0; i < 5; ++i) {
        base[signatureAt[i]] = uint8_t("PELMO"[i]);
        base[digitsAt[i]] = uint8_t(digits[i]);
    }
    base[118] = 0x3C;
    base[119] = 0x01;
    for (int i = 0; i < 4; ++i)
        image[k.identification + i] = uint8_t(identification >> (8 * i));
    return image;
}

}  // namespace vpdtest
