#pragma once
// The UDP ports of the service channel: 14900 on the module (the
// provider's) and 14900 on the host (the requester binds the number it
// sends to). Each can be moved by one environment variable, read once, so
// that a requester and a provider meet on one host in tests:
//   Provider()   PELMO_SERVICE_PROVIDER_PORT
//   Requester()  PELMO_SERVICE_REQUESTER_PORT

#include <cstdint>

struct KServicePorts {
    static constexpr uint16_t kDefault = 14900;

    // A variable that is no port number (1 to 65535) raises
    // KTemplateException<ServiceProtocol>.
    static uint16_t Provider();
    static uint16_t Requester();
};
