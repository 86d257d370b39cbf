// vx9server as its own process on the real main library and the sample work
// directory: the configuration questions, a start that finds no device, and
// a start with one configured module that a client sees over the protocol,
// stopped by its stop signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KCommClient.h"
#include "VX9/vx9api.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/integration/KSampleWorkDir.h"
#include "tests/integration/KServiceStart.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KProtocol.h"

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using rozozi::test::WriteSampleWorkDir;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

std::string WorkDir() { return KTestEnvironment::Get().WorkDir(); }


class KApiServerProcessTest : public testing::Test {
protected:
    // The syslog lines a case reads are its own programs': the file lies
    // outside the log folder, which is emptied between cases.
    void SetUp() override { fs::remove(SysLogFile()); }
    std::unique_ptr<KChildProcess> Run(std::vector<std::string> words,
                                       const char* program = PELMO_VX9SERVER,
                                       const std::string& channels = "") {
        words.insert(words.begin(), program);
        rozozi::test::UseFreeLogPort();
        KChildProcess::Options options;
        options.environment = {{"LD_LIBRARY_PATH", PELMO_HELPER_STUBS},
                               {"PELMO_SYSLOG_FILE", SysLogFile()},
                               {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"},
                               {"VX9_SCRIPTED_CHANNELS", channels}};
        return std::make_unique<KChildProcess>(words, options);
    }
    // The program on the scripted library, listening on a port of its own,
    // once it printed `started`.
    std::unique_ptr<KChildProcess> RunScripted(const std::string& word, const std::string& started,
                                               uint16_t& port) {
        std::unique_ptr<KChildProcess> server;
        rozozi::test::StartOnFreePorts(server, started, SysLogFile(), [&] {
            port = rozozi::test::KLoopbackServer::FreePort();
            KTestEnvironment::WriteFile(WorkDir() + "/config/system.yaml",
                                        "---\nNetwork:\n  VX9ServerPort: " + std::to_string(port) +
                                            "\n");
            server = Run({word}, PELMO_SCRIPTED_VX9SERVER, "30,30");
        });
        return server;
    }
    static std::unique_ptr<comm::KCommClient> Client(uint16_t port) {
        auto client = std::make_unique<comm::KCommClient>(klsVX9Client, -1, -1, "process-client",
                                                          16);
        client->Connect("test", "127.0.0.1", port, vx9comm::Hello(), 10000, true);
        return client;
    }
    static unsigned DeviceCount(comm::KCommClient& client) {
        rozozi::KPlainData<unsigned> count;
        comm::KEnvelope request(vx9comm::kmApi, vx9comm::kacDeviceCount, 0, 0);
        return client.SendCommand(request, count) == 0 ? count.value : 0xFFFFFFFF;
    }
    static std::string SysLogFile() { return KTestEnvironment::Get().Root() + "/syslog.log"; }
    static std::string SysLog() { return KTestEnvironment::ReadFile(SysLogFile()); }
    static std::string PidFile() { return KTestEnvironment::Get().RunDir() + "/vx9server.pid"; }
};

TEST_F(KApiServerProcessTest, TheConfigurationQuestionsStartNothing) {
    WriteSampleWorkDir({});
    auto version = Run({"--analytics-version"});
    EXPECT_EQ(version->Wait(), 0);
    EXPECT_EQ(version->Out(), "1\n");
    auto valid = Run({"--validate-config"});
    EXPECT_EQ(valid->Wait(), 0);
    EXPECT_EQ(valid->Err(), "");

    KTestEnvironment::WriteFile(WorkDir() + "/config/hmp_patterns.yaml",
                                "Version: 2\nPatterns: []\n");
    auto invalid = Run({"--validate-config"});
    EXPECT_EQ(invalid->Wait(), 78);
    EXPECT_EQ(invalid->Err(), "Pattern configuration pattern and current Analytics are incompatible!\n");
    // Only the first argument asks a question.
    auto second = Run({"foo", "--validate-config"});
    EXPECT_EQ(second->Wait(), 64);
    // A pattern file that is missing cannot be loaded.
    fs::remove(WorkDir() + "/config/hmp_patterns.yaml");
    auto missing = Run({"--validate-config"});
    EXPECT_EQ(missing->Wait(), 70);
    EXPECT_EQ(missing->Out(), "\nSomething wrong happened!\n");
    EXPECT_FALSE(fs::exists(PidFile()));
    EXPECT_EQ(SysLog(), "");
}

TEST_F(KApiServerProcessTest, AStartWithoutDevicesFailsWithTheLibrarysText) {
    mediaserver::KMediaServerStandIn mediaServer;
    WriteSampleWorkDir(
        {{"MediaServerPort", std::to_string(mediaServer.Up())},
         {"SignalingServerPort", std::to_string(rozozi::test::KLoopbackServer::FreePort())},
         {"VX9ServerPort", std::to_string(rozozi::test::KLoopbackServer::FreePort())}});
    KTestEnvironment::WriteFile(WorkDir() + "/config/devices.yaml", "---\nDevices: []\n");
    auto server = Run({"nofork"});
    EXPECT_EQ(server->Wait(20000), 70);
    EXPECT_EQ(server->Out(), "Starting vx9Server.... ");
    EXPECT_THAT(SysLog(), HasSubstr("Unable to start: VX9 initialization fail [No Pelmo devices found.]"));
    EXPECT_FALSE(fs::exists(PidFile()));
}

TEST_F(KApiServerProcessTest, WithOneConfiguredModuleAClientSeesTheDevice) {
    mediaserver::KMediaServerStandIn mediaServer;
    const uint16_t mediaPort = mediaServer.Up();
    uint16_t port = 0;
    std::unique_ptr<KChildProcess> server;
    rozozi::test::StartOnFreePorts(server, "Starting vx9Server.... OK\n", SysLogFile(), [&] {
        port = rozozi::test::KLoopbackServer::FreePort();
        WriteSampleWorkDir(
            {{"MediaServerPort", std::to_string(mediaPort)},
             {"SignalingServerPort", std::to_string(rozozi::test::KLoopbackServer::FreePort())},
             {"VX9ServerPort", std::to_string(port)}});
        KTestEnvironment::WriteFile(WorkDir() + "/config/devices.yaml",
                                    "---\nDevices:\n- 4711: {Type: OBXE13000, IP: 127.0.0.2, "
                                    "Links: [{0: {}}]}\n");
        server = Run({"nofork"});
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(KTestEnvironment::ReadFile(PidFile()), std::to_string(server->Pid()) + "\n");

    {
        auto client = Client(port);
        EXPECT_EQ(DeviceCount(*client), 1u);
        rozozi::KBufferHolder record;
        comm::KEnvelope configRequest(vx9comm::kmApi, vx9comm::kacDeviceConfig, 0, 1000000000u);
        EXPECT_EQ(client->SendCommand(configRequest, record), ksSuccess);
        ASSERT_EQ(record.GetSize(), sizeof(VX9_DEVICE_CONFIG));
        VX9_DEVICE_CONFIG config;
        memcpy(&config, record.GetData(), sizeof config);
        EXPECT_EQ(config.SerialNumber, 4711);
        // The main library's SS7 functions serve the custom messages: with no
        // link configured a whole message has no route (1) and a short one is
        // refused (5); a library without them would answer 12 to both.
        const uint8_t toNowhere[] = {0x85, 0x01, 0x00, 0x00, 0x00, 0x00};
        for (const auto& [length, result] : {std::pair(6, ksFail), std::pair(3, ksInvalidParams)}) {
            comm::KEnvelope custom(
                vx9comm::kmApi, vx9comm::kacSs7CustomMessage, 0, 0,
                vx9comm::KCommandParams(vx9comm::kacSs7CustomMessage, toNowhere, length));
            rozozi::KEmptyData none;
            EXPECT_EQ(client->SendCommand(custom, none), result) << length;
        }
        client->Shutdown();
    }

    ASSERT_TRUE(server->Signal(SIGTERM));
    EXPECT_EQ(server->Wait(20000), 0);
    EXPECT_THAT(server->Out(), HasSubstr("Stopping vx9Server... OK\n"));
    EXPECT_FALSE(fs::exists(PidFile()));
    EXPECT_THAT(SysLog(), HasSubstr("notice: Exiting at stop request...\n"));
}

TEST_F(KApiServerProcessTest, AStopSignalEndsTheClientsSessionsAndThenTheLibrary) {
    uint16_t port = 0;
    auto server = RunScripted("nofork", "Starting vx9Server.... OK\n", port);
    ASSERT_FALSE(HasFatalFailure());
    auto first = Client(port);
    auto second = Client(port);
    EXPECT_EQ(DeviceCount(*first), 2u);
    EXPECT_EQ(DeviceCount(*second), 2u);

    ASSERT_TRUE(server->Signal(SIGTERM));
    EXPECT_EQ(server->Wait(), 0);
    EXPECT_EQ(server->Out(), "Starting vx9Server.... OK\nStopping vx9Server... OK\n");
    EXPECT_THAT(server->Err(), testing::EndsWith("library stopped\n"));
    first->Shutdown();
    second->Shutdown();
    const std::string log = KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("vx9Server"));
    const size_t down = log.find("Shutting vx9Server down...");
    const size_t clients = log.find("Disconnecting clients", down);
    const size_t done = log.find("vx9Server successfully shutdown", clients);
    EXPECT_NE(down, std::string::npos) << log;
    EXPECT_NE(clients, std::string::npos) << log;
    EXPECT_NE(done, std::string::npos) << log;
    EXPECT_THAT(log, HasSubstr("API client control session started"));
    EXPECT_FALSE(fs::exists(PidFile()));
}

TEST_F(KApiServerProcessTest, DebugRunsUntilTheKey) {
    uint16_t port = 0;
    auto server = RunScripted("debug", "Press <ENTER> to stop vx9server...", port);
    ASSERT_FALSE(HasFatalFailure());
    auto client = Client(port);
    EXPECT_EQ(DeviceCount(*client), 2u);
    client->Shutdown();
    server->Write("\n");
    EXPECT_EQ(server->Wait(), 0);
    EXPECT_THAT(server->Out(), HasSubstr("Stopping vx9Server... OK\n"));
}

}  // namespace
