#pragma once
// Where a SIP message goes or came from, as the SIP and session-control
// entities pass it between them in front of the SIP text: transport letter
// (8 bits, 'U' or 'T'), TCP connection (16 bits, 0xFFFF none), access id (16
// bits), then the 60-byte address record.

#include <cstdint>
#include <string>
#include <vector>

#include "sipkit/KSipConfig.h"

namespace sipkit {

struct KSipRoute {
    char transport = 'U';
    uint16_t connection = kNoConnection;
    uint16_t accessId = 0;
    KSipAddr addr;
};

constexpr size_t kRouteSize = 5 + kAddressRecordSize;

std::vector<uint8_t> EncodeRouted(const KSipRoute& route, const std::string& text);
bool DecodeRouted(const std::vector<uint8_t>& payload, KSipRoute& route, std::string& text);

}  // namespace sipkit
