#pragma once
// Writes UDP datagrams into a classic pcap file (raw IPv4 link type), so
// that a protocol analyser can dissect what the codec produced.

#include <cstdint>
#include <string>
#include <vector>

namespace infohub::testing {

class PcapWriter {
public:
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // One datagram from 127.0.0.1:sourcePort to 127.0.0.1:destinationPort.
    void AddUdp(uint16_t sourcePort, uint16_t destinationPort, const std::vector<uint8_t>& payload);
    bool Good() const { return file != nullptr && ok; }

private:
    void Put(const std::vector<uint8_t>& bytes);

    FILE* file = nullptr;
    bool ok = true;
    uint32_t count = 0;
};

}  // namespace infohub::testing
