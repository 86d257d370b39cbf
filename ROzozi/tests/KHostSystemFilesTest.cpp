#include <gtest/gtest.h>

#include <errno.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "KTempDir.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KSysLog.h"

namespace fs = std::filesystem;

TEST(KHostSystemFiles, MakeDirectoryCreatesParents) {
    KTempDir dir;
    std::string deep = dir / "a/b/c";
    EXPECT_EQ(KHostSystem::MakeDirectory(deep.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(KHostSystem::MakeDirectory(deep.c_str()), 0);
    std::string file = dir.File("plain");
    EXPECT_EQ(KHostSystem::MakeDirectory((file + "/sub").c_str()), 1);
}

TEST(KHostSystemFiles, RemoveDirectoryRemovesTheTreeButNotWhatLinksPointTo) {
    KTempDir dir;
    KTempDir outside;
    std::string kept = outside.File("kept", "x");
    fs::create_directories(dir / "tree/sub/deeper");
    dir.File("tree/sub/deeper/f", "1");
    dir.File("tree/g", "2");
    fs::create_directory_symlink(outside.path, dir / "tree/link");
    EXPECT_EQ(KHostSystem::RemoveDirectory((dir / "tree").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(KHostSystem::RemoveDirectory((dir / "tree").c_str()), 1);
}

TEST(KHostSystemFiles, ExtensionCompare) {
    struct Case {
        const char* name;
        const char* extension;
        bool match;
    };
    const Case cases[] = {
        {"trace.LOG", "log", true},
        {"archive.tar.gz", "tar", false},
        {"archive.tar.gz", "gz", true},
        {"..", "*", true},
        {"..", "", false},
        {".", "", false},
        {"noext", "noext", false},
        {"a.cfg", "cfgx", false},
        {"x.", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KHostSystem::ExtensionCompare(c.name, c.extension), c.match)
            << c.name << " " << c.extension;
}

TEST(KHostSystemFiles, FindFirstAndNextListMatchingEntries) {
    KTempDir dir;
    dir.File("a.log");
    dir.File("b.LOG");
    dir.File("c.txt");
    char name[256] = {};
    int result = -1;
    std::set<std::string> seen;
    void* handle = KHostSystem::FindFirst(dir.path.c_str(), "log", name, &result);
    ASSERT_NE(handle, nullptr);
    while (result == 0) {
        seen.insert(name);
        result = KHostSystem::FindNext(handle, "log", name);
    }
    EXPECT_EQ(result, 6);
    KHostSystem::FindClose(handle);
    EXPECT_EQ(seen, (std::set<std::string>{"a.log", "b.LOG"}));
}

TEST(KHostSystemFiles, FindFirstOnAMissingFolder) {
    char name[256] = {};
    int result = -1;
    EXPECT_EQ(KHostSystem::FindFirst("/nonexistent/folder", nullptr, name, &result), nullptr);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(KHostSystem::FindNext(nullptr, nullptr, name), 6);
}

TEST(KHostSystemFiles, ReadLineTurnsCrLfIntoLf) {
    KTempDir dir;
    std::string path = dir.File("lines", "x\r\ny\nlast");
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[64];
    ASSERT_NE(KHostSystem::ReadLine(buffer, sizeof buffer, file), nullptr);
    EXPECT_STREQ(buffer, "x\n");
    ASSERT_NE(KHostSystem::ReadLine(buffer, sizeof buffer, file), nullptr);
    EXPECT_STREQ(buffer, "y\n");
    ASSERT_NE(KHostSystem::ReadLine(buffer, sizeof buffer, file), nullptr);
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(KHostSystem::ReadLine(buffer, sizeof buffer, file), nullptr);
    fclose(file);
}

TEST(KHostSystemFiles, SharedFileAppendsAndTruncates) {
    KTempDir dir;
    std::string path = dir.File("shared", "ab");
    FILE* file = KHostSystem::OpenSharedFile(path.data());
    ASSERT_NE(file, nullptr);
    fputs("cd", file);
    fclose(file);
    EXPECT_EQ(fs::file_size(path), 4u);
    EXPECT_EQ(KHostSystem::FileTruncate(path.data(), 1), 0);
    EXPECT_EQ(fs::file_size(path), 1u);
    EXPECT_EQ(KHostSystem::RemoveFile(path.c_str()), 0);
    EXPECT_EQ(KHostSystem::RemoveFile(path.c_str()), 1);
}

namespace {
std::vector<std::string> reported;
void Report(int, const char* text) {
    reported.push_back(text);
}
}  // namespace

// A file that takes system-log lines lies where others may write: a link or
// a FIFO there is refused and reported, what the link names is untouched.
TEST(KHostSystemFiles, ASharedOrSystemLogFileIsNeverOpenedThroughALink) {
    KTempDir dir;
    const std::string victim = dir.File("victim", "precious");
    const std::string link = dir / "link";
    const std::string fifo = dir / "fifo";
    fs::create_symlink(victim, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    reported.clear();
    const auto before = rozozi::SetSysLogHook(&Report);
    std::string path = link;
    EXPECT_EQ(KHostSystem::OpenSharedFile(path.data()), nullptr);
    EXPECT_FALSE(rozozi::AppendSysLogFile(link.c_str(), "line\n", 5, 0640));
    path = fifo;
    EXPECT_EQ(KHostSystem::OpenSharedFile(path.data()), nullptr);
    const std::string plain = dir / "plain";
    EXPECT_TRUE(rozozi::AppendSysLogFile(plain.c_str(), "line\n", 5, 0640));
    rozozi::SetSysLogHook(before);
    EXPECT_EQ(reported, (std::vector<std::string>{
                            "System log file " + link + " refused: a link",
                            "System log file " + link + " refused: a link",
                            "System log file " + fifo + " refused: not a regular file"}));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_EQ(fs::file_size(plain), 5u);
}

TEST(KHostSystemFiles, ExeNameBareOrFull) {
    char bare[256];
    char full[256];
    ASSERT_EQ(KHostSystem::GetExeName(bare, sizeof bare, false), 1);
    ASSERT_EQ(KHostSystem::GetExeName(full, sizeof full, true), 1);
    EXPECT_EQ(fs::path(full).filename().string(), bare);
    EXPECT_EQ(fs::path(full), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(std::string(bare), program_invocation_short_name);
    char tiny[4];
    ASSERT_EQ(KHostSystem::GetExeName(tiny, sizeof tiny, true), 1);
    EXPECT_EQ(strlen(tiny), 3u);
}
