#pragma once
// Points the module's control connection at a test's host: the Network
// section of the work directory's system.yaml names the loopback address
// and the port, and the configuration is read again.

#include <cstdint>
#include <string>

#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "tests/support/KTestEnvironment.h"

namespace board::test {

inline void PointClientAt(uint16_t port) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "Network:\n  SignalingServerAddress: 127.0.0.1\n  SignalingServerPort: " +
            std::to_string(port) + "\n---\nInternalConfigs: {}\n");
    config::KConfig<config::NetworkConfig>::instance(true);
    config::KConfig<config::InternalConfigs>::instance(true);
}

}  // namespace board::test
