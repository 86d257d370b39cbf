#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "KTestFolder.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KExec.h"
#include "ROzozi/KTarFile.h"

using rozozi::kstring;
using rozozi::tar::KTarFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

namespace {

constexpr size_t kBlock = 512;

std::string Field(const std::string& archive, size_t offset, size_t width) {
    return archive.substr(offset, width);
}

std::string OctalText(uint32_t value, int width) {
    char field[16] = {};
    KTarFile::int2oct(value, field, width);
    return std::string(field, width);
}

// "name size mode" per entry as GNU tar lists the archive.
std::vector<std::string> GnuListing(const std::string& archive) {
    int status = -1;
    kstring listing =
        rozozi::Exec(std::vector<kstring>{"tar", "--numeric-owner", "-tvf", archive}, &status);
    EXPECT_EQ(status, 0) << listing;
    std::vector<std::string> entries;
    for (const kstring& line : listing.split('\n')) {
        if (line.empty())
            continue;
        std::vector<std::string> words;
        for (const kstring& word : line.split(' '))
            words.push_back(word);
        // mode owner/group size date time name
        entries.push_back(words[5] + " " + words[2] + " " + words[0]);
    }
    return entries;
}

void GnuExtract(const std::string& archive, const std::string& into) {
    std::filesystem::create_directories(into);
    int status = -1;
    kstring output =
        rozozi::Exec(std::vector<kstring>{"tar", "-xpf", archive, "-C", into}, &status);
    EXPECT_EQ(status, 0) << output;
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class TarFileTest : public ::testing::Test {
protected:
    std::string Archive(const std::vector<std::string>& appended) {
        {
            KTarFile tar(archivePath, true);
            for (const std::string& path : appended)
                tar.Append(path);
            tar.Close();
        }
        return KTestFolder::Read(archivePath);
    }
    KTestFolder folder;
    std::string archivePath = folder.Path("out.tar");
};

TEST(TarNumbers, OctalFieldsAreSpacePadded) {
    EXPECT_EQ(OctalText(0100644, 8), std::string("100644 \0", 8));
    EXPECT_EQ(OctalText(0, 8), std::string("     0 \0", 8));
    EXPECT_EQ(OctalText(0777777, 8), std::string("777777 \0", 8));
    struct Case {
        uint64_t value;
        const char* text;
    };
    const Case wide[] = {
        {1000, "       1750 "}, {0, "          0 "}, {077777777777ULL, "77777777777 "}};
    for (const Case& c : wide) {
        char field[12];
        memset(field, 'x', sizeof field);
        KTarFile::int2oct_nonull(c.value, field, 12);
        EXPECT_EQ(std::string(field, 12), c.text);
    }
    EXPECT_EQ(KTarFile::oct2int("       1750 "), 1000u);
    EXPECT_EQ(KTarFile::oct2int("100644 "), 0100644u);
}

TEST_F(TarFileTest, HeaderOfAThousandByteFile) {
    std::string path = folder.Write("peer.log", KTestFolder::Pattern(1000), 0644);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    std::string archive = Archive({path});
    ASSERT_EQ(archive.size(), kBlock * 3 + 2 * kBlock);
    EXPECT_EQ(Field(archive, 0, 100), std::string("peer.log") + std::string(92, '\0'));
    EXPECT_EQ(Field(archive, 100, 8), std::string("100644 \0", 8));
    EXPECT_EQ(Field(archive, 108, 8), OctalText(info.st_uid, 8));
    EXPECT_EQ(Field(archive, 116, 8), OctalText(info.st_gid, 8));
    EXPECT_EQ(Field(archive, 124, 12), "       1750 ");
    char mtime[13];
    snprintf(mtime, sizeof mtime, "%11llo ", static_cast<unsigned long long>(info.st_mtime));
    EXPECT_EQ(Field(archive, 136, 12), mtime);
    EXPECT_EQ(archive[156], '\0');
    EXPECT_EQ(Field(archive, 157, 355), std::string(355, '\0'));
    unsigned sum = 8 * ' ';
    for (size_t i = 0; i < kBlock; ++i) {
        if (i < 148 || i >= 156)
            sum += static_cast<unsigned char>(archive[i]);
    }
    EXPECT_EQ(Field(archive, 148, 8), OctalText(sum, 8));
    EXPECT_EQ(archive.substr(kBlock, 1000), KTestFolder::Pattern(1000));
    EXPECT_EQ(archive.substr(kBlock + 1000), std::string(24 + 2 * kBlock, '\0'));
}

TEST_F(TarFileTest, DataIsPaddedToWholeBlocks) {
    struct Case {
        size_t size;
        size_t dataBlocks;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {512, 1}, {513, 2}, {1024, 2}, {20000, 40}};
    for (const Case& c : cases) {
        std::string content = KTestFolder::Pattern(c.size);
        std::string archive = Archive({folder.Write("f", content)});
        ASSERT_EQ(archive.size(), kBlock * (1 + c.dataBlocks + 2)) << c.size;
        EXPECT_EQ(archive.substr(kBlock, c.size), content) << c.size;
        EXPECT_EQ(archive.substr(kBlock + c.size),
                  std::string(archive.size() - kBlock - c.size, '\0'))
            << c.size;
    }
}

TEST_F(TarFileTest, GnuTarListsAndExtractsNestedTree) {
    std::string tree = folder.MakeFolder("old/peer7");
    folder.Write("old/peer7/a.log", KTestFolder::Pattern(1000), 0644);
    folder.Write("old/peer7/empty.log", "", 0600);
    folder.Write("old/peer7/sub/b.log", KTestFolder::Pattern(513), 0640);
    folder.Write("old/peer7/sub/deeper/c.sh", "#!/bin/sh\n", 0755);
    folder.MakeFolder("old/peer7/nothing");
    {
        KTarFile tar(archivePath, true);
        tar.AppendTree(tree);
        tar.Close();
    }
    EXPECT_THAT(GnuListing(archivePath),
                UnorderedElementsAreArray(
                    {"peer7/a.log 1000 -rw-r--r--", "peer7/empty.log 0 -rw-------",
                     "peer7/sub/b.log 513 -rw-r-----", "peer7/sub/deeper/c.sh 10 -rwxr-xr-x"}));
    std::string out = folder.Path("extracted");
    GnuExtract(archivePath, out);
    for (const char* name : {"a.log", "empty.log", "sub/b.log", "sub/deeper/c.sh"}) {
        std::string original = tree + "/" + name;
        std::string copy = out + "/peer7/" + name;
        EXPECT_EQ(KTestFolder::Read(copy), KTestFolder::Read(original)) << name;
        EXPECT_EQ(ModeOf(copy), ModeOf(original)) << name;
    }
}

TEST_F(TarFileTest, LongNamesAreCutAtOneHundredBytes) {
    std::string exact(100, 'e');
    std::string longer = std::string(100, 'l') + "X";
    std::string archive = Archive({folder.Write(exact, "exact"), folder.Write(longer, "longer")});
    EXPECT_EQ(Field(archive, 0, 100), exact);
    EXPECT_EQ(archive[100], '1');  // the mode follows the name without a NUL
    EXPECT_EQ(Field(archive, 2 * kBlock, 100), std::string(100, 'l'));
    std::string out = folder.Path("x");
    GnuExtract(archivePath, out);
    EXPECT_EQ(KTestFolder::Read(out + "/" + exact), "exact");
    EXPECT_EQ(KTestFolder::Read(out + "/" + std::string(100, 'l')), "longer");
}

TEST(TarEntryName, IsTheLastComponent) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"/a/b/c.log", "c.log"}, {"/a/b/:c", "c"}, {"c", "c"},
                          {"a\\b\\c", "c"},        {"/a/::c", "c"},  {"a:b", "a:b"}};
    for (const Case& c : cases)
        EXPECT_EQ(rozozi::tar::detail::EntryName(c.path), c.name) << c.path;
    for (const char* bad : {"", "/a/b/", "a\\", "/a/:"}) {
        EXPECT_THROW(rozozi::tar::detail::EntryName(bad), std::out_of_range) << bad;
    }
}

TEST_F(TarFileTest, AppendOfPathEndingInSeparatorLeavesArchiveUnchanged) {
    KTarFile tar(archivePath, true);
    EXPECT_THROW(tar.Append(folder.root + "/"), std::out_of_range);
    tar.Close();
    EXPECT_EQ(KTestFolder::Read(archivePath), std::string(2 * kBlock, '\0'));
}

TEST_F(TarFileTest, OnlyRegularFilesGetEntries) {
    std::string target = folder.Write("target.log", "through the link");
    folder.MakeFolder("dir");
    ASSERT_EQ(symlink(target.c_str(), folder.Path("link.log").c_str()), 0);
    ASSERT_EQ(symlink(folder.Path("dir").c_str(), folder.Path("dirlink").c_str()), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = folder.Path("s.sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Archive({folder.Path("dir"), folder.Path("dirlink"), socketPath, "/dev/null",
             folder.Path("link.log")});
    close(sock);
    EXPECT_THAT(GnuListing(archivePath), ElementsAre("link.log 16 -rw-r--r--"));
    std::string out = folder.Path("x");
    GnuExtract(archivePath, out);
    EXPECT_EQ(KTestFolder::Read(out + "/link.log"), "through the link");
}

TEST_F(TarFileTest, EmptyTreeGivesOnlyTheEndBlocks) {
    std::string tree = folder.MakeFolder("empty");
    KTarFile tar(archivePath, true);
    tar.AppendTree(tree);
    tar.Close();
    EXPECT_EQ(KTestFolder::Read(archivePath), std::string(2 * kBlock, '\0'));
}

TEST_F(TarFileTest, TreeNamesStartAtTheWalkedFolder) {
    // The folder's name also occurs higher up in its path.
    std::string tree = folder.MakeFolder("logs/logs");
    folder.Write("logs/logs/a", "1");
    folder.Write("logs/logs/logs/b", "2");
    KTarFile tar(archivePath, true);
    tar.AppendTree(tree);
    tar.Close();
    EXPECT_THAT(GnuListing(archivePath),
                UnorderedElementsAreArray({"logs/a 1 -rw-r--r--", "logs/logs/b 1 -rw-r--r--"}));
}

TEST_F(TarFileTest, MissingTreeRaisesTheStatError) {
    KTarFile tar(archivePath, true);
    std::string missing = folder.Path("none");
    try {
        tar.AppendTree(missing);
        FAIL() << "no error raised";
    } catch (const KBaseException& e) {
        EXPECT_EQ(std::string(e.what()), "stat(" + missing + ") error: No such file or directory");
    }
}

TEST_F(TarFileTest, TerminateWritesTheEndBlocksOnce) {
    std::string file = folder.Write("a", "x");
    {
        KTarFile tar(archivePath, true);
        tar.Append(file);
        tar.Terminate();
        tar.Terminate();
    }
    EXPECT_EQ(KTestFolder::Read(archivePath).size(), kBlock * 4);
}

TEST_F(TarFileTest, ListingFindsEveryHeader) {
    std::string archive = Archive({folder.Write("a", KTestFolder::Pattern(700)),
                                   folder.Write("b", ""), folder.Write("c", "z")});
    FILE* stream = fopen(archivePath.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::map<kstring, int64_t> entries = KTarFile::list_files(stream);
    fclose(stream);
    std::map<kstring, int64_t> expected = {{"a", 0}, {"b", 3 * kBlock}, {"c", 4 * kBlock}};
    EXPECT_EQ(entries, expected);
}

TEST_F(TarFileTest, RefusedConstructions) {
    try {
        KTarFile tar(archivePath, false);
        FAIL() << "reading accepted";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "TAR input is not yet implemented");
    }
    std::string unwritable = folder.Path("no/such/folder/a.tar");
    try {
        KTarFile tar(unwritable, true);
        FAIL() << "missing folder accepted";
    } catch (const KBaseException& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open output file " + unwritable);
    }
}

TEST_F(TarFileTest, FileTooLargeForTheSizeFieldIsRefused) {
    std::string path = folder.Write("huge", "");
    ASSERT_EQ(truncate(path.c_str(), 8589934592LL), 0);  // sparse
    KTarFile tar(archivePath, true);
    try {
        tar.Append(path);
        FAIL() << "oversized file accepted";
    } catch (const KBaseException& e) {
        EXPECT_THAT(e.what(), HasSubstr("does not fit the archive header"));
    }
    tar.Close();
    EXPECT_EQ(KTestFolder::Read(archivePath), std::string(2 * kBlock, '\0'));
}

TEST_F(TarFileTest, EndBlocksThatCannotBeWrittenAreReported) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    KTarFile tar("/dev/full", true);
    try {
        tar.Close();
        FAIL() << "a full disk went unnoticed";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "error writing EOF to file /dev/full");
    }
}

}  // namespace
