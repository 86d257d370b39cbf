#pragma once
// Writes signal units to a pcap file with link type 140 (MTP2 without a
// pseudo-header), or level-3 payloads with link type 141 (MTP3), every field
// written in little-endian order.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ss7test {

class KMtp2Pcap {
public:
    static constexpr uint32_t kLinkTypeMtp2 = 140;
    static constexpr uint32_t kLinkTypeMtp3 = 141;

    explicit KMtp2Pcap(const std::string& path, uint32_t linkType = kLinkTypeMtp2)
        : out(path, std::ios::binary | std::ios::trunc) {
        U32(0xA1B2C3D4);
        U16(2);
        U16(4);
        U32(0);  // time zone
        U32(0);  // accuracy
        U32(65535);
        U32(linkType);
    }
    void Add(uint64_t ms, const std::vector<uint8_t>& unit) {
        U32(uint32_t(ms / 1000));
        U32(uint32_t(ms % 1000 * 1000));
        U32(uint32_t(unit.size()));
        U32(uint32_t(unit.size()));
        out.write(reinterpret_cast<const char*>(unit.data()), std::streamsize(unit.size()));
    }
    bool Close() {
        out.close();
        return !out.fail();
    }

private:
    void U16(uint16_t v) {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        out.write(b, 2);
    }
    void U32(uint32_t v) {
        U16(uint16_t(v & 0xFFFF));
        U16(uint16_t(v >> 16));
    }
    std::ofstream out;
};

}  // namespace ss7test
