#pragma once
// One board's identification data (its VPD image, as its bridge read it)
// seen through the identification library, in the widths the devices use.

#include <array>
#include <cstdint>

class BDILib;

class KBoardIdentification {
public:
    static constexpr int SlotCount = 8;

    // The image stays the caller's; kind is its layout (KVPD_Device_Type).
    KBoardIdentification(const BDILib& library, int kind, void* image);

    uint16_t Serial() const;
    uint8_t BoardType() const;
    // Bit 7 of the board type is not part of the device type.
    uint8_t DeviceType() const { return BoardType() & 0x7F; }
    uint8_t SubType() const;
    // The image's checksum is valid.
    bool IsValid() const;
    // The channel-count slots that are not 0.
    int LinkCount() const;
    int ChannelCount(uint8_t slot) const;
    uint32_t Resources() const;
    // Rewrites the resources value and the eight channel counts of the image.
    void MaskResources(uint32_t resources, const std::array<uint8_t, SlotCount>& counts);
    const uint8_t* Image() const { return static_cast<const uint8_t*>(image); }
    int Kind() const { return kind; }

private:
    const BDILib& library;
    int kind;
    void* image;
};
