// The module stand-in as its own process against the library's module
// server on loopback: the module is accepted as the configured module of
// its serial, the host's commands reach it and its link states reach the
// host's session; a module that does not fit its configuration is refused
// and keeps trying; a host that comes back finds the module again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
// WaitForLog.
#include "VX9/RIViZ/tests/KScriptedModule.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "tests/support/KChildProcess.h"

using namespace std::chrono_literals;
using modtest::WaitForLog;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

namespace {

constexpr uint32_t Serial = 4711;
const char* const kSessionLog = "vx9.obx_comm";
const char* const kServerLog = "vx9";
const char* const kTwoE1Links =
    R"(- 4711: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, {1: {Type: E1}}]})";

// Whether some line of a log holds every one of the texts, waiting a while.
bool WaitForLine(const std::string& log, const std::vector<std::string>& texts) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::istringstream lines(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile(log)));
        for (std::string line; std::getline(lines, line);) {
            bool all = true;
            for (const std::string& text : texts)
                all = all && line.find(text) != std::string::npos;
            if (all)
                return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

class KModuleStandInHostTest : public testing::Test {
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

    void Configure(const char* devices) {
        // Other tests of this program leave a work directory of their own.
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                    "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        modtest::WriteDevices(devices);
        KRivizInitializer::Instance().LoadFixedList();
        device = KRivizInitializer::Instance().TakeDevice(Serial);
        ASSERT_TRUE(device);
        device->Initialize();
    }
    // The server on the given port (0: the system's choice).
    void StartServer(uint16_t listenPort = 0) {
        server = std::make_unique<KRivizServer>(
            KRivizInitializer::Instance(),
            [this](const comm::KEnvelope& e) {
                std::lock_guard<std::mutex> hold(mediaMutex);
                media.push_back(e);
            },
            KRivizServer::KOptions());
        server->Start("127.0.0.1", listenPort);
        port = server->GetPort();
    }
    void StartModule() {
        module = std::make_unique<KChildProcess>(
            std::vector<std::string>{PELMO_MODULE_STANDIN, std::to_string(Serial), "127.0.0.1",
                                     std::to_string(port), "--retry-ms", "20"});
        ASSERT_TRUE(module->Started());
    }
    // Whether the device is bound to a session, or unbound, within a while.
    bool WaitBound(bool bound) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        // Bound is ready too: the device has sent the module its configuration.
        while (device->IsClientActive() != bound || device->IsReady() != bound) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool Says(const std::string& text) { return module->WaitForOutput("module: " + text); }

    std::unique_ptr<KRivizDevice> device;
    std::unique_ptr<KRivizServer> server;
    std::unique_ptr<KChildProcess> module;
    uint16_t port = 0;
    std::mutex mediaMutex;
    std::vector<comm::KEnvelope> media;
};

TEST_F(KModuleStandInHostTest, TheModuleIsAcceptedAndItsLinksReportToTheHost) {
    Configure(kTwoE1Links);
    StartServer();
    StartModule();
    ASSERT_TRUE(WaitForLog(kServerLog, "OBX module connected (4711)")) << module->Out();
    ASSERT_TRUE(WaitBound(true));
    EXPECT_TRUE(device->IsReady());
    EXPECT_TRUE(Says("descriptor sent (serial=4711, 2 E1 links of 30 channels)\n"));

    // What the device sends when it binds is answered.
    EXPECT_TRUE(WaitForLine(kSessionLog, {"RX<", "LINK_BYPASS_NOT_PRESENT", "g0 i000"}));
    EXPECT_TRUE(WaitForLine(kSessionLog, {"RX<", "ECHOCANCELLER_INFO", "g0 i000 (16)"}));

    // The links' configuration and start, as the device sends them.
    for (uint32_t link = 0; link < 2; ++link) {
        KRiviz::KLinkConfig config;
        EXPECT_TRUE(device->SendToClient(KRiviz::Cmd::LINK_CONFIG_SEND, link, 0, config));
        EXPECT_TRUE(device->SendToClient(KRiviz::Cmd::LINK_START, link, 0));
    }
    EXPECT_TRUE(Says("link 0 up\n")) << module->Out();
    EXPECT_TRUE(Says("link 1 up\n"));
    for (const char* group : {"g0 i000 ( 4) 00000000", "g1 i000 ( 4) 00000000"})
        EXPECT_TRUE(WaitForLine(kSessionLog, {"RX<", "LINK_STATUS ", group})) << group;
    EXPECT_TRUE(WaitForLine(kSessionLog, {"RX<", "LINK_ACTIVATED", "g1 i000"}));

    // A module that stops is a module that went away.
    ASSERT_TRUE(module->Signal(SIGTERM));
    EXPECT_EQ(module->Wait(), 0);
    EXPECT_THAT(module->Out(), testing::EndsWith("module: stopped\n"));
    module.reset();
    EXPECT_TRUE(WaitBound(false));
    EXPECT_FALSE(device->IsReady());
    EXPECT_TRUE(WaitForLog(kSessionLog, "OBX control session TE-4711"));
    std::lock_guard<std::mutex> hold(mediaMutex);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_TRUE(media[0].Is(KRiviz::MediaRelayModule, KClientSession::DeviceDownCode));
    EXPECT_EQ(media[0].group, Serial);
}

TEST_F(KModuleStandInHostTest, AHostThatComesBackOnItsPortFindsTheModuleAgain) {
    Configure(kTwoE1Links);
    StartServer();
    StartModule();
    ASSERT_TRUE(WaitBound(true)) << module->Out();

    server.reset();
    EXPECT_TRUE(Says("host connection lost, reconnecting\n"));
    EXPECT_FALSE(device->IsClientActive());

    StartServer(port);
    ASSERT_TRUE(WaitForLog(kServerLog, "OBX module connected (4711)", 2)) << module->Out();
    ASSERT_TRUE(WaitBound(true));
    EXPECT_TRUE(device->IsReady());
    KRiviz::KLinkConfig config;
    EXPECT_TRUE(device->SendToClient(KRiviz::Cmd::LINK_CONFIG_SEND, 0, 0, config));
    EXPECT_TRUE(device->SendToClient(KRiviz::Cmd::LINK_START, 0, 0));
    EXPECT_TRUE(WaitForLine(kSessionLog, {"RX<", "LINK_STATUS ", "g0 i000 ( 4) 01000000"}));
}

TEST_F(KModuleStandInHostTest, AModuleKilledAndStartedAgainIsServedAgain) {
    Configure(kTwoE1Links);
    StartServer();
    StartModule();
    ASSERT_TRUE(WaitBound(true)) << module->Out();
    ASSERT_TRUE(module->Signal(SIGKILL));
    EXPECT_EQ(module->Wait(), 128 + SIGKILL);
    EXPECT_TRUE(WaitBound(false));
    EXPECT_FALSE(device->IsReady());

    StartModule();
    ASSERT_TRUE(WaitForLog(kServerLog, "OBX module connected (4711)", 2)) << module->Out();
    ASSERT_TRUE(WaitBound(true));
    for (uint32_t link = 0; link < 2; ++link) {
        KRiviz::KLinkConfig config;
        EXPECT_TRUE(device->SendToClient(KRiviz::Cmd::LINK_CONFIG_SEND, link, 0, config));
        EXPECT_TRUE(device->SendToClient(KRiviz::Cmd::LINK_START, link, 0));
    }
    EXPECT_TRUE(Says("link 0 up\n")) << module->Out();
    EXPECT_TRUE(Says("link 1 up\n"));
}

TEST_F(KModuleStandInHostTest, AModuleThatDoesNotFitItsConfigurationIsRefusedAndKeepsTrying) {
    Configure(
        R"(- 4711: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}], ChannelGroups: [{"30-37": {Type: FXS, Profile: Lines}}]})");
    StartServer();
    StartModule();
    EXPECT_TRUE(Says("terminated by the host: Device init fail - Descriptor mismatch\n"))
        << module->Out();
    // Refused again on its next connection, after a reboot's pause.
    EXPECT_TRUE(Says("rebooting after the refusal\n"));
    EXPECT_TRUE(WaitForLog(kServerLog, "Device init fail - Descriptor mismatch", 2));
    EXPECT_FALSE(device->IsClientActive());
}

}  // namespace
