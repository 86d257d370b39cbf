#pragma once
// What the board dump uses of the PCI boards' access layer over the
// boards' kernel driver: the search by ids, the opening of a board, its
// bridge chip and the words of the bridge's serial memory. Results are the
// access layer's: 512 for success.

#include <cstdint>
#include <memory>

namespace boardctl {

class KPciBoardAccess {
public:
    static constexpr int kSuccess = 512;
    static constexpr int kNoDriver = 516;

    // The search key: a field of 0xFF / 0xFFFF (or 0) matches any board; a
    // successful search fills in the board's bus, slot and ids.
    struct Key {
        uint8_t bus = 0xFF;
        uint8_t slot = 0xFF;
        uint16_t vendorId = 0xFFFF;
        uint16_t deviceId = 0xFFFF;
        uint16_t subVendorId = 0xFFFF;
        uint16_t subDeviceId = 0xFFFF;
    };

    virtual ~KPciBoardAccess() = default;
    // The index-th matching board, counting from 0.
    virtual int DeviceFind(Key& key, uint8_t index) = 0;
    // Opens the board of a filled key; the device stays open for the
    // process.
    virtual int DeviceOpen(const Key& key, int& device) = 0;
    virtual int ChipTypeGet(int device, uint16_t& chip) = 0;
    // The 32-bit word at an offset that is a multiple of 4.
    virtual int EepromReadByOffset(int device, uint16_t offset, uint32_t& word) = 0;
};

// The access layer over the boards' driver nodes (KPlxAPI): without a node
// every search answers "no driver" and the board dump goes on with the USB
// boards.
std::unique_ptr<KPciBoardAccess> NewPciBoardAccess();

}  // namespace boardctl
