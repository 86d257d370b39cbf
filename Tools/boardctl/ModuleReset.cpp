#include "Tools/boardctl/ModuleReset.h"

#include <arpa/inet.h>

#include <cstdio>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"

namespace boardctl {

bool IsModuleAddress(const rozozi::kstring& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
    return address.s_addr != htonl(INADDR_ANY) && address.s_addr != htonl(INADDR_BROADCAST);
}

detail::DeviceList& Devices() {
    return *config::KConfig<detail::DeviceList, 0>::instance();
}

rozozi::kstring ModuleSerial(const rozozi::kstring& identifier) {
    if (!IsModuleAddress(identifier))
        return identifier;
    for (const auto& [name, entry] : Devices().All())
        if (entry.IP == identifier)
            return name;
    throw KBaseException(
        "No module with address %s in devices.yaml: its service key is kept under its serial "
        "number",
        identifier.c_str());
}

void ReportExchangeFailure(const std::exception& e) {
    fprintf(stderr, "Error sending message (msg=%u): %s\n", kRebootMessage, e.what());
    fflush(stderr);
}

}  // namespace boardctl
