// The board environment on the board simulator: the identity from the
// kernel command line, the identification data from the flash or the text
// file, the maintenance replacements fetched from a boot server, the slot
// modules read through the identifier-reader bitstream, the layout check,
// and the hardware start and stop in their order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ROzozi/KConfig.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/tests/KObxBoardTest.h"
#include "board/Arch/DaVinci/tests/KManifestKeys.h"
#include "board/Common/KNvpd/KNvpd.h"
#include "board/Core/PravikEnv.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxFlash.h"
#include "platform/obxsim/KObxFpga.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxGsm.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* kCmdline =
    "console=ttyS2 ip=10.0.0.5:10.0.0.1:10.0.0.254:255.255.255.0:box-1234:eth0:off "
    "ethaddr=00:11:22:33:44:55";
constexpr uint32_t kOwnNumber = 0x334455;

// The module's TFTP client, serving what the boot server's folder holds
// and noting every name asked for (and whatever the test adds) in order.
constexpr const char* kClient = R"(#!/bin/sh
dir=$(dirname "$0")
echo "fetch $5" >> "$dir/calls"
cp "$dir/srv/$5" "$3" 2>/dev/null || { echo "tftp: server error: (1) File not found" >&2; exit 1; }
)";

std::string WithTrailer(const std::string& data) {
    const uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    std::string file = data;
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(char(crc >> shift));
    return file;
}

class PravikEnvTest : public KObxBoardTest {
protected:
    PravikEnvTest() {
        nodes.flash = &flash;
        KEmbeddedBoard::Hardware = nullptr;
        KEmbeddedBoard::BoardModel = 0;
        // The cancellers follow the board description each test sets up.
        EchoCancellerManager::Ref().Choose();
        std::ofstream(bin / "tftp") << kClient;
        chmod((bin / "tftp").c_str(), 0755);
        fs::create_directories(bin / "srv");
        const char* old = getenv("PATH");
        path = old ? old : "";
        setenv("PATH", (bin.path + ":" + path).c_str(), 1);
        ForgetBootManifest();
        fs::create_directories(modules.Root() + "/proc");
        fs::create_directories(modules.Root() + "/etc/pelmo");
        std::ofstream(modules.Path("/etc/pelmo/boot_manifest.pub")) << keys.publicHex << "\n";
        CommandLine(kCmdline);
        components.hook = [this](const std::string& line) { Note(line); };
    }
    ~PravikEnvTest() override {
        components.hook = nullptr;
        setenv("PATH", path.c_str(), 1);
        ForgetBootManifest();
        nodes.flash = nullptr;
        KEmbeddedBoard::Hardware = nullptr;
        KEmbeddedBoard::BoardModel = 0;
        for (const char* file : kLeftOver)
            fs::remove_all(modules.Path(file));
    }
    static constexpr const char* kLeftOver[] = {
        "proc", "vpd.txt", "vpd.dat", "replacements.yaml", "obx_id_reader.bin",
        "pelmo_am17_mcaspol.ko", "pelmo_am17_gpio.ko", "obx_fxs24_lx4.bin", "obx_dsp.ldr",
        "voxd", "boot.manifest", "boot.manifest.sig"};

    void CommandLine(const std::string& text) { std::ofstream(modules.Path("/proc/cmdline")) << text << "\n"; }
    void Note(const std::string& line) { std::ofstream(bin / "calls", std::ios::app) << line << "\n"; }
    Lines Calls() { return rozozi::test::SplitLines(rozozi::test::KTestEnvironment::ReadFile(bin / "calls")); }
    void Serve(const std::string& name, const std::string& bytes) {
        std::ofstream(bin / ("srv/" + name), std::ios::binary) << WithTrailer(bytes);
    }
    // What the package build puts on the boot server: the files and their
    // signed list.
    void Publish(const std::map<std::string, std::string>& files) {
        const std::string manifest = KBootManifest::Make(files);
        for (const auto& [name, bytes] : files)
            Serve(name, bytes);
        Serve(kBootManifestName, manifest);
        Serve(kBootSignatureName, KBootManifest::Sign(manifest, keys.privateHex));
    }
    // The log texts since the test began, without the board prefix.
    Lines Logged() const {
        FlushLog();
        Lines texts;
        for (const KBoardLine& line : NewLines()) {
            const size_t prefix = line.text.find("| ");
            texts.push_back(line.text.rfind("|D", 0) == 0 && prefix != std::string::npos
                                ? line.text.substr(prefix + 2)
                                : line.text);
        }
        return texts;
    }
    bool Has(const std::string& text) const {
        const Lines texts = Logged();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    static std::string Fatal(const std::function<void()>& step) {
        try {
            step();
        } catch (const KTemplateException<KRivizEmbeddedError>& fatal) {
            return fatal.what();
        }
        return "";
    }

    KTempDir bin;
    std::string path;
    KManifestKeys keys;
    obxsim::KObxFlash flash;
};

TEST_F(PravikEnvTest, TheKernelCommandLineGivesAddressesNameAndBoardNumber) {
    struct Case {
        const char* line;
        const char *address, *server, *name;
        uint32_t number;
    } cases[] = {
        {kCmdline, "10.0.0.5", "10.0.0.1", "box", kOwnNumber},
        {"ip=10.0.0.5:10.0.0.1:gw:mask:nodash:eth0 ethaddr=00:11:22:0a:0B:0c", "10.0.0.5",
         "10.0.0.1", "nodash", 0x0A0B0C},
        // The name field is not followed by a separator: no board number.
        {"ip=10.0.0.5:10.0.0.1:gw:mask:box ethaddr=00:11:22:33:44:55", "10.0.0.5", "10.0.0.1", "",
         0},
        {"ip=10.0.0.5:10.0.0.1:gw:mask:box-1:eth0", "10.0.0.5", "10.0.0.1", "box", 0},
        {"ip=10.0.0.5:10.0.0.1:gw:mask:box-1:eth0 ethaddr=00:11:22:zz:44:55", "10.0.0.5",
         "10.0.0.1", "box", 0},
        {"root=/dev/nfs", "", "", "", 0},
        {"", "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SystemInfo::Ref() = SystemInfo();
        CommandLine(c.line);
        PravikEnv::ReadBoardIdentity();
        const SystemInfo& info = SystemInfo::Ref();
        EXPECT_EQ(info.ModuleAddress, c.address);
        EXPECT_EQ(info.BootServerAddress, c.server);
        EXPECT_EQ(info.BoardName, c.name);
        EXPECT_EQ(info.MacBoardNumber, c.number);
    }
    // A replacement's number is the board number, without a look at the
    // command line.
    SystemInfo::Ref() = SystemInfo();
    SystemInfo::Ref().ReplacedBoardNumber = 99871;
    CommandLine(kCmdline);
    EXPECT_EQ(GetBoardNumber(), 99871u);
    EXPECT_EQ(SystemInfo::Ref().MacBoardNumber, 0u);
    EXPECT_EQ(PravikEnv::GetModuleAddress(), "10.0.0.5");
}

TEST_F(PravikEnvTest, TheNetworkSectionNamesTheServersAndTheBootServerStandsInForEmptyOnes) {
    const std::string file = rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml";
    const std::string base =
        "Network:\n  LocalAudioInterface: eth0\n  LocalAudioPort: 14300\n"
        "  MediaServerAddress: ''\n  MediaServerPort: 14102\n";
    rozozi::test::KTestEnvironment::WriteFile(file, base);
    config::KConfig<config::NetworkConfig>::instance(true);
    EXPECT_EQ(PravikEnv::GetSignalingServerAddress(), "10.0.0.1");
    EXPECT_EQ(PravikEnv::GetSignalingServerPort(), 14101u);
    EXPECT_EQ(PravikEnv::GetMediaServerAddress(), "10.0.0.1");
    EXPECT_EQ(PravikEnv::GetLocalAudioPort(), 14300u);
    EXPECT_EQ(PravikEnv::GetSimServerAddress(), "");
    EXPECT_EQ(PravikEnv::GetSimServerPort(), 14500u);

    rozozi::test::KTestEnvironment::WriteFile(
        file, base + "  SignalingServerAddress: 10.0.0.9\n  SignalingServerPort: 15101\n");
    config::KConfig<config::NetworkConfig>::instance(true);
    EXPECT_EQ(PravikEnv::GetSignalingServerAddress(), "10.0.0.9");
    EXPECT_EQ(PravikEnv::GetSignalingServerPort(), 15101u);
    std::filesystem::remove(file);
}

// A modular board's identification data: serial, year, board type, no
// base resources, an E1 module of two links, an E1-HI module and a GSM
// module of two modems.
KNvpd ModularVpd() {
    KNvpd vpd;
    vpd.AppendWord(KNvpd::SerialNumber, 0x7F000123);
    vpd.AppendWord(KNvpd::SerialYear, 2026);
    vpd.AppendWord(KNvpd::BaseBoardType, 1);
    vpd.AppendWord(KNvpd::BaseResourceCount, 0);
    vpd.AppendWord(KNvpd::FpgaType, 1);
    vpd.AppendWord(KNvpd::ProductType, 7);
    vpd.AppendWords(KNvpd::DeclaredModule, {0, 4, 2});
    vpd.AppendWords(KNvpd::DeclaredModule, {1, 5, 1});
    vpd.AppendWords(KNvpd::DeclaredModule, {2, 1, 2});
    return vpd;
}

TEST_F(PravikEnvTest, TheFlashImageFillsTheDescriptionAndIsReported) {
    CommandLine("ip=10.0.0.5:10.0.0.1:gw:mask:pelmo_am17_01-7:eth0 ethaddr=00:11:22:33:44:55");
    flash.HoldVpd("pelmo_am17_01", ModularVpd());
    testing::internal::CaptureStdout();
    PravikEnv::LoadSystemInfo();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line =
        "VPD: SN=2130706723, SY=2026, BB=1, RC=1, VC=0, PT=7, SS=3 {{ I=0, T=4, C=2 }, "
        "{ I=1, T=5, C=1 }, { I=2, T=1, C=2 }} MT=0 FT=1";
    EXPECT_TRUE(Has(line)) << ::testing::PrintToString(Logged());
    EXPECT_TRUE(Has("* VPD..........[ ok ]"));
    EXPECT_EQ(out, line + "\n");
    const SystemInfo& info = SystemInfo::Ref();
    EXPECT_TRUE(info.Loaded);
    EXPECT_EQ(info.SerialNumber, 0x000123u);
    EXPECT_EQ(info.LinkCount, 4u) << "two E1 links and two of the E1-HI module";
    EXPECT_EQ(info.ModemCount, 2u);
    EXPECT_EQ(info.TrunkVersion, 1u);
    EXPECT_EQ(info.SlotTypes, (std::list<uint32_t>{4, 5, 1}));
    EXPECT_EQ(info.VpdModules.size(), 3u);
    EXPECT_EQ(info.VpdModules.front(), (SlotModule{4, 2, 0, 0, 0}));
    EXPECT_EQ(PravikEnv::GetProductType(), 7u);
}

TEST_F(PravikEnvTest, AFlashWithoutUsableDataFallsBackToTheTextFile) {
    KNvpd noSerial = ModularVpd();
    noSerial.Clear();
    noSerial.AppendWord(KNvpd::SerialYear, 2026);
    KNvpd shortModule;
    shortModule.AppendWord(KNvpd::SerialNumber, 1);
    shortModule.AppendWord(KNvpd::SerialYear, 2026);
    shortModule.AppendWord(KNvpd::BaseBoardType, 1);
    shortModule.AppendWord(KNvpd::BaseResourceCount, 0);
    shortModule.AppendWords(KNvpd::DeclaredModule, {0, 4, 2});
    shortModule.AppendWords(KNvpd::DeclaredModule, {1, 3});
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* error;  // on the error channel, or ""
    } cases[] = {
        {"no flash", [] {}, ""},
        {"no property", [&] { flash.HoldVpd("pelmo_am17_01", noSerial); },
         "Error processing VPD data:couldn't get property 'serial number' from VPD"},
        {"short module", [&] { flash.HoldVpd("pelmo_am17_01", shortModule); },
         "Error processing VPD data:VPD ResID 5, index out of bounds [2]"},
        {"board not in the table",
         [&] {
             flash.HoldVpd("pelmo_am17_01", ModularVpd());
             CommandLine("ip=10.0.0.5:10.0.0.1:gw:mask:elsewhere-7:eth0 ethaddr=00:11:22:33:44:55");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfo::Ref() = SystemInfo();
        flash.partitions.clear();
        CommandLine("ip=10.0.0.5:10.0.0.1:gw:mask:pelmo_am17_01-7:eth0 ethaddr=00:11:22:33:44:55");
        c.prepare();
        std::ofstream(modules.Path("vpd.txt")) << "FxsLines 8\n";
        logStart = LogStartAfterHeldLines();
        testing::internal::CaptureStdout();
        PravikEnv::LoadSystemInfo();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "FAKE VPD: SN = 0, TRUNK = 0, FXO = 0, FXS = 8, GSM = 0, BaseBoard = 0\n");
        const SystemInfo& info = SystemInfo::Ref();
        EXPECT_EQ(info.FxsCount, 8u);
        EXPECT_EQ(info.LinkCount, 0u) << "nothing of the refused data stays";
        EXPECT_TRUE(info.SlotTypes.empty());
        EXPECT_TRUE(info.Loaded);
        if (*c.error) {
            EXPECT_TRUE(Has(c.error)) << ::testing::PrintToString(Logged());
        }
    }
    EXPECT_TRUE(Has("OBX reboot aborted: 'NeverReboot' flag is active"))
        << "a board the table does not know reboots the module";
}

TEST_F(PravikEnvTest, TheTextFileSetsTheCountsItsKeysAccept) {
    struct Case {
        const char* text;
        uint32_t links, fxs, modems, device, board;
        std::list<uint32_t> slots;
        const char* out;
    } cases[] = {
        {"TrunkCount 2\n", 2, 0, 0, 0, 0, {},
         "FAKE VPD: SN = 0, TRUNK = 2, FXO = 0, FXS = 0, GSM = 0, BaseBoard = 0\n"},
        {"BaseBoard 0x1\nTrunkCount 4\nUnknownKey 3\n", 4, 0, 0, 0, 1, {4, 4, 4},
         "FAKE VPD: SN = 0, TRUNK = 4, FXO = 0, FXS = 0, GSM = 0, BaseBoard = 1\n"},
        {"BaseBoard 1\nGsmModems 4\nModemDevice 4\n", 0, 0, 4, 0, 1, {1, 1, 1},
         "FAKE VPD: SN = 0, TRUNK = 0, FXO = 0, FXS = 0, GSM = 4, Modem = 0, BaseBoard = 1\n"},
        {"BaseBoard 1\nGsmModems 2\nModemDevice 06\nFxsLines 010\n", 0, 8, 2, 6, 1, {},
         "FAKE VPD: SN = 0, TRUNK = 0, FXO = 0, FXS = 8, GSM = 2, Modem = 6, BaseBoard = 1\n"},
        {"BaseBoard 5\n", 0, 0, 0, 0, 0, {},
         "FAKE VPD: SN = 0, TRUNK = 0, FXO = 0, FXS = 0, GSM = 0, BaseBoard = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SystemInfo::Ref() = SystemInfo();
        std::ofstream(modules.Path("vpd.txt")) << c.text;
        testing::internal::CaptureStdout();
        PravikEnv::ReadVpdFiles();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        const SystemInfo& info = SystemInfo::Ref();
        EXPECT_EQ(info.LinkCount, c.links);
        EXPECT_EQ(info.FxsCount, c.fxs);
        EXPECT_EQ(info.ModemCount, c.modems);
        EXPECT_EQ(info.ModemDevice, c.device);
        EXPECT_EQ(info.BaseBoard, c.board);
        EXPECT_EQ(info.SlotTypes, c.slots);
    }
    SystemInfo::Ref() = SystemInfo();
    std::ofstream(modules.Path("vpd.txt")) << "TrunkCount\nFxsLines eight\n";
    testing::internal::CaptureStdout();
    PravikEnv::ReadVpdFiles();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has("Invalid vpd line: TrunkCount"));
    EXPECT_TRUE(Has("Invalid vpd line: FxsLines eight"));
    EXPECT_TRUE(Has("FAKE VPD: SN = 0, TRUNK = 0, FXO = 0, FXS = 0, GSM = 0"));
}

TEST_F(PravikEnvTest, WithoutVpdTxtTheBootServersVpdDatIsRead) {
    Publish({{"vpd.dat", "FxoLines 4\n"}});
    testing::internal::CaptureStdout();
    PravikEnv::ReadVpdFiles();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SystemInfo::Ref().FxoCount, 4u);
    EXPECT_EQ(Calls(), (Lines{"fetch boot.manifest", "fetch boot.manifest.sig", "fetch vpd.dat"}));

    // Neither file: the fetch's fatal error.
    fs::remove(modules.Path("vpd.dat"));
    fs::remove(bin / "srv/vpd.dat");
    EXPECT_EQ(Fatal([] { PravikEnv::ReadVpdFiles(); }), "couldn't download file 'vpd.dat', error: 3");
}

TEST_F(PravikEnvTest, TheAudioChannelCountIsCutAt120AndKept) {
    struct Case {
        uint32_t links, fxs, fxo, modems;
        uint32_t count;
        bool chopped;
    } cases[] = {{2, 8, 4, 0, 72, false}, {4, 0, 0, 0, 120, false}, {5, 0, 0, 0, 120, true},
                 {0, 8, 4, 2, 14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SystemInfo::Ref() = SystemInfo();
        logStart = LogStartAfterHeldLines();
        SystemInfo& info = SystemInfo::Ref();
        info.LinkCount = c.links;
        info.FxsCount = c.fxs;
        info.FxoCount = c.fxo;
        info.ModemCount = c.modems;
        EXPECT_EQ(PravikEnv::GetAudioChannelCount(), c.count);
        EXPECT_EQ(Has("Chopping maximum audio resources to 120, some channels may not have audio!"),
                  c.chopped);
        info.LinkCount = 0;
        EXPECT_EQ(PravikEnv::GetAudioChannelCount(), c.count) << "computed once";
    }
}

TEST_F(PravikEnvTest, AListedModuleTakesOverTheBoardNumberOfTheOneItReplaces) {
    // Module 100234 (0x01878A).
    const std::string line = "ip=10.0.0.5:10.0.0.1:gw:mask:box-1:eth0 ethaddr=00:11:22:01:87:8a";
    constexpr uint32_t kModule = 100234;
    const std::string own = std::to_string(kModule);
    struct Case {
        const char* name;
        std::string list;  // empty: none on the server
        uint32_t number;
        Lines lines;
        const char* fatal;
    } cases[] = {
        {"replacer", own + ": 99871\n100: 200\n", 99871,
         {"Replacements list found", "Device " + own + " is replacing device 99871",
          "Device " + own + " is now device 99871"},
         ""},
        {"another module", "100235: 99871\n", kModule,
         {"Replacements list found", "Device " + own + " is not a replacer"}, ""},
        {"no list", "", kModule, {"No replacements list found"}, ""},
        {"duplicated", own + ": 1\n" + own + ": 2\n", kModule,
         {"Replacements list found", "Replacer " + own + " is duplicated in replacements list",
          "Duplicated replacement"},
         "Duplicated replacement"},
        {"malformed", "100: [1, 2]\n", kModule,
         {"Replacements list found", "Error parsing replacements list: "}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfo::Ref() = SystemInfo();
        CommandLine(line);
        fs::remove(bin / "srv/replacements.yaml");
        if (!c.list.empty())
            Serve("replacements.yaml", c.list);
        logStart = LogStartAfterHeldLines();
        EXPECT_EQ(Fatal([] { PravikEnv::ApplyReplacements(); }), c.fatal);
        EXPECT_EQ(GetBoardNumber(), c.number);
        Lines texts = Logged();
        std::erase_if(texts, [](const std::string& text) {
            return text.rfind("Error retrieving tftp", 0) == 0;
        });
        // The parser's own words follow the line's start.
        for (std::string& text : texts)
            if (text.rfind("Error parsing replacements list: ", 0) == 0)
                text = "Error parsing replacements list: ";
        EXPECT_EQ(texts, c.lines);
    }
    EXPECT_TRUE(Calls().back() == "fetch replacements.yaml");
}

TEST_F(PravikEnvTest, SlotIdentifiersBecomeModulesAndTheirLines) {
    Publish({{"obx_id_reader.bin", Bitstream("id_reader")}});
    struct Case {
        uint32_t ids[3];
        std::vector<SlotInfo> slots;
        Lines lines;
    } cases[] = {
        {{0x480, 0x4C0, 0x4C00},
         {{1, 2, 5, 0, 0}, {1, 2, 0, 0, 0}, {0, 0, 0, 0, 0}},
         {"Slot 1 ID: 0x00000480 (2GSM Telit)", "Slot 2 ID: 0x000004C0 (2GSM modem:3)",
          "Slot 3 ID: 0x00004C00 (EMPTY)"}},
        {{0x800A80, 0x4800, 0x240},
         {{4, 2, 0, 1, 0}, {2, 8, 0, 0, 0}, {3, 4, 0, 0, 1}},
         {"Slot 1 ID: 0x00800A80 (2E1 ZAR BNC)", "Slot 2 ID: 0x00004800 (8FXS)",
          "Slot 3 ID: 0x00000240 (4FXO ZAR)"}},
        // An unknown module adds no record: the next moves up.
        {{0x4000, 0xC00, 0x200},
         {{5, 2, 0, 1, 0}, {3, 4, 0, 0, 2}, {0, 0, 0, 0, 0}},
         {"Slot 1 ID: 0x00004000 (UNKNOWN)", "Slot 2 ID: 0x00000C00 (E1 TEX60 HI RJ45)",
          "Slot 3 ID: 0x00000200 (4FXO SIL)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        SystemInfo::Ref() = SystemInfo();
        CommandLine(kCmdline);
        PravikEnv::ReadBoardIdentity();
        SystemInfo::Ref().BaseBoard = 1;
        SystemInfo::Ref().FpgaType = 1;
        std::copy(std::begin(c.ids), std::end(c.ids), gsm.slotIds + 1);
        logStart = LogStartAfterHeldLines();
        PravikEnv::DetectSlots();
        EXPECT_EQ(pins.Personality(), "id_reader");
        const std::list<SlotInfo>& slots = SystemInfo::Ref().Slots;
        EXPECT_EQ(std::vector<SlotInfo>(slots.begin(), slots.end()), c.slots);
        Lines texts = Logged();
        std::erase_if(texts, [](const std::string& text) { return text.rfind("Slot ", 0) != 0; });
        EXPECT_EQ(texts, c.lines);
    }
    // A Texas module after another kind: the generation is the module's,
    // whatever the identification data declared.
    SystemInfo::Ref().TrunkVersion = 1;
    const uint32_t texas[] = {0x4800, 0xD80, 0x4C00};
    std::copy(std::begin(texas), std::end(texas), gsm.slotIds + 1);
    EXPECT_EQ(Fatal([] { PravikEnv::DetectSlots(); }), "");
    EXPECT_EQ(SystemInfo::Ref().TrunkVersion, 2u);
    // Trunk modules of both generations.
    const uint32_t mixed[] = {0x980, 0xD80, 0x4C00};
    std::copy(std::begin(mixed), std::end(mixed), gsm.slotIds + 1);
    EXPECT_EQ(Fatal([] { PravikEnv::DetectSlots(); }), "There are plugged boards different versions");
    // Other boards have no slots to read.
    SystemInfo::Ref() = SystemInfo();
    SystemInfo::Ref().BaseBoard = 3;
    SystemInfo::Ref().FpgaType = 1;
    PravikEnv::DetectSlots();
    EXPECT_TRUE(SystemInfo::Ref().Slots.empty());
}

TEST_F(PravikEnvTest, TheLayoutCheckRefusesWhatTheBoardCannotRunAndCountsTheRest) {
    const SlotInfo none{}, e1{4, 2, 0, 1, 0}, e1One{4, 1, 0, 1, 0}, fxs{2, 8, 0, 0, 0},
        fxo{3, 4, 0, 0, 1}, gsm{1, 2, 6, 0, 0};
    struct Case {
        std::list<SlotInfo> slots;
        const char* fatal;
    } cases[] = {
        {{fxs, none, gsm}, "Slot layout not supported: FXS/EMPTY/GSM (reason 2)"},
        {{e1, e1, fxo}, "Slot layout not supported: E1/E1/FXO"},
        {{e1, e1, e1}, "Slot layout not supported: E1/E1/E1 (reason 3)"},
        {{e1One, e1, none}, "Slot layout not supported: E1/E1/EMPTY (reason 4)"},
        {{none, fxs, fxo}, "Slot layout not supported: EMPTY/FXS/FXO (reason 1)"},
        {{e1, fxs, gsm}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fatal);
        SystemInfo::Ref() = SystemInfo();
        SystemInfo& info = SystemInfo::Ref();
        info.BaseBoard = 1;
        info.FpgaType = 1;
        info.LinkCount = 9;  // from the identification data: replaced
        info.Slots = c.slots;
        EXPECT_EQ(Fatal([] { PravikEnv::CheckSlotLayout(); }), c.fatal);
    }
    const SystemInfo& info = SystemInfo::Ref();
    EXPECT_EQ(info.LinkCount, 2u);
    EXPECT_EQ(info.FxsCount, 8u);
    EXPECT_EQ(info.ModemCount, 2u);
    EXPECT_EQ(info.ModemDevice, 6u);
    EXPECT_EQ(info.SlotTypes, (std::list<uint32_t>{4, 2, 1}));
}

TEST_F(PravikEnvTest, TheVendorPinTellsTheEchoCancellers) {
    for (auto [board, level, vendor, line] :
         {std::tuple{1u, 1, 1u, "Vec ID: 0x01 (ZAR)"}, std::tuple{3u, 0, 2u, "Vec ID: 0x00 (TEX60)"},
          std::tuple{2u, 1, 0u, ""}}) {
        SCOPED_TRACE(line);
        SystemInfo::Ref() = SystemInfo();
        SystemInfo::Ref().BaseBoard = board;
        chip.Pin(28).input = level;
        logStart = LogStartAfterHeldLines();
        PravikEnv::DetectEchoCancellerVendor();
        EXPECT_EQ(SystemInfo::Ref().EchoCancellerVendor, vendor);
        if (*line) {
            EXPECT_TRUE(Has(line)) << ::testing::PrintToString(Logged());
        }
    }
}

TEST_F(PravikEnvTest, TheHardwareStartRunsItsStepsInOrderAndARestartStopsFirst) {
    // An FXS board of the LX4 generation from the text file.
    std::ofstream(modules.Path("vpd.txt")) << "BaseBoard 3\nFpgaType 2\nFxsLines 8\n";
    const std::vector<uint8_t> image = obxsim::KObxLdr::DefaultImage();
    Publish({{"pelmo_am17_mcaspol.ko", "serial audio driver"},
             {"pelmo_am17_gpio.ko", "gpio driver"},
             {"pelmo_am17_aemecu.ko", "external-bus driver of the FXS echo canceller"},
             {"obx_fxs24_lx4.bin", Bitstream("fxs")},
             {"obx_dsp.ldr", std::string(image.begin(), image.end())},
             {"voxd", "daemon"}});
    chip.Pin(28).input = 1;
    testing::internal::CaptureStdout();
    {
        KClockTicker ticker;
        PravikEnv::StartHardware();
    }
    const Lines first = {"StartWatchdogSupervisor",     "StartServiceServer",
                         "fetch boot.manifest",         "fetch boot.manifest.sig",
                         "fetch pelmo_am17_mcaspol.ko", "fetch pelmo_am17_gpio.ko",
                         "fetch obx_fxs24_lx4.bin",     "fetch pelmo_am17_aemecu.ko",
                         "fetch obx_dsp.ldr",           "fetch voxd",
                         "StartAudioDaemon",            "StartLedThread"};
    EXPECT_EQ(Calls(), first);
    EXPECT_EQ(pins.Personality(), "fxs");
    EXPECT_TRUE(dsp.Booted());
    EXPECT_EQ(SystemInfo::Ref().EchoCancellerVendor, 1u);
    EXPECT_TRUE(Has("Vec ID: 0x01 (ZAR)"));

    // The second start stops the first; the files are there and vouched for.
    fs::remove(bin / "calls");
    HardwareInit::AudiodRequired = false;
    {
        KClockTicker ticker;
        PravikEnv::StartHardware();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Calls(), (Lines{"StartWatchdogSupervisor", "StartServiceServer", "StopLedThread",
                              "StopWatchdog", "StopAudioDaemon", "StartAudioDaemon",
                              "StartLedThread"}));
    EXPECT_TRUE(Has("reloading hardware abstraction layer."));
    EXPECT_EQ(SystemInfo::Ref().FxsCount, 8u) << "the description is not loaded twice";
    EXPECT_TRUE(dsp.Booted());
    {
        KClockTicker ticker;
        PravikEnv::StopHardware();
    }
    EXPECT_FALSE(dsp.Booted());
}

}  // namespace
}  // namespace board::test
