// config: reading, replacing and adding one value of a YAML file by its
// key path, and the file left whole on every refusal.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tools/boardctl/tests/KBoardCtlRun.h"

namespace boardctl::test {
namespace {

const std::string kPreamble =
    "#Pelmo configuration file\n"
    "#Please note that indentation denotes scope but TABs are not permitted\n"
    "#All fields are case sensitive\n\n";
const std::string kSystem =
    "# the site's network\n---\nNetwork:\n  Address: 10.0.0.1\n  Mask: 255.255.255.0\n"
    "  Paths:\n    Static: 10.1.0.0\n";

class ConfigTest : public testing::Test {
protected:
    void SetUp() override { Write(kSystem); }
    static std::string File() { return KTestEnvironment::Get().WorkDir() + "/config/system.yaml"; }
    static void Write(const std::string& text) { KTestEnvironment::WriteFile(File(), text); }
    static std::string Read() { return KTestEnvironment::ReadFile(File()); }
};

TEST_F(ConfigTest, APathInAnyOfItsSpellingsPrintsTheValue) {
    for (const char* path : {"Network/Address", "/Network//Address/", "Network[Address]",
                             " Network / Address ", "Network[Address]trailing"}) {
        const KRun run = RunBoardCtl({"config", "system.yaml", path});
        EXPECT_EQ(run.status, 0) << path << run.err;
        EXPECT_EQ(run.out, "10.0.0.1\n") << path;
        EXPECT_EQ(run.err, "") << path;
    }
    const KRun structure = RunBoardCtl({"config", "system.yaml", "Network/Paths"});
    EXPECT_EQ(structure.out, "Static: 10.1.0.0\n");
    EXPECT_EQ(Read(), kSystem) << "reading writes nothing";
}

TEST_F(ConfigTest, VerboseShowsTheWayDownWhereverTheFlagStands) {
    const std::string expected = "\nNetwork: \n  Address: \n10.0.0.1\n";
    EXPECT_EQ(RunBoardCtl({"config", "-v", "system.yaml", "Network/Address"}).out, expected);
    EXPECT_EQ(RunBoardCtl({"config", "system.yaml", "-v", "Network/Address", "-v"}).out, expected);
    const KRun write = RunBoardCtl({"config", "system.yaml", "-v", "Network/Address", "10.0.0.2"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(write.out, "\nNetwork: \n  Address: 10.0.0.2 (was: '10.0.0.1' )");
}

TEST_F(ConfigTest, AValueIsReplacedAndTheFileRebuiltUnderThePreamble) {
    const KRun run = RunBoardCtl({"config", "system.yaml", "Network/Address", "10.0.0.2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Read(), kPreamble +
                          "Network:\n  Address: 10.0.0.2\n  Mask: 255.255.255.0\n"
                          "  Paths:\n    Static: 10.1.0.0" +
                          "\n\n");
}

TEST_F(ConfigTest, TheLastKeyIsAddedOneLevelBelowAnExistingKeyOnly) {
    const KRun add = RunBoardCtl({"config", "system.yaml", "Network/Gateway", "10.0.0.254"});
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(Read(), kPreamble +
                          "Network:\n  Address: 10.0.0.1\n  Mask: 255.255.255.0\n"
                          "  Paths:\n    Static: 10.1.0.0\n  Gateway: 10.0.0.254\n\n");
    Write(kSystem);
    const KRun deep = RunBoardCtl({"config", "system.yaml", "Network/Paths/Default/Via", "1"});
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(deep.err, "ERROR: Cannot insert a structure, just a key:value pair.\n");
    EXPECT_EQ(Read(), kSystem) << "byte for byte";
    const KRun below = RunBoardCtl({"config", "system.yaml", "Network/Routes/Default", "1"});
    EXPECT_EQ(below.status, 1);
    EXPECT_EQ(below.err, "ERROR: Cannot insert a structure, just a key:value pair.\n");
    EXPECT_EQ(Read(), kSystem);
}

TEST_F(ConfigTest, AMappingOrAListIsNotReplacedByAValue) {
    const std::string text = kSystem + "Links:\n  - Name: a\n  - Speed: 1\n";
    Write(text);
    for (const auto& [path, key] : {std::pair{"Network", "Network"}, {"Network/Paths", "Paths"},
                                    {"Links", "Links"}}) {
        for (const char* flag : {"", "-v"}) {
            std::vector<std::string> arguments{"config", "system.yaml", path, "1"};
            if (*flag)
                arguments.insert(arguments.begin() + 1, flag);
            const KRun run = RunBoardCtl(arguments);
            EXPECT_EQ(run.status, 1) << path;
            EXPECT_EQ(run.err, std::string("ERROR: Cannot replace the structure '") + key +
                                   "' with a value, just a key:value pair.\n")
                << path;
            EXPECT_EQ(Read(), text) << path << ": byte for byte";
        }
    }
    // A leaf beside them is replaced as ever.
    const KRun leaf = RunBoardCtl({"config", "system.yaml", "Network/Paths/Static", "10.2.0.0"});
    EXPECT_EQ(leaf.status, 0) << leaf.err;
    EXPECT_EQ(RunBoardCtl({"config", "system.yaml", "Network/Paths/Static"}).out, "10.2.0.0\n");
}

TEST_F(ConfigTest, AKeyNotFoundIsReportedWithStatus0AndTheFileStays) {
    struct Case {
        std::vector<std::string> arguments;
    };
    Write("A: 5\nB: 2\n");
    for (const Case& c :
         {Case{{"Nowhere", "1"}}, Case{{"Nowhere"}}, Case{{"A/B"}}, Case{{"A/B", "3"}}}) {
        std::vector<std::string> arguments{"config", "system.yaml"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const KRun run = RunBoardCtl(arguments);
        EXPECT_EQ(run.status, 0) << c.arguments[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Could not find the specified key\n") << c.arguments[0];
        EXPECT_EQ(Read(), "A: 5\nB: 2\n");
    }
}

TEST_F(ConfigTest, RefusalsLeaveTheFileAsItWas) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string help =
        "\tconfig [-v] FILE YAML_PATH [VALUE]\n\t\tReads or changes a parameter value in a config "
        "file.\n\t\t-v\tToggle verbose output\n\t\tFILE\tThe file name (residing in the config "
        "directroy.\n\t\tYAML_PATH\tThe path inside the yaml file.\n\t\tVALUE\tThe new value for "
        "the selected config (optional)\n\n";
    for (const Case& c :
         {Case{{"config", "system.yaml"}, "Invalid parameters: Too few arguments\n" + help},
          Case{{"config", "system.yaml", "Network[Address", "1"},
               "Invalid parameters: Invalid token 'Network[Address'\n" + help},
          Case{{"config", "none.yaml", "Network/Address"},
               "ERROR: Could not open file 'none.yaml' for reading.\n"}}) {
        const KRun run = RunBoardCtl(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments.back();
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Read(), kSystem);
    }
    Write("Network: [1, 2\n");
    const KRun broken = RunBoardCtl({"config", "system.yaml", "Network/Address", "1"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.err, testing::StartsWith("ERROR: "));
    EXPECT_EQ(Read(), "Network: [1, 2\n");
}

TEST_F(ConfigTest, InASequenceTheFirstElementHoldingTheKeyChangesOrANewElementIsAppended) {
    const std::string links = "Links:\n  - Name: a\n  - Speed: 1\n  - Speed: 2\n";
    Write(links);
    EXPECT_EQ(RunBoardCtl({"config", "system.yaml", "Links/Speed"}).out, "1\n");
    ASSERT_EQ(RunBoardCtl({"config", "system.yaml", "Links/Speed", "9"}).status, 0);
    EXPECT_EQ(Read(), kPreamble + "Links:\n  - Name: a\n  - Speed: 9\n  - Speed: 2\n\n");
    Write(links);
    ASSERT_EQ(RunBoardCtl({"config", "system.yaml", "Links/Mode", "x"}).status, 0);
    EXPECT_EQ(Read(),
              kPreamble + "Links:\n  - Name: a\n  - Speed: 1\n  - Speed: 2\n  - Mode: x\n\n");
}

TEST_F(ConfigTest, AnEmptyValueWritesAnEmptyTextAndLaterDocumentsStay) {
    Write("---\nNetwork:\n  Address: 10.0.0.1\n---\nOther:\n  Address: 10.0.0.9\n");
    const KRun run = RunBoardCtl({"config", "system.yaml", "Address", "x"});
    EXPECT_EQ(run.err, "Could not find the specified key\n") << "no key is added at a root";
    ASSERT_EQ(RunBoardCtl({"config", "system.yaml", "Other/Address", ""}).status, 0);
    EXPECT_EQ(Read(),
              kPreamble + "Network:\n  Address: 10.0.0.1\n---\nOther:\n  Address: \"\"\n\n");
}

TEST_F(ConfigTest, ABareNameIsTheConfigurationFoldersFileAndAPathIsUsedAsTyped) {
    const std::string elsewhere = KTestEnvironment::Get().Root() + "/elsewhere";
    KTestEnvironment::WriteFile(elsewhere + "/system.yaml", "Network:\n  Address: 10.9.9.9\n");
    KChildProcess child({"/bin/sh", "-c",
                         "cd '" + elsewhere + "' && exec '" + PELMO_BOARDCTL +
                             "' config system.yaml Network/Address"});
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Out(), "10.0.0.1\n") << "not the stray file of the current folder";
    const KRun typed =
        RunBoardCtl({"config", elsewhere + "/system.yaml", "Network/Address", "10.9.9.8"});
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(KTestEnvironment::ReadFile(elsewhere + "/system.yaml"),
              kPreamble + "Network:\n  Address: 10.9.9.8\n\n");
    EXPECT_EQ(Read(), kSystem);
}

TEST_F(ConfigTest, TheRewrittenFileKeepsItsModeAndALinkStaysALink) {
    namespace fs = std::filesystem;
    const std::string target = KTestEnvironment::Get().Root() + "/real.yaml";
    KTestEnvironment::WriteFile(target, kSystem);
    chmod(target.c_str(), 0640);
    const std::string link = KTestEnvironment::Get().WorkDir() + "/config/linked.yaml";
    fs::create_symlink(target, link);
    const KRun run = RunBoardCtl({"config", "linked.yaml", "Network/Mask", "255.0.0.0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_THAT(KTestEnvironment::ReadFile(target), testing::HasSubstr("Mask: 255.0.0.0\n"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(KTestEnvironment::Get().Root()))
        files += entry.path().filename().string().rfind("real.yaml", 0) == 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left beside it";
}

// What python's YAML reader makes of both files, the edited key set back
// in the original: equal.
TEST_F(ConfigTest, TheRewrittenFileReadsAsTheOriginalButForTheEditedKey) {
    if (access("/usr/bin/python3", X_OK) != 0 ||
        KChildProcess({"/usr/bin/python3", "-c", "import yaml"}).Wait() != 0)
        GTEST_SKIP() << "no python3-yaml";
    const std::string original =
        "---\nNetwork:\n  Address: 10.0.0.1\n  Ports: [1, 2, 3]\n  Name: \"a: b\"\n"
        "  Empty:\n  Hosts:\n    - Name: x\n      Port: 8\n    - Name: y\n"
        "---\nDevices:\n  - 10001:\n      IP: 10.0.0.7\n";
    Write(original);
    const std::string copy = KTestEnvironment::Get().Root() + "/original.yaml";
    KTestEnvironment::WriteFile(copy, original);
    ASSERT_EQ(RunBoardCtl({"config", "system.yaml", "Network/Hosts/Port", "9"}).status, 0);
    KChildProcess check({"/usr/bin/python3", "-c",
                         "import sys, yaml\n"
                         "a = list(yaml.safe_load_all(open(sys.argv[1])))\n"
                         "b = list(yaml.safe_load_all(open(sys.argv[2])))\n"
                         "assert b[0]['Network']['Hosts'][0]['Port'] == 9, b\n"
                         "a[0]['Network']['Hosts'][0]['Port'] = 9\n"
                         "print('same' if a == b else 'differ: %r / %r' % (a, b))\n",
                         copy, File()});
    EXPECT_EQ(check.Wait(), 0) << check.Err();
    EXPECT_EQ(check.Out(), "same\n");
}

}  // namespace
}  // namespace boardctl::test
