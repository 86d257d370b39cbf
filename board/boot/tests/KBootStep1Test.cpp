// Boot step 1 on a module root of the test: the password field, the host
// key on the flash, the package checked before anything of it runs, the
// clock from the boot server and the program of the package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/boot/KBootStep1.h"
#include "board/boot/tests/KBootTestSystem.h"
#include "board/boot/tests/KTimeServerPeer.h"

namespace board::boot {
namespace {

using board::test::KModuleExit;
using test::KBootTestSystem;
using test::KSysLogLines;
using test::KTimeServerPeer;
using test::ReadFile;
using test::WithTrailer;
using test::WriteFile;

const std::string kCommandLine =
    "console=ttyS2 ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off\n";
const std::string kMtd =
    "dev:    size   erasesize  name\n"
    "mtd0: 00040000 00020000 \"u-boot\"\n"
    "mtd3: 00020000 00020000 \"pelmo\"\n"
    "mtd4: 00400000 00020000 \"misc\"\n";
const std::string kPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "daemon:*:1:1:daemon:/usr/sbin:/bin/false\n"
    "pelmo:$1$old$hash:1000:1000::/home/pelmo:/bin/sh\n";
const std::string kLogging = "RemoteLogPort=14110\r\nRemoteLogHost=!\r\n\r\n";
constexpr uint32_t kSince1900 = 4007318400u;  // 2026-12-27 00:00:00 UTC

// The password partition: CRC-32 over crcLength bytes from offset 4, the
// text and its zero byte from there, the rest erased flash.
std::string PasswordPartition(const std::string& text, size_t size = 4096,
                              long crcLength = -1) {
    std::string image(size, '\xFF');
    std::string stored = text + '\0';
    image.replace(4, stored.size(), stored);
    const size_t covered = crcLength < 0 ? stored.size() : size_t(crcLength);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(&image[4]),
                            uInt(covered));
    for (int i = 0; i < 4; ++i)
        image[size_t(i)] = char(crc >> (24 - 8 * i));
    return image;
}

std::string DamagedKey() {
    std::string key = WithTrailer("old key");
    key.back() ^= 0x01;
    return key;
}

class KBootStep1Test : public ::testing::Test {
protected:
    KBootStep1Test() : system(root.path, "10.0.0.1") {
        WriteFile(root / "proc/cmdline", kCommandLine);
        WriteFile(root / "proc/mtd", kMtd);
        WriteFile(root / "etc/passwd", kPasswd);
        WriteFile(root / "etc/dropbear/dropbear_rsa_host_key", "host key 1");
        system.Serve("klog.cfg", {WithTrailer(kLogging)});
        keys = KBootManifest::MakeKeys();
        WriteFile(root / "etc/pelmo/boot_manifest.pub", keys.publicHex + "\n");
    }

    // A package holding the program and a shared object, served with its
    // trailer and, when listed, in the signed list with the sum of listed.
    void ServePackage(const std::string& listedBytes = "", bool withProgram = true) {
        KTempDir build;
        WriteFile(build / "board7", "#!/bin/sh\necho board7\n");
        WriteFile(build / "libboard.so", "shared object");
        int status = -1;
        std::vector<rozozi::kstring> tar{"tar", "-czf", build / "board7.tgz", "-C", build.path,
                                         "libboard.so"};
        if (withProgram)
            tar.push_back("board7");
        rozozi::Exec(tar, &status);
        ASSERT_EQ(status, 0);
        package = ReadFile(build / "board7.tgz");
        const std::string manifest =
            KBootManifest::Make({{"board7.tgz", listedBytes.empty() ? package : listedBytes},
                                 {"other.bin", "x"}});
        system.Serve("board7.tgz", {WithTrailer(package)});
        system.Serve("boot.manifest", {WithTrailer(manifest)});
        system.Serve("boot.manifest.sig",
                     {WithTrailer(KBootManifest::Sign(manifest, keys.privateHex))});
    }

    int RunStep(KBootStep1::Settings settings = {}) {
        try {
            KBootStep1(settings).Run();
        } catch (const KModuleExit& exit) {
            return exit.status;
        }
        ADD_FAILURE() << "boot step 1 returned";
        return -1;
    }

    bool Journaled(const std::string& line) {
        const std::vector<std::string> journal = system.Journal();
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
    size_t Position(const std::string& line) {
        const std::vector<std::string> journal = system.Journal();
        return size_t(std::find(journal.begin(), journal.end(), line) - journal.begin());
    }

    KTempDir root;
    KBootTestSystem system;
    KSysLogLines log;
    KBootManifest::KeyPair keys;
    std::string package;
};

TEST_F(KBootStep1Test, FindsFlashPartitionsByName) {
    EXPECT_EQ(KBootStep1::FindMtdPartition("pelmo"), 3);
    EXPECT_EQ(KBootStep1::FindMtdPartition("misc"), 4);
    EXPECT_EQ(KBootStep1::FindMtdPartition("kernel"), -1);
    EXPECT_EQ(KBootStep1::FindMtdPartition(""), -1);
    // The first line that names it decides, also when its number is unreadable.
    WriteFile(root / "proc/mtd", "dev: size erasesize name \"pelmo\"\nmtd3: 0 0 \"pelmo\"\n");
    EXPECT_EQ(KBootStep1::FindMtdPartition("pelmo"), -1);
    std::filesystem::remove(root / "proc/mtd");
    EXPECT_EQ(KBootStep1::FindMtdPartition("pelmo"), -1);
}

TEST_F(KBootStep1Test, RootsPasswordFieldAloneIsRestored) {
    WriteFile(root / "dev/mtd3ro", PasswordPartition("$1$salt$newhash"));
    KBootStep1().RestoreRootPassword();
    EXPECT_EQ(ReadFile(root / "etc/passwd"),
              "root:$1$salt$newhash:0:0:root:/root:/bin/sh\n"
              "daemon:*:1:1:daemon:/usr/sbin:/bin/false\n"
              "pelmo:$1$old$hash:1000:1000::/home/pelmo:/bin/sh\n");
    EXPECT_FALSE(std::filesystem::exists(root / "etc/passwd.tmp"));
}

TEST_F(KBootStep1Test, AnUncheckedPasswordPartitionChangesNothing) {
    const std::string longText(2044, 'a');
    struct Case {
        const char* what;
        std::string image;
    } cases[] = {
        {"CRC without the zero byte", PasswordPartition("$1$salt$newhash", 4096, 15)},
        {"CRC over one byte more", PasswordPartition("$1$salt$newhash", 4096, 17)},
        {"partition of 255 bytes", PasswordPartition("$1$salt$newhash", 255)},
        {"no zero byte in the first 2048", PasswordPartition(longText, 4096, 0)},
        {"a field separator in the text", PasswordPartition("pw:0:0")},
        {"erased flash", std::string(4096, '\xFF')},
    };
    for (const Case& c : cases) {
        WriteFile(root / "dev/mtd3ro", c.image);
        KBootStep1().RestoreRootPassword();
        EXPECT_EQ(ReadFile(root / "etc/passwd"), kPasswd) << c.what;
    }
    // A valid partition of exactly 256 bytes is taken.
    WriteFile(root / "dev/mtd3ro", PasswordPartition("pw", 256));
    KBootStep1().RestoreRootPassword();
    EXPECT_EQ(ReadFile(root / "etc/passwd").substr(0, 10), "root:pw:0:");
}

TEST_F(KBootStep1Test, FirstBootSavesTheHostKeyAndTheNextRestoresIt) {
    KBootStep1().KeepHostKey();
    EXPECT_EQ(log.All(),
              std::vector<std::string>{"error: CRC error in flash ssh key file [first run?][-1]"});
    EXPECT_EQ(ReadFile(root / "mnt/sshkey"), WithTrailer("host key 1"));
    const std::string mount = root / "mnt";
    EXPECT_EQ(system.Journal(),
              (std::vector<std::string>{
                  "run umount " + mount,
                  "run mount -t jffs2 -o ro " + (root / "dev/mtdblock4") + " " + mount,
                  "run mount -o remount,rw " + mount, "run umount " + mount}));
    // The next boot: the module's file system came up with a fresh key.
    WriteFile(root / "etc/dropbear/dropbear_rsa_host_key", "host key 2");
    KBootStep1().KeepHostKey();
    EXPECT_EQ(ReadFile(root / "etc/dropbear/dropbear_rsa_host_key"), "host key 1");
    EXPECT_EQ(log.All().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(root / "sshkey_temp"));
}

TEST_F(KBootStep1Test, HostKeyFailures) {
    struct Case {
        const char* what;
        std::string flashKey;  // "-": none
        int mountStatus;
        std::vector<std::string> log;
    } cases[] = {
        {"damaged key", DamagedKey(), 0,
         {"error: CRC error in flash ssh key file [first run?][1]"}},
        {"key shorter than a trailer", "ab", 0,
         {"error: Error reading flash ssh key file [-3]"}},
        {"flash not mounted", "-", 32, {"error: Error mounting flash filesystem [mount failed]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        std::filesystem::remove(root / "mnt/sshkey");
        if (c.flashKey != "-")
            WriteFile(root / "mnt/sshkey", c.flashKey);
        system.mountStatus = c.mountStatus;
        system.mountError = "mount failed\n";
        KBootStep1().KeepHostKey();
        EXPECT_EQ(log.All(), c.log);
        EXPECT_EQ(ReadFile(root / "etc/dropbear/dropbear_rsa_host_key"), "host key 1");
        if (c.mountStatus == 0) {
            EXPECT_EQ(ReadFile(root / "mnt/sshkey"), WithTrailer("host key 1"));
        }
    }
}

TEST_F(KBootStep1Test, NoApplicationBootEndsAfterTheHostKey) {
    WriteFile(root / "proc/cmdline", "console=ttyS2 no_bapp_boot\n");
    EXPECT_EQ(RunStep(), 0);
    EXPECT_TRUE(log.Has("notice: Proceeding without pelmo application boot"));
    EXPECT_EQ(ReadFile(root / "mnt/sshkey"), WithTrailer("host key 1"));
    EXPECT_TRUE(system.Fetches("klog.cfg").empty());
    EXPECT_EQ(system.Journal().back(), "exit 0");
}

TEST_F(KBootStep1Test, HostNameNamesThePackageAndItsProgram) {
    // The boot server on loopback, where the test's time service is.
    WriteFile(root / "proc/cmdline",
              "ip=127.0.0.7:127.0.0.1:127.0.0.1:255.0.0.0:board7:eth0:off\n");
    system.server = "127.0.0.1";
    ServePackage();
    KTimeServerPeer time(
        [] { return std::vector<std::string>{KTimeServerPeer::Seconds(kSince1900)}; });
    KBootStep1::Settings settings;
    settings.timePort = time.port;
    settings.timeTimeoutMs = 10000;
    EXPECT_EQ(RunStep(settings), test::kExecuted);
    EXPECT_TRUE(Journaled("run tftp -g -r board7.tgz 127.0.0.1"));
    EXPECT_EQ(system.Journal().back(), "exec ./board7");
    // The clock is set before the package is unpacked.
    EXPECT_LT(Position("clock " + std::to_string(int64_t(kSince1900) - 2208988800LL)),
              Position("run tar -zxf board7.tgz"));
    EXPECT_EQ(ReadFile(root / "usr/lib/libboard.so"), "shared object");
    EXPECT_FALSE(std::filesystem::exists(root / "usr/bin/libboard.so"));
    EXPECT_FALSE(std::filesystem::exists(root / "usr/bin/board7.tgz"));
    struct stat info {};
    ASSERT_EQ(stat((root / "usr/bin/board7").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // klog.cfg installed as fetched, its placeholders left to step 2.
    EXPECT_EQ(ReadFile(root / "etc/pelmo/config/klog.cfg"), kLogging);
    EXPECT_EQ(log.All(),
              std::vector<std::string>{"error: CRC error in flash ssh key file [first run?][-1]"});
}

TEST_F(KBootStep1Test, WithoutTheTimeServiceTheBootGoesOn) {
    WriteFile(root / "proc/cmdline",
              "ip=127.0.0.7:127.0.0.1:127.0.0.1:255.0.0.0:board7:eth0:off\n");
    system.server = "127.0.0.1";
    ServePackage();
    KTimeServerPeer silent([] { return std::vector<std::string>{}; });
    KBootStep1::Settings settings;
    settings.timePort = silent.port;
    settings.timeTimeoutMs = 100;
    EXPECT_EQ(RunStep(settings), test::kExecuted);
    EXPECT_TRUE(log.Has("error: Error could not sync local clock to server's clock"));
    EXPECT_EQ(system.Journal().back(), "exec ./board7");
}

// Whatever fails the package's checks, nothing of it is unpacked or run,
// and after ten tries the module restarts.
TEST_F(KBootStep1Test, AnUnvouchedPackageIsNeverUnpacked) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* warning;
    } cases[] = {
        {"package not the listed one", [&] { ServePackage("other bytes"); },
         "warning: Application package does not match the signed boot manifest"},
        {"damaged trailer",
         [&] {
             ServePackage();
             std::string bad = WithTrailer(package);
             bad[bad.size() - 2] ^= 0x40;
             system.Serve("board7.tgz", {bad});
         },
         "warning: CRC error in application package"},
        {"list signed by another key",
         [&] {
             ServePackage();
             WriteFile(root / "etc/pelmo/boot_manifest.pub",
                       KBootManifest::MakeKeys().publicHex + "\n");
         },
         "warning: Boot manifest refused: its signature does not verify with the key of "
         "/etc/pelmo/boot_manifest.pub"},
        {"no public key",
         [&] {
             ServePackage();
             std::filesystem::remove(root / "etc/pelmo/boot_manifest.pub");
         },
         "warning: Boot manifest refused: no public key in /etc/pelmo/boot_manifest.pub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system.ClearJournal();
        log.Clear();
        WriteFile(root / "etc/pelmo/boot_manifest.pub", keys.publicHex + "\n");
        c.arrange();
        KBootStep1::Settings settings;
        settings.timeTimeoutMs = 1;
        EXPECT_EQ(RunStep(settings), 1);
        EXPECT_EQ(log.Count(c.warning), 10);
        EXPECT_TRUE(log.Has("error: Maximum retries reached trying to run boot application, "
                            "reboot in 120 seconds"));
        const std::vector<std::string> journal = system.Journal();
        for (const std::string& line : journal)
            EXPECT_TRUE(line.rfind("run tar", 0) != 0 && line.rfind("exec", 0) != 0) << line;
        EXPECT_FALSE(std::filesystem::exists(root / "usr/bin/board7"));
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "sleep 15000"), 10);
    }
}

// A package without its program: every failed permission change uses up a
// second try, so five tries run, and the last one never lets them run on.
TEST_F(KBootStep1Test, AFailedPermissionChangeCountsTwice) {
    ServePackage("", false);
    KBootStep1::Settings settings;
    settings.timeTimeoutMs = 1;
    EXPECT_EQ(RunStep(settings), 1);
    const std::vector<std::string> journal = system.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "run tar -zxf board7.tgz"), 5);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "sleep 15000"), 10);
    EXPECT_TRUE(log.Has("error: Maximum retries reached trying to run boot application, "
                        "reboot in 120 seconds"));
}

TEST_F(KBootStep1Test, KlogCfgIsTriedTenTimes) {
    system.Serve("klog.cfg", {"abc"});
    EXPECT_EQ(RunStep(), 1);
    EXPECT_EQ(log.Count("warning: CRC error in klog.cfg file"), 10);
    EXPECT_TRUE(log.Has(
        "error: Maximum retries reached trying to get klog.cfg, reboot in 120 seconds"));
    EXPECT_EQ(system.Fetches("klog.cfg").size(), 10u);
    EXPECT_EQ(system.Fetches("klog.cfg").back(), 9u * 15000);
    EXPECT_FALSE(std::filesystem::exists(root / "etc/pelmo/config/klog.cfg"));
}

TEST_F(KBootStep1Test, ABadCommandLineRestartsTheModule) {
    for (const char* line : {"", "ip=10.0.0.7:10.0.0.1\n"}) {
        SCOPED_TRACE(line);
        system.ClearJournal();
        WriteFile(root / "proc/cmdline", line);
        EXPECT_EQ(RunStep(), 1);
        EXPECT_TRUE(log.Has("error: Invalid kernel cmdline params, reboot in 120 seconds"));
        const std::vector<std::string> journal = system.Journal();
        EXPECT_EQ(std::vector<std::string>(journal.end() - 3, journal.end()),
                  (std::vector<std::string>{"sleep 120000", "reboot", "exit 1"}));
    }
}

}  // namespace
}  // namespace board::boot
