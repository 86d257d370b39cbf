/*
 * Checks on real files that the key file code accepts only an owner-only regular file of the
 * current user that holds a valid key of the right length. The tests start from the keys the
 * fixture provisions, spoil one property at a time (mode, contents, file type, owner) and compare
 * the error text, mostly word for word. Others go through the constructors of the two roles, to
 * show that a refused key stops them before any exchange begins.
 */
#include <fstream>

#include "ServiceChannelFixture.h"

using namespace servicetest;

class KServiceKeyFileTest : public ServiceChannelTest {
protected:
    // The stream is a temporary, closed and flushed at the end of its statement, so the text is on
    // disk before the mode changes. The explicit chmod is needed because the umask would otherwise
    // shape the mode of a new file.
    std::string WriteText(const std::string& name, const std::string& text, mode_t mode) {
        const std::string path = Path(name);
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
};

TEST_F(KServiceKeyFileTest, WrittenKeysReadBackWithOwnerOnlyMode) {
    struct stat st {};
    for (const std::string& path :
         {ModulePath("service-provider.key"), ModulePath("service-requester.pub"),
          Path(ModulePublic()), Path("service-requester.key"), Path("service-requester.pub")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask keeps the permission bits only; st_mode also carries the file type.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Base64 turns every started group of 3 bytes into 4 characters: 20 bytes make 7 groups and 28
    // characters, 128 bytes make 43 groups and 172. The exact sizes also show that no line break
    // is added.
    EXPECT_EQ(KServiceKeyFile::Encode(providerKeys.privateKey).size(), 28u);
    EXPECT_EQ(KServiceKeyFile::Encode(providerKeys.publicKey).size(), 172u);
    // The module's copy of the administrator's key is the host's.
    EXPECT_EQ(KServiceKeyFile::Read(ModulePath("service-requester.pub"), 32),
              KServiceKeyFile::Read(Path("service-requester.pub"), 32));
}

TEST_F(KServiceKeyFileTest, LooserModesAreRefused) {
    const std::string text = KServiceKeyFile::Encode(providerKeys.privateKey);
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // A single bit for group or others is enough for a refusal, even execute alone (0601). The
    // owner's write bit is not required, so 0400 passes.
    for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false},
                         Case{0620, false}, Case{0601, false}, Case{0644, false}}) {
        // The trace prints the mode in decimal: 0640 appears as 416.
        SCOPED_TRACE(c.mode);
        const std::string path = WriteText("mode.key", text, c.mode);
        const std::string error = ErrorOf([&] { KServiceKeyFile::ReadPrivateKey(path); });
        if (c.accepted) {
            EXPECT_EQ(error, "(no error)");
        } else {
            char expected[200];
            snprintf(expected, sizeof expected,
                     "Key file %s has mode %04o: it must be readable by its owner only (0600)",
                     path.c_str(), unsigned(c.mode));
            EXPECT_EQ(error, expected);
        }
        // Each case starts with a new file; the 0400 one could not be reopened for writing by an
        // ordinary user.
        std::filesystem::remove(path);
    }
}

TEST_F(KServiceKeyFileTest, WrongContentsAreRefused) {
    // Four base64 characters decode to 3 bytes, so the text is well formed and only the length is
    // wrong.
    const std::string shortKey = WriteText("short.key", "AAAA", 0600);
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPrivateKey(shortKey); }),
              "Key file " + shortKey + " holds 3 bytes, expected 20");

    // q itself is no private key.
    SecByteBlock q(20);
    // The order has 160 bits and fills the 20 bytes exactly, so the length fits and the refusal
    // must come from the range, whose largest valid key is q - 1.
    ServiceGroupOrder().Encode(q, 20);
    const std::string big = WriteText("big.key", KServiceKeyFile::Encode(q), 0600);
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPrivateKey(big); }),
              "Key file " + big + " does not hold a private key of the group");

    // The value 1, padded to the full 128 bytes, has the right length but is useless as a public
    // key: 1 to any power is 1, so the agreed value would not depend on the private key.
    SecByteBlock one(128);
    CryptoPP::Integer::One().Encode(one, 128);
    const std::string weak = WriteText("weak.pub", KServiceKeyFile::Encode(one), 0600);
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPublicKey(weak); }),
              "Key file " + weak + " does not hold a public key of the group");

    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPublicKey(Path("none.pub")); }),
              "Cannot open key file " + Path("none.pub") + ": No such file or directory");
    std::filesystem::create_directory(Path("dir.key"));
    // Owner-only access, so the mode cannot be the reason for the refusal.
    chmod(Path("dir.key").c_str(), 0700);
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPublicKey(Path("dir.key")); }),
              "Key file " + Path("dir.key") + " is not a regular file");
}

TEST_F(KServiceKeyFileTest, ExistingKeyFileIsNotReplaced) {
    // The wording of the error is left open here; what counts is that Write fails and the old key
    // still reads back.
    EXPECT_NE(ErrorOf([&] {
                  KServiceKeyFile::Write(ModulePath("service-provider.key"), SecByteBlock(20));
              }),
              "(no error)");
    EXPECT_EQ(KServiceKeyFile::ReadPrivateKey(ModulePath("service-provider.key")),
              providerKeys.privateKey);
}

// Each constructor reads its key files, so the error already appears when the object is made. The
// requester's key is made readable by others, the provider's by its group.
TEST_F(KServiceKeyFileTest, RolesRefuseToStartWithAnExposedKey) {
    chmod(Path("service-requester.key").c_str(), 0644);
    EXPECT_NE(ErrorOf([&] { NewRequester(); }).find("must be readable by its owner only"),
              std::string::npos);
    chmod(ModulePath("service-provider.key").c_str(), 0660);
    EXPECT_NE(ErrorOf([&] { NewProvider(); }).find("must be readable by its owner only"),
              std::string::npos);
}

// A link in the key's place is never followed, and a file of another user
// is refused even with the right mode: either would let whoever can write
// the folder choose the key.
TEST_F(KServiceKeyFileTest, LinksAndFilesOfOtherUsersAreRefused) {
    const std::string key = ModulePath("service-provider.key");
    const std::string link = Path("linked.key");
    // The target has a valid mode, owner and content, so the link itself is the only thing left to
    // refuse.
    std::filesystem::create_symlink(key, link);
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPrivateKey(link); }),
              "Key file " + link + " is a symbolic link");
    // A position of 0 means that the error begins with this text; the system's reason after it is
    // not compared.
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::Write(link, providerKeys.privateKey); }).find(
                  "Cannot create key file " + link),
              0u);
    EXPECT_EQ(KServiceKeyFile::ReadPrivateKey(key), providerKeys.privateKey) << "target untouched";

    // The link checks above have already run by now, so an ordinary user skips only the ownership
    // part.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // Root can still open the file and its mode stays 0600, so nothing but the owner check can
    // refuse it.
    ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ErrorOf([&] { KServiceKeyFile::ReadPrivateKey(key); }),
              "Key file " + key + " is owned by uid 65534: it must be owned by this user (uid " +
                  std::to_string(geteuid()) + ")");
    EXPECT_NE(ErrorOf([&] { NewProvider(); }).find("is owned by uid 65534"), std::string::npos);
}
