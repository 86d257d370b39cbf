#pragma once
// The module stand-in, a process of its own, for one module device of the
// test: the library's module server on loopback accepts it, the device takes
// its configuration and runs its channels above it. A program whose clock is
// virtual has that clock follow real time meanwhile, as the module process
// does.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace modtest {

// The module server's sessions and the module device's threads wait on the
// program's clock; this moves a virtual one with real time.
class KRealTimeFollower {
public:
    explicit KRealTimeFollower(rozozi::KVirtualClock& clock)
        : follower([this, &clock] {
              auto last = std::chrono::steady_clock::now();
              while (!stopping) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto now = std::chrono::steady_clock::now();
                  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
                  if (ms.count() > 0) {
                      clock.Advance(static_cast<uint64_t>(ms.count()));
                      last += ms;
                  }
              }
          }) {}
    ~KRealTimeFollower() {
        stopping = true;
        follower.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread follower;
};

class KModuleStandIn {
public:
    // The definition rows, the system settings and the devices document
    // (items of the Devices list and the profiles); the program's virtual
    // clock, if it has one, to follow real time.
    KModuleStandIn(const std::string& devices, const std::string& profiles,
                   rozozi::KVirtualClock* virtualClock = nullptr) {
        if (virtualClock)
            clock = std::make_unique<KRealTimeFollower>(*virtualClock);
        ProtocolDefsManager = new KProtocolDefsManager();
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        WriteDevices(devices, profiles);
    }
    ~KModuleStandIn() {
        StopModule();
        server.reset();
        device.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        clock.reset();
    }
    KModuleStandIn(const KModuleStandIn&) = delete;
    KModuleStandIn& operator=(const KModuleStandIn&) = delete;

    // The configured device of that serial, initialised, and the module
    // server that will serve it; false when the device is not configured.
    bool Serve(uint32_t number) {
        serial = number;
        KRivizInitializer::Instance().LoadFixedList();
        device = KRivizInitializer::Instance().TakeDevice(serial);
        if (!device)
            return false;
        device->Initialize();
        server = std::make_unique<KRivizServer>(
            KRivizInitializer::Instance(), [](const comm::KEnvelope&) {}, KRivizServer::KOptions());
        server->Start("127.0.0.1", 0);
        return true;
    }
    // The module process, with the stand-in's own options after the usual.
    bool StartModule(const std::vector<std::string>& options = {}) {
        std::vector<std::string> words = {PELMO_MODULE_STANDIN, std::to_string(serial),
                                          "127.0.0.1",          std::to_string(server->GetPort()),
                                          "--retry-ms",         "20"};
        words.insert(words.end(), options.begin(), options.end());
        module = std::make_unique<rozozi::test::KChildProcess>(words);
        return module->Started();
    }
    // Ends the module process; it must end cleanly. What it printed goes
    // with a failure of the test.
    void StopModule() {
        if (module && module->Signal(SIGTERM)) {
            EXPECT_EQ(module->Wait(), 0) << module->Out();
        }
        if (module && ::testing::Test::HasFailure())
            std::cerr << module->Out();
        module.reset();
    }
    void StopServer() { server.reset(); }
    void ReleaseDevice() { device.reset(); }

    // Null before Serve and after ReleaseDevice.
    KRivizDevice* Device() const { return device.get(); }
    // The module process, null before StartModule and after StopModule.
    rozozi::test::KChildProcess* Process() const { return module.get(); }

private:
    std::unique_ptr<KRealTimeFollower> clock;
    uint32_t serial = 0;
    std::unique_ptr<KRivizDevice> device;
    std::unique_ptr<KRivizServer> server;
    std::unique_ptr<rozozi::test::KChildProcess> module;
};

}  // namespace modtest
