#pragma once
// Identification images of boards as a bridge reads them, read through the
// real identification library.

#include <array>
#include <cstdint>
#include <vector>

#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/KDynamicLibrary.h"
#include "libbdi/tests/VpdImages.h"

namespace vpdtest {

inline const BDILib& Library() {
    static BDILib library(VX9_BDI_SO);
    return library;
}

// A board of that identification type, submodel and serial whose slots
// hold the channel counts and whose resources value is given.
inline std::vector<uint8_t> BoardImage(uint8_t boardType, uint8_t subType, uint16_t serial,
                                       const std::array<uint8_t, 8>& counts, uint32_t resources = 0,
                                       KVPD_Device_Type kind = KVPD_PEX8311) {
    Fields fields = SampleFields();
    fields[1] = subType;
    fields[2] = boardType;
    fields[3] = static_cast<uint8_t>(serial);
    fields[4] = static_cast<uint8_t>(serial >> 8);
    std::vector<uint8_t> image = Image(kind, fields);
    KBoardIdentification(Library(), kind, image.data()).MaskResources(resources, counts);
    return image;
}

}  // namespace vpdtest
