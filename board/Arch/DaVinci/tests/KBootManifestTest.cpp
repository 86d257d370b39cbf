#include <gtest/gtest.h>

#include <fstream>

#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/Arch/DaVinci/tests/KManifestKeys.h"

namespace {

using KKeys = board::test::KManifestKeys;

class KBootManifestTest : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }

    KTempDir dir;
    KKeys keys;
    const std::string manifest = KBootManifest::Make({{"obx_modular.bin", "FPGA bits"},
                                                      {"voxd",
                                                       "\x7f"
                                                       "ELF daemon"}});
};

TEST_F(KBootManifestTest, AManifestSignedByThePackageBuildListsItsFiles) {
    EXPECT_EQ(manifest.substr(0, 66) + "\n", KBootManifest::Sha256Hex("FPGA bits") + "  \n");
    KBootManifest list;
    ASSERT_TRUE(
        list.Load(manifest, KBootManifest::Sign(manifest, keys.privateHex), keys.publicHex));
    EXPECT_TRUE(list.Check("obx_modular.bin", File("a", "FPGA bits")));
    EXPECT_TRUE(list.Check("voxd", File("b",
                                        "\x7f"
                                        "ELF daemon")));
    EXPECT_FALSE(list.Check("voxd", File("c",
                                         "\x7f"
                                         "ELF other")));
    EXPECT_FALSE(list.Check("obx_dsp.ldr", File("d", "FPGA bits"))) << "not listed";
    EXPECT_FALSE(list.Check("voxd", dir / "missing"));
}

TEST_F(KBootManifestTest, NothingIsTakenFromAManifestThatDoesNotVerify) {
    const std::string signature = KBootManifest::Sign(manifest, keys.privateHex);
    std::string tampered = manifest;
    tampered[3] = tampered[3] == 'a' ? 'b' : 'a';
    std::string badSignature = signature;
    badSignature[0] ^= 1;
    const KKeys other;
    struct Case {
        const char* name;
        std::string text, signature, key;
    };
    const Case cases[] = {
        {"tampered manifest", tampered, signature, keys.publicHex},
        {"tampered signature", manifest, badSignature, keys.publicHex},
        {"another key", manifest, signature, other.publicHex},
        {"short signature", manifest, signature.substr(1), keys.publicHex},
        {"malformed key", manifest, signature, "xyz"},
    };
    for (const Case& c : cases) {
        KBootManifest list;
        EXPECT_FALSE(list.Load(c.text, c.signature, c.key)) << c.name;
        EXPECT_FALSE(list.Check("obx_modular.bin", File("a", "FPGA bits"))) << c.name;
    }
    // A well-signed manifest with a line that is no sum is refused too.
    const std::string odd = "not a sum  voxd\n";
    KBootManifest list;
    EXPECT_FALSE(list.Load(odd, KBootManifest::Sign(odd, keys.privateHex), keys.publicHex));
}

}  // namespace
