// The package build's program against the module's own checks: what it
// writes passes the downloader's trailer check and the signed-list check
// with the public key it made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "Tools/BootPack/KBootPackage.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

// The status starts at -1, which is none of the codes 0, 1 and 64 that the tests expect.
struct KRun {
    int status = -1;
    std::string output;
};

// Runs the real program through a shell. The two inserts at the front build the command backwards:
// sh, -c, the script, sh, the program, its arguments. The second sh becomes the script's $0, so
// "$@" starts at the program and hands on each argument unsplit, whatever characters a path holds.
KRun BootPack(std::vector<rozozi::kstring> arguments) {
    arguments.insert(arguments.begin(), PELMO_BOOTPACK);
    // Standard error is what the program says of a failure.
    arguments.insert(arguments.begin(), {"sh", "-c", "\"$@\" 2>&1", "sh"});
    KRun run;
    run.output = rozozi::Exec(arguments, &run.status);
    return run;
}

// The file as the module keeps it: the trailer checked and removed.
std::string Checked(const std::string& path) {
    const std::string file = KTestEnvironment::ReadFile(path);
    EXPECT_GE(file.size(), 4u) << path;
    // The expectation above does not end the function, so a file shorter than four bytes must not
    // let size() - 4 wrap around.
    const std::string bytes = file.substr(0, file.size() < 4 ? 0 : file.size() - 4);
    // Adding the trailer again and comparing whole files checks its value, its byte order and its
    // place at the end in one step.
    EXPECT_EQ(KBootPackage::WithTrailer(bytes), file) << path;
    return bytes;
}

// Gives each test an empty output folder and two inputs: a short one with a zero byte inside and a
// longer one of 3000 equal bytes.
class KBootPackageTest : public ::testing::Test {
protected:
    KBootPackageTest() {
        std::filesystem::create_directories(dir / "out");
        // The explicit length of 6 keeps the zero byte and the one after it, where a plain C
        // string would stop. The literal is split because E is a hex digit and would otherwise be
        // read as part of \x7f.
        KTestEnvironment::WriteFile(dir / "voxd", std::string("\x7f"
                                                              "ELF\0\1",
                                                              6));
        KTestEnvironment::WriteFile(dir / "obx_modular.bin", std::string(3000, '\xA5'));
    }
    KTempDir dir;
};

TEST_F(KBootPackageTest, TheTrailerIsZlibsCrcMostSignificantByteFirst) {
    // zlib.crc32(b"123456789") == 0xCBF43926, the check value of CRC-32.
    EXPECT_EQ(KBootPackage::WithTrailer("123456789"), "123456789\xCB\xF4\x39\x26");
    EXPECT_EQ(KBootPackage::WithTrailer(""), std::string(4, '\0'));
}

// Runs the program end to end, first for the keys and then for the folder, and reads the result
// back with the module's own list class.
TEST_F(KBootPackageTest, TheWrittenFolderPassesTheModulesChecks) {
    KRun keys = BootPack({"keys", dir / "boot.key", dir / "boot_manifest.pub"});
    ASSERT_EQ(keys.status, 0) << keys.output;
    struct stat info {};
    ASSERT_EQ(stat((dir / "boot.key").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the private key is its owner's alone";

    KRun pack = BootPack({dir / "boot.key", dir / "out", dir / "voxd", dir / "obx_modular.bin"});
    ASSERT_EQ(pack.status, 0) << pack.output;
    EXPECT_EQ(Checked(dir / "out/voxd"), KTestEnvironment::ReadFile(dir / "voxd"));
    EXPECT_EQ(Checked(dir / "out/obx_modular.bin"), std::string(3000, '\xA5'));
    const std::string manifest = Checked(dir / "out/boot.manifest");
    // The expected list is made from the inputs' own bytes, so a list summed over the files with
    // their trailers would not match.
    EXPECT_EQ(manifest, KBootManifest::Make({{"voxd", std::string("\x7f"
                                                                  "ELF\0\1",
                                                                  6)},
                                             {"obx_modular.bin", std::string(3000, '\xA5')}}));

    std::string key = KTestEnvironment::ReadFile(dir / "boot_manifest.pub");
    // Drops the newline after the 64 hex digits; Load is given the digits alone.
    key.pop_back();
    KBootManifest list;
    ASSERT_TRUE(list.Load(manifest, Checked(dir / "out/boot.manifest.sig"), key));
    // The list's sums cover the bytes without the trailer, so the copy to be checked is stored
    // without it.
    KTestEnvironment::WriteFile(dir / "fetched", Checked(dir / "out/voxd"));
    EXPECT_TRUE(list.Check("voxd", dir / "fetched"));
    // The same bytes under the other listed name must fail, which shows that a sum is tied to its
    // name.
    EXPECT_FALSE(list.Check("obx_modular.bin", dir / "fetched"));
    // Another pair's public key does not verify this list.
    ASSERT_EQ(BootPack({"keys", dir / "other.key", dir / "other.pub"}).status, 0);
    std::string other = KTestEnvironment::ReadFile(dir / "other.pub");
    other.pop_back();
    EXPECT_FALSE(list.Load(manifest, Checked(dir / "out/boot.manifest.sig"), other));
}

TEST_F(KBootPackageTest, AFailureWritesNoListAndSaysWhy) {
    ASSERT_EQ(BootPack({"keys", dir / "boot.key", dir / "boot.pub"}).status, 0);
    KTestEnvironment::WriteFile(dir / "bad.key", "not a key\n");
    struct Case {
        std::vector<rozozi::kstring> arguments;
        std::string said;
    };
    // The cases stop Write at different steps: an input that is missing, a key that is read but
    // cannot sign, a key file that is missing, and a folder that is missing, which shows at the
    // first file written. None of them gets as far as the list.
    const Case cases[] = {
        {{dir / "boot.key", dir / "out", dir / "voxd", dir / "missing.ko"},
         "bootpack: unable to read '" + dir / "missing.ko" + "'\n"},
        {{dir / "bad.key", dir / "out", dir / "voxd"},
         "bootpack: bad private key in '" + dir / "bad.key" + "'\n"},
        {{dir / "none.key", dir / "out", dir / "voxd"},
         "bootpack: unable to read '" + dir / "none.key" + "'\n"},
        {{dir / "boot.key", dir / "absent", dir / "voxd"},
         "bootpack: unable to write '" + dir / "absent/voxd" + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const KRun run = BootPack(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.said);
        EXPECT_FALSE(std::filesystem::exists(dir / "out/boot.manifest"));
    }
    // One argument makes argc 2, below the 4 both forms need, so the program prints its usage and
    // returns 64.
    EXPECT_EQ(BootPack({"keys"}).status, 64);
}

}  // namespace

namespace {

// Checks the folder the build itself produced, not one made by the test, so it depends on the
// build having run with its own key pair.
TEST(KBootFolderTest, TheBuildsFolderIsSignedWithTheBuildsKey) {
    if (!std::filesystem::exists(PELMO_BOOT_PUBLIC_KEY))
        GTEST_SKIP() << "the build signs with a key of its own (VX9_BOOT_KEY)";
    const auto checked = [](const std::string& name) {
        return Checked(std::string(PELMO_BOOT_FOLDER) + "/" + name);
    };
    std::string key = KTestEnvironment::ReadFile(PELMO_BOOT_PUBLIC_KEY);
    // Keeps the 64 hex digits and drops the newline after them.
    key.resize(64);
    KBootManifest list;
    ASSERT_TRUE(list.Load(checked("boot.manifest"), checked("boot.manifest.sig"), key));
    KTempDir dir;
    KTestEnvironment::WriteFile(dir / "boardapp", checked("boardapp"));
    EXPECT_TRUE(list.Check("boardapp", dir / "boardapp"));
}

}  // namespace
