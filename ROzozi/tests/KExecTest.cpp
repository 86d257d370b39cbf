#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KTestFolder.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KExec.h"

using rozozi::Exec;
using rozozi::kstring;

namespace {

TEST(Exec, ShellCommandReturnsItsStandardOutputOnly) {
    struct Case {
        const char* command;
        std::string output;
    };
    const Case cases[] = {
        {"printf 'a\\nb'", "a\nb"},
        {"printf x; exit 3", "x"},              // the status does not matter
        {"echo hidden 1>&2", ""},               // standard error is not captured
        {"no_such_command_for_this_test", ""},  // the shell starts, prints nothing
        {"printf 'a\\0b'", std::string("a\0b", 3)},
        {"head -c 5000 /dev/zero | tr '\\0' y", std::string(5000, 'y')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exec(c.command), c.output) << c.command;
}

TEST(Exec, ArgumentsReachTheProgramUnchanged) {
    const std::string tricky = "a b;$(echo x) `id` 'q' \"d\" | > *";
    EXPECT_EQ(Exec(std::vector<kstring>{"printf", "%s", tricky}), tricky);
}

TEST(Exec, ArgumentFormReportsTheExitStatus) {
    struct Case {
        std::vector<kstring> arguments;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {{"sh", "-c", "printf ok"}, "ok", 0},
        {{"sh", "-c", "printf no; exit 3"}, "no", 3},
        {{"sh", "-c", "kill -9 $$"}, "", 128 + 9},
        {{"no_such_program_for_this_test"}, "", 127},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(Exec(c.arguments, &status), c.output) << c.arguments[0];
        EXPECT_EQ(status, c.status) << c.arguments.back();
    }
}

TEST(Exec, EmptyArgumentListIsRefused) {
    EXPECT_THROW(Exec(std::vector<kstring>{}), KBaseException);
}

TEST(Exec, BusyTestOfAFileWithShellCharactersInItsName) {
    KTestFolder folder;
    std::string path = folder.Write("peer 'x'; $(touch y).log", "line\n");
    std::vector<kstring> fuser = {"fuser", path};
    EXPECT_EQ(Exec(fuser), "");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string busy = Exec(fuser);
    close(fd);
    EXPECT_THAT(busy, ::testing::HasSubstr(std::to_string(getpid())));
    EXPECT_FALSE(KTestFolder::Exists(folder.Path("y")));
}

}  // namespace
