/*
 * Resolves each port from its environment variable on first use and keeps the result for the life
 * of the process; an unset or empty variable gives the default.
 */
#include "Tools/ServiceChannel/KServicePorts.h"

#include <cerrno>
#include <cstdlib>

#include "Tools/ServiceChannel/ServiceProtocol.h"

namespace {

uint16_t FromEnvironment(const char* name) {
    const char* text = getenv(name);
    if (!text || !*text)
        return KServicePorts::kDefault;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(text, &end, 10);
    // "149x" stops at the x and "70000" is past the range, so both raise.
    if (errno != 0 || *end != '\0' || value == 0 || value > 65535)
        throw ServiceProtocolError("Invalid %s: '%s' is no UDP port", name, text);
    return uint16_t(value);
}

}  // namespace

uint16_t KServicePorts::Provider() {
    static const uint16_t port = FromEnvironment("PELMO_SERVICE_PROVIDER_PORT");
    return port;
}

uint16_t KServicePorts::Requester() {
    static const uint16_t port = FromEnvironment("PELMO_SERVICE_REQUESTER_PORT");
    return port;
}
