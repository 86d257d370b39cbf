/*
 * Names a transport by array index, so the table must keep the enum's order.
 */
#include "voip/Config/KVoIPTransportType.h"

#include <iterator>

namespace {
const char* const kTransportNames[] = {"UDP", "TCP", "TLS", "WS", "WSS", "NotGiven"};
}

const char* GetStringKVoIPTransportType(unsigned type) {
    return type < std::size(kTransportNames) ? kTransportNames[type] : "Unknown";
}
