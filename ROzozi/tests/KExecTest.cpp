/*
 * Runs real child processes through the two forms of Exec, a command text for the shell and an
 * argument list, and compares output and exit status with known values. The failure test also
 * swaps the process's own standard error for a temporary file and polls the log, since a failed
 * child's error text must show up there and not in the caller's stream. Programs such as sh, head
 * and fuser have to be on the search path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "KLogTestSupport.h"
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
    // The length 3 keeps the zero byte: std::string built from the literal alone would end after
    // the a.
    const Case cases[] = {
        {"printf 'a\\nb'", "a\nb"},
        {"printf x; exit 3", "x"},              // the status does not matter
        {"echo hidden 1>&2", ""},               // standard error is not in the result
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
    // A child killed by a signal reports 128 plus its number, so signal 9 gives 137; a program
    // that cannot be found gives 127, with no exception.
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

// The caller's standard error, taken while the body runs.
template <typename Body>
std::string OwnStandardError(Body body) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    // The copy keeps the real standard error open while the temporary file stands in its place,
    // also for children that inherit descriptor 2.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    body();
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Writes through descriptor 2 moved the file offset that the duplicated descriptors share, so
    // reading has to start over from the beginning.
    std::rewind(capture);
    std::string text;
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
        text += char(c);
    std::fclose(capture);
    return text;
}

// The lines of the log of this library's command runner that hold text.
size_t ExecLogLines(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : rozozi::test::LogLines("rozozi"))
        count += line.find(text) != std::string::npos;
    return count;
}

// Polls up to 500 times with 10 ms between, about 5 seconds, so a line may reach the log after
// Exec has returned.
bool AwaitLogLine(const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (ExecLogLines(text) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Exec, TheChildsStandardErrorNeverReachesTheCallersAndAFailureIsLogged) {
    std::string output;
    const std::string own = OwnStandardError([&] {
        output = Exec(std::vector<kstring>{"sh", "-c", "echo out; echo first-e >&2; echo second-e >&2; exit 4"});
        output += Exec("echo shell-e >&2; exit 5");
        output += Exec(std::vector<kstring>{"sh", "-c", "echo remark-e >&2"});
    });
    EXPECT_EQ(output, "out\n");
    EXPECT_EQ(own, "");
    EXPECT_TRUE(AwaitLogLine("\"sh -c echo out; echo first-e >&2; echo second-e >&2; exit 4\" ended "
                             "with status 4: first-e"));
    EXPECT_TRUE(AwaitLogLine("ended with status 4: second-e"));
    EXPECT_TRUE(AwaitLogLine("\"/bin/sh -c echo shell-e >&2; exit 5\" ended with status 5: shell-e"));
    EXPECT_EQ(ExecLogLines("remark-e"), 0u) << "a success keeps its remarks";
    // A child that fills its error pipe is still read to its end.
    int status = -1;
    // 200000 bytes exceed the usual 64 KiB of a Linux pipe: if nobody read it, head would block
    // and printf would never run.
    EXPECT_EQ(Exec(std::vector<kstring>{"sh", "-c", "head -c 200000 /dev/zero >&2; printf done"},
                   &status),
              "done");
    EXPECT_EQ(status, 0);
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
    // fuser prints process numbers on standard output, so this process's own number shows up as
    // long as fd is open.
    std::string busy = Exec(fuser);
    close(fd);
    EXPECT_THAT(busy, ::testing::HasSubstr(std::to_string(getpid())));
    EXPECT_FALSE(KTestFolder::Exists(folder.Path("y")));
}

}  // namespace
