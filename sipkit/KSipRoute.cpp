/*
 * Packs a route and its SIP text into one payload and unpacks it again; both functions must keep
 * the same byte layout.
 */
#include "sipkit/KSipRoute.h"

namespace sipkit {

std::vector<uint8_t> EncodeRouted(const KSipRoute& route, const std::string& text) {
    std::vector<uint8_t> out(kRouteSize);
    out[0] = uint8_t(route.transport);
    // Low byte first: connection 0x1234 is stored as 0x34, 0x12.
    out[1] = uint8_t(route.connection), out[2] = uint8_t(route.connection >> 8);
    out[3] = uint8_t(route.accessId), out[4] = uint8_t(route.accessId >> 8);
    WriteAddressRecord(route.addr, out.data() + 5);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

bool DecodeRouted(const std::vector<uint8_t>& payload, KSipRoute& route, std::string& text) {
    // A payload of exactly kRouteSize is valid and yields an empty text.
    if (payload.size() < kRouteSize)
        return false;
    route.transport = char(payload[0]);
    route.connection = uint16_t(payload[1] | payload[2] << 8);
    route.accessId = uint16_t(payload[3] | payload[4] << 8);
    route.addr = ReadAddressRecord(payload.data() + 5);
    text.assign(payload.begin() + long(kRouteSize), payload.end());
    return true;
}

}  // namespace sipkit
