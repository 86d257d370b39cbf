#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "ROzozi/KTime.h"
#include "VX9/KR2Monitor.h"
#include "VX9/tests/KApiTestFixture.h"

using namespace vx9test;
using rozozi::test::KTestEnvironment;
namespace fs = std::filesystem;

namespace {

class KMonitorFiles : public KApiFixture {
protected:
    static std::string Work(const std::string& path) {
        return KTestEnvironment::Get().WorkDir() + "/" + path;
    }
    static std::string Logs(const std::string& path) {
        return KTestEnvironment::Get().LogDir() + "/" + path;
    }
    // Plants a link at planted (in the log folder) to target (in a folder of
    // its own), loads, and checks the target and that the line was logged.
    void ExpectPlantingRefused(const std::string& planted, const std::string& target,
                               const std::string& logged) {
        const std::string elsewhere = KTestEnvironment::Get().Root() + "/elsewhere";
        KTestEnvironment::WriteFile(elsewhere + "/system.yaml", "untouched");
        fs::permissions(elsewhere, fs::perms(0755));
        KTestEnvironment::WriteFile(Work("config/system.yaml"), "System:\n  SnmpCommunity: c\n");
        fs::create_directories(fs::path(Logs(planted)).parent_path());
        // What an earlier case backed up there would stand in the planting's way.
        fs::remove_all(Logs(planted));
        fs::create_symlink(elsewhere + target, Logs(planted));
        Load({});
        EXPECT_EQ(KTestEnvironment::ReadFile(elsewhere + "/system.yaml"), "untouched");
        EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::mask, fs::perms(0755));
        EXPECT_TRUE(fs::is_symlink(Logs(planted)));
        EXPECT_TRUE(LogHas("vx9", logged)) << LogText("vx9");
        fs::remove(Work("config/system.yaml"));
        // The planting is the case's own: a later case finds real folders.
        fs::remove(Logs(planted));
        fs::remove_all(elsewhere);
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

}  // namespace

TEST_F(KMonitorFiles, LoadBacksUpTheConfigurationFiles) {
    KTestEnvironment::WriteFile(Work("config/klog.cfg"), "[VX9]\nValue=true\n");
    KTestEnvironment::WriteFile(Work("config/system.yaml"), "System:\n  MfcPatternCountry: 1\n");
    KTestEnvironment::WriteFile(Work("config/notes.txt"), "not a configuration file");
    Load({});
    EXPECT_EQ(KTestEnvironment::ReadFile(Logs("config/system.yaml")),
              "System:\n  MfcPatternCountry: 1\n");
    EXPECT_EQ(KTestEnvironment::ReadFile(Logs("config/klog.cfg")), "[VX9]\nValue=true\n");
    EXPECT_FALSE(fs::exists(Logs("config/notes.txt")));
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(Logs("old"))) {
        const std::string name = entry.path().filename().string();
        ASSERT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{6}\.config-bkp)"))) << name;
        EXPECT_EQ(KTestEnvironment::ReadFile(entry.path().string() + "/system.yaml"),
                  "System:\n  MfcPatternCountry: 1\n");
        EXPECT_TRUE(fs::exists(entry.path().string() + "/klog.cfg"));
        ++backups;
    }
    EXPECT_EQ(backups, 1);
}

// system.yaml holds secrets: its copies are no more open than it is, and the
// folders holding them are the owner's alone, even over an earlier wider copy.
TEST_F(KMonitorFiles, BackupsKeepTheModeOfTheirOriginal) {
    const auto perms = [](const std::string& path) {
        return fs::status(path).permissions() & fs::perms::mask;
    };
    KTestEnvironment::WriteFile(Work("config/system.yaml"), "System:\n  SnmpCommunity: c\n");
    KTestEnvironment::WriteFile(Work("config/open.yaml"), "System: {}\n");
    fs::permissions(Work("config/system.yaml"), fs::perms(0600));
    fs::permissions(Work("config/open.yaml"), fs::perms(0644));
    KTestEnvironment::WriteFile(Logs("config/system.yaml"), "an earlier copy");
    fs::permissions(Logs("config/system.yaml"), fs::perms(0644));
    fs::permissions(Logs("config"), fs::perms(0755));
    Load({});
    EXPECT_EQ(perms(Logs("config")), fs::perms(0700));
    EXPECT_EQ(perms(Logs("config/system.yaml")), fs::perms(0600));
    EXPECT_EQ(perms(Logs("config/open.yaml")), fs::perms(0644));
    EXPECT_EQ(KTestEnvironment::ReadFile(Logs("config/system.yaml")),
              "System:\n  SnmpCommunity: c\n");
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(Logs("old"))) {
        EXPECT_EQ(perms(entry.path().string()), fs::perms(0700));
        EXPECT_EQ(perms(entry.path().string() + "/system.yaml"), fs::perms(0600));
        EXPECT_EQ(perms(entry.path().string() + "/open.yaml"), fs::perms(0644));
        ++backups;
    }
    EXPECT_EQ(backups, 1);
    fs::remove(Work("config/system.yaml"));
    fs::remove(Work("config/open.yaml"));
}

// Others may write the log folder: a link planted for the copies' folder or
// for a copy is never written through, and the refusal is logged.
TEST_F(KMonitorFiles, ALinkPlantedForTheCopiesFolderLeavesItsTargetUntouched) {
    ExpectPlantingRefused("config", "", "Could not create backup directory for configuration files");
}

TEST_F(KMonitorFiles, ALinkPlantedForACopyLeavesItsTargetUntouched) {
    ExpectPlantingRefused("config/system.yaml", "/system.yaml",
                          "Refused to open " + Logs("config/system.yaml") + " (a symbolic link)");
}

TEST_F(KMonitorFiles, NothingToBackUpIsNoted) {
    Load({});
    EXPECT_TRUE(LogHas("vx9", "No files to backup [source: " + Work("config/") + ", file: yaml]"))
        << LogText("vx9");
}

TEST_F(KMonitorFiles, EveryStartAppendsOneSystemSummary) {
    KTestEnvironment::WriteFile(Work("data/vx9.dat"), "LastBuildInstalled=pelmo-3.4.5-b7\n");
    Load({.pciDevices = {Board(4711), Board(4712)}});
    Monitor->AddToSysInfo("earlier summary kept");
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr);
    Monitor->SaveSystemInfo();
    const std::string text = LogText("sysinfo");
    EXPECT_EQ(text.rfind("earlier summary kept\n", 0), 0u);
    EXPECT_EQ(Count(text, "=========== PELMO - System summary - "), 2);
    const std::string rule(71, '=');
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n" + rule +
                         "\n=========== PELMO - System summary - \\d{2}/\\d{2}/\\d{4} - "
                         "\\d{2}:\\d{2}:\\d{2} ============\n" +
                         rule + "\n\nBoot information\n" + std::string(28, '-') +
                         "\nStart: \\d{2}/\\d{2}/\\d{4} - \\d{2}:\\d{2}:\\d{2}\n"
                         "Now: .*\nVersion: VX9 API 3\\.4\\.5 - \\(rev: 33632\\)\n"
                         "Installed package: pelmo-3\\.4\\.5-b7\n\nEnvironment information\n" +
                         std::string(23, '-') + "\n/proc/version:\n.+\n\nDevices report\n" +
                         std::string(19, '-') +
                         "\n\nDevice 0: test board 4711\nDevice 1: test board 4712\n")))
        << text;
}

TEST_F(KMonitorFiles, CtBusSectionNamesTheRoles) {
    KDeviceSpec master = Board(4711);
    master.hasH100 = true;
    master.h100 = {true, {0, 1, 2, 3}};
    KDeviceSpec slave = Board(4712);
    slave.hasH100 = true;
    struct Case {
        const char* name;
        std::vector<KDeviceSpec> boards;
        KCtBusState state;
        const char* expected;
    } cases[] = {
        {"active",
         {master, slave},
         {true, 0, -1, 1},
         "\nCTbus information\n--------------------\nMaster: 0 [4711]\nNo Pelmo board configured "
         "as "
         "secondary master\nCT_NETREF board: 1 [4712]\nStream banks frequency: 2MHz 4MHz 8MHz e "
         "16MHz\n"},
        {"slaves only",
         {slave},
         {},
         "No master Pelmo board found\n1 slave boards. External master clock?\n"},
        {"off", {master}, {}, "CTbus is off or not configured\nNo slave board found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                Load({.pciDevices = c.boards});
                const bool started = vx9Start(3, 4, 5) == nullptr;
                neighbours->ctBus = c.state;
                fs::remove(Logs("sysinfo.log"));
                Monitor->SaveSystemInfo();
                const bool found = LogHas("sysinfo", c.expected);
                if (!found)
                    fprintf(stderr, "%s", LogText("sysinfo").c_str());
                vx9_fini();
                exit(started && found ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(KMonitorFiles, R2LogOptionsReachTheR2LinksOfTheBoards) {
    KDeviceSpec board = Board(4711);
    board.links = {ksigR2Digital, ksigISDNUser, ksigR2Digital};
    KDeviceSpec module = Board(4712);
    module.mixer = false;
    module.links = {ksigR2Digital};
    Load({.pciDevices = {board, module}});
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr);
    const struct {
        unsigned options;
        uint8_t level;
    } cases[] = {{klR2Signaling, 5}, {klR2Signaling | klR2State, 15}, {0, 0}};
    for (const auto& c : cases) {
        KLogger::OverwriteOption(klsR2, c.options);
        const size_t before = Device(0).Commands().size();
        Monitor->UpdateLogConfig();
        auto sent = Device(0).Commands();
        ASSERT_EQ(sent.size(), before + 2);
        EXPECT_EQ(sent[before].second, (std::vector<uint8_t>{0x30, 1, 30, c.level}));
        EXPECT_EQ(sent[before + 1].second, (std::vector<uint8_t>{0x30, 61, 30, c.level}));
        EXPECT_EQ(sent[before].first, 0);
        EXPECT_EQ(Monitor->R2Monitor().IsEnabled(), c.options != 0);
    }
    EXPECT_TRUE(Device(1).Commands().empty());
}

TEST_F(KMonitorFiles, WarningAndLinkLogPrefixes) {
    Load({});
    Monitor->Warning(7, 1, "echo canceller %d", 3);
    Monitor->AddToLinkLog(7, 2, "alarm 100% RAI");
    Monitor->AddToLinkLog(7, "clock %s");
    EXPECT_TRUE(std::regex_search(LogText("vx9"), std::regex(R"(\|D0*7 PB\| echo canceller 3)")))
        << LogText("vx9");
    // The link log has one writer, the link monitor: every line carries its
    // module, whoever asked for it.
    const std::string link = LogText("link");
    EXPECT_TRUE(std::regex_search(link, std::regex(R"(LNK.*\|D0*7 L2\| alarm 100% RAI)"))) << link;
    EXPECT_TRUE(std::regex_search(link, std::regex(R"(LNK.*\|D0*7\| clock %s)"))) << link;
    EXPECT_EQ(link.find("LINK"), std::string::npos) << link;
}
