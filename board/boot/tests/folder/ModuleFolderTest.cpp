// The module's TFTP folder as the build writes it, read the way the module
// reads it: every file's trailer, the signed list vouching for each, the
// package unpacked by the module's tar (busybox's, which takes the trailer
// behind the compressed data) into the programs of the build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/boot/tests/KBootTestSystem.h"

namespace board::boot {
namespace {

using test::ReadFile;
using test::WithTrailer;
using test::WriteFile;

const std::string kFolder = PELMO_MODULE_FOLDER;

// The file's bytes without their trailer; fails the test when it does not match.
std::string Checked(const std::string& name) {
    const std::string file = ReadFile(kFolder + "/" + name);
    EXPECT_GE(file.size(), 4u) << name;
    if (file.size() < 4)
        return "";
    const std::string body = file.substr(0, file.size() - 4);
    EXPECT_EQ(WithTrailer(body), file) << name << ": trailer";
    return body;
}

TEST(ModuleFolderTest, EveryFileIsVouchedForByTheSignedList) {
    std::string key = ReadFile(PELMO_MODULE_PUBLIC_KEY);
    key.resize(64);
    KBootManifest list;
    ASSERT_TRUE(list.Load(Checked("boot.manifest"), Checked("boot.manifest.sig"), key));
    KTempDir dir;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder))
        names.push_back(entry.path().filename().string());
    for (const char* needed : {"pelmo_am17_01.tgz", "obx_id_reader.bin", "obx_modular.bin",
                               "obx_dsp.ldr", "vec_texas.ais", "vec_fxo.img", "vec_fxo.cr"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
    for (const std::string& name : names) {
        if (name == "boot.manifest" || name == "boot.manifest.sig")
            continue;
        WriteFile(dir / name, Checked(name));
        EXPECT_TRUE(list.Check(name, dir / name)) << name;
    }
}

// The folder hands out the very images the simulator's cancellers were
// built to accept.
TEST(ModuleFolderTest, TheEchoCancellerImagesAreTheSimulatorsOwn) {
    for (const char* name : {"vec_texas.ais", "vec_fxo.img", "vec_fxo.cr"}) {
        const std::string body = Checked(name);
        EXPECT_FALSE(body.empty()) << name;
        EXPECT_EQ(body, ReadFile(std::string(PELMO_VEC_IMAGES) + "/" + name)) << name;
    }
}

TEST(ModuleFolderTest, BitstreamsCarryTheSimulatorsTag) {
    for (const char* name : {"obx_id_reader.bin", "obx_modular.bin", "obx_mod_gsm_lx4.bin"}) {
        const std::string body = Checked(name);
        const std::string stem = std::filesystem::path(name).stem().string();
        EXPECT_EQ(body.rfind("obxsim " + stem + " " + std::to_string(body.size()) + "\n", 0), 0u)
            << name << ": " << body.substr(0, 40);
    }
}

TEST(ModuleFolderTest, ThePackageUnpacksWithTheModulesTar) {
    if (access("/bin/busybox", X_OK) != 0)
        GTEST_SKIP() << "needs busybox";
    KTempDir dir;
    WriteFile(dir / "pelmo_am17_01.tgz", ReadFile(kFolder + "/pelmo_am17_01.tgz"));
    int status = -1;
    const std::string script = "cd \"$1\" && busybox tar -zxf pelmo_am17_01.tgz";
    const rozozi::kstring output = rozozi::Exec(
        std::vector<rozozi::kstring>{"sh", "-c", script + " 2>&1", "sh", dir.path}, &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(ReadFile(dir / "pelmo_am17_01"), ReadFile(PELMO_STEP2));
    EXPECT_EQ(ReadFile(dir / "boardapp.am17"), ReadFile(PELMO_BOARDAPP));
    EXPECT_EQ(access((dir / "pelmo_am17_01").c_str(), X_OK), 0);
    // GNU tar refuses the same bytes: the trailer is no gzip data.
    rozozi::Exec(std::vector<rozozi::kstring>{"sh", "-c",
                                              "cd \"$1\" && tar -tzf pelmo_am17_01.tgz >/dev/null 2>&1",
                                              "sh", dir.path},
                 &status);
    EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace board::boot
