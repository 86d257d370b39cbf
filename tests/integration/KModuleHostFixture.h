#pragma once
// The host side of a module run in its own process: the library's globals
// that the module server needs, the configured module's device, the server
// and the module's process, which a test that leaves it running has ended
// with SIGTERM (and a clean exit) at its end.

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "tests/support/KChildProcess.h"

class KModuleHostFixture : public testing::Test {
protected:
    void SetUp() override {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
    }
    void TearDown() override {
        if (module && module->Signal(SIGTERM))
            EXPECT_EQ(module->Wait(), 0) << module->Out();
        server.reset();
        device.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        delete Monitor;
        Monitor = nullptr;
    }

    std::unique_ptr<KRivizDevice> device;
    std::unique_ptr<KRivizServer> server;
    std::unique_ptr<rozozi::test::KChildProcess> module;
};
