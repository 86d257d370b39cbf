// The generated boot files: their exact bodies with CR LF line ends, and the
// CRC-32 trailer, checked against zlib's CRC through Python.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "KBosyTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "Tools/BOSY/BOSYCfg.h"
#include "Tools/BOSY/KCRCFileWriter.h"
#include "Tools/BOSY/KTFTPServer.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace {

namespace fs = std::filesystem;
using rozozi::test::KTestEnvironment;
using namespace bosy::test;

std::string WorkDir() {
    return KTestEnvironment::Get().WorkDir();
}

std::string Config(const std::string& name) {
    return WorkDir() + "/config/" + name;
}

// The body and the trailer of a generated file, the trailer as zlib
// computes it over the body (Python's zlib.crc32), both as hex.
struct KTrailed {
    std::string body;
    std::string trailer;
    std::string zlib;
};

KTrailed ReadTrailed(const std::string& path) {
    const std::string bytes = KTestEnvironment::ReadFile(path);
    KTrailed result;
    if (bytes.size() < 4)
        return result;
    result.body = bytes.substr(0, bytes.size() - 4);
    char hex[9];
    snprintf(hex, sizeof hex, "%02x%02x%02x%02x", uint8_t(bytes[bytes.size() - 4]),
             uint8_t(bytes[bytes.size() - 3]), uint8_t(bytes[bytes.size() - 2]),
             uint8_t(bytes[bytes.size() - 1]));
    result.trailer = hex;
    const std::string command =
        "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
        "print('%08x' % zlib.crc32(d[:-4]))\" '" +
        path + "'";
    if (FILE* python = popen(command.c_str(), "r")) {
        char line[32] = {};
        if (fgets(line, sizeof line, python))
            result.zlib = std::string(line).substr(0, 8);
        pclose(python);
    }
    return result;
}

class KTFTPBootFilesTest : public testing::Test {
protected:
    void SetUp() override {
        KTestEnvironment::WriteFile(Config("bosy.yaml"), "bosy: {}\n");
        config::KConfig<config::BOSYCfg, 0>::instance(true);
        KTestEnvironment::WriteFile(Config("system.yaml"), "---\nNetwork: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
        // A klog.cfg without RemoteLogHost.
        KTestEnvironment::WriteFile(Config("klog.cfg"), "RemoteLogPort=14110\n");
        WriteDevices("Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.2}\n");
        fs::create_directories(folder);
    }

    KFreshBosyFiles fresh;
    KTFTPServer server;
    const std::string folder = server.Folder().c_str();
};

TEST(KCRCFileWriterTest, Crc32IsTheStandardCrcAndAnEmptyBodyGivesZero) {
    EXPECT_EQ(KCRCFileWriter::Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(KCRCFileWriter::Crc32("", 0), 0u);
    const std::string path = WorkDir() + "/empty.bin";
    { KCRCFileWriter writer(path); }
    EXPECT_EQ(KTestEnvironment::ReadFile(path), std::string(4, '\0'));
}

TEST(KCRCFileWriterTest, AFileThatCannotBeCreatedRaisesTheErrorAndLeavesNothing) {
    const std::string path = WorkDir() + "/no/such/folder/system.yaml";
    try {
        KCRCFileWriter writer(path);
        FAIL() << "no error";
    } catch (const rozozi::KException& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening file " + path);
    }
    EXPECT_FALSE(fs::exists(WorkDir() + "/no"));
}

// Links planted where a writer would once have put its temporary file, and
// at the published name: no file they name is written, and the published
// file is a file of its own.
TEST(KCRCFileWriterTest, PlantedLinksAreNeitherWrittenThroughNorPublished) {
    const std::string path = WorkDir() + "/planted.yaml";
    const std::string victim = WorkDir() + "/root-only.conf";
    KTestEnvironment::WriteFile(victim, "precious");
    std::vector<std::string> links{path};
    for (unsigned n = 0; n < 64; ++n)
        links.push_back(path + "." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp");
    for (const std::string& link : links) {
        fs::remove(link);
        fs::create_symlink(victim, link);
    }
    for (int round = 0; round < 3; ++round) {
        KCRCFileWriter writer(path);
        writer.Write("a: 1\n");
    }
    EXPECT_EQ(KTestEnvironment::ReadFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(KTestEnvironment::ReadFile(path).substr(0, 6), "a: 1\r\n");
    for (size_t i = 1; i < links.size(); ++i) {
        EXPECT_TRUE(fs::is_symlink(links[i]));
        fs::remove(links[i]);
    }
}

TEST_F(KTFTPBootFilesTest, DefaultsGiveTheModulesOwnValuesAndTheDefaultPortsAndBuffers) {
    server.CreateSpecialCases();
    const KTrailed system = ReadTrailed(folder + "/system.yaml");
    EXPECT_EQ(system.body,
              "---\r\n"
              "Network:\r\n"
              "    LocalAudioInterface:    !\r\n"
              "    LocalAudioPort:         14200\r\n"
              "    MediaServerAddress:     !\r\n"
              "    MediaServerPort:        14102\r\n"
              "    SignalingServerAddress: !\r\n"
              "    SignalingServerPort:    14101\r\n"
              "InternalConfigs:\r\n"
              "    VX9ServerBuffer: 90\r\n"
              "    VX9ClientBuffer: 90\r\n"
              "    RivizBuffer: 90\r\n"
              "    QmxBuffer: 90\r\n"
              "    ObxBuffer: 7\r\n"
              "---\r\n");
    EXPECT_EQ(system.trailer, system.zlib);
    const KTrailed klog = ReadTrailed(folder + "/klog.cfg");
    EXPECT_EQ(klog.body, "RemoteLogPort=14110\r\nRemoteLogHost=!\r\n\r\n");
    EXPECT_EQ(klog.trailer, klog.zlib);
    // Only the published files are left in the folder.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.path().extension() == ".tmp" ? 100 : 1;
    EXPECT_EQ(files, 3u);
}

TEST_F(KTFTPBootFilesTest, HostValuesReachSystemYaml) {
    KTestEnvironment::WriteFile(Config("system.yaml"),
                                "---\nNetwork:\n  LocalAudioPort: 15000\n"
                                "  MediaServerAddress: 10.1.1.1\n  SignalingServerAddress: h\n"
                                "---\nInternalConfigs:\n  QmxBuffer: 3000\n  ObxBuffer: 12\n");
    config::KConfig<config::NetworkConfig>::instance(true);
    config::KConfig<config::InternalConfigs>::instance(true);
    server.CreateSpecialCases();
    const KTrailed system = ReadTrailed(folder + "/system.yaml");
    EXPECT_THAT(system.body, testing::HasSubstr("    LocalAudioPort:         15000\r\n"
                                                "    MediaServerAddress:     10.1.1.1\r\n"));
    EXPECT_THAT(system.body, testing::HasSubstr("    SignalingServerAddress: h\r\n"));
    // A buffer above 2048 falls back to its default.
    EXPECT_THAT(system.body, testing::HasSubstr("    QmxBuffer: 90\r\n    ObxBuffer: 12\r\n"));
    EXPECT_EQ(system.trailer, system.zlib);
}

TEST_F(KTFTPBootFilesTest, ReplacementsMapTheReplacingModuleToTheOneItReplaces) {
    const std::string path = folder + "/replacements.yaml";
    server.CreateReplacementsYAML();
    KTrailed none = ReadTrailed(path);
    EXPECT_EQ(none.body, "### Generated by BOSY, do not touch it! ###\r\n");
    EXPECT_EQ(none.trailer, none.zlib);

    const size_t warnings = BosyLinesWith("Replacer device 100 is also configured as active");
    // Written on disk only: the private load sees it, the servers' list not.
    KTestEnvironment::WriteFile(Config("devices.yaml"),
                                "Devices:\n  - 200: {Type: OBX, IP: 10.9.0.2, Replacer: 100}\n"
                                "  - 100: {Type: OBX, IP: 10.9.0.3}\n"
                                "  - 300: {Type: OBX, IP: 10.9.0.4, Replacer: 77}\n");
    server.CreateReplacementsYAML();
    KTrailed two = ReadTrailed(path);
    EXPECT_EQ(two.body, "### Generated by BOSY, do not touch it! ###\r\n100: 200\r\n77: 300\r\n");
    EXPECT_EQ(two.trailer, two.zlib);
    EXPECT_EQ(BosyLinesWith("Replacer device 100 is also configured as active"), warnings + 1);
    EXPECT_EQ(BosyLinesWith("Replacer device 77 is also"), 0u);
    EXPECT_FALSE((config::KConfig<config::BOSYDevs, 0>::instance()->FindByAddress("10.9.0.3")));
}

TEST_F(KTFTPBootFilesTest, AStartWithAnAlternativePathCopiesTheFolderAndServesNothing) {
    const std::string other = WorkDir() + "/srv/tftp";
    KTestEnvironment::WriteFile(folder + "/package.tgz", std::string("\x01\x00\x02", 3));
    KTestEnvironment::WriteFile(Config("bosy.yaml"),
                                "bosy:\n  tftp: {AlternativePath: " + other + "}\n");
    config::KConfig<config::BOSYCfg, 0>::instance(true);
    EXPECT_EQ(server.Start({{"127.0.0.1", "255.0.0.0", "127.255.255.255"}}, 0, 64),
              KTFTPServer::kStarted);
    EXPECT_EQ(server.ReceiveThreads(), 0);
    EXPECT_TRUE(server.Stop());  // it was not running
    for (const char* name : {"package.tgz", "system.yaml", "klog.cfg", "replacements.yaml"})
        EXPECT_EQ(KTestEnvironment::ReadFile(other + "/" + name),
                  KTestEnvironment::ReadFile(folder + "/" + name))
            << name;
    EXPECT_EQ(BosyLinesWith("Alternative service may be running with path: " + other), 1u);
    fs::remove_all(WorkDir() + "/srv");
    // A reload keeps a setting that the file leaves out.
    KTestEnvironment::WriteFile(Config("bosy.yaml"), "bosy:\n  tftp: {AlternativePath: \"\"}\n");
    config::KConfig<config::BOSYCfg, 0>::instance(true);
}

TEST_F(KTFTPBootFilesTest, AStartWithoutTheFolderFailsWithTheWritersError) {
    fs::remove_all(folder);
    try {
        server.Start({{"127.0.0.1", "255.0.0.0", "127.255.255.255"}}, 0, 64);
        FAIL() << "no error";
    } catch (const rozozi::KException& e) {
        EXPECT_THAT(e.what(), testing::StartsWith("Error opening file " + folder));
    }
    EXPECT_TRUE(server.Stop());
}

}  // namespace
