// The manager on the chip's stand-in, driven step by step on the test
// thread: what the decoded display shows, the buttons, the reloads of
// lcd.yaml and the warnings of the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ROzozi/KClock.h"

#include "tests/support/KTestEnvironment.h"
#include "Tools/panelmgr/PanelMgr.h"
#include "platform/ftdi/KFtdiStandIn.h"

using namespace panelmgr;
using platform::ftdi::KFtdiPanel;
using platform::ftdi::KFtdiStandIn;
using rozozi::test::KTestEnvironment;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const ThreeScreens = R"(Lcd:
  Screens:
    - {Type: Message, Line1: first}
    - {Type: Message, Line1: second}
    - {Type: Message, Line1: third}
)";

struct Manager : ::testing::Test {
    Manager() {
        procRoot = KTestEnvironment::Get().Root() + "/proc-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(procRoot);
        WriteProc("cpuinfo", "processor\t: 0\nmodel name\t: x\nprocessor\t: 1\nprocessor\t: 2\nprocessor\t: 3\n");
        WriteProc("meminfo", "MemTotal:       1000 kB\nMemFree:     100 kB\nMemAvailable:    750 kB\n");
    }
    ~Manager() override {
        if (lcd)
            lcd->Close();
        std::filesystem::remove(ConfigPath());
    }

    static std::string ConfigPath() { return KTestEnvironment::Get().WorkDir() + "/config/lcd.yaml"; }
    static void WriteConfig(const std::string& text) {
        KTestEnvironment::WriteFile(ConfigPath(), text);
        chmod(ConfigPath().c_str(), 0644);
    }
    void WriteProc(const std::string& name, const std::string& text) {
        KTestEnvironment::WriteFile(procRoot + "/" + name, text);
    }
    static std::string Log() { return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("panelmgr")); }

    // Loads lcd.yaml and shows the start-up screen.
    void Start(const std::string& text) {
        WriteConfig(text);
        config::KConfigReloader::Reload(section, false);
        KPanelSources sources;
        sources.procRoot = procRoot;
        sources.processList = [this] { return processList; };
        sources.interfaces = [this](KNETInterfaceList& list) {
            list = interfaces;
            return listable;
        };
        manager = std::make_unique<PanelMgr>(section, sources);
        lcd = std::make_unique<KFTDILcd>(manager.get(), std::make_unique<KFtdiStandIn>(panel));
        manager->InitConfig(lcd.get());
    }
    void Press(KFTDILCDCallBack::KFTDILCDButton button) {
        manager->NotifyEvent(lcd.get(), button, KFTDILCDCallBack::kbsPressed);
        manager->NotifyEvent(lcd.get(), button, KFTDILCDCallBack::kbsReleased);
        manager->HandleSreenChanges(lcd.get(), false);
    }
    std::string Line(int line) const {
        std::string text = panel->Line(line);
        return text.erase(text.find_last_not_of(' ') + 1);
    }

    std::string procRoot;
    rozozi::kstring processList = "USER PID %CPU %MEM\nroot 1 0.0 0.1\n";
    KNETInterfaceList interfaces = {{"eth0", "10.1.2.3", "255.0.0.0", "10.255.255.255"},
                                    {"eth1", "192.0.2.7", "255.255.255.0", "192.0.2.255"}};
    bool listable = true;
    config::KLcdCfg section;
    std::shared_ptr<KFtdiPanel> panel = std::make_shared<KFtdiPanel>();
    std::unique_ptr<PanelMgr> manager;
    std::unique_ptr<KFTDILcd> lcd;
};

}  // namespace

TEST_F(Manager, MissingSettingsTakeTheirDefaultsAndAWordFailsTheLoad) {
    WriteConfig("Lcd:\n  Screens:\n    - {Type: Message, Line1: ~, Line2: two}\n    - {}\n");
    config::KConfigReloader::Reload(section, false);
    EXPECT_EQ(section.DefaultScreen, 0u);
    EXPECT_EQ(section.RefreshTimeout, 2000u);
    ASSERT_EQ(section.Screens.size(), 2u);
    EXPECT_EQ(section.Screens[0].Line1, "");
    EXPECT_EQ(section.Screens[0].Line2, "two");
    EXPECT_EQ(section.Screens[1], config::KLcdScreen{});

    WriteConfig("Lcd:\n  RefreshTimeout: abc\n");
    EXPECT_ANY_THROW(config::KConfigReloader::Reload(section, false));
    EXPECT_EQ(section.RefreshTimeout, 2000u);
    EXPECT_EQ(section.Screens.size(), 2u);

    // Keys missing later keep what was read before.
    WriteConfig("Lcd:\n  RefreshTimeout: 500\n");
    config::KConfigReloader::Reload(section, false);
    WriteConfig("Lcd:\n  DefaultScreen: 1\n");
    config::KConfigReloader::Reload(section, false);
    EXPECT_EQ(section.RefreshTimeout, 500u);
    EXPECT_EQ(section.Screens.size(), 2u);
}

TEST_F(Manager, ButtonsStepWithoutWrappingAndTheDefaultScreenIsClipped) {
    Start(ThreeScreens);
    EXPECT_EQ(Line(1), "first");
    Press(KFTDILCDCallBack::kbPrevious);
    EXPECT_EQ(manager->CurrentScreen(), 0);
    for (int press = 0; press < 4; ++press)
        Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(manager->CurrentScreen(), 2);
    EXPECT_EQ(Line(1), "third");

    // Two presses before the switch count from the shown screen.
    Press(KFTDILCDCallBack::kbPrevious);
    manager->NotifyEvent(lcd.get(), KFTDILCDCallBack::kbPrevious, KFTDILCDCallBack::kbsPressed);
    manager->NotifyEvent(lcd.get(), KFTDILCDCallBack::kbPrevious, KFTDILCDCallBack::kbsPressed);
    manager->HandleSreenChanges(lcd.get(), false);
    EXPECT_EQ(manager->CurrentScreen(), 0);

    lcd->Close();
    lcd.reset();
    panel = std::make_shared<KFtdiPanel>();
    Start(std::string(ThreeScreens) + "  DefaultScreen: 7\n");
    EXPECT_EQ(manager->CurrentScreen(), 2);
    EXPECT_EQ(Line(1), "third");
}

TEST_F(Manager, ValuesGoRightAfterTheirLabels) {
    Start(R"(Lcd:
  Screens:
    - {Type: Process, Name1: sshd, Label1: "ssh: ", Name2: nginx, Label2: "web: "}
)");
    EXPECT_EQ(Line(1), "ssh: DOWN");
    EXPECT_EQ(panel->TextAt(0x45), "DOWN");

    // The process comes up: the next refresh shows it.
    std::filesystem::create_directories(procRoot + "/4242");
    WriteProc("4242/comm", "nginx\n");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(2), "web: UP");
    std::filesystem::remove_all(procRoot + "/4242");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(2), "web: DOWN");
}

TEST_F(Manager, NetworkNamesSelectAnInterfaceByIndexOrName) {
    struct Case {
        const char* name;
        const char* shown;
        const char* warning;
    };
    const Case cases[] = {
        {"IP[0]", "10.1.2.3", nullptr},
        {"IP[eth1]", "192.0.2.7", nullptr},
        {"IP[]", "ERROR", "Unknown Network Name1 \"IP[]\" at screen 0"},
        {"eth0", "ERROR", "Unknown Network Name1 \"eth0\" at screen 0"},
        {"ip[0]", "ERROR", "Unknown Network Name1 \"ip[0]\" at screen 0"},
        {"IP[9]", "ERROR", "Unknown IP Index \"IP[9]\" at screen 0"},
        {"IP[wlan7]", "ERROR", "Unknown IP Index \"IP[wlan7]\" at screen 0"},
    };
    for (const Case& c : cases) {
        lcd.reset();
        panel = std::make_shared<KFtdiPanel>();
        Start(std::string("Lcd:\n  Screens:\n    - {Type: Network, Name1: \"") + c.name + "\", Label1: \"IP\"}\n");
        EXPECT_EQ(Line(1), "IP") << c.name;
        EXPECT_EQ(Line(2), c.shown) << c.name;
        if (c.warning) {
            EXPECT_THAT(Log(), HasSubstr(c.warning));
        }
    }

    listable = false;
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "Listing network");
    EXPECT_EQ(Line(2), "IP fail");
    listable = true;
    interfaces.clear();
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "Network IP");
    EXPECT_EQ(Line(2), "not found");
}

TEST_F(Manager, ResourceFiguresComeFromTheProcessListAndMeminfo) {
    processList = "USER PID %CPU %MEM\nroot 1 200.0 0.1\nroot 2 50.5 0.1\n";
    Start(R"(Lcd:
  Screens:
    - {Type: Resource, Name1: CPU, Label1: "CPU ", Name2: MEM, Label2: "MEM "}
    - {Type: Resource, Name1: CPU, Label1: "a ", Name2: CPU, Label2: "b "}
)");
    // 250 summed on 4 processors; 250 of 1000 kB in use.
    EXPECT_EQ(Line(1), "CPU 25%");
    EXPECT_EQ(Line(2), "MEM 25%");

    processList = "USER PID %CPU %MEM\n";
    WriteProc("meminfo", "MemTotal: 1000 kB\nMemAvailable: 1000 kB\n");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "CPU 0%");  // 1 on 4 processors
    EXPECT_EQ(Line(2), "MEM 1%");

    WriteProc("meminfo", "MemFree: 10 kB\n");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(2), "MEM ERROR");

    Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(Line(1), "a 0%");
    EXPECT_EQ(Line(2), "b ERROR");
    EXPECT_THAT(Log(), HasSubstr("Unknown Resource Name2: \"CPU\" at screen 1"));
}

TEST_F(Manager, CustomCommandsShowTheirFirstSixteenPrintableCharacters) {
    Start(R"(Lcd:
  Screens:
    - {Type: Custom, Command1: "echo 12345678901234567890", Label1: "", Command2: "printf 'a\tb'", Label2: ""}
    - {Type: Custom, Command1: "true", Label1: "x "}
)");
    EXPECT_EQ(Line(1), "1234567890123456");
    EXPECT_EQ(Line(2), "ab");
    Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(Line(2), "ERROR");
    EXPECT_THAT(Log(), HasSubstr("Unexpected results for Custom Command1: \"true\" at screen 1"));
}

TEST_F(Manager, CustomCommandsOfAFileOthersCanWriteDoNotRun) {
    const std::string marker = procRoot + "/ran";
    Start("Lcd:\n  Screens:\n    - {Type: Custom, Command1: \"touch " + marker + "; echo hi\", Label1: \"c \"}\n");
    // One line: the label on line 1, the value on line 2.
    EXPECT_EQ(Line(1), "c");
    EXPECT_EQ(Line(2), "hi");
    std::filesystem::remove(marker);
    chmod(ConfigPath().c_str(), 0666);
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(2), "ERROR");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_THAT(Log(), HasSubstr("mode 0666"));
}

TEST_F(Manager, AnUnusableFileShowsTheErrorScreenOnceAndStopsTheButtons) {
    Start(ThreeScreens);
    WriteConfig("Lcd: [unclosed\n");
    const int clears = panel->Clears();
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "Verify your");
    EXPECT_EQ(Line(2), "lcd config file");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(panel->Clears(), clears + 1);
    Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(Line(1), "Verify your");

    WriteConfig(ThreeScreens);
    manager->ReloadConfig(lcd.get());
    EXPECT_FALSE(manager->ConfigErrorShown());
    EXPECT_EQ(Line(1), "first");
    Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(Line(1), "second");
}

TEST_F(Manager, ARemovedFileIsBusyAndKeepsTheScreen) {
    Start(ThreeScreens);
    Press(KFTDILCDCallBack::kbNext);
    std::filesystem::remove(ConfigPath());
    manager->ReloadConfig(lcd.get());
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "second");
    const std::string log = Log();
    const size_t first = log.find("WARNING: lcd config file is busy");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("WARNING: lcd config file is busy", first + 1), std::string::npos);
    EXPECT_THAT(log, Not(HasSubstr("Verify your")));
}

TEST_F(Manager, AChangedListRedrawsAndAShorterOneNeverLeavesTheButtonsBeyondIt) {
    Start(ThreeScreens);
    Press(KFTDILCDCallBack::kbNext);
    Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(manager->CurrentScreen(), 2);
    WriteConfig("Lcd:\n  Screens:\n    - {Type: Message, Line1: only}\n");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(manager->CurrentScreen(), 0);
    EXPECT_EQ(Line(1), "only");
    Press(KFTDILCDCallBack::kbNext);
    EXPECT_EQ(manager->CurrentScreen(), 0);

    // A label edit redraws the screen as a new one.
    WriteConfig("Lcd:\n  Screens:\n    - {Type: Message, Line1: edited}\n");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "edited");

    WriteConfig("Lcd:\n  Screens:\n    - {Type: message, Line1: x}\n");
    manager->ReloadConfig(lcd.get());
    EXPECT_EQ(Line(1), "No config for");
    EXPECT_EQ(Line(2), "this screen");
}

TEST_F(Manager, TheThreadReloadsEveryPeriodRoundedUpToItsStepsAndStopsAtItsEnd) {
    rozozi::KVirtualClock clock;
    rozozi::KClock::Install(&clock);
    WriteConfig(std::string(ThreeScreens) + "  RefreshTimeout: 250\n");
    config::KConfigReloader::Reload(section, false);
    KPanelSources sources;
    sources.procRoot = procRoot;
    sources.chip = [this] { return std::make_unique<KFtdiStandIn>(panel); };
    manager = std::make_unique<PanelMgr>(section, sources);
    manager->Run();
    // The manager and the button thread both wait on the clock.
    auto settle = [&] { return clock.AwaitWaiters(2, 10000); };
    ASSERT_TRUE(settle());
    while (Line(1) != "first") {
        clock.Advance(10);
        ASSERT_TRUE(settle());
    }
    const uint64_t shown = clock.NowMs();
    WriteConfig(std::string(ThreeScreens) + "    - {Type: Message, Line1: fourth}\n  RefreshTimeout: 250\n");
    while (manager->ScreenValues().size() != 4 && clock.NowMs() - shown < 1000) {
        clock.Advance(50);
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(clock.NowMs() - shown, 300u);

    manager->Stop();
    // The period ends, then the closing sequence waits for the button
    // thread's last poll.
    for (int step = 0; step < 100 && !manager->IsTerminated(); ++step) {
        clock.AwaitWaiters(2, 200);
        clock.Advance(50);
    }
    ASSERT_TRUE(manager->IsTerminated());
    manager->Join(4294967295u);
    EXPECT_EQ(Line(1), "");
    EXPECT_TRUE(panel->closed);
    rozozi::KClock::Install(nullptr);
}

TEST_F(Manager, NoProcessorCountShowsErrorInsteadOfDividingByZero) {
    std::filesystem::remove(procRoot + "/cpuinfo");
    Start("Lcd:\n  Screens:\n    - {Type: Resource, Name1: CPU, Label1: \"CPU \"}\n");
    EXPECT_EQ(manager->ProcessorCount(), 0u);
    EXPECT_EQ(Line(1), "CPU");
    EXPECT_EQ(Line(2), "ERROR");
}
