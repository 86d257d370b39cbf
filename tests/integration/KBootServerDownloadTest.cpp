// The module's fetch of its files against the boot server: bosy's TFTP
// server on its port 69 in a private network, the folder written by the
// package build's bootpack, and the board's downloader in the modules'
// namespace with busybox as its tftp client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ROzozi/KConfig.h"
#include "ROzozi/KExec.h"
#include "Tools/BOSY/BOSYCfg.h"
#include "Tools/BOSY/KTFTPServer.h"
#include "Tools/BOSY/tests/KBosyTestSupport.h"
#include "Tools/BOSY/tests/KTestNetwork.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "tests/support/KTestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using rozozi::test::KTestEnvironment;
using namespace bosy::test;

std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * seed + i / 512) & 0xFF);
    return bytes;
}

// One module's file system: its working directory, its root with the key
// setting, its search path with busybox as tftp.
struct KModuleFiles {
    explicit KModuleFiles(const std::string& dir) : dir(dir) {
        for (const char* sub : {"/work", "/root/etc/pelmo", "/bin", "/log"})
            fs::create_directories(dir + sub);
        fs::create_symlink("/bin/busybox", dir + "/bin/tftp");
    }
    // The peer's command line in the modules' namespace.
    std::string Fetch(const std::string& arguments) const {
        return "cd " + dir + "/work && PATH=" + dir + "/bin:$PATH PELMO_MODULE_ROOT=" + dir +
               "/root PELMO_WORK_DIR=" + dir + " PELMO_LOG_DIR=" + dir + "/log " +
               PELMO_DOWNLOAD_PEER + " " + arguments;
    }
    std::string dir;
};

int BootPack(const std::vector<rozozi::kstring>& arguments) {
    std::vector<rozozi::kstring> line{PELMO_BOOTPACK};
    line.insert(line.end(), arguments.begin(), arguments.end());
    int status = -1;
    rozozi::Exec(line, &status);
    return status;
}

TEST(KBootServerDownloadTest, TheModuleTakesWhatThePackageBuildSignedAndBosyServed) {
    if (!HasProgram("busybox"))
        GTEST_SKIP() << "busybox is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        const std::string root = KTestEnvironment::Get().Root();
        const std::string config = KTestEnvironment::Get().WorkDir() + "/config/";
        KTestEnvironment::WriteFile(config + "bosy.yaml",
                                    "bosy:\n  tftp: {AlternativePath: \"\"}\n");
        config::KConfig<config::BOSYCfg, 0>::instance(true);
        KTestEnvironment::WriteFile(config + "system.yaml", "---\nNetwork: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
        WriteDevices("Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.2}\n");

        KTFTPServer server;
        const std::string folder = server.Folder().c_str();
        fs::create_directories(folder);
        fs::create_directories(root + "/build");
        KTestEnvironment::WriteFile(root + "/build/voxd", Pattern(5000, 31));
        KTestEnvironment::WriteFile(root + "/build/obx_modular.bin", Pattern(1024, 7));
        ASSERT_EQ(BootPack({"keys", root + "/boot.key", root + "/boot_manifest.pub"}), 0);
        ASSERT_EQ(BootPack({root + "/boot.key", folder, root + "/build/voxd",
                            root + "/build/obx_modular.bin"}),
                  0);
        KNETInterfaceList interfaces;
        ASSERT_FALSE(KNETInterface::FindInterfaces({KTestNetwork::kHostAddress}, interfaces));
        ASSERT_EQ(StartListening(server, 1, interfaces, 69, 64), KTFTPServer::kStarted);

        // The downloader alone: the trailer checked and removed (a file of
        // exactly two blocks, then its empty last block).
        const KModuleFiles plain(root + "/plain");
        std::string output;
        EXPECT_EQ(network.Peer(plain.Fetch("10.9.0.1 obx_modular.bin"), &output), 0) << output;
        EXPECT_EQ(KTestEnvironment::ReadFile(plain.dir + "/work/obx_modular.bin"),
                  Pattern(1024, 7));

        // GetPacket: the signed list fetched and verified with the key setting.
        const KModuleFiles module(root + "/module");
        fs::copy_file(root + "/boot_manifest.pub",
                      module.dir + "/root/etc/pelmo/boot_manifest.pub");
        EXPECT_EQ(network.Peer(module.Fetch("--packet 10.9.0.1 voxd"), &output), 0) << output;
        EXPECT_EQ(output, "0\n");
        EXPECT_EQ(KTestEnvironment::ReadFile(module.dir + "/work/voxd"), Pattern(5000, 31));
        EXPECT_FALSE(fs::exists(module.dir + "/work/voxd.part"));

        // A file replaced on the server after signing, with a good trailer
        // of its own: signed by another key, which the module does not hold.
        for (const char* sub : {"/evil", "/evilsource"})
            fs::create_directories(root + sub);
        KTestEnvironment::WriteFile(root + "/evilsource/voxd", Pattern(5000, 13));
        ASSERT_EQ(BootPack({"keys", root + "/evil.key", root + "/evil.pub"}), 0);
        ASSERT_EQ(BootPack({root + "/evil.key", root + "/evil", root + "/evilsource/voxd"}), 0);
        fs::copy_file(root + "/evil/voxd", folder + "/voxd", fs::copy_options::overwrite_existing);
        const KModuleFiles second(root + "/second");
        fs::copy_file(root + "/boot_manifest.pub",
                      second.dir + "/root/etc/pelmo/boot_manifest.pub");
        EXPECT_EQ(network.Peer(second.Fetch("--packet 10.9.0.1 voxd"), &output), 1) << output;
        EXPECT_EQ(output, "fatal: couldn't download file 'voxd', error: 2\n");
        EXPECT_FALSE(fs::exists(second.dir + "/work/voxd"));
        server.WaitTermination();
    });
}

}  // namespace
