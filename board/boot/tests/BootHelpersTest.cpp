// The shared helpers of the boot steps: the kernel command line, the
// trailer of boot files, the placeholders and the fetch.
#include <gtest/gtest.h>

#include <filesystem>

#include "ROzozi/tests/KTempDir.h"
#include "board/boot/BootHelpers.h"
#include "board/boot/tests/KBootTestSystem.h"

namespace board::boot {
namespace {

using test::KBootTestSystem;
using test::KSysLogLines;
using test::ReadFile;
using test::WithTrailer;
using test::WriteFile;

TEST(BootHelpersTest, KernelCommandLineFields) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        int result;
        const char* server;
        const char* host;
    } cases[] = {
        {"ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off", 0, "10.0.0.1", "board7"},
        {"console=ttyS2,115200n8 ip=10.9.0.7:10.9.0.1:10.9.0.1:255.255.255.0:pelmo_am17_01:eth0:off "
         "ethaddr=0A:5C:71:00:04:D2",
         0, "10.9.0.1", "pelmo_am17_01"},
        {"ip=10.0.0.7:10.0.0.1", -1, "", ""},
        // The host name counts only with a ':' behind it.
        {"ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7", -1, "", ""},
        // Fields of the next parameter do not complete this one.
        {"ip=10.0.0.7:10.0.0.1 a:b:c:d:e:", -1, "", ""},
        {"root=/dev/nfs ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off no_bapp_boot", 1,
         "", ""},
        {"console=ttyS0", -1, "", ""},
        {"xip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off", -1, "", ""},
        // The server must be an address, the host name a plain name.
        {"ip=10.0.0.7:bosy:10.0.0.254:255.255.255.0:board7:eth0:off", -1, "", ""},
        {"ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:../etc/x:eth0:off", -1, "", ""},
        {"ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0::eth0:off", -1, "", ""},
        {"ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:-rf:eth0:off", -1, "", ""},
        // An address followed by more behind a NUL is no address.
        {"ip=10.0.0.7:10.0.0.1\0x:10.0.0.254:255.255.255.0:board7:eth0:off"s, -1, "", ""},
    };
    for (const Case& c : cases) {
        std::string server = "x", host = "x";
        EXPECT_EQ(ParseKernelCommandLine(c.line, server, host), c.result) << c.line;
        EXPECT_EQ(server, c.server) << c.line;
        EXPECT_EQ(host, c.host) << c.line;
    }
}

TEST(BootHelpersTest, ParametersAreReadFromTheModulesCommandLine) {
    KTempDir root;
    KBootTestSystem system(root.path, "10.0.0.1");
    std::string server, host;
    EXPECT_EQ(kgetappparams(server, host), -1);  // no /proc/cmdline
    WriteFile(root / "proc/cmdline", "\n");
    EXPECT_EQ(kgetappparams(server, host), -1);
    WriteFile(root / "proc/cmdline",
              "ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off\nsecond line\n");
    EXPECT_EQ(kgetappparams(server, host), 0);
    EXPECT_EQ(server, "10.0.0.1");
    EXPECT_EQ(host, "board7");
}

// The files are named by their path on the module, whose root is dir.
TEST(BootHelpersTest, TrailerAppendedAndChecked) {
    KTempDir dir;
    KBootTestSystem system(dir.path, "10.0.0.1");
    // The standard check value of CRC-32: "123456789" gives CB F4 39 26.
    dir.File("nine", "123456789");
    ASSERT_EQ(kcrcfileoper("/nine", "/nine.crc", 1), 0);
    EXPECT_EQ(ReadFile(dir / "nine.crc"), std::string("123456789\xCB\xF4\x39\x26"));
    // Around the 128-byte pieces, and the empty body.
    for (size_t size : {0, 1, 4, 127, 128, 129, 256, 1000}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 3);
        dir.File("in", bytes);
        ASSERT_EQ(kcrcfileoper("/in", "/with", 1), 0) << size;
        EXPECT_EQ(ReadFile(dir / "with"), WithTrailer(bytes)) << size;
        EXPECT_EQ(kcrcfileoper("/with", "/body", 0), 0) << size;
        EXPECT_EQ(ReadFile(dir / "body"), bytes) << size;
        EXPECT_EQ(kcrcfileoper("/with", "", 0), 0) << size;
    }
}

TEST(BootHelpersTest, TrailerFailures) {
    KTempDir dir;
    KBootTestSystem system(dir.path, "10.0.0.1");
    std::string damaged = WithTrailer("RemoteLogPort=14110\r\n");
    damaged[3] ^= 0x20;
    WriteFile(dir / "damaged", damaged);
    WriteFile(dir / "short", "abc");
    WriteFile(dir / "four", "\x01\x02\x03\x04");
    struct Case {
        std::string input, output;
        int mode, result;
    } cases[] = {
        {"/damaged", "/out", 0, 1},
        {"/short", "/out", 0, -3},
        {"/short", "", 0, -3},
        {"/four", "/out", 0, 1},  // an empty body's trailer is 00 00 00 00
        {"/missing", "/out", 0, -1},
        {"/missing", "/out", 1, -1},
        {"/short", "", 1, -1},
        {"", "/out", 0, -1},
        {"/short", "/no/such/folder/out", 1, -1},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "out", "stale");
        EXPECT_EQ(kcrcfileoper(c.input, c.output, c.mode), c.result) << c.input << " " << c.mode;
        // No unchecked copy is left under the output's name.
        if (c.output == "/out" && c.result != -1) {
            EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.input << " " << c.mode;
        }
    }
}

TEST(BootHelpersTest, OnlyWholePlaceholderValuesAreReplaced) {
    struct Case {
        const char* text;
        const char* replaced;
    } cases[] = {
        {"RemoteLogHost=!\r\n", "RemoteLogHost=10.9.0.1\r\n"},
        {"RemoteLogHost=localhost\n", "RemoteLogHost=10.9.0.1\n"},
        {"RemoteLogHost= 127.0.0.1 \r\n", "RemoteLogHost= 10.9.0.1 \r\n"},
        {"    MediaServerAddress:     !\r\n", "    MediaServerAddress:     10.9.0.1\r\n"},
        {"    SignalingServerAddress: 127.0.0.1", "    SignalingServerAddress: 10.9.0.1"},
        {"RemoteLogPort=14110\r\n", "RemoteLogPort=14110\r\n"},
        {"Host=127.0.0.10\n", "Host=127.0.0.10\n"},
        {"Host=localhost.example.org\n", "Host=localhost.example.org\n"},
        {"Banner=Hello!\n", "Banner=Hello!\n"},
        {"Path: /var/localhost/!\n", "Path: /var/localhost/!\n"},
        {"Address: 10.0.0.5\n", "Address: 10.0.0.5\n"},
        {"!\n", "!\n"},
        {"---\r\nNetwork:\r\n    LocalAudioInterface:    !\r\n---\r\n",
         "---\r\nNetwork:\r\n    LocalAudioInterface:    10.9.0.1\r\n---\r\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplacePlaceholders(c.text, "10.9.0.1"), c.replaced) << c.text;
}

TEST(BootHelpersTest, ReplaceconfigKeepsTheOriginal) {
    KTempDir dir;
    KBootTestSystem system(dir.path, "10.9.0.1");
    KSysLogLines log;
    const std::string text = "RemoteLogPort=14110\r\nRemoteLogHost=!\r\n\r\n";
    const std::string file = dir.File("klog.cfg", text);
    EXPECT_FALSE(replaceconfig("10.9.0.1", "/klog.cfg"));
    EXPECT_EQ(ReadFile(file), "RemoteLogPort=14110\r\nRemoteLogHost=10.9.0.1\r\n\r\n");
    EXPECT_EQ(ReadFile(file + ".original"), text);
    EXPECT_FALSE(std::filesystem::exists(file + "_out"));
    EXPECT_TRUE(replaceconfig("10.9.0.1", "/absent.cfg"));
    EXPECT_TRUE(log.Has("warning: Could not open input file /absent.cfg"));
}

TEST(BootHelpersTest, FetchReportsTheClientsError) {
    KTempDir root;
    KBootTestSystem system(root.path, "10.0.0.1");
    KSysLogLines log;
    std::filesystem::current_path(root / "usr/bin");
    system.Serve("klog.cfg", {"x"});
    EXPECT_EQ(kgetapp("10.0.0.1", "klog.cfg"), 0);
    EXPECT_EQ(ReadFile(root / "usr/bin/klog.cfg"), "x");
    EXPECT_EQ(kgetapp("10.0.0.1", "system.yaml"), -1);
    EXPECT_TRUE(log.Has("error: Error in tftp request [tftp: server error: (1) File not found]"));
    // The real client, missing: its start fails.
    KModuleSystem::Install(nullptr);
    board::test::KRecordingModuleSystem none(root.path);
    std::string errorText;
    EXPECT_EQ(KModuleSystem::Current().KModuleSystem::RunCapturing({"no-such-program-here"},
                                                                   errorText, 79),
              -1);
    EXPECT_FALSE(errorText.empty());
}

TEST(BootHelpersTest, WatchdogIsArmedThroughItsDevice) {
    KTempDir root;
    KBootTestSystem system(root.path, "10.0.0.1");
    EXPECT_FALSE(init_watchdog());
    WriteFile(root / "dev/watchdog", "");
    EXPECT_TRUE(init_watchdog());
    EXPECT_EQ(ReadFile(root / "dev/watchdog"), std::string(1, '\0'));
}

}  // namespace
}  // namespace board::boot
