/*
 * Checks the file name and path helpers, partly against real entries in a temporary folder and
 * partly on plain path texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KTempDir.h"
#include "ROzozi/KFile.h"

namespace rf = rozozi::file;

TEST(KFile, UniquifyFilenameNumbersBeforeTheExtension) {
    KTempDir dir;
    EXPECT_EQ(rf::UniquifyFilename(dir / "k.log"), dir / "k.log");
    dir.File("k.log");
    dir.File("k.1.log");
    EXPECT_EQ(rf::UniquifyFilename(dir / "k.log"), dir / "k.2.log");
    dir.File("trace");
    EXPECT_EQ(rf::UniquifyFilename(dir / "trace"), dir / "trace.1");
}

// The dot in logs.d belongs to the folder; taken as the start of an extension, it would put the
// number into the folder's name.
TEST(KFile, UniquifyFilenameIgnoresDotsOfTheFolder) {
    KTempDir dir;
    std::filesystem::create_directory(dir / "logs.d");
    dir.File("logs.d/trace");
    EXPECT_EQ(rf::UniquifyFilename(dir / "logs.d/trace"), dir / "logs.d/trace.1");
}

TEST(KFile, UniquifyFilenameFallsBackToTheTimeWhenAllNumbersAreTaken) {
    KTempDir dir;
    dir.File("k.log");
    for (int n = 1; n <= 99; ++n)
        dir.File("k." + std::to_string(n) + ".log");
    rozozi::kstring name = rf::UniquifyFilename(dir / "k.log");
    EXPECT_FALSE(rf::Exists(name));
    EXPECT_EQ(rf::DirectoryPart(name), dir.path);
    rozozi::kstring file = rf::FilenamePart(name);
    // "k.<unix time>.log"
    ASSERT_GT(file.size(), 6u);
    EXPECT_EQ(file.substr(0, 2), "k.");
    EXPECT_EQ(file.substr(file.size() - 4), ".log");
    // stoul stops at the dot before log. One more counter value, as in k.100.log, would give 100
    // and fail here, so the check tells a time from a number.
    EXPECT_GT(std::stoul(file.substr(2)), 1700000000ul);
}

TEST(KFile, FullPathResolvesLinksAndDots) {
    KTempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // The temporary folder may itself lie behind a link, so the expected path is made canonical
    // too.
    std::string real = std::filesystem::canonical(dir / "real").string();
    EXPECT_EQ(rf::FullPath(dir / "link/../link/."), real);
    EXPECT_EQ(rf::FullPath(dir / "missing"), "");
    EXPECT_TRUE(rf::Exists(dir / "link"));
    EXPECT_FALSE(rf::Exists(dir / "missing"));
}

TEST(KFile, PathPartsSplitAtTheLastSeparator) {
    EXPECT_EQ(rf::FilenamePart("/var/log/pelmo/vx9.log"), "vx9.log");
    EXPECT_EQ(rf::DirectoryPart("/var/log/pelmo/vx9.log"), "/var/log/pelmo");
    // A backslash separates as well, whatever the platform's own separator is.
    EXPECT_EQ(rf::FilenamePart("C:\\logs\\a.log"), "a.log");
    EXPECT_EQ(rf::FilenamePart("plain"), "plain");
    EXPECT_EQ(rf::DirectoryPart("plain"), "");
}
