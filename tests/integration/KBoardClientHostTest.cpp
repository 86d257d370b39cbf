// The board application's control-protocol client as its own process
// against the library's module server on loopback: the module is accepted as
// the configured module of its board number with its links and finds the
// host again when it comes back on its port.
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
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "VX9/RIViZ/tests/KScriptedModule.h"
#include "tests/integration/KModuleHostFixture.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"

using namespace std::chrono_literals;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

namespace {

constexpr uint32_t Serial = 4711;
const char* const kTwoE1Links =
    R"(- 4711: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, {1: {Type: E1}}]})";

class KBoardClientHostTest : public KModuleHostFixture {
protected:
    void StartServer(uint16_t port) {
        server = std::make_unique<KRivizServer>(
            KRivizInitializer::Instance(), [](const comm::KEnvelope&) {}, KRivizServer::KOptions());
        server->Start("127.0.0.1", port);
    }
    // Whether the device is bound to the module's session and ready within
    // a while.
    bool WaitBound() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!(device->IsClientActive() && device->IsReady())) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

TEST_F(KBoardClientHostTest, TheModuleServerAcceptsTheBoardApplicationAndFindsItAgain) {
    const std::string systemFile = KTestEnvironment::Get().WorkDir() + "/config/system.yaml";
    KTestEnvironment::WriteFile(systemFile,
                                "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
    modtest::WriteDevices(kTwoE1Links);
    KRivizInitializer::Instance().LoadFixedList();
    device = KRivizInitializer::Instance().TakeDevice(Serial);
    ASSERT_TRUE(device);
    device->Initialize();
    StartServer(0);
    const uint16_t port = server->GetPort();

    // The module finds its host through its own Network section.
    KTestEnvironment::WriteFile(
        systemFile, "---\nSystem: {}\n---\nNetwork: {SignalingServerAddress: 127.0.0.1, "
                    "SignalingServerPort: " +
                        std::to_string(port) +
                        "}\n---\nFeatures: {}\n---\nDSP: {}\n---\nInternalConfigs: {}\n");
    rozozi::test::UseFreeLogPort();
    module = std::make_unique<KChildProcess>(
        std::vector<std::string>{PELMO_BOARD_CLIENT, std::to_string(Serial)});
    ASSERT_TRUE(module->Started());
    ASSERT_TRUE(module->WaitForOutput("client: announced\n")) << module->Out();
    ASSERT_TRUE(modtest::WaitForLog("vx9", "OBX module connected (4711)")) << module->Out();
    ASSERT_TRUE(WaitBound());
    EXPECT_EQ(device->GetLinkCount(), 2);

    // The host goes and comes back on its port: the module announces
    // itself again and is bound again.
    server.reset();
    StartServer(port);
    ASSERT_TRUE(modtest::WaitForLog("vx9", "OBX module connected (4711)", 2)) << module->Out();
    ASSERT_TRUE(WaitBound());
    EXPECT_EQ(device->GetDescriptor().serial, Serial);

    ASSERT_TRUE(module->Signal(SIGTERM));
    EXPECT_EQ(module->Wait(), 0) << module->Out();
    EXPECT_NE(module->Out().find("client: stopped\n"), std::string::npos);
}

}  // namespace
