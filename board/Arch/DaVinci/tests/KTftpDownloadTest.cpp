// The downloader against real peers: busybox's tftp as the module's client
// and tftpd-hpa as the boot server, in a network namespace of their own
// (the client asks the standard port); the trailer made by Python's zlib.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Have(const char* path) {
    return access(path, X_OK) == 0;
}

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
    std::filesystem::create_symlink("/bin/busybox", dir / "bin/tftp");
    Bytes source(5000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 31 + i / 256);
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
    const rozozi::kstring output =
        rozozi::Exec(std::vector<rozozi::kstring>{"unshare", "-n", "sh", "-c", script, "sh",
                                                  dir.path, PELMO_DOWNLOAD_PEER},
                     &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "0\n");
    EXPECT_EQ(ReadAll(dir / "work/obx_modular.bin"), source);
    EXPECT_FALSE(std::filesystem::exists(dir / "work/obx_modular.bin.part"));
}

}  // namespace
