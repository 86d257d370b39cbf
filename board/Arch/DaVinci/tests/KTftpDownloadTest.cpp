// The downloader against real peers: busybox's tftp as the module's client
// and tftpd-hpa as the boot server, in a network namespace of their own
// (the client asks the standard port); the trailer made by Python's zlib.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <zlib.h>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/Arch/DaVinci/tests/KManifestKeys.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Have(const char* path) {
    return access(path, X_OK) == 0;
}

// A file that cannot be opened gives an empty result, which then differs from the non-empty source
// instead of raising an error.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(KTftpDownloadTest, TheFetchedFileEqualsTheServedSource) {
    if (!Have("/usr/sbin/in.tftpd") || !Have("/bin/busybox") || !Have("/usr/bin/unshare") ||
        !Have("/usr/bin/python3"))
        GTEST_SKIP() << "needs tftpd-hpa, busybox, util-linux and python3";
    // tftpd-hpa sets its groups, which a user namespace refuses.
    if (geteuid() != 0)
        GTEST_SKIP() << "tftpd-hpa needs root in its network namespace";
    KTempDir dir;
    for (const char* sub : {"/srv", "/bin", "/work"})
        std::filesystem::create_directories(dir.path + sub);
    // busybox chooses its applet by the name it is started under, so this link, found first
    // through PATH, acts as the tftp client.
    std::filesystem::create_symlink("/bin/busybox", dir / "bin/tftp");
    // With the 4-byte trailer 5004 bytes are served: in TFTP's default blocks of 512 that is nine
    // full ones and a last one of 396.
    Bytes source(5000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 31 + i / 256);
    // The temporary stream is closed at the end of this statement, so Python reads a complete
    // file.
    std::ofstream(dir / "source.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
    int status = -1;
    rozozi::Exec(
        std::vector<rozozi::kstring>{
            "python3", "-c",
            "import sys, zlib\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "open(sys.argv[2], 'wb').write(d + zlib.crc32(d).to_bytes(4, 'big'))\n",
            dir / "source.bin", dir / "srv/obx_modular.bin"},
        &status);
    ASSERT_EQ(status, 0);
    // The server is up before the client asks (a bounded wait on its socket).
    const std::string script =
        "ip link set lo up || exit 90\n"
        "in.tftpd -L -s \"$1/srv\" & server=$!\n"
        "i=0; until ss -lun | grep -q ':69 '; do i=$((i+1)); [ $i -gt 200 ] && exit 91; "
        "sleep 0.05; done\n"
        "cd \"$1/work\" && PATH=\"$1/bin:$PATH\" \"$2\" 127.0.0.1 obx_modular.bin; result=$?\n"
        "kill $server; wait $server 2>/dev/null; exit $result\n";
    // The arguments after the script become $0 (sh), $1 (the directory) and $2 (the download
    // program). Statuses 90 and 91 mean that the loopback, which is down in a new namespace, did
    // not come up, or that the server's port did not appear within 200 waits of 0.05 s.
    const rozozi::kstring output =
        rozozi::Exec(std::vector<rozozi::kstring>{"unshare", "-n", "sh", "-c", script, "sh",
                                                  dir.path, PELMO_DOWNLOAD_PEER},
                     &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "0\n");
    // Equality also shows that the four trailer bytes were taken off before the file got its final
    // name.
    EXPECT_EQ(ReadAll(dir / "work/obx_modular.bin"), source);
    EXPECT_FALSE(std::filesystem::exists(dir / "work/obx_modular.bin.part"));
}

// The board's fetch of its files from tftpd-hpa through busybox's tftp: a
// file that the signed list vouches for takes its place, one whose trailer
// does not match ends, after both attempts, in the fatal error.
TEST(KTftpDownloadTest, GetPacketTakesVouchedFilesAndRefusesABadTrailer) {
    if (!Have("/usr/sbin/in.tftpd") || !Have("/bin/busybox") || !Have("/usr/bin/unshare"))
        GTEST_SKIP() << "needs tftpd-hpa, busybox and util-linux";
    if (geteuid() != 0)
        GTEST_SKIP() << "tftpd-hpa needs root in its network namespace";
    KTempDir dir;
    for (const char* sub : {"/srv", "/bin", "/work", "/etc/pelmo"})
        std::filesystem::create_directories(dir.path + sub);
    std::filesystem::create_symlink("/bin/busybox", dir / "bin/tftp");
    // Writes a file to the server's directory with its CRC-32 appended, high byte first, so
    // 0x12345678 is added as 12 34 56 78. With good false one bit of the trailer is flipped and
    // the data stays as it is.
    const auto serve = [&](const std::string& name, const std::string& data, bool good) {
        uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        if (!good)
            crc ^= 1;
        std::string file = data;
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(char(crc >> shift));
        std::ofstream(dir / ("srv/" + name), std::ios::binary) << file;
    };
    const board::test::KManifestKeys keys;
    const std::map<std::string, std::string> files = {{"obx_modular.bin", "FPGA bits"},
                                                      {"voxd", "daemon"}};
    // The list is made from the contents without trailers, whereas the list and its signature are
    // themselves served with one.
    const std::string manifest = KBootManifest::Make(files);
    serve("boot.manifest", manifest, true);
    serve("boot.manifest.sig", KBootManifest::Sign(manifest, keys.privateHex), true);
    serve("obx_modular.bin", files.at("obx_modular.bin"), true);
    // The data matches the signed list, so the trailer alone is the reason for the refusal.
    serve("voxd", files.at("voxd"), false);
    // The script sets PELMO_MODULE_ROOT to the directory above etc, so this is the public key that
    // the list's signature is checked with.
    std::ofstream(dir / "etc/pelmo/boot_manifest.pub") << keys.publicHex << "\n";
    // Both fetches run against one server. The second is meant to end in an error, so the script
    // exits with 0 regardless and the outcome is judged by the printed text.
    const std::string script =
        "ip link set lo up || exit 90\n"
        "in.tftpd -L -s \"$1/srv\" & server=$!\n"
        "i=0; until ss -lun | grep -q ':69 '; do i=$((i+1)); [ $i -gt 200 ] && exit 91; "
        "sleep 0.05; done\n"
        "cd \"$1/work\" && export PATH=\"$1/bin:$PATH\" PELMO_MODULE_ROOT=\"$1\"\n"
        "\"$2\" --packet 127.0.0.1 obx_modular.bin; \"$2\" --packet 127.0.0.1 voxd\n"
        "kill $server; wait $server 2>/dev/null; exit 0\n";
    int status = -1;
    const rozozi::kstring output =
        rozozi::Exec(std::vector<rozozi::kstring>{"unshare", "-n", "sh", "-c", script, "sh",
                                                  dir.path, PELMO_DOWNLOAD_PEER},
                     &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "0\nfatal: couldn't download file 'voxd', error: 2\n");
    std::ifstream fetched(dir / "work/obx_modular.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(fetched), {}), "FPGA bits");
    // The refused file must not be left under its final name, where it could be taken for a good
    // download.
    EXPECT_FALSE(std::filesystem::exists(dir / "work/voxd"));
}

}  // namespace
