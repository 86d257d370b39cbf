#pragma once
// The host side of a module run in its own process: the library's globals
// that the module server needs, the configured module's device, the server
// and the module's process, which a test that leaves it running has ended
// with SIGTERM (and a clean exit) at its end.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTestEnvironment.h"

class KModuleHostFixture : public testing::Test {
protected:
    void SetUp() override {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
    }
    void TearDown() override {
        if (module && module->Signal(SIGTERM)) {
            EXPECT_EQ(module->Wait(), 0) << module->Out();
        }
        server.reset();
        device.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        delete Monitor;
        Monitor = nullptr;
    }

    // Polls the condition until it holds or the wait ends.
    template <typename Condition>
    static bool Eventually(Condition condition,
                           std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

#ifdef PELMO_BOARD_FRAMER
    // The module server on a free loopback port, named in system.yaml, and
    // the board's framer manager with two cabled links (the program's
    // further arguments after the board number) as the module connecting
    // to it; a fatal failure when the module does not announce itself.
    void StartServerAndFramer(uint32_t serial, const std::vector<std::string>& arguments = {}) {
        server = std::make_unique<KRivizServer>(
            KRivizInitializer::Instance(), [](const comm::KEnvelope&) {}, KRivizServer::KOptions());
        server->Start("127.0.0.1", 0);
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nSystem: {}\n---\nNetwork: {SignalingServerAddress: 127.0.0.1, "
            "SignalingServerPort: " +
                std::to_string(server->GetPort()) +
                "}\n---\nFeatures: {}\n---\nDSP: {}\n---\nInternalConfigs: {}\n");
        rozozi::test::UseFreeLogPort();
        std::vector<std::string> command{PELMO_BOARD_FRAMER, std::to_string(serial)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        module = std::make_unique<rozozi::test::KChildProcess>(command);
        ASSERT_TRUE(module->Started());
        ASSERT_TRUE(module->WaitForOutput("framer: announced\n")) << module->Out();
    }
#endif

    std::unique_ptr<KRivizDevice> device;
    std::unique_ptr<KRivizServer> server;
    std::unique_ptr<rozozi::test::KChildProcess> module;
};
