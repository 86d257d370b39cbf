#pragma once
// A loaded library (the load hook has run) whose start finds the test
// doubles and the helper stand-ins; the unload hook runs at the end.

#include <gtest/gtest.h>

#include <string>

#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/tests/KTestNeighbours.h"

namespace vx9test {

inline const std::string kStubDir = VX9_STUB_DIR;
inline const std::string kStubBdi = kStubDir + "bdi.so";
inline const std::string kStubHwt = kStubDir + "libhwt.so";

// The whole of a log file of the test's log folder.
inline std::string LogText(const std::string& name) {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile(name));
}
inline bool LogHas(const std::string& name, const std::string& text) {
    return LogText(name).find(text) != std::string::npos;
}

inline KDeviceSpec Board(int serial, int channels = 2) {
    KDeviceSpec spec;
    spec.serial = serial;
    spec.channels = channels;
    return spec;
}

class KApiFixture : public ::testing::Test {
protected:
    void Load(KTestSetup setup) {
        HelperLibraries.identificationData = kStubBdi.c_str();
        HelperLibraries.watchdog = kStubHwt.c_str();
        vx9neighbours::Install(std::make_unique<KTestNeighbours>(journal, std::move(setup)));
        vx9_init();
    }
    void TearDown() override {
        vx9_fini();
        vx9neighbours::Install(nullptr);
    }
    KTestDeviceManager& Devices() { return *static_cast<KTestDeviceManager*>(DeviceManager); }

    KJournal journal;
};

}  // namespace vx9test
