#pragma once
// The sample work directory copied into the test's work directory, with
// keys of system.yaml given new values (free ports, say), for the programs
// that a test runs on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

inline void WriteSampleWorkDir(const std::vector<std::pair<std::string, std::string>>& keys) {
    namespace fs = std::filesystem;
    const std::string work = KTestEnvironment::Get().WorkDir();
    fs::copy(PELMO_SAMPLE_DIR, work,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string system = KTestEnvironment::ReadFile(work + "/config/system.yaml");
    for (const auto& [key, value] : keys) {
        const size_t at = system.find("  " + key + ":");
        ASSERT_NE(at, std::string::npos) << key;
        system.replace(at, system.find('\n', at) - at, "  " + key + ": " + value);
    }
    KTestEnvironment::WriteFile(work + "/config/system.yaml", system);
}

}  // namespace rozozi::test
