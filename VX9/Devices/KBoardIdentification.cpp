#include "VX9/Devices/KBoardIdentification.h"

#include "VX9/KDynamicLibrary.h"

KBoardIdentification::KBoardIdentification(const BDILib& library, int kind, void* image)
    : library(library), kind(kind), image(image) {}

uint16_t KBoardIdentification::Serial() const {
    return static_cast<uint16_t>(library.bdi2GetSerial(kind, image));
}

uint8_t KBoardIdentification::BoardType() const {
    return static_cast<uint8_t>(library.bdi2GetBoardType(kind, image));
}

uint8_t KBoardIdentification::SubType() const {
    return static_cast<uint8_t>(library.bdi2GetBoardSubType(kind, image));
}

bool KBoardIdentification::IsValid() const {
    return library.bdi2GetCheck(kind, image) != 0;
}

int KBoardIdentification::LinkCount() const {
    return library.bdi2GetLinkCount(kind, image);
}

int KBoardIdentification::ChannelCount(uint8_t slot) const {
    return library.bdi2GetChannelCount(kind, image, slot);
}

uint32_t KBoardIdentification::Resources() const {
    return static_cast<uint32_t>(library.bdi2GetResources(kind, image));
}

void KBoardIdentification::MaskResources(uint32_t resources,
                                         const std::array<uint8_t, SlotCount>& counts) {
    // The image holds the resources value least significant byte first.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(resources >> (8 * i));
    std::array<uint8_t, SlotCount> slots = counts;
    library.bdi2MaskResources(kind, image, bytes, slots.data());
}
