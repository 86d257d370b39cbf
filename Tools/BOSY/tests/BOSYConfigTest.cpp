// The boot server's two configuration sections read from their files the
// way the service and the servers load them.
#include <gtest/gtest.h>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReloader.h"
#include "Tools/BOSY/BOSYCfg.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "VX9/Config/tests/KSectionTestSupport.h"

namespace {

using config::test::CountLinesEndingWith;
using config::test::WriteConfigFile;

// Reload is given only the section, so name has to be the file that the section itself reads, bosy
// or devices. The file stays in place after the load, refused or not.
void LoadFile(config::KReloadable& section, const std::string& name, const std::string& text) {
    WriteConfigFile(name + ".yaml", text);
    config::KConfigReloader::Reload(section, false);
}

// One load of the section's document, as the section itself sees it, for
// counting its log lines (a reload also loads a checked copy first).
void LoadOnce(config::KReloadable& section, const std::string& text, const char* document) {
    section.LoadConfig(YAML::Load(text)[document]);
}

std::string LoadRefusal(config::KReloadable& section, const std::string& name,
                        const std::string& text) {
    return config::test::MessageOf<KTemplateException<config::KReloadable>>(
        [&] { LoadFile(section, name, text); });
}

TEST(BOSYCfgTest, EmptyDocumentTakesDefaultsAndLogsEachMissingGroup) {
    // The log may also hold lines of earlier loads, so these counts are taken first and only the
    // growth is compared.
    const size_t noDefault = CountLinesEndingWith("), no default.");
    const size_t noList = CountLinesEndingWith("Could not load list 'Interfaces'(line=1,col=7).");
    const size_t noMap = CountLinesEndingWith("Could not load map 'Firmwares'(line=1,col=7).");
    config::BOSYCfg cfg;
    // The empty map opens at the seventh character of the first line, hence line=1,col=7 in the
    // messages.
    LoadOnce(cfg, "bosy: {}\n", "bosy");
    const auto values = cfg.Get();
    EXPECT_EQ(values->BootP.RxPort, 14102u);
    EXPECT_EQ(values->BootP.TxPort, 14103u);
    EXPECT_EQ(values->tftp.Port, 69u);
    EXPECT_TRUE(values->tftp.AlternativePath.empty());
    EXPECT_TRUE(values->Interfaces.empty());
    EXPECT_TRUE(values->Firmwares.empty());
    // BootP and tftp have no default of their own.
    EXPECT_EQ(CountLinesEndingWith("Could not load 'BootP'(line=1,col=7), no default."), 1u);
    // BootP and tftp are compared with 1 and not with an earlier count, so both checks hold only
    // while nothing else in this log has loaded an empty bosy document written the same way.
    EXPECT_EQ(CountLinesEndingWith("Could not load 'tftp'(line=1,col=7), no default."), 1u);
    // One line each for BootP and tftp; Interfaces and Firmwares log texts of their own, counted
    // below.
    EXPECT_EQ(CountLinesEndingWith("), no default."), noDefault + 2);
    EXPECT_EQ(CountLinesEndingWith("Could not load list 'Interfaces'(line=1,col=7)."), noList + 1);
    EXPECT_EQ(CountLinesEndingWith("Could not load map 'Firmwares'(line=1,col=7)."), noMap + 1);
}

TEST(BOSYCfgTest, ReadsEveryGroup) {
    config::BOSYCfg cfg;
    // The values differ from the defaults, so a group that was not read would show up. Firmwares
    // is a list of maps, which the load merges into one map.
    LoadFile(cfg, "bosy",
             "bosy:\n"
             "  BootP: {RxPort: 2000, TxPort: 2001}\n"
             "  Interfaces: [10.9.0.1, 192.168.5.1]\n"
             "  tftp: {Port: 6969, AlternativePath: /srv/tftp}\n"
             "  Firmwares:\n"
             "    - {a.tgz: b.tgz, c: d}\n"
             "    - {a.tgz: e.tgz}\n");
    const auto values = cfg.Get();
    EXPECT_EQ(values->BootP.RxPort, 2000u);
    EXPECT_EQ(values->BootP.TxPort, 2001u);
    EXPECT_EQ(values->Interfaces, (std::list<rozozi::kstring>{"10.9.0.1", "192.168.5.1"}));
    EXPECT_EQ(values->tftp.Port, 6969u);
    EXPECT_EQ(values->tftp.AlternativePath, "/srv/tftp");
    // A later pair of the same key replaces the earlier value.
    EXPECT_EQ(values->Firmwares,
              (std::map<rozozi::kstring, rozozi::kstring>{{"a.tgz", "e.tgz"}, {"c", "d"}}));
}

TEST(BOSYCfgTest, MissingKeysOfAGroupTakeDefaultsAndMissingGroupsKeepTheirValues) {
    config::BOSYCfg cfg;
    LoadFile(cfg, "bosy",
             "bosy:\n  BootP: {RxPort: 2000, TxPort: 2001}\n  Interfaces: [10.0.0.1]\n"
             "  tftp: {Port: 70, AlternativePath: /x}\n");
    const size_t before =
        CountLinesEndingWith("Could not load 'TxPort'(line=2,col=10) using default value (14103).");
    // Loads over the values of the first document. LoadOnce passes the text through the section
    // once, so the message about TxPort grows by exactly 1.
    LoadOnce(cfg, "bosy:\n  BootP: {RxPort: 3000, TxPort: abc}\n  tftp: {}\n", "bosy");
    const auto values = cfg.Get();
    EXPECT_EQ(values->BootP.RxPort, 3000u);
    EXPECT_EQ(values->BootP.TxPort, 14103u);  // unconvertible: default
    // tftp is present but empty, so Port goes from 70 back to 69, while the absent Interfaces
    // keeps its entry.
    EXPECT_EQ(values->tftp.Port, 69u);
    EXPECT_EQ(values->tftp.AlternativePath, "/x");  // missing: kept
    EXPECT_EQ(values->Interfaces, (std::list<rozozi::kstring>{"10.0.0.1"}));
    EXPECT_EQ(
        CountLinesEndingWith("Could not load 'TxPort'(line=2,col=10) using default value (14103)."),
        before + 1);
}

TEST(BOSYCfgTest, MissingFileOrDocumentFailsTheLoad) {
    config::BOSYCfg cfg;
    EXPECT_NE(LoadRefusal(cfg, "bosy", "other: {}\n")
                  .find("Could not find document 'bosy' in file 'bosy.yaml'"),
              std::string::npos);
    // The refused load left its file behind; it must go before the second failure, no file at all,
    // can be produced. Reload is then called directly, because LoadFile would write the file
    // again.
    std::remove((rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/bosy.yaml").c_str());
    EXPECT_NE(config::test::MessageOf<KTemplateException<config::KReloadable>>([&] {
                  config::KConfigReloader::Reload(cfg, false);
              }).find("Could not open file["),
              std::string::npos);
}

TEST(BOSYDevsTest, KeepsModuleEntriesOnlyWhateverTheCaseOfTheirType) {
    config::BOSYDevs devs;
    // The types obx_v2-e1, OBX and ObX-Fxs are kept, PCIE_E1 and the entry without a Type are
    // dropped: of five entries three remain. The second list item holds two keys, 99 and 77, so
    // one item may describe several devices.
    LoadFile(devs, "devices",
             "Devices:\n"
             "  - 1234: {Type: obx_v2-e1, IP: 10.9.0.2}\n"
             "  - 99: {Type: PCIE_E1, IP: 10.9.0.9}\n"
             "    77: {IP: 10.9.0.7}\n"
             "  - 4321: {Type: OBX, IP: 10.9.0.3, Replacer: 5000, SetNewFirmware: yes, "
             "Firmware: fw.tgz}\n"
             "  - 66: {Type: ObX-Fxs}\n");
    const auto values = devs.Get();
    ASSERT_EQ(values->Machines.size(), 3u);
    EXPECT_EQ(values->Machines.at(1234).IP, "10.9.0.2");
    EXPECT_EQ(values->Machines.at(1234).Replacer, 0u);
    EXPECT_FALSE(values->Machines.at(1234).SetNewFirmware);
    const KBOOTPMachine& second = values->Machines.at(4321);
    EXPECT_EQ(second.IP, "10.9.0.3");
    EXPECT_EQ(second.Replacer, 5000u);
    EXPECT_TRUE(second.SetNewFirmware);
    EXPECT_EQ(second.Firmware, "fw.tgz");
    // Without IP the module is listed with an empty address.
    EXPECT_TRUE(values->Machines.at(66).IP.empty());
    // The map leads from the replacing serial to the replaced one: 4321 names 5000 as its
    // Replacer, which gives the pair 5000, 4321.
    EXPECT_EQ(values->Replacements, (std::map<uint32_t, uint32_t>{{5000, 4321}}));
    EXPECT_EQ(devs.FindByAddress("10.9.0.3")->first, 4321u);
    EXPECT_FALSE(devs.FindByAddress("10.9.0.9").has_value());  // not a module
}

TEST(BOSYDevsTest, SameSerialReplacesAndFirstReplacerStays) {
    config::BOSYDevs devs;
    LoadFile(devs, "devices",
             "Devices:\n"
             "  - 10: {Type: OBX, IP: 10.0.0.10, Replacer: 1234}\n"
             "  - 20: {Type: OBX, IP: 10.0.0.20, Replacer: 1234}\n"
             "  - 10: {Type: OBX, IP: 10.0.0.11, SetNewFirmware: true, Firmware: f}\n");
    const auto values = devs.Get();
    const KBOOTPMachine& ten = values->Machines.at(10);
    EXPECT_EQ(ten.IP, "10.0.0.11");
    // The second entry for 10 names no Replacer, and the 0 shows that it replaced the first as a
    // whole instead of being merged into it.
    EXPECT_EQ(ten.Replacer, 0u);
    EXPECT_TRUE(ten.SetNewFirmware);
    EXPECT_EQ(ten.Firmware, "f");
    // The replacement pair of the first entry was recorded before it was
    // replaced, and a later module naming the same Replacer does not win.
    EXPECT_EQ(values->Replacements, (std::map<uint32_t, uint32_t>{{1234, 10}}));
}

TEST(BOSYDevsTest, KeyThatIsNoNumberFailsTheWholeLoad) {
    config::BOSYDevs devs;
    LoadFile(devs, "devices", "Devices:\n  - 10: {Type: OBX, IP: 10.0.0.10}\n");
    // 11 is valid and stands before the bad key, so a load that applied entries one by one would
    // leave it in Machines.
    EXPECT_FALSE(LoadRefusal(devs, "devices",
                             "Devices:\n  - 11: {Type: OBX, IP: 10.0.0.11}\n"
                             "  - abc: {Type: OBX, IP: 10.0.0.12}\n")
                     .empty());
    // Nothing of the refused document is applied.
    const auto values = devs.Get();
    ASSERT_EQ(values->Machines.size(), 1u);
    EXPECT_EQ(values->Machines.count(10), 1u);
}

}  // namespace
