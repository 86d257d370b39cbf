#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTestFolder.h"
#include "ROzozi/KExec.h"
#include "ROzozi/KZipFile.h"

using rozozi::kstring;
using namespace rozozi::zip;

namespace {

// What gzip makes of the file, and its exit status.
std::string Gunzip(const std::string& path, int& status) {
    return rozozi::Exec(std::vector<kstring>{"gzip", "-dc", path}, &status);
}

TEST(ZipFile, GzipReadsBackEveryByteAndTheInputIsRemoved) {
    const std::string contents[] = {"", "one line\n", KTestFolder::Pattern(16384),
                                    KTestFolder::Pattern(100000)};
    KTestFolder folder;
    for (const std::string& content : contents) {
        std::string input = folder.Write("a.log", content);
        ZipFile(input);
        int status = -1;
        EXPECT_EQ(Gunzip(input + ".gz", status), content) << content.size();
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(KTestFolder::Exists(input));
        std::filesystem::remove(input + ".gz");
    }
}

TEST(ZipFile, ExistingOutputNameGetsANumberBeforeItsExtension) {
    KTestFolder folder;
    folder.Write("a.log.gz", "older");
    folder.Write("a.log.1.gz", "older too");
    std::string input = folder.Write("a.log", "newer");
    ZipFile(input);
    int status = -1;
    EXPECT_EQ(Gunzip(folder.Path("a.log.2.gz"), status), "newer");
    EXPECT_EQ(KTestFolder::Read(folder.Path("a.log.gz")), "older");
    EXPECT_EQ(KTestFolder::Read(folder.Path("a.log.1.gz")), "older too");
    EXPECT_FALSE(KTestFolder::Exists(input));
}

TEST(ZipFile, OpenModeCarriesLevelAndStrategy) {
    struct Case {
        unsigned level;
        detail::CompressMethod method;
        const char* mode;
    };
    const Case cases[] = {
        {6, detail::cmDefault, "wb6"},      {12, detail::cmDefault, "wb9"},
        {6, detail::cmRunLength, "wb6R"},   {1, detail::cmFiltered, "wb1f"},
        {0, detail::cmHuffmanOnly, "wb0h"}, {9, detail::cmHuffmanOnly, "wb9h"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::OpenMode(c.level, c.method), c.mode) << c.mode;
    }
}

TEST(ZipFile, EveryStrategyWritesAValidStream) {
    KTestFolder folder;
    const std::string content = KTestFolder::Pattern(5000) + std::string(5000, 'r');
    for (auto method :
         {detail::cmDefault, detail::cmFiltered, detail::cmHuffmanOnly, detail::cmRunLength}) {
        std::string input = folder.Write("in", content);
        std::string output = folder.Path(std::string("out.") + detail::CompressMethodName(method));
        detail::CompressFile(input, output, 6, method);
        int status = -1;
        EXPECT_EQ(Gunzip(output, status), content) << detail::CompressMethodName(method);
    }
}

TEST(ZipFile, MissingInputRaisesAndCreatesNothing) {
    KTestFolder folder;
    std::string input = folder.Path("gone.log");
    try {
        ZipFile(input);
        FAIL() << "no error raised";
    } catch (const KInputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error opening file " + input + " (No such file or directory)");
    }
    EXPECT_FALSE(KTestFolder::Exists(input + ".gz"));
}

TEST(ZipFile, OutputThatCannotBeCreatedKeepsTheInput) {
    KTestFolder folder;
    std::string input = folder.Write("a.log", "kept");
    std::string output = folder.Path("no/such/folder/a.gz");
    try {
        ZipFile(input, output);
        FAIL() << "no error raised";
    } catch (const KOutputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error creating file " + output + " (No such file or directory)");
    }
    EXPECT_EQ(KTestFolder::Read(input), "kept");
}

TEST(ZipFile, UnreadableInputKeepsItAndReportsTheReadError) {
    KTestFolder folder;
    std::string input = folder.MakeFolder("a.log");  // opens, but reading fails
    try {
        ZipFile(input);
        FAIL() << "no error raised";
    } catch (const KInputError& e) {
        EXPECT_EQ(std::string(e.what()), "error reading file " + input);
    }
    EXPECT_TRUE(KTestFolder::Exists(input));
}

}  // namespace
