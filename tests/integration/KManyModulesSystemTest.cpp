// One API server on the sample work directory configured with 32 modules,
// and 32 module stand-ins started at once, each a process of its own (two
// E1 links cabled to each other, ISDN user and network side). Once every
// device reports ready with its links up and their channels free (each
// link's D channel established), an application of the client library places the first call of all 30
// channels of link 0 of every device at once: every one of them is answered
// on link 1 of its own device. It runs with the sample's restart procedure
// at link establishment (a RESTART of every idle channel from both sides of
// the cable, crossing the first calls) and without one. A module whose links
// are dead is ready as the others are, and takes nothing from their calls.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/integration/KSampleWorkDir.h"
#include "tests/integration/KServiceStart.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

using rozozi::test::KChildProcess;
using rozozi::test::KLoopbackServer;
using rozozi::test::KTestEnvironment;

namespace {

constexpr int kModules = 32;
constexpr uint32_t kFirstSerial = 71000;

// Module stand-ins against one API server, each configured as two E1
// links cabled to each other (ISDN user and network side), with the
// restart procedure of every ISDN profile as given.
class KModulesSystemTest : public testing::Test {
protected:
    void Configure(int count, const std::string& restart) {
        mediaServer.Up();
        moduleCount = count;
        restartProcedure = restart;
        WriteWorkDir();
    }
    // The sample work directory on the test's ports, with its modules.
    void WriteWorkDir() {
        const int count = moduleCount;
        const std::string& restart = restartProcedure;
        rozozi::test::WriteSampleOnLoopback(mediaServer.Port(), modulePort, apiPort);
        std::string devices = "---\nDevices:\n";
        for (int n = 0; n < count; ++n)
            devices += "- " + std::to_string(kFirstSerial + n) +
                       ":\n    Type: OBXE16000\n    IP: 127.0.0.1\n    Links:\n"
                       "    - 0: {Type: E1, Profile: E1 ISDN}\n"
                       "      1: {Type: E1, Profile: E1 ISDN Network}\n";
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/devices.yaml",
                                    devices);
        const std::string profiles = KTestEnvironment::Get().WorkDir() + "/config/profiles.yaml";
        std::string text = KTestEnvironment::ReadFile(profiles);
        const std::string key = "RestartProcedureOnLinkEstablish: ";
        size_t found = 0;
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const size_t value = at + key.size();
            text.replace(value, text.find_first_of(" \n", value) - value, restart);
            ++found;
        }
        ASSERT_GT(found, 0u);
        KTestEnvironment::WriteFile(profiles, text);
    }
    void TearDown() override {
        for (auto& module : modules)
            module->Signal(SIGTERM);
        for (auto& module : modules)
            EXPECT_EQ(module->Wait(20000), 0) << module->Out();
        if (server && server->Signal(SIGTERM)) {
            EXPECT_EQ(server->Wait(30000), 0) << server->Out() << server->Err();
        }
    }
    void StartServer() {
        const std::string syslog = KTestEnvironment::Get().Root() + "/syslog.log";
        KChildProcess::Options options;
        options.environment = {{"LD_LIBRARY_PATH", PELMO_LIBRARY_DIR},
                               {"PELMO_SYSLOG_FILE", syslog},
                               {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
        rozozi::test::StartOnFreePorts(
            server, "Starting vx9Server.... OK\n", syslog,
            [&] {
                modulePort = KLoopbackServer::FreePort();
                apiPort = KLoopbackServer::FreePort();
                ASSERT_NO_FATAL_FAILURE(WriteWorkDir());
                server = std::make_unique<KChildProcess>(
                    std::vector<std::string>{PELMO_VX9SERVER, "nofork"}, options);
            },
            30000);
    }
    void StartModule(int n, std::vector<std::string> more = {}) {
        std::vector<std::string> words = {PELMO_MODULE_STANDIN, std::to_string(kFirstSerial + n),
                                          "127.0.0.1", std::to_string(modulePort), "--retry-ms",
                                          "20"};
        words.insert(words.end(), more.begin(), more.end());
        modules.push_back(std::make_unique<KChildProcess>(words));
    }

    mediaserver::KMediaServerStandIn mediaServer;
    uint16_t modulePort = KLoopbackServer::FreePort();
    uint16_t apiPort = KLoopbackServer::FreePort();
    int moduleCount = 0;
    std::string restartProcedure;
    std::unique_ptr<KChildProcess> server;
    std::vector<std::unique_ptr<KChildProcess>> modules;
};

// The setting "RestartProcedureOnLinkEstablish" of every ISDN profile.
class KManyModulesSystemTest : public KModulesSystemTest,
                               public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { Configure(kModules, GetParam()); }
};

TEST_P(KManyModulesSystemTest, ThirtyTwoModulesStartedAtOnceConnectEveryFirstCall) {
    StartServer();
    for (int n = 0; n < kModules; ++n)
        StartModule(n);
    KChildProcess calls({PELMO_MODULE_CALLS_PEER, std::to_string(kModules), "120"});
    const int status = calls.Wait(300000);
    // The figures of the run go to the test's output.
    std::printf("%s", calls.Out().c_str());
    EXPECT_EQ(status, 0) << calls.Out() << calls.Err();
    EXPECT_NE(calls.Out().find("calls: placed 960, connected 960, failed 0\n"), std::string::npos)
        << calls.Out();
    // The restarts at establishment stay within the LAPD queue of each link.
    EXPECT_NE(calls.Out().find("queue warnings: 0\n"), std::string::npos) << calls.Out();
}

INSTANTIATE_TEST_SUITE_P(RestartAtLinkEstablish, KManyModulesSystemTest,
                         testing::Values("single", "none"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Four modules, the last with both links dead: its link 0 is cabled to
// equipment that never answers, and its link 1 faces that link. It is ready
// all the same, and the other three's calls connect as ever.
TEST_F(KModulesSystemTest, AModuleWithBothLinksDeadIsReadyAndLeavesTheOthersCallsAlone) {
    Configure(4, "single");
    StartServer();
    for (int n = 0; n < 3; ++n)
        StartModule(n);
    StartModule(3, {"--equipment", KTestEnvironment::Get().Root() + "/nobody"});
    KChildProcess calls({PELMO_MODULE_CALLS_PEER, "3", "60", "1"});
    const int status = calls.Wait(120000);
    EXPECT_EQ(status, 0) << calls.Out() << calls.Err();
    EXPECT_NE(calls.Out().find("calls: placed 90, connected 90, failed 0\n"), std::string::npos)
        << calls.Out();
}

}  // namespace
