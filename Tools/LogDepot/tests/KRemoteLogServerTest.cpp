/*
 * Drives one log server inside the test process over loopback TCP and judges it by what comes back
 * on the socket and what appears in the log files. A case connects a peer, takes the filter record
 * the server sends first, sends framed records and waits for their lines. The server, its session
 * caps, split mode and admitted group are shared by the whole suite, so a case that changes one
 * puts it back. Absence is checked only after something later in the same session, or the
 * session's end, shows the server got that far.
 */
#include "Tools/LogDepot/KRemoteLogServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KLogger.h"
#include "tests/support/KForeignPeer.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi {
namespace {

using test::KTestEnvironment;

// One record as the channel frames it: its size, then the record.
std::vector<uint8_t> RecordFrame(const std::string& writer, const std::string& text) {
    KLogMessage message(writer.c_str(), text.c_str());
    KBufferSerializer body;
    message.Serialize(body);
    const auto& holder = body.GetHolder();
    const uint32_t n = uint32_t(holder.GetSize());
    std::vector<uint8_t> frame(4 + n);
    // Lowest byte first, whatever the host's byte order: a record of 300 bytes is framed 2C 01 00
    // 00. The size counts the record alone, not these four bytes.
    for (int i = 0; i < 4; ++i)
        frame[i] = uint8_t(n >> (8 * i));
    const auto* data = static_cast<const uint8_t*>(holder.GetData());
    std::copy(data, data + n, frame.begin() + 4);
    return frame;
}

// A raw TCP peer on loopback: bytes in, bytes out, nothing of our channel.
class RawPeer {
public:
    explicit RawPeer(uint16_t port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawPeer() { close(fd); }

    // Exactly n bytes, or fewer when the limit passes or the server closes.
    std::vector<uint8_t> Read(size_t n, int limitMs = 5000) {
        std::vector<uint8_t> got;
        // One deadline for the whole read: each poll gets only the time left, so a server sending
        // byte by byte can't stretch the limit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                break;
            uint8_t buffer[512];
            // Never takes more than is still missing, so bytes past n stay in the socket for the
            // next Read or Quiet to see.
            const ssize_t r = recv(fd, buffer, std::min(sizeof buffer, n - got.size()), 0);
            if (r <= 0)
                break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }
    // True when nothing arrives within the (short) limit.
    bool Quiet(int limitMs = 200) {
        pollfd p{fd, POLLIN, 0};
        // An end of stream makes the socket readable too, so a connection the server closed is not
        // quiet: true also means the session is still open.
        return poll(&p, 1, limitMs) == 0;
    }
    // Throws away whatever still arrives, such as a filter record, until the stream ends or fails.
    // The limit holds for each wait, not for all of them together.
    bool Closed(int limitMs = 5000) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, limitMs) <= 0)
                return false;
            uint8_t b;
            const ssize_t r = recv(fd, &b, 1, 0);
            if (r <= 0)
                return true;
        }
    }
    void Send(const std::vector<uint8_t>& bytes) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test program; this way it is an ordinary failure. The assertion leaves only
        // this function, and the calling test goes on.
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void SendRecord(const std::string& writer, const std::string& text) {
        Send(RecordFrame(writer, text));
    }

    int fd;
    bool connected = false;
};

// Reads the whole file anew on each pass, since the server writes it from outside the test's
// control. A log not there yet is simply one without the piece.
bool WaitForFile(const std::string& path, const std::string& piece, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (KTestEnvironment::ReadFile(path).find(piece) != std::string::npos)
            return true;
        std::this_thread::yield();
    }
    return false;
}

class RemoteLogServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        KTestEnvironment::Get();
        KRemoteLogServer::Run(false, 0);
        // Asked of the server once it runs, so the tests never depend on a fixed port being free.
        port = KRemoteLogServer::ListeningPort();
    }
    static void TearDownTestSuite() { KRemoteLogServer::Terminate(); }
    // The server outlives each case: split mode left on would send the next case's records to a
    // folder named after the address.
    void TearDown() override { KRemoteLogServer::SetSplitSources(false); }

    std::string Log(const std::string& name) { return KTestEnvironment::Get().LogFile(name); }

    // A connected peer that has taken its first filter record.
    std::unique_ptr<RawPeer> Peer() {
        auto peer = std::make_unique<RawPeer>(port);
        // EXPECT because the function returns a value; ASSERT would need a void one. A failed
        // connection therefore still hands back a peer.
        EXPECT_TRUE(peer->connected);
        // With the filter record out of the way, whatever a case reads later was caused by the
        // case itself.
        EXPECT_EQ(peer->Read(290).size(), 290u);
        return peer;
    }

    static inline uint16_t port = 0;
};

TEST_F(RemoteLogServerTest, EveryClientFirstReceivesTheFilterAndNothingElse) {
    RawPeer peer(port);
    ASSERT_TRUE(peer.connected);
    const auto first = peer.Read(290);
    ASSERT_EQ(first.size(), 290u);
    // The first four bytes are the size, lowest first: 0x11E is 286, and with the size field
    // itself that makes the 290 bytes read. The 2 after it sets this record apart from the
    // configuration reload, which carries a 1 there.
    const std::vector<uint8_t> head{0x1E, 0x01, 0, 0, 0x02, 0, 0, 0, 0x1D, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 12), head);
    EXPECT_TRUE(peer.Quiet());
}

TEST_F(RemoteLogServerTest, RecordLandsInItsLogAndInfoLinesInMessages) {
    auto peer = Peer();
    peer->SendRecord("isdn", "I|first isdn line\n");
    peer->SendRecord("isdn", "T|a trace line\n");
    peer->SendRecord("isdn", "E|an error line\n");
    // Waits for the copy of the last record sent. The plain read of the isdn log below relies on a
    // record reaching its own log before its copy reaches messages.
    ASSERT_TRUE(WaitForFile(Log("messages"), "E|an error line (isdn)\n"));
    EXPECT_TRUE(WaitForFile(Log("messages"), "I|first isdn line (isdn)\n"));
    const auto isdn = KTestEnvironment::ReadFile(Log("isdn"));
    // Searched as one piece, so the three lines must stand together and in the order sent.
    EXPECT_NE(isdn.find("I|first isdn line\nT|a trace line\nE|an error line\n"), std::string::npos);
    // The trace line was sent before the error line already seen in messages, so a copy of it
    // would be there by now.
    EXPECT_EQ(KTestEnvironment::ReadFile(Log("messages")).find("a trace line"), std::string::npos);
}

TEST_F(RemoteLogServerTest, SplitSourcesPutsEachPeerInAFolderOfItsAddress) {
    KRemoteLogServer::SetSplitSources(true);
    auto peer = Peer();
    peer->SendRecord("q931", "W|split line\n");
    EXPECT_TRUE(WaitForFile(Log("127.0.0.1/q931"), "W|split line\n"));
    // The tag is the bare writer name even in split mode; only the record's own log moves into the
    // address folder.
    EXPECT_TRUE(WaitForFile(Log("messages"), "W|split line (q931)\n"));
}

// An expected empty name means refused. Names of fewer than two characters fall back to remotelog,
// without an address folder even in split mode. A slash from the writer is refused in split mode
// as well, although the server puts one into the route itself.
TEST_F(RemoteLogServerTest, RouteNames) {
    struct Case {
        const char* writer;
        bool split;
        const char* expected;
    } cases[] = {
        {"isdn", false, "isdn"},          {"isdn", true, "10.0.0.5/isdn"},
        {"", false, "remotelog"},         {"x", false, "remotelog"},
        {"0", true, "remotelog"},         {"../etc/passwd", false, ""},
        {"/abs", false, ""},              {"..", false, ""},
        {"a\nb", false, ""},              {"sub/isdn", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRemoteLogServer::RouteName(c.writer, "10.0.0.5", c.split), kstring(c.expected))
            << c.writer;
    // A NUL inside the name refuses it, whatever stands before or after it.
    EXPECT_EQ(KRemoteLogServer::RouteName(kstring("ab\0/x", 5), "10.0.0.5", false), kstring());
    // The length must be given, as a C string would end at the first NUL. Counted, this name has
    // two characters, so it is refused instead of falling back to remotelog as an empty one does.
    EXPECT_EQ(KRemoteLogServer::RouteName(kstring("\0\0", 2), "10.0.0.5", true), kstring());
}

// Calls the two formatting functions directly, with no traffic. The tag goes in front of the final
// newline, so "I|x\n" becomes "I|x (isdn)\n", and the first letter alone decides on a copy: a bare
// "E" gets one.
TEST_F(RemoteLogServerTest, MessagesCopyOnlyOfErrorWarningInfo) {
    struct Case {
        const char* text;
        const char* line;  // as written to the record's own log
        const char* copy;  // as copied to messages ("": none)
    } cases[] = {
        {"I|x\n", "I|x\n", "I|x (isdn)\n"},
        {"W|x\n", "W|x\n", "W|x (isdn)\n"},
        {"E|x\n", "E|x\n", "E|x (isdn)\n"},
        {"N|x\n", "N|x\n", ""},
        {"T|x\n", "T|x\n", ""},
        // A record without its final newline is still one line of its own,
        // the tag after its last character.
        {"I|no end", "I|no end\n", "I|no end (isdn)\n"},
        {"E", "E\n", "E (isdn)\n"},
        {"N|no end", "N|no end\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KRemoteLogServer::RecordLine(c.text), kstring(c.line)) << c.text;
        EXPECT_EQ(KRemoteLogServer::MessagesLine("isdn", c.text), kstring(c.copy)) << c.text;
    }
    // An empty record has no first letter and so makes no line in messages, not even a lone tag.
    EXPECT_EQ(KRemoteLogServer::MessagesLine("isdn", ""), kstring());
}

TEST_F(RemoteLogServerTest, PathNamesAreRefusedAndTheSessionGoesOn) {
    auto peer = Peer();
    peer->SendRecord("../escape", "I|outside\n");
    // Sent on the same connection behind the refused record: its line shows both that the session
    // survived and that the refused one has been dealt with, which makes the check below final.
    peer->SendRecord("after", "I|still served\n");
    EXPECT_TRUE(WaitForFile(Log("after"), "I|still served\n"));
    // The place the name would reach if it were joined to the log folder unchecked.
    EXPECT_EQ(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogDir() + "/../escape.log"), "");
}

TEST_F(RemoteLogServerTest, APeersLineBreakInALogNameStaysInsideTheWarningLine) {
    auto peer = Peer();
    peer->SendRecord("a\nW|forged", "I|x\n");
    // The break must show as a backslash and an n. Written raw, the rest of the name would start a
    // line of its own that reads like a genuine warning.
    EXPECT_TRUE(WaitForFile(Log("logdepot"), "log name \"a\\nW|forged\" is not a plain name\n"));
    EXPECT_EQ(KTestEnvironment::ReadFile(Log("logdepot")).find("\nW|forged"), std::string::npos);
}

TEST_F(RemoteLogServerTest, ConfigReloadReachesEveryClient) {
    auto a = Peer();
    auto b = Peer();
    // Writer "0" with this text is a request, not a log record. Only one peer asks, yet both must
    // get the notice.
    a->SendRecord("0", "config_reload");
    // Size 4, lowest byte first, then the number 1: the notice is nothing but its type.
    const std::vector<uint8_t> type1{4, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(a->Read(8), type1);
    EXPECT_EQ(b->Read(8), type1);
}

TEST_F(RemoteLogServerTest, LoggingReloadSendsTheFilterTwice) {
    auto a = Peer();
    auto b = Peer();
    // Without klog.cfg the reload fails: nothing is sent, the session stays.
    std::filesystem::remove(KTestEnvironment::Get().WorkDir() + "/config/klog.cfg");
    b->SendRecord("0", "reload");
    // An ordinary record behind the failed request: once it is in its log, the request has been
    // handled, and the silence checked next means nothing was sent rather than not yet.
    b->SendRecord("after-reload", "I|kept\n");
    ASSERT_TRUE(WaitForFile(Log("after-reload"), "I|kept\n"));
    EXPECT_TRUE(a->Quiet());

    KTestEnvironment::Get().WriteKlogCfg("MaxLogFileSize = 1000000\n");
    b->SendRecord("0", "reload");
    // Two filter records of 290 bytes each. Reading a single one would pass even if the second
    // never came.
    EXPECT_EQ(a->Read(580).size(), 580u);
    EXPECT_EQ(b->Read(580).size(), 580u);
}

// At most n sessions: one of an earlier case may still be ending when n
// was counted, and it ends in its own time.
bool WaitForSessions(size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // More than n, not unequal: dropping below n is fine, since a session counted in n may end
    // meanwhile.
    while (KRemoteLogServer::SessionCount() > n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(RemoteLogServerTest, ALocalUserOutsideTheGroupNeitherLogsNorReloadsAMemberDoes) {
    using test::KForeignPeer;
    if (geteuid() != 0)
        GTEST_SKIP() << "peers of other users need the administrator";
    const auto member = KForeignPeer::GroupMember();
    KRemoteLogServer::AdmitLocalGroup(member ? std::optional<gid_t>(member->second)
                                             : std::nullopt);
    // Connected before the count is taken, so its own session is part of it. It stays open, and a
    // count without it could never be reached again below.
    auto watcher = Peer();
    const size_t before = KRemoteLogServer::SessionCount();
    std::string forged;
    // Both kinds of reload request and a log record in one stream, so each way of having an effect
    // is tried by the same stranger.
    for (const auto& frame : {RecordFrame("0", "config_reload"), RecordFrame("0", "reload"),
                              RecordFrame("vx9", "E|forged line\n")})
        forged.append(frame.begin(), frame.end());
    {
        KForeignPeer stranger(KForeignPeer::kNobody, KForeignPeer::kNobody, port, forged);
        stranger.Release();
        const auto outcome = stranger.Wait();
        ASSERT_TRUE(outcome && outcome->connected);
    }
    // Refused at its first request; once its session has ended, whatever it
    // sent has been dealt with.
    // Checked before or after it closed: nobody, or a peer of unknown owner.
    ASSERT_TRUE(WaitForFile(Log("logdepot"),
                            "Refusing log records and reload requests from 127.0.0.1: the local "
                            "peer"));
    ASSERT_TRUE(WaitForSessions(before));
    const std::string own = KTestEnvironment::ReadFile(Log("logdepot"));
    EXPECT_EQ(KTestEnvironment::ReadFile(Log("vx9")).find("forged line"), std::string::npos);
    // The text has to match the server's message letter for letter; one that never occurs would
    // pass whatever the server did.
    EXPECT_EQ(own.find("Full configurarion reload requested"), std::string::npos);
    // No waiting needed: the stranger's session is over, and a reload it had brought about would
    // have been sent to every client, this one included.
    EXPECT_TRUE(watcher->Quiet(0));

    // The refusals above are already checked; only the admitted half needs such a user. With none,
    // the admitted group was set to nullopt, so there is nothing to put back.
    if (!member)
        GTEST_SKIP() << "no user of the user database has a group of its own";
    const auto line = RecordFrame("memberlog", "I|a member's line\n");
    KForeignPeer admitted(member->first, member->second, port, std::string(line.begin(), line.end()));
    EXPECT_TRUE(WaitForFile(Log("memberlog"), "I|a member's line\n"));
    KRemoteLogServer::AdmitLocalGroup(std::nullopt);
}

// Bursts of connections that send and close at once: whenever the check
// comes, the peer is nobody or of unknown owner, never the administrator.
TEST_F(RemoteLogServerTest, SendAndCloseBurstsOfAnotherUserWriteNothingAndReloadNothing) {
    using test::KForeignPeer;
    if (geteuid() != 0)
        GTEST_SKIP() << "peers of other users need the administrator";
    const size_t before = KRemoteLogServer::SessionCount();
    std::string forged;
    for (const auto& frame : {RecordFrame("0", "config_reload"), RecordFrame("burst", "E|forged\n")})
        forged.append(frame.begin(), frame.end());
    // Five rounds of twenty, 100 connections in all, vary the moment at which the server's check
    // meets the close.
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<KForeignPeer>> burst;
        for (int i = 0; i < 20; ++i) {
            burst.push_back(std::make_unique<KForeignPeer>(KForeignPeer::kNobody,
                                                           KForeignPeer::kNobody, port, forged));
            burst.back()->Release();
        }
        for (auto& peer : burst)
            ASSERT_TRUE(peer->Wait());
    }
    ASSERT_TRUE(WaitForSessions(before));
    // Stricter than reading the file: not even an empty log may have been made under the refused
    // writer's name.
    EXPECT_FALSE(std::filesystem::exists(Log("burst")));
    EXPECT_EQ(KTestEnvironment::ReadFile(Log("logdepot")).find("Full configurarion reload requested"),
              std::string::npos);
}

// Another user holding connections gets its cap and no more; the
// administrator is still served, and the server's total cap holds too.
TEST_F(RemoteLogServerTest, ConnectionsAreCappedPerPeerAndInAll) {
    using test::KForeignPeer;
    if (geteuid() != 0)
        GTEST_SKIP() << "peers of other users need the administrator";
    // The sessions of earlier cases end in their own time.
    ASSERT_TRUE(WaitForSessions(0));
    // The exact counts below hold only from a known start, hence zero and not whatever happened to
    // be open.
    const size_t before = 0;
    constexpr unsigned kCap = 3, kHolders = 6;
    KRemoteLogServer::SetSessionCaps(KRemoteLogServer::kMaxSessions, kCap);
    // Each holder in turn, once the one before holds its session.
    std::vector<std::unique_ptr<KForeignPeer>> holders;
    for (unsigned i = 1; i <= kCap; ++i) {
        holders.push_back(
            std::make_unique<KForeignPeer>(KForeignPeer::kNobody, KForeignPeer::kNobody, port, ""));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (KRemoteLogServer::SessionCount() < before + i &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        // Exact, so a holder that was refused, or a stray session, shows here and not as a
        // puzzling result further down.
        ASSERT_EQ(KRemoteLogServer::SessionCount(), before + i);
    }
    // Past the cap, each is closed by the server.
    for (unsigned i = kCap; i < kHolders; ++i) {
        KForeignPeer extra(KForeignPeer::kNobody, KForeignPeer::kNobody, port, "");
        const auto outcome = extra.Wait();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->closedByServer);
    }
    EXPECT_TRUE(WaitForFile(Log("logdepot"),
                            "Connection from 127.0.0.1 refused: the local users who are not "
                            "admitted hold 3 connections already, the most"));
    const auto served = Peer();
    served->SendRecord("capped", "I|the administrator is served\n");
    EXPECT_TRUE(WaitForFile(Log("capped"), "I|the administrator is served\n"));
    // Three holders and the administrator's peer make 4: the refused attempts left no session
    // behind, and the administrator's connection is not charged to the others' cap.
    EXPECT_EQ(KRemoteLogServer::SessionCount(), before + kCap + 1);

    // In all: one connection more than the server holds is closed at once.
    const unsigned held = KRemoteLogServer::GetServer().GetConnectionCount();
    // The total is set to what is held right now, so the very next connection is one too many. The
    // peer opening it belongs to the administrator, whom this cap does not spare.
    KRemoteLogServer::SetSessionCaps(held, kCap);
    RawPeer refused(port);
    EXPECT_TRUE(refused.Closed());
    // Back to the server's own limits, or later cases would be refused their peers.
    KRemoteLogServer::SetSessionCaps(KRemoteLogServer::kMaxSessions,
                                     KRemoteLogServer::kMaxSessionsPerPeer);
    for (auto& holder : holders)
        holder->Release();
}

TEST_F(RemoteLogServerTest, AnUndecodableRecordEndsThatSessionOnly) {
    auto bad = Peer();
    auto good = Peer();
    // A string count of 0 is no string.
    bad->Send({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(bad->Closed());
    // Connected before the bad record was sent and used after it: the failure must not reach a
    // session already open.
    good->SendRecord("good", "I|served\n");
    EXPECT_TRUE(WaitForFile(Log("good"), "I|served\n"));
}

}  // namespace
}  // namespace rozozi
