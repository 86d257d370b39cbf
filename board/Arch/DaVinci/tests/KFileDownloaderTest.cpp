/*
 * Runs the file downloader, and then GetPacket, against a shell script named tftp that stands
 * first on PATH. The script picks its behaviour from a mode file in its own folder and appends its
 * arguments to a calls file there, so the tests steer and inspect it through files. Served bytes
 * end in a CRC32 trailer; they land under a .part name and take the final name once checked. The
 * expected results are 0 for a file in place, 1 for a missing host or file name, 2 for content
 * that fails a check and 3 when no client run succeeded. The second fixture adds a signed list of
 * files, which the process keeps once loaded, so its tests must forget it to start afresh.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/Arch/DaVinci/KFileDownloader.h"
#include "board/Arch/DaVinci/tests/KManifestKeys.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "ROzozi/KExec.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "tests/support/KLogServerStandIn.h"

namespace board::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A TFTP client on the search path that does what the test wrote into its
// folder: serve a file, or fail with or without a word on standard error.
constexpr const char* kClient = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$@" >> "$dir/calls"
case $(cat "$dir/mode") in
  serve) cp "$dir/served" "$3" ;;
  folder) cp "$dir/srv/$5" "$3" 2>/dev/null || { echo "tftp: server error: (1) File not found" >&2; exit 1; } ;;
  noisy) echo "tftp: server error: (1) File not found" >&2; exit 1 ;;
  *) exit 1 ;;
esac
)";

// Appends the CRC32 of the data as four bytes. Big-endian shifts by 24, 16, 8, 0, so a CRC of
// 0x11223344 ends the file as 11 22 33 44; little-endian shifts by 0, 8, 16, 24 and gives 44 33 22
// 11, which the downloader must refuse.
Bytes WithTrailer(const Bytes& data, bool bigEndian = true) {
    const uint32_t crc = uint32_t(crc32(0L, data.data(), uInt(data.size())));
    Bytes file = data;
    for (int i = 0; i < 4; ++i)
        file.push_back(uint8_t(crc >> (bigEndian ? 24 - 8 * i : 8 * i)));
    return file;
}

// An error logger of a remotely logging process, keeping the records it
// would hand to the log client.
class KRecordingErrLogger : public KErrLogger {
public:
    KRecordingErrLogger() : KErrLogger("fw_obx") {}
    std::vector<std::pair<std::string, std::string>> sent;

protected:
    // Answering true makes the logger pass its records to Send, which the plain KErrLogger of a
    // later test does not do for lack of a remote client.
    bool Remote() const override { return true; }
    void Send(rozozi::KLogMessage& record) override {
        sent.emplace_back(record.writerName, record.text);
    }
};

// Holds what a download touches outside the downloader: the script's folder, PATH, the work folder
// below the module root, and the system log hook.
class KFileDownloaderTest : public KBoardTest {
protected:
    KFileDownloaderTest() {
        std::ofstream(bin / "tftp") << kClient;
        chmod((bin / "tftp").c_str(), 0755);
        Mode("serve");
        // The old PATH is kept both to restore it later and to follow the script's folder, since
        // the script itself needs cp, cat and dirname from it.
        const char* old = getenv("PATH");
        path = old ? old : "";
        setenv("PATH", (bin.path + ":" + path).c_str(), 1);
        std::filesystem::create_directories(system.Root() + "/work");
        syslogs.clear();
        // The hook and its list are static, so lines of an earlier test would still be there
        // without the clear before it.
        rozozi::SetSysLogHook(&Capture);
    }
    ~KFileDownloaderTest() override {
        rozozi::SetSysLogHook(nullptr);
        setenv("PATH", path.c_str(), 1);
        std::filesystem::remove_all(system.Root() + "/work");
    }
    // The script reads the mode anew at each run, so a test may change it between downloads. The
    // temporary stream closes at the end of the statement, before a client can read the file.
    void Mode(const std::string& mode) { std::ofstream(bin / "mode") << mode << "\n"; }
    // Writes the bytes as given; a test that wants a valid file adds the trailer itself with
    // WithTrailer.
    void Serve(const Bytes& bytes) {
        std::ofstream(bin / "served", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file also reads as no bytes, so a test for an empty file has to ask Exists as
    // well.
    Bytes Local(const std::string& file) {
        std::ifstream in(system.Path(file), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& file) { return std::filesystem::exists(system.Path(file)); }
    Lines Calls() {
        return rozozi::test::SplitLines(rozozi::test::KTestEnvironment::ReadFile(bin / "calls"));
    }
    // Picks the pauses out of the module system's journal, which holds them as lines such as
    // "sleep 1000" instead of real waiting to be measured.
    Lines Sleeps() {
        Lines sleeps;
        for (const std::string& line : system.Journal())
            if (line.rfind("sleep", 0) == 0)
                sleeps.push_back(line);
        return sleeps;
    }
    static void Capture(int, const char* text) { syslogs.push_back(text); }

    inline static Lines syslogs;
    KTempDir bin;
    std::string path;
    KRecordingErrLogger errors;
    // Declared after errors, whose address it takes: members are built in this order and destroyed
    // in reverse.
    KFileDownloader downloader{&errors};
};

TEST_F(KFileDownloaderTest, ACheckedFileTakesItsPlaceWithoutItsTrailer) {
    // The zero and 0xFF bytes show that the content is handled as binary and not cut at a
    // terminator.
    const Bytes data = {'F', 'P', 'G', 'A', 0, 1, 2, 3, 0xFF};
    Serve(WithTrailer(data));
    EXPECT_EQ(downloader.Download(2, 1000000, "10.9.0.1", "/work/obx.bin"), 0);
    EXPECT_EQ(Local("/work/obx.bin"), data);
    EXPECT_FALSE(Exists("/work/obx.bin.part"));
    // The local name is mapped below the module root and gets .part, while the name asked of the
    // server stays as the caller gave it.
    EXPECT_EQ(Calls(),
              (Lines{"-g -l " + system.Path("/work/obx.bin") + ".part -r /work/obx.bin 10.9.0.1"}));
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_TRUE(syslogs.empty());
}

TEST_F(KFileDownloaderTest, TrailersThatDoNotMatchAreRefusedAfterEveryAttempt) {
    struct Case {
        const char* name;
        Bytes served;
    };
    const Bytes data(300, 0x5A);  // more than one block of 128
    Bytes corrupted = WithTrailer(data);
    // Flips one bit of the data under a trailer computed before, so the two no longer agree.
    corrupted[10] ^= 1;
    const Case cases[] = {{"little-endian trailer", WithTrailer(data, false)},
                          {"corrupted data", corrupted},
                          {"three bytes", {1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal runs on through the cases; without this the second case would count four
        // pauses instead of its own two.
        system.ClearJournal();
        Serve(c.served);
        EXPECT_EQ(downloader.Download(2, 1000000, "10.9.0.1", "/work/dsp.ldr"), 2);
        // The pause is given in microseconds and journaled in milliseconds: 1000000 becomes 1000.
        // It follows the last attempt too.
        EXPECT_EQ(Sleeps(), (Lines{"sleep 1000", "sleep 1000"})) << "a pause after each attempt";
        EXPECT_FALSE(Exists("/work/dsp.ldr")) << "nothing unchecked takes the file's place";
        EXPECT_FALSE(Exists("/work/dsp.ldr.part"));
    }
    // The check itself removes the trailer whether it matched or not.
    const std::string part = system.Path("/work/x");
    std::ofstream(part, std::ios::binary).write("abcdefgh", 8);
    // Here 0 means the check failed, unlike the 0 of Download. The last four bytes, "efgh", are
    // taken for the CRC of "abcd", do not match it, and are cut off: 8 - 4 = 4 bytes stay.
    EXPECT_EQ(downloader.CheckCrc(part), 0);
    EXPECT_EQ(std::filesystem::file_size(part), 4u);
}

TEST_F(KFileDownloaderTest, AFourByteFileOfZerosIsAnEmptyFile) {
    // The CRC32 of no data is 0, so four zero bytes are a valid trailer with nothing before it.
    Serve({0, 0, 0, 0});
    EXPECT_EQ(downloader.Download(1, 0, "10.9.0.1", "/work/empty.dat"), 0);
    EXPECT_TRUE(Exists("/work/empty.dat"));
    EXPECT_TRUE(Local("/work/empty.dat").empty());
}

TEST_F(KFileDownloaderTest, NothingIsTriedWithoutAttemptsHostOrFile) {
    // With zero attempts the result is that of a failed client, 3, whereas a missing host or file
    // gives 1 although attempts were allowed.
    EXPECT_EQ(downloader.Download(0, 1000000, "10.9.0.1", "/work/a"), 3);
    EXPECT_EQ(downloader.Download(2, 1000000, "", "/work/a"), 1);
    EXPECT_EQ(downloader.Download(2, 1000000, "10.9.0.1", ""), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(KFileDownloaderTest, AFailingClientIsReportedWithWhatItSaid) {
    struct Case {
        const char* mode;
        std::string report;
    };
    const Case cases[] = {
        {"silent", "Error retrieving tftp file, "},
        {"noisy", "Error retrieving tftp file, tftp: server error: (1) File not found\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        syslogs.clear();
        errors.sent.clear();
        Mode(c.mode);
        EXPECT_EQ(downloader.Download(1, 0, "10.9.0.1", "/work/vec.img"), 3);
        EXPECT_EQ(syslogs, (Lines{c.report}));
        ASSERT_EQ(errors.sent.size(), 1u);
        EXPECT_EQ(errors.sent[0].first, "fw_obx");
        // The log record wraps the report in "ERROR: " and a newline. In the noisy case the
        // client's own newline is kept, so that record ends in two.
        EXPECT_EQ(errors.sent[0].second, "ERROR: " + c.report + "\n");
    }
    // No client on the path at all.
    setenv("PATH", "/nonexistent", 1);
    syslogs.clear();
    // The start failure is reported in the place of the client's error output, and the result is
    // the same 3 as for a client that ran and failed.
    EXPECT_EQ(downloader.Download(1, 0, "10.9.0.1", "/work/vec.img"), 3);
    EXPECT_EQ(
        syslogs,
        (Lines{"Error retrieving tftp file, Error starting tftp, No such file or directory\n"}));
}

TEST_F(KFileDownloaderTest, WithoutARemoteClientOnlyTheSystemLogHearsOfIt) {
    KErrLogger local("fw_obx");
    KFileDownloader quiet(&local);
    Mode("silent");
    EXPECT_EQ(quiet.Download(1, 0, "10.9.0.1", "/work/voxd"), 3);
    EXPECT_EQ(syslogs, (Lines{"Error retrieving tftp file, "}));
    KFileDownloader none(nullptr);
    syslogs.clear();
    // Without a logger even the system log stays empty; the result code is then the sole sign of
    // the failure.
    EXPECT_EQ(none.Download(1, 0, "10.9.0.1", "/work/voxd"), 3);
    EXPECT_TRUE(syslogs.empty());
}

TEST_F(KFileDownloaderTest, WithAManifestOnlyListedFilesTakeTheirPlace) {
    const KManifestKeys keys;  // the package build's
    // The list is made over the content without its trailer, so the bytes are compared after the
    // CRC check has cut it off.
    const std::string text = KBootManifest::Make({{"/work/voxd", "daemon"}});
    KBootManifest manifest;
    ASSERT_TRUE(manifest.Load(text, KBootManifest::Sign(text, keys.privateHex), keys.publicHex));
    KFileDownloader checked(&errors, &manifest);

    Serve(WithTrailer(Bytes{'d', 'a', 'e', 'm', 'o', 'n'}));
    EXPECT_EQ(checked.Download(1, 0, "10.9.0.1", "/work/voxd"), 0);
    EXPECT_EQ(Local("/work/voxd"), (Bytes{'d', 'a', 'e', 'm', 'o', 'n'}));
    // A good trailer on other bytes, and a file the manifest does not list.
    Serve(WithTrailer(Bytes{'e', 'v', 'i', 'l'}));
    syslogs.clear();
    // "evil" passes the CRC check and fails the list, which gives the same result 2 as a bad
    // trailer. The refusal comes before the rename, so the earlier "daemon" survives.
    EXPECT_EQ(checked.Download(1, 0, "10.9.0.1", "/work/voxd"), 2);
    EXPECT_EQ(Local("/work/voxd"), (Bytes{'d', 'a', 'e', 'm', 'o', 'n'})) << "the old one stays";
    EXPECT_EQ(checked.Download(1, 0, "10.9.0.1", "/work/obx.bin"), 2);
    EXPECT_FALSE(Exists("/work/obx.bin"));
    EXPECT_EQ(syslogs, (Lines{"File '/work/voxd' does not match the signed boot manifest",
                              "File '/work/obx.bin' does not match the signed boot manifest"}));
}

TEST_F(KFileDownloaderTest, InARemotelyLoggingProcessTheReportReachesTheLogServer) {
    rozozi::test::KLogServerStandIn server{rozozi::test::KLogServerStandIn::FreePort()};
    server.Up();
    KTempDir work;
    rozozi::test::KTestEnvironment::WriteFile(
        work / "config/klog.cfg",
        "RemoteLogHost=127.0.0.1\nRemoteLogPort=" + std::to_string(server.Port()) + "\n");
    Mode("silent");
    int status = -1;
    // A separate process is used because it needs its own logging configuration; env sets the
    // folders and PATH for the child alone. The peer prints the download's result, and PATH still
    // leads it to the script.
    const rozozi::kstring output = rozozi::Exec(
        std::vector<rozozi::kstring>{
            "env", "PELMO_WORK_DIR=" + work.path, "PELMO_LOG_DIR=" + work / "log",
            "PATH=" + bin.path + ":" + path, PELMO_DOWNLOAD_PEER, "10.9.0.1", work / "voxd"},
        &status);
    EXPECT_EQ(output, "3\n");
    EXPECT_TRUE(server.WaitFor("fw_obx", "ERROR: Error retrieving tftp file, \n", 2,
                               std::chrono::milliseconds(5000)))
        << "one report per attempt";
    server.Down();
}

// The board's fetch of a missing file: the boot server's folder holds the
// files with their trailers and the package build's signed list; the
// module holds the public key in its setting file.
class GetPacketTest : public KFileDownloaderTest {
protected:
    GetPacketTest() {
        Mode("folder");
        std::filesystem::create_directories(bin / "srv");
        previous = std::filesystem::current_path();
        // GetPacket works with bare names in the current folder, so the test moves into its own
        // one, where Here looks for the files.
        std::filesystem::current_path(work.path);
        HardwareInit::NeverReboot = true;
        SystemInfo::Ref().BootServerAddress = "10.9.0.1";
        // The list outlives a test within the process; one loaded earlier would be signed with
        // another fixture's keys.
        ForgetBootManifest();
        Publish({{"voxd", "daemon"}, {"obx_modular.bin", "FPGA bits"}});
        SetKey(keys.publicHex + "\n");
    }
    ~GetPacketTest() override {
        // Runs before the members are destroyed, so the process has left the work folder by the
        // time its object goes.
        std::filesystem::current_path(previous);
        ForgetBootManifest();
    }
    static std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
    static Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }
    // Adds a correct trailer whatever the content, so a refusal of such a file comes from the
    // signed list and not from the CRC.
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(bin / ("srv/" + name), std::ios::binary) << Text(WithTrailer(Of(bytes)));
    }
    // What the package build puts on the boot server.
    void Publish(const std::map<std::string, std::string>& files) {
        const std::string manifest = KBootManifest::Make(files);
        for (const auto& [name, bytes] : files)
            Put(name, bytes);
        // The list and its signature travel like other files, with trailers; the signature covers
        // the list's text without one.
        Put(kBootManifestName, manifest);
        Put(kBootSignatureName, KBootManifest::Sign(manifest, keys.privateHex));
    }
    // Writes the text unchanged. The constructor ends the key with a newline, and the fetch must
    // accept it that way.
    void SetKey(const std::string& text) {
        std::filesystem::create_directories(system.Root() + "/etc/pelmo");
        std::ofstream(system.Path(kBootKeySetting)) << text;
    }
    std::string Here(const std::string& name) {
        return rozozi::test::KTestEnvironment::ReadFile(work / name);
    }
    // The fatal error of the fetch, or "" when it returned.
    static std::string Fatal(const char* name) {
        try {
            GetPacket(name);
        } catch (const KTemplateException<KRivizEmbeddedError>& e) {
            return e.what();
        }
        return "";
    }
    std::vector<std::string> Asked() {
        std::vector<std::string> names;
        for (const std::string& call : Calls())
            names.push_back(
                call.substr(call.find(" -r ") + 4, call.rfind(' ') - call.find(" -r ") - 4));
        return names;
    }

    KTempDir work;
    KManifestKeys keys;
    std::filesystem::path previous;
};

TEST_F(GetPacketTest, AMissingFileIsFetchedOnceTheSignedListVouchesForIt) {
    EXPECT_EQ(Fatal("voxd"), "");
    EXPECT_EQ(Here("voxd"), "daemon");
    EXPECT_EQ(Fatal("obx_modular.bin"), "");
    EXPECT_EQ(Here("obx_modular.bin"), "FPGA bits");
    EXPECT_EQ(Asked(), (Lines{"boot.manifest", "boot.manifest.sig", "voxd", "obx_modular.bin"}))
        << "the list is fetched once per process";
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(GetPacketTest, APresentFileStaysOnlyWhileTheSignedListVouchesForIt) {
    Publish({{"pelmo_am17_gpio.ko", "driver"}, {"obx_dsp.ldr", "DSP image"}});
    std::ofstream(work / "pelmo_am17_gpio.ko") << "driver";
    std::ofstream(work / "obx_dsp.ldr") << "planted image";
    const size_t start = LogStartAfterHeldLines();
    EXPECT_EQ(Fatal("pelmo_am17_gpio.ko"), "");
    EXPECT_EQ(Asked(), (Lines{"boot.manifest", "boot.manifest.sig"})) << "the file itself stays";
    // The log must be flushed before counting, or a line still held back would go unnoticed.
    FlushLog();
    EXPECT_EQ(BoardLogLines(rozozi::test::KTestEnvironment::Get().LogDir()).size(), start)
        << "a vouched-for file logs nothing";

    EXPECT_EQ(Fatal("obx_dsp.ldr"), "");
    EXPECT_EQ(Here("obx_dsp.ldr"), "DSP image") << "a file the list does not vouch for is replaced";
    EXPECT_EQ(Asked().back(), "obx_dsp.ldr");
}

TEST_F(GetPacketTest, ABadTrailerEndsAfterTwoAttemptsAndTwoPausesInTheFatalError) {
    std::ofstream(bin / "srv/voxd", std::ios::binary) << "daemon" << std::string("\1\2\3\4", 4);
    EXPECT_EQ(Fatal("voxd"), "couldn't download file 'voxd', error: 2");
    EXPECT_EQ(Asked(), (Lines{"boot.manifest", "boot.manifest.sig", "voxd", "voxd"}));
    // The first two pauses follow the two attempts, as in Download; the third comes after them,
    // before the fatal error is seen.
    EXPECT_EQ(Sleeps(), (Lines{"sleep 1000", "sleep 1000", "sleep 666"}));
    EXPECT_FALSE(std::filesystem::exists(work / "voxd"));
}

TEST_F(GetPacketTest, WhatTheListDoesNotVouchForIsAFatalError) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* file;
        const char* fatal;
    };
    // Each prepare spoils one thing in an otherwise good setup. The missing signature is the case
    // whose error names another file than the one asked for, with 3 for the failed client.
    const Case cases[] = {
        {"tampered file", [this] { Put("voxd", "evil"); }, "voxd",
         "couldn't download file 'voxd', error: 2"},
        {"unlisted file", [this] { Put("obx_gsm16.bin", "bits"); }, "obx_gsm16.bin",
         "couldn't download file 'obx_gsm16.bin', error: 2"},
        {"no key setting", [this] { std::filesystem::remove(system.Path(kBootKeySetting)); },
         "voxd", "couldn't download file 'voxd', error: 2"},
        {"another key", [this] { SetKey(KManifestKeys().publicHex); }, "voxd",
         "couldn't download file 'voxd', error: 2"},
        {"list signed by another key",
         [this] {
             // List, file and trailer all agree with each other here; the signing key alone is
             // foreign, so a check that skipped the signature would let the file in.
             const std::string manifest = KBootManifest::Make({{"voxd", "evil"}});
             Put("voxd", "evil");
             Put(kBootManifestName, manifest);
             Put(kBootSignatureName, KBootManifest::Sign(manifest, KManifestKeys().privateHex));
         },
         "voxd", "couldn't download file 'voxd', error: 2"},
        {"no list on the server",
         [this] { std::filesystem::remove(bin / "srv/boot.manifest.sig"); }, "voxd",
         "couldn't download file 'boot.manifest.sig', error: 3"},
        {"no boot server", [] { SystemInfo::Ref().BootServerAddress = ""; }, "voxd",
         "couldn't download file 'voxd', error: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a list loaded in an earlier case would be used again, and changes to the
        // key or the list would have no effect.
        ForgetBootManifest();
        Publish({{"voxd", "daemon"}});
        SetKey(keys.publicHex);
        SystemInfo::Ref().BootServerAddress = "10.9.0.1";
        // Must come after the reset above, which puts back the list, signature, key and server
        // address that an earlier case removed or replaced.
        c.prepare();
        EXPECT_EQ(Fatal(c.file), c.fatal);
        EXPECT_FALSE(std::filesystem::exists(work / c.file));
    }
}

}  // namespace
}  // namespace board::test
