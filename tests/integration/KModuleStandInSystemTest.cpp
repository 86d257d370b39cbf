// The API server on the sample work directory with one configured module,
// and the module stand-in, each a process of its own: the library's module
// server accepts the module, an API client sees its two links and 60
// channels, and a library that stops and starts again finds the module
// again without the module being restarted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KCommClient.h"
#include "VX9/RIViZ/tests/KScriptedModule.h"
#include "VX9/vx9api.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/integration/KSampleWorkDir.h"
#include "tests/integration/KServiceStart.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KProtocol.h"

using rozozi::test::KChildProcess;
using rozozi::test::KLoopbackServer;
using rozozi::test::KTestEnvironment;

namespace {

class KModuleStandInSystemTest : public testing::Test {
protected:
    void SetUp() override { mediaServer.Up(); }
    // The sample work directory on the test's ports, with the module 4711
    // in place of the sample's own (70000) unless that one is wanted.
    void WriteWorkDir() {
        rozozi::test::WriteSampleOnLoopback(mediaServer.Port(), modulePort, apiPort);
        if (!sampleModule)
            KTestEnvironment::WriteFile(
                KTestEnvironment::Get().WorkDir() + "/config/devices.yaml",
                "---\nDevices:\n- 4711: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, "
                "{1: {Type: E1}}]}\n");
    }
    void TearDown() override {
        for (KChildProcess* program : {module.get(), server.get()})
            if (program && program->Signal(SIGTERM)) {
                EXPECT_EQ(program->Wait(20000), 0) << program->Out() << program->Err();
            }
    }

    static std::string SysLogFile() { return KTestEnvironment::Get().Root() + "/syslog.log"; }
    static std::unique_ptr<KChildProcess> Launch(const char* helpers) {
        KChildProcess::Options options;
        options.environment = {{"LD_LIBRARY_PATH", helpers},
                               {"PELMO_SYSLOG_FILE", SysLogFile()},
                               {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
        return std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_VX9SERVER, "nofork"},
                                               options);
    }
    // The first start, on ports chosen for it.
    void StartServer(const char* helpers = PELMO_HELPER_STUBS) {
        rozozi::test::StartOnFreePorts(server, kStarted, SysLogFile(), [&] {
            modulePort = KLoopbackServer::FreePort();
            apiPort = KLoopbackServer::FreePort();
            WriteWorkDir();
            server = Launch(helpers);
        });
    }
    static constexpr const char* kStarted = "Starting vx9Server.... OK\n";
    // The library's log has said count times that it accepted the module.
    static bool Accepted(size_t count) {
        return modtest::WaitForLog("vx9", "OBX module connected (4711)", count,
                                   std::chrono::seconds(20));
    }
    static std::string Log() {
        return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("vx9"));
    }
    VX9_DEVICE_CONFIG DeviceConfig() {
        comm::KCommClient client(klsVX9Client, -1, -1, "module-system-client", 16);
        client.Connect("test", "127.0.0.1", apiPort, vx9comm::Hello(), 10000, true);
        rozozi::KBufferHolder record;
        comm::KEnvelope request(vx9comm::kmApi, vx9comm::kacDeviceConfig, 0, 1000000000u);
        VX9_DEVICE_CONFIG config{};
        EXPECT_EQ(client.SendCommand(request, record), ksSuccess);
        EXPECT_EQ(record.GetSize(), sizeof config);
        if (record.GetSize() == sizeof config)
            std::memcpy(&config, record.GetData(), sizeof config);
        client.Shutdown();
        return config;
    }

    mediaserver::KMediaServerStandIn mediaServer;
    uint16_t modulePort = 0, apiPort = 0;
    bool sampleModule = false;
    std::unique_ptr<KChildProcess> server;
    std::unique_ptr<KChildProcess> module;
};

TEST_F(KModuleStandInSystemTest, TheLibraryServesTheModuleAndFindsItAgainAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    module = std::make_unique<KChildProcess>(std::vector<std::string>{
        PELMO_MODULE_STANDIN, "4711", "127.0.0.1", std::to_string(modulePort), "--retry-ms", "20"});
    ASSERT_TRUE(
        module->WaitForOutput("module: descriptor sent (serial=4711, 2 E1 links of 30 "
                              "channels)\n"))
        << module->Out();
    ASSERT_TRUE(Accepted(1)) << Log();
    const VX9_DEVICE_CONFIG config = DeviceConfig();
    EXPECT_EQ(config.SerialNumber, 4711);
    EXPECT_EQ(config.LinkCount, 2);
    EXPECT_EQ(config.ChannelCount, 60);

    ASSERT_TRUE(server->Signal(SIGTERM));
    EXPECT_EQ(server->Wait(20000), 0) << server->Out();
    EXPECT_TRUE(module->WaitForOutput("module: host connection lost, reconnecting\n"));

    // On the same ports: the module reconnects to its port.
    server = Launch(PELMO_HELPER_STUBS);
    EXPECT_TRUE(server->WaitForOutput(kStarted, 20000))
        << server->Out() << KTestEnvironment::ReadFile(SysLogFile());
    EXPECT_TRUE(module->WaitForOutput(
        "module: reconnected to 127.0.0.1:" + std::to_string(modulePort) + "\n", 20000))
        << module->Out();
    EXPECT_TRUE(Accepted(2)) << Log();
}

// The system's main job: the sample's module (two E1 links cabled to each
// other, ISDN user and network side) served by vx9server with the real
// helper libraries, and vx9call placing, answering and clearing an ISDN call
// through the client library.
TEST_F(KModuleStandInSystemTest, AnApplicationCallsFromOneLinkOfTheSampleModuleToTheOther) {
    sampleModule = true;
    ASSERT_NO_FATAL_FAILURE(StartServer(PELMO_LIBRARY_DIR));
    module = std::make_unique<KChildProcess>(std::vector<std::string>{
        PELMO_MODULE_STANDIN, "70000", "127.0.0.1", std::to_string(modulePort), "--retry-ms",
        "20"});
    KChildProcess call({PELMO_VX9CALL});
    ASSERT_EQ(call.Wait(60000), 0) << call.Out() << call.Err() << module->Out();
    EXPECT_THAT(call.Out(), testing::HasSubstr("device 0: ready, links up"));
    EXPECT_THAT(call.Out(), testing::HasSubstr("EV_NEW_CALL (14) addinfo 0 dest_addr=\"4321\" "
                                               "orig_addr=\"1234\""));
    // The answer connects both sides; the caller's clearing reaches the
    // callee with cause 16 and frees both. One channel's events are printed
    // in order; the two channels' lines and the commands' may interleave.
    const std::string out = call.Out();
    auto inOrder = [&out](const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            at = out.find(line, at);
            if (at == std::string::npos)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inOrder({"object 30 EV_NEW_CALL (14)", "object 30 EV_CONNECT (3) addinfo 0\n",
                         "object 30 EV_DISCONNECT (4) addinfo 16\n",
                         "object 30 EV_CHANNEL_FREE (1)"}))
        << out;
    EXPECT_TRUE(inOrder({"object 0 EV_CALL_SUCCESS (5)", "object 0 EV_CONNECT (3) addinfo 0\n",
                         "object 0 EV_CHANNEL_FREE (1)"}))
        << out;
    EXPECT_THAT(out, testing::HasSubstr("call: cleared (caller free, callee free)"));
    EXPECT_THAT(call.Out(), testing::HasSubstr("result: the call went through"));
}

}  // namespace
