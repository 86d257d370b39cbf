#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ROzozi/KLogger.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "KLogTestSupport.h"
#include "KTestFolder.h"
#include "ROzozi/KEnumerateFiles.h"

using rozozi::kstring;
using rozozi::file::EnumerateFiles;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

// Records the walk as paths relative to the walked root; folders end in '/'.
struct Recorder {
    explicit Recorder(std::string root) : root(std::move(root)) {}
    void operator()(const kstring& path, const struct stat& info) {
        std::string relative = path.substr(root.size() + 1);
        seen.push_back(S_ISDIR(info.st_mode) ? relative + "/" : relative);
    }
    size_t IndexOf(const std::string& entry) const {
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == entry)
                return i;
        }
        return seen.size();
    }
    std::string root;
    std::vector<std::string> seen;
};

class EnumerateFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Write("x.log", "1");
        folder.Write("z.LOG", "2");
        folder.Write("notes", "3");
        folder.Write("sub/y.txt", "4");
        folder.Write("sub/deeper/w.log", "5");
    }
    KTestFolder folder;
};

TEST_F(EnumerateFilesTest, RecursiveWalkVisitsEveryEntryFolderFirst) {
    Recorder recorder(folder.root);
    uint32_t count = EnumerateFiles(folder.root, "", recorder, true);
    std::vector<std::string> expected = {"x.log",     "z.LOG",       "notes",           "sub/",
                                         "sub/y.txt", "sub/deeper/", "sub/deeper/w.log"};
    EXPECT_THAT(recorder.seen, UnorderedElementsAreArray(expected));
    EXPECT_EQ(count, expected.size());
    EXPECT_LT(recorder.IndexOf("sub/"), recorder.IndexOf("sub/y.txt"));
    EXPECT_LT(recorder.IndexOf("sub/"), recorder.IndexOf("sub/deeper/"));
    EXPECT_LT(recorder.IndexOf("sub/deeper/"), recorder.IndexOf("sub/deeper/w.log"));
}

TEST_F(EnumerateFilesTest, ExtensionFilterKeepsFoldersAndIgnoresCase) {
    struct Case {
        const char* extension;
        bool recursive;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"log", false, {"x.log", "z.LOG", "sub/"}},
        {"LOG", true, {"x.log", "z.LOG", "sub/", "sub/deeper/", "sub/deeper/w.log"}},
        {"txt", true, {"sub/", "sub/y.txt", "sub/deeper/"}},
        {"*", false, {"x.log", "z.LOG", "notes", "sub/"}},
        {"gz", false, {"sub/"}},
    };
    for (const Case& c : cases) {
        Recorder recorder(folder.root);
        uint32_t count = EnumerateFiles(folder.root, c.extension, recorder, c.recursive);
        EXPECT_THAT(recorder.seen, UnorderedElementsAreArray(c.expected)) << c.extension;
        EXPECT_EQ(count, c.expected.size()) << c.extension;
    }
}

TEST_F(EnumerateFilesTest, PathsAreAbsoluteAndLinksAreNotFollowed) {
    ASSERT_EQ(symlink(folder.Path("sub").c_str(), folder.Path("link").c_str()), 0);
    std::vector<std::string> paths;
    auto collect = [&paths](const kstring& path, const struct stat&) { paths.push_back(path); };
    // Walked through a relative path with "..", the entries still come out
    // resolved. The case goes back to the folder it started in, since its
    // own folder goes when it ends.
    struct KBackToTheStart {
        std::filesystem::path at = std::filesystem::current_path();
        ~KBackToTheStart() {
            std::error_code ignored;
            std::filesystem::current_path(at, ignored);
        }
    } back;
    ASSERT_EQ(chdir(folder.Path("sub/deeper").c_str()), 0);
    EnumerateFiles("../../sub", "", collect, false);
    EXPECT_THAT(paths,
                UnorderedElementsAreArray({folder.Path("sub/y.txt"), folder.Path("sub/deeper")}));
    paths.clear();
    EnumerateFiles(folder.root, "", collect, false);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), folder.Path("sub")), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), folder.Path("link")), 0);
}

// Others may write a walked folder: what they plant there that is neither a
// regular file nor a folder is skipped and logged, and the walk never
// reaches a link's target.
TEST(EnumerateFiles, PlantedLinksAndSpecialFilesAreSkippedAndLogged) {
    KTestFolder folder;
    KTestFolder elsewhere;
    const std::string secret = elsewhere.Write("secret", "root only", 0600);
    elsewhere.Write("tree/inner.log", "x");
    folder.Write("kept.log", "1");
    folder.MakeFolder("sub");
    ASSERT_EQ(symlink(secret.c_str(), folder.Path("leak.log").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.Path("tree").c_str(), folder.Path("sub/linked").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.Path("pipe.log").c_str(), 0600), 0);
    Recorder recorder(folder.root);
    // An action that takes the entry also acts through the folder's descriptor.
    std::vector<std::string> opened;
    auto action = [&](const kstring& path, const struct stat& info,
                      const rozozi::file::KWalkEntry& entry) {
        recorder(path, info);
        struct stat at;
        if (fstatat(entry.folder, entry.name, &at, AT_SYMLINK_NOFOLLOW) == 0 &&
            at.st_ino == info.st_ino)
            opened.push_back(entry.name);
    };
    EXPECT_EQ(EnumerateFiles(folder.root, "", action, true), 2u);
    EXPECT_THAT(recorder.seen, UnorderedElementsAreArray({"kept.log", "sub/"}));
    EXPECT_THAT(opened, UnorderedElementsAreArray({"kept.log", "sub"}));
    const auto lines = rozozi::test::LogLines("rozozi");
    for (const char* planted : {"leak.log: a symbolic link", "sub/linked: a symbolic link",
                                "pipe.log: a FIFO"}) {
        const std::string text = "|FILES   | Skipped " + folder.Path(planted);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.rfind("W|", 0) == 0 &&
                                           line.find(text) != std::string::npos;
                                }),
                  1)
            << planted;
    }
    EXPECT_EQ(KTestFolder::Read(secret), "root only");
}

TEST(EnumerateFiles, MissingFolderYieldsNothing) {
    KTestFolder folder;
    int calls = 0;
    auto count = [&calls](const kstring&, const struct stat&) { ++calls; };
    EXPECT_EQ(EnumerateFiles(folder.Path("absent"), "", count, true), 0u);
    EXPECT_EQ(calls, 0);
}

// Permissions do not hold back root: the walk then runs in a child process
// under an unprivileged user.
int WalkAsUnprivileged(const KTestFolder& folder) {
    // The log directory is checked for writing once, as the user who owns it;
    // the unprivileged walk then logs into it without that check.
    KLogger::GetLogDirectory();
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return 2;
    Recorder recorder(folder.root);
    uint32_t count = EnumerateFiles(folder.root, "", recorder, true);
    std::sort(recorder.seen.begin(), recorder.seen.end());
    bool expected = recorder.seen == std::vector<std::string>{"a", "locked/", "z"};
    return count == 3 && expected ? 0 : 1;
}

TEST(EnumerateFiles, UnreadableFolderIsHandedOverButNotFatal) {
    KTestFolder folder;
    folder.Write("a", "1");
    folder.Write("locked/hidden", "2");
    folder.Write("z", "3");
    chmod(folder.root.c_str(), 0755);
    chmod(folder.Path("locked").c_str(), 0);
    EXPECT_EXIT(exit(WalkAsUnprivileged(folder)), ::testing::ExitedWithCode(0), "");
}

TEST(EnumerateFiles, DanglingLinkIsSkippedAndNotCounted) {
    KTestFolder folder;
    folder.Write("kept", "1");
    ASSERT_EQ(symlink(folder.Path("gone").c_str(), folder.Path("dangling").c_str()), 0);
    Recorder recorder(folder.root);
    EXPECT_EQ(EnumerateFiles(folder.root, "", recorder, true), 1u);
    EXPECT_THAT(recorder.seen, ElementsAre("kept"));
}

TEST(EnumerateFiles, LinkBackUpTheTreeIsNotWalked) {
    KTestFolder folder;
    folder.Write("top/sub/file", "1");
    ASSERT_EQ(symlink(folder.Path("top").c_str(), folder.Path("top/sub/up").c_str()), 0);
    int calls = 0;
    auto count = [&calls](const kstring&, const struct stat&) { ++calls; };
    // sub and sub/file; the link is not followed.
    EXPECT_EQ(EnumerateFiles(folder.Path("top"), "", count, true), 2u);
    EXPECT_EQ(calls, 2);
}

TEST(EnumerateFiles, ActionErrorStopsTheWalkWithItsCause) {
    KTestFolder folder;
    folder.Write("sub/a", "1");
    folder.Write("sub/b", "2");
    int calls = 0;
    auto failing = [&calls](const kstring& path, const struct stat& info) {
        ++calls;
        if (!S_ISDIR(info.st_mode))
            throw std::runtime_error("no space in " + path.substr(path.size() - 1));
    };
    kstring sub = folder.Path("sub");
    try {
        EnumerateFiles(folder.root, "", failing, true);
        FAIL() << "the action's error was swallowed";
    } catch (const KBaseException& e) {
        std::string text = e.what();
        EXPECT_THAT(text, ::testing::MatchesRegex("Error opening file " + folder.root +
                                                  " \\(Error opening file " + sub +
                                                  " \\(no space in [ab]\\)\\)"));
    }
    EXPECT_EQ(calls, 2);  // the folder, then its first file: the second is not walked
}

}  // namespace
