#pragma once
// A loaded library (the load hook has run) whose start finds the test
// doubles and the helper stand-ins; the unload hook runs at the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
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
// For a line written after the event that the test waited for was handed
// on: true once the log holds the text, false after five seconds without.
inline bool AwaitLog(const std::string& name, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (LogHas(name, text))
            return true;
        usleep(10000);
    }
    return false;
}

// Turns on the Trace lines of the API log and of the command log.
inline void EnableApiTraces() {
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[KLogger]\nFullLog=false\n[VX9]\nValue=true\n[IntfVX9]\nValue=true\n");
    if (KLogManager* manager = KLogManager::GetMe(false))
        if (KLogFilter* filter = manager->GetFilter())
            filter->LoadConfig();
}

// The number of lines of a log that hold the text.
inline size_t LogCount(const std::string& name, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : rozozi::test::LogLines(name))
        n += line.find(text) != std::string::npos;
    return n;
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
        auto installed = std::make_unique<KTestNeighbours>(journal, std::move(setup));
        neighbours = installed.get();
        vx9neighbours::Install(std::move(installed));
        vx9_init();
    }
    void TearDown() override {
        vx9_fini();
        vx9neighbours::Install(nullptr);
    }
    // Loads and starts the library with these devices found on the PCI bus.
    void Start(std::vector<KDeviceSpec> devices) {
        Load({.pciDevices = std::move(devices)});
        ASSERT_EQ(vx9Start(3, 4, 5), nullptr) << InitErrorMsg.c_str();
    }
    KDeviceManager& Devices() { return *static_cast<KDeviceManager*>(DeviceManager); }
    KTestDevice& Device(unsigned number) {
        return static_cast<KTestDevice&>(*Devices().GetDevice(number));
    }
    // A device added to a started library.
    KTestDevice& AddDevice(const KDeviceSpec& spec) {
        return static_cast<KTestDevice&>(Devices().AddDevice(std::make_unique<KTestDevice>(spec)));
    }

    KJournal journal;
    KTestNeighbours* neighbours = nullptr;
};

}  // namespace vx9test
