#pragma once
// The API monitor the interfaces report through, and the reading of the
// API log.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "tests/support/KTestEnvironment.h"

namespace vx9test {

inline std::string ApiLogText() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
}

inline size_t ApiLogCount(const std::string& text) {
    const std::string log = ApiLogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// A log line written by another thread, which announces it to nobody.
inline bool WaitForApiLog(const std::string& text,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ApiLogCount(text) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class KMonitorFixture : public ::testing::Test {
protected:
    void SetUp() override { Monitor = new KMonitor(); }
    void TearDown() override {
        delete Monitor;
        Monitor = nullptr;
    }
};

}  // namespace vx9test
