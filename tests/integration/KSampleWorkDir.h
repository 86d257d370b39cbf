#pragma once
// The sample work directory copied into the test's work directory, with
// keys of system.yaml given new values (free ports, say), for the programs
// that a test runs on it. klog.cfg's log-server port is always a free one:
// every program reaches for the log server of this host at that port, and
// the sample's fixed one would join whatever listens there (another run's
// log server, with its trace settings and reloads).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

// Keys of the work directory's system.yaml given new values, the rest of
// the file as it was (for a program started later on a directory that
// another program already reads).
inline void SetSystemKeys(const std::vector<std::pair<std::string, std::string>>& keys,
                          const std::string& work = KTestEnvironment::Get().WorkDir()) {
    std::string system = KTestEnvironment::ReadFile(work + "/config/system.yaml");
    for (const auto& [key, value] : keys) {
        const size_t at = system.find("  " + key + ":");
        ASSERT_NE(at, std::string::npos) << key;
        system.replace(at, system.find('\n', at) - at, "  " + key + ": " + value);
    }
    KTestEnvironment::WriteFile(work + "/config/system.yaml", system);
}

// The test's own work directory, or the one given (a second instance's).
inline void WriteSampleWorkDir(const std::vector<std::pair<std::string, std::string>>& keys,
                               const std::string& work = KTestEnvironment::Get().WorkDir()) {
    namespace fs = std::filesystem;
    fs::create_directories(work);
    fs::copy(PELMO_SAMPLE_DIR, work,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(SetSystemKeys(keys, work));
    UseFreeLogPort(work);
}

// The sample with every server on loopback at these ports: the media
// server's, the modules' server's and the API server's.
inline void WriteSampleOnLoopback(uint16_t media, uint16_t modules, uint16_t api) {
    WriteSampleWorkDir({{"MediaServerPort", std::to_string(media)},
                        {"SignalingServerAddress", "127.0.0.1"},
                        {"SignalingServerPort", std::to_string(modules)},
                        {"VX9ServerPort", std::to_string(api)}});
}

}  // namespace rozozi::test
