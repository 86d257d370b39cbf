// The free log-server port that the tests write into klog.cfg before they
// start a program: the port line is replaced wherever it stands, the rest
// of the file stays as it was, and a file without the keys gets them. Where
// there was no file, the one written still lets every Trace line through.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogSource.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTestEnvironment.h"

using rozozi::test::KTestEnvironment;

namespace {

struct KlogCase {
    const char* name;
    const char* before;  // nullptr: no file
    // The file afterwards, with PORT for the port written.
    const char* after;
};

const KlogCase kCases[] = {
    {"the sample's keys among others",
     "# log server\nMaxLogFileSize=100\nRemoteLogHost=\nRemoteLogPort=14110\n\n[VX9]\nValue=never\n",
     "# log server\nMaxLogFileSize=100\nRemoteLogHost=\nRemoteLogPort=PORT\n\n[VX9]\nValue=never\n"},
    {"lines ended by CR LF, a log host kept",
     "RemoteLogPort=14110\r\nRemoteLogHost=10.0.0.1\r\n\r\n",
     "RemoteLogPort=PORT\r\nRemoteLogHost=10.0.0.1\r\n\r\n"},
    {"a key that only ends in the name, and no last newline",
     "OldRemoteLogPort=1\nRemoteLogHost=",
     "OldRemoteLogPort=1\nRemoteLogHost=\nRemoteLogPort=PORT\n"},
    {"the port on the last line without newline", "RemoteLogHost=\nRemoteLogPort=14110",
     "RemoteLogHost=\nRemoteLogPort=PORT"},
};

TEST(KFreeLogPort, ThePortLineIsReplacedOrAddedAndTheRestStays) {
    const std::string work = KTestEnvironment::Get().Root() + "/free-log-port";
    const std::string file = work + "/config/klog.cfg";
    for (const KlogCase& c : kCases) {
        std::filesystem::remove_all(work);
        if (c.before)
            KTestEnvironment::WriteFile(file, c.before);
        const uint16_t port = rozozi::test::UseFreeLogPort(work);
        EXPECT_NE(port, 0) << c.name;
        EXPECT_NE(port, 14110) << c.name;
        std::string expected = c.after;
        expected.replace(expected.find("PORT"), 4, std::to_string(port));
        EXPECT_EQ(KTestEnvironment::ReadFile(file), expected) << c.name;
    }
}

// The programs' filter reads the work directory's klog.cfg: without one
// every Trace option is on, and the file written in its place keeps that.
TEST(KFreeLogPort, WithoutAFileTheOneWrittenKeepsEveryTraceOption) {
    const std::string file = KTestEnvironment::Get().WorkDir() + "/config/klog.cfg";
    std::filesystem::remove(file);
    const uint16_t port = rozozi::test::UseFreeLogPort();
    EXPECT_EQ(KTestEnvironment::ReadFile(file).rfind(
                  "RemoteLogPort=" + std::to_string(port) + "\nRemoteLogHost=\n", 0),
              0u);
    KLogFilter filter;
    filter.LoadConfig();
    for (int s = klsVX9; s < MaxSources; ++s) {
        const auto source = static_cast<KLogSource>(s);
        EXPECT_TRUE(filter.IsActive(klTrace, source, KLogAllOptions))
            << GetStringKLogSource(source);
        EXPECT_TRUE(filter.IsActive(klTrace, source, 1u)) << GetStringKLogSource(source);
        const char* const* options = GetOptionsKLogSource(source);
        size_t count = 0;
        for (const char* const* option = options ? options : KLogUniqueOption; **option;
             ++option)
            ++count;
        if (count > 0) {
            EXPECT_TRUE(filter.IsActive(klTrace, source, 1u << (count - 1)))
                << GetStringKLogSource(source);
        }
    }
    std::filesystem::remove(file);
}

}  // namespace
