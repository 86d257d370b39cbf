// The free log-server port that the tests write into klog.cfg before they
// start a program: the port line is replaced wherever it stands, the rest
// of the file stays as it was, and a file without the keys gets them. Where
// there was no file, the one written still lets every Trace line through.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

// Nothing may listen on the port while the test runs programs on it: a
// log server of another run that did would take their reload connections.
// The port stays bound here, so a program's bind fails and a connection is
// refused as at a closed port.
TEST(KFreeLogPort, NoOtherSocketCanTakeThePortWritten) {
    const uint16_t port = rozozi::test::UseFreeLogPort();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    for (const in_addr_t address : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
        at.sin_addr.s_addr = address;
        const int other = socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(errno, EADDRINUSE);
        close(other);
    }
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(client);
    std::filesystem::remove(KTestEnvironment::Get().WorkDir() + "/config/klog.cfg");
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
