// The panelmgr program itself, run as a service in the foreground: a bad
// lcd.yaml fails the start, a missing display leaves the service up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

std::string LcdYaml() {
    return KTestEnvironment::Get().WorkDir() + "/config/lcd.yaml";
}

std::unique_ptr<KChildProcess> StartPanelMgr() {
    rozozi::test::UseFreeLogPort();
    KChildProcess::Options options;
    options.environment = {{"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
                           {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
    return std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_PANELMGR, "nofork"}, options);
}

std::unique_ptr<KChildProcess> RunPanelMgr(const std::string& lcdYaml) {
    KTestEnvironment::WriteFile(LcdYaml(), lcdYaml);
    return StartPanelMgr();
}

bool AwaitLog(const std::string& piece) {
    const std::string path = KTestEnvironment::Get().LogFile("panelmgr");
    for (int i = 0; i < 1000; ++i) {
        if (KTestEnvironment::ReadFile(path).find(piece) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

TEST(PanelMgrProcess, AnUnreadableRefreshTimeoutFailsTheStart) {
    auto panelmgr = RunPanelMgr("Lcd:\n  RefreshTimeout: abc\n");
    EXPECT_EQ(panelmgr->Wait(), 70);
    EXPECT_THAT(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("panelmgr")),
                ::testing::HasSubstr("PanelMgr Exception: "));
    EXPECT_EQ(panelmgr->Out(), "Starting PanelMgr... FAIL\n");
    EXPECT_THAT(panelmgr->Err(), ::testing::StartsWith("ERROR: "));
}

TEST(PanelMgrProcess, WithoutLcdYamlTheStartFailsWithTheReasonOnTheTerminal) {
    unlink(LcdYaml().c_str());
    auto panelmgr = StartPanelMgr();
    EXPECT_EQ(panelmgr->Wait(), 70);
    EXPECT_THAT(panelmgr->Err(), ::testing::HasSubstr("ERROR: Could not open file[" + LcdYaml() + "]"));
}

TEST(PanelMgrProcess, WithoutTheDisplayTheServiceStaysUp) {
    auto panelmgr = RunPanelMgr("Lcd:\n  RefreshTimeout: 100\n  Screens:\n    - {Type: Message, Line1: hi}\n");
    ASSERT_TRUE(panelmgr->WaitForOutput("Starting PanelMgr... OK\n")) << panelmgr->Out();
    EXPECT_TRUE(AwaitLog("Error creating lcd object: unable to open device, not connected?"));
    EXPECT_TRUE(panelmgr->Signal(0));
    ASSERT_TRUE(panelmgr->Signal(SIGTERM));
    EXPECT_EQ(panelmgr->Wait(), 0);
    EXPECT_TRUE(panelmgr->WaitForOutput("Stopping PanelMgr... Ok\n"));
}
