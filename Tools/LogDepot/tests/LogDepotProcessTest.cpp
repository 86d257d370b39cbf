// The logdepot program itself: started as a service, asked for a reload
// from the command line, and refused a port another process holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/KChildProcess.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KOrdinaryUser.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KLoopbackServer;
using rozozi::test::KTestEnvironment;

std::unique_ptr<KChildProcess> RunLogDepot(const std::string& word) {
    KChildProcess::Options options;
    options.environment = {{"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
                           {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
    return std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_LOGDEPOT, word}, options);
}

uint16_t UsePort() {
    const uint16_t port = KLoopbackServer::FreePort();
    KTestEnvironment::Get().WriteKlogCfg("RemoteLogPort=" + std::to_string(port) +
                                         "\nRemoteLogHost=\n");
    return port;
}

// One klog.cfg for the host: the processes send their lines to the log
// server on a free port here.
uint16_t UseRemoteLogging() {
    const uint16_t port = KLoopbackServer::FreePort();
    KTestEnvironment::Get().WriteKlogCfg("RemoteLogPort=" + std::to_string(port) +
                                         "\nRemoteLogHost=127.0.0.1\n");
    return port;
}

// A peer that has connected and read its first filter record.
struct Peer {
    explicit Peer(uint16_t port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Peer() { close(fd); }
    // A KLogMessage record as the wire carries it.
    void Send(const std::string& writer, const std::string& text) {
        std::string body;
        for (const std::string* field : {&writer, &text}) {
            const uint32_t n = uint32_t(field->size() + 1);
            for (int i = 0; i < 4; ++i)
                body += char(n >> (8 * i));
            body += *field;
            body += '\0';
        }
        std::string frame;
        for (int i = 0; i < 4; ++i)
            frame += char(uint32_t(body.size()) >> (8 * i));
        frame += body;
        (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    size_t Read(size_t n) {
        std::string got(n, '\0');
        size_t have = 0;
        while (have < n) {
            const ssize_t r = recv(fd, got.data() + have, n - have, 0);
            if (r <= 0)
                break;
            have += size_t(r);
        }
        return have;
    }
    int fd;
    bool connected = false;
};

std::string Config(const std::string& name) {
    return KTestEnvironment::Get().WorkDir() + "/config/" + name;
}

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Waits until the file holds piece at least count times.
bool AwaitFile(const std::string& path, const std::string& piece, int limitMs = 10000,
               size_t count = 1) {
    for (int i = 0; i < limitMs / 10; ++i) {
        if (Occurrences(KTestEnvironment::ReadFile(path), piece) >= count)
            return true;
        usleep(10000);
    }
    return false;
}

// The log server needs no rights: an ordinary user runs it with folders of
// its own, and the log folder it makes is closed to others.
TEST(LogDepotProcessTest, AnOrdinaryUserRunsIt) {
    rozozi::test::KOrdinaryUser user("logdepot-user");
    const uint16_t port = KLoopbackServer::FreePort();
    KTestEnvironment::WriteFile(user.Config("klog.cfg"),
                                "RemoteLogPort=" + std::to_string(port) + "\nRemoteLogHost=\n");
    KTestEnvironment::WriteFile(user.Config("system.yaml"), "---\nNetwork: {}\n");
    KChildProcess depot({PELMO_LOGDEPOT, "nofork"}, user.Options());
    ASSERT_TRUE(depot.WaitForOutput("Starting Pelmo Log Server... OK\n")) << depot.Err();
    EXPECT_EQ(rozozi::test::KOrdinaryUser::OwnerOf(depot.Pid()), user.Uid());
    Peer peer(port);
    ASSERT_TRUE(peer.connected);
    EXPECT_EQ(peer.Read(290), 290u);
    EXPECT_EQ(rozozi::test::KOrdinaryUser::ModeOf(user.LogFolder()), 0750u);
    EXPECT_EQ(rozozi::test::KOrdinaryUser::ModeOf(user.LogFolder() + "/logdepot.log"), 0640u);
    // Stopped right after the start, while the server's own reload client
    // may still be connecting: that session must not hold the stop.
    EXPECT_TRUE(depot.Signal(SIGTERM));
    EXPECT_EQ(depot.Wait(), 0) << depot.Err();
}

TEST(LogDepotProcessTest, ReloadReachesEveryConnectedProcess) {
    const uint16_t port = UsePort();
    KTestEnvironment::WriteFile(Config("system.yaml"), "---\nNetwork: {}\n");
    auto depot = RunLogDepot("nofork");
    ASSERT_TRUE(depot->WaitForOutput("Starting Pelmo Log Server... OK\n")) << depot->Out();
    Peer peer(port);
    ASSERT_TRUE(peer.connected);
    ASSERT_EQ(peer.Read(290), 290u);

    auto reload = RunLogDepot("reload");
    EXPECT_EQ(reload->Wait(), 0) << reload->Err();
    // The reloaded filter, twice.
    EXPECT_EQ(peer.Read(580), 580u);
    // A configuration reload reaches the server through its own reload
    // client, whose first attempt may come before the listener and is then
    // retried some seconds later: three connections (this peer, the reload
    // command and the server's own) show that it is there.
    EXPECT_TRUE(AwaitFile(KTestEnvironment::Get().LogFile("logdepot"),
                          "Client connected: \"127.0.0.1\"!", 20000, 3));

    // Split sources off without a LogServer document; a configuration
    // reload switches them on without a restart.
    peer.Send("isdn", "I|before the switch\n");
    EXPECT_TRUE(AwaitFile(KTestEnvironment::Get().LogFile("isdn"), "I|before the switch\n"));
    KTestEnvironment::WriteFile(Config("system.yaml"),
                                "---\nNetwork: {}\nLogServer:\n  SplitSources: true\n");
    peer.Send("0", "config_reload");
    EXPECT_EQ(peer.Read(8), 8u);
    const std::string split = KTestEnvironment::Get().LogFile("127.0.0.1/isdn");
    for (int i = 0; i < 100 && KTestEnvironment::ReadFile(split).empty(); ++i) {
        // The reload thread applies the switch after the broadcast.
        peer.Send("isdn", "I|after the switch\n");
        AwaitFile(split, "after", 100);
    }
    EXPECT_THAT(KTestEnvironment::ReadFile(split), testing::HasSubstr("I|after the switch\n"));

    EXPECT_TRUE(depot->Signal(SIGTERM));
    EXPECT_EQ(depot->Wait(), 0);
    EXPECT_THAT(depot->Out(), testing::HasSubstr("Stopping Pelmo Log Server... OK\n"));
    EXPECT_THAT(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("logdepot")),
                testing::HasSubstr("Logger config reload requested"));
}

TEST(LogDepotProcessTest, ARemotelyLoggingProcessWritesThroughTheServerAndReloadsReachIt) {
    // The log server, like its reload command, logs locally.
    const uint16_t port = UseRemoteLogging();
    KTestEnvironment::WriteFile(Config("system.yaml"), "---\nNetwork: {}\n");
    auto depot = RunLogDepot("nofork");
    ASSERT_TRUE(depot->WaitForOutput("Starting Pelmo Log Server... OK\n")) << depot->Out();

    KChildProcess process({PELMO_REMOTELOG_PEER});
    ASSERT_TRUE(process.WaitForOutput("remote\n")) << process.Out() << process.Err();
    // The first line connects; the first filter shows that the server has
    // the connection among those it broadcasts to.
    process.Write("log first line of the process\n");
    process.Write("filters 1\n");
    ASSERT_TRUE(process.WaitForOutput("filters 1\n")) << process.Out();
    EXPECT_TRUE(
        AwaitFile(KTestEnvironment::Get().LogFile("peer"), "| first line of the process\n"));
    EXPECT_EQ(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("messages"))
                  .find("first line of the process"),
              std::string::npos);

    auto reload = RunLogDepot("reload");
    EXPECT_EQ(reload->Wait(), 0) << reload->Err();
    process.Write("filters 2\n");
    EXPECT_TRUE(process.WaitForOutput("filters 2\n")) << process.Out();

    Peer requester(port);
    ASSERT_TRUE(requester.connected);
    requester.Send("0", "config_reload");
    EXPECT_TRUE(process.WaitForOutput("configuration reloaded\n")) << process.Out();

    // Ending with a line still on its way must be clean (no sanitizer report).
    process.Write("log last line of the process\nquit\n");
    EXPECT_EQ(process.Wait(), 0) << process.Err();
    EXPECT_TRUE(depot->Signal(SIGTERM));
    EXPECT_EQ(depot->Wait(), 0);
}

// A remotely logging process that logs a burst ("<label> line <n>") and ends
// at once; its system log is peer-syslog-<label>.log.
std::unique_ptr<KChildProcess> LogBurstAndQuit(int lines, const std::string& label = "burst") {
    KChildProcess::Options options;
    options.environment = {
        {"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/peer-syslog-" + label + ".log"}};
    auto process =
        std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_REMOTELOG_PEER}, options);
    std::string script;
    for (int i = 1; i <= lines; ++i)
        script += "log " + label + " line " + std::to_string(i) + "\n";
    process->Write(script + "quit\n");
    return process;
}

// A burst from the process's first lines on, far beyond the client's queue,
// before its first connection is even made: every line arrives.
TEST(LogDepotProcessTest, AProcessThatEndsAtOnceDeliversEveryQueuedLine) {
    UseRemoteLogging();
    KTestEnvironment::WriteFile(Config("system.yaml"), "---\nNetwork: {}\n");
    auto depot = RunLogDepot("nofork");
    ASSERT_TRUE(depot->WaitForOutput("Starting Pelmo Log Server... OK\n")) << depot->Out();

    const std::string log = KTestEnvironment::Get().LogFile("peer");
    for (int lines : {100, 1000}) {
        SCOPED_TRACE(lines);
        const std::string label = "burst" + std::to_string(lines);
        auto process = LogBurstAndQuit(lines, label);
        EXPECT_EQ(process->Wait(), 0) << process->Err();
        const std::string each = "| " + label + " line ";
        EXPECT_TRUE(AwaitFile(log, each, 20000, size_t(lines)));
        EXPECT_EQ(Occurrences(KTestEnvironment::ReadFile(log), each), size_t(lines));
        EXPECT_EQ(Occurrences(KTestEnvironment::ReadFile(log), each + std::to_string(lines) + "\n"),
                  1u);
    }
    EXPECT_TRUE(depot->Signal(SIGTERM));
    EXPECT_EQ(depot->Wait(), 0);
}

// The sum of the numbers that follow each match of a pattern's one group.
unsigned SumOf(const std::string& text, const std::string& pattern) {
    const std::regex counted(pattern);
    unsigned sum = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), counted);
         it != std::sregex_iterator(); ++it)
        sum += unsigned(std::stoul((*it)[1]));
    return sum;
}

// With no server every line is lost, those the full queue dropped and the
// last ones of the process alike: the local log and the system log count
// them all (and the few of the client's own end).
TEST(LogDepotProcessTest, LinesNoServerTookAreCountedInTheSystemLog) {
    UseRemoteLogging();
    for (int lines : {20, 1000}) {
        SCOPED_TRACE(lines);
        const std::string label = "burst" + std::to_string(lines);
        const std::string syslog =
            KTestEnvironment::Get().Root() + "/peer-syslog-" + label + ".log";
        // Each round's peer ends before the next: nobody holds the file.
        const std::string klog = KTestEnvironment::Get().LogFile("klog");
        KTestEnvironment::WriteFile(klog, "");
        auto process = LogBurstAndQuit(lines, label);
        EXPECT_EQ(process->Wait(), 0) << process->Err();
        const unsigned told =
            SumOf(KTestEnvironment::ReadFile(syslog),
                  "Remote log client: ([0-9]+) log lines could not be delivered to the log "
                  "server at exit");
        const std::string local = KTestEnvironment::ReadFile(klog);
        const unsigned counted =
            SumOf(local, "([0-9]+) log lines were dropped: the queue was full") +
            SumOf(local, "([0-9]+) log lines could not be delivered to the log server at exit");
        // The log manager's own first lines are lost as well.
        for (unsigned total : {told, counted}) {
            EXPECT_GE(total, unsigned(lines)) << local;
            EXPECT_LE(total, unsigned(lines) + 9) << local;
        }
    }
}

TEST(LogDepotProcessTest, ReloadWithoutAServerSaysSo) {
    UsePort();
    auto reload = RunLogDepot("reload");
    EXPECT_NE(reload->Wait(), 0);
    EXPECT_THAT(reload->Err(), testing::HasSubstr("No log server took the reload request"));
}

TEST(LogDepotProcessTest, ABusyPortFailsTheStart) {
    const uint16_t port = UsePort();
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(holder, 1), 0);

    auto depot = RunLogDepot("nofork");
    EXPECT_EQ(depot->Wait(), 70);
    EXPECT_THAT(depot->Out(),
                testing::HasSubstr("FAIL\nERROR: Could not start Remote Log Server. Error "
                                   "listening on port " +
                                   std::to_string(port) + ": "));
    close(holder);
}

}  // namespace
