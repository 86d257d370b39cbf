// The Binding client against a scripted server in virtual time (wire bytes
// written here by hand from RFC 5389) and against coturn on loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "icekit/KStunBindingClient.h"
#include "tests/support/KCoturn.h"

using namespace icekit;

namespace {

// Sits in bytes 4 to 7 of the STUN header and is also the XOR key for mapped addresses; a port is
// XORed with its upper half, 0x2112.
constexpr uint32_t kCookie = 0x2112A442;

sockaddr_storage Ipv4(const char* host, uint16_t port) {
    sockaddr_storage out{};
    auto in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    inet_pton(AF_INET, host, &in->sin_addr);
    return out;
}

// Gives "host:port" so that addresses compare as readable strings. IPv6 gets no brackets, and a
// family other than the two handled, such as zeroed storage, gives ":0".
std::string Text(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto in = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof(host));
        port = ntohs(in->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

// Big-endian, as STUN fields are on the wire: 5070 (0x13CE) goes out as 0x13, 0xCE.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// An answer to `request` of the given type with raw attributes.
struct Answer {
    // A Binding success response by default; a test sets 0x0111 for an error response, or another
    // type to have the answer ignored.
    uint16_t Type = 0x0101;
    // Encoded attributes back to back. Each builder appends 12 bytes, so the order of the calls is
    // the order on the wire and no padding is needed.
    std::vector<uint8_t> Attributes;

    Answer& XorMapped(const char* host, uint16_t port) {
        in_addr a{};
        inet_pton(AF_INET, host, &a);
        const uint32_t x = ntohl(a.s_addr) ^ kCookie;
        Put16(Attributes, 0x0020);
        Put16(Attributes, 8);
        Put16(Attributes, 0x0001);
        Put16(Attributes, uint16_t(port ^ (kCookie >> 16)));
        Put16(Attributes, uint16_t(x >> 16));
        Put16(Attributes, uint16_t(x));
        return *this;
    }
    // The same layout as XorMapped but with port and address in the clear, under attribute type
    // 0x0001.
    Answer& Mapped(const char* host, uint16_t port) {
        in_addr a{};
        inet_pton(AF_INET, host, &a);
        const uint32_t x = ntohl(a.s_addr);
        Put16(Attributes, 0x0001);
        Put16(Attributes, 8);
        Put16(Attributes, 0x0001);
        Put16(Attributes, port);
        Put16(Attributes, uint16_t(x >> 16));
        Put16(Attributes, uint16_t(x));
        return *this;
    }
    // The code is split into its hundreds and the rest, so 420 becomes 4 and 20. The length of 8
    // covers two reserved bytes, these two and the four-letter reason. Type is left as it is, so
    // the caller sets the error type as well.
    Answer& Error(int code) {
        Put16(Attributes, 0x0009);
        Put16(Attributes, 8);
        Put16(Attributes, 0);
        Attributes.push_back(uint8_t(code / 100));
        Attributes.push_back(uint8_t(code % 100));
        for (char c : std::string("Nope"))
            Attributes.push_back(uint8_t(c));
        return *this;
    }
    std::vector<uint8_t> To(const std::vector<uint8_t>& request) const {
        std::vector<uint8_t> out;
        Put16(out, Type);
        Put16(out, uint16_t(Attributes.size()));
        // Bytes 4 to 19 of the request are the cookie and the transaction id, and echoing them is
        // what ties the answer to that request. The request must hold at least the 20-byte header.
        out.insert(out.end(), request.begin() + 4, request.begin() + 20);
        out.insert(out.end(), Attributes.begin(), Attributes.end());
        return out;
    }
};

// A client on a virtual time line that the test polls as the host's worker
// does, every 10 ms.
struct Rig {
    // Declared ahead of the client, as are the vectors its callbacks fill: members are destroyed
    // in reverse order, so the client goes first while everything it uses still exists.
    KTimerHeap timers;
    sockaddr_storage server = Ipv4("127.0.0.1", 3478);
    // Entry i of sent went out at entry i of sentAt; results and resultAt pair up in the same way.
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint64_t> sentAt;
    std::vector<KBindingResult> results;
    std::vector<uint64_t> resultAt;
    uint64_t now = 0;
    KStunBindingClient client{timers, server,
                              [this](const uint8_t* b, size_t n, const sockaddr_storage& to) {
                                  EXPECT_TRUE(KStunBindingClient::SameAddress(
                                      reinterpret_cast<const sockaddr*>(&to),
                                      reinterpret_cast<const sockaddr*>(&server)));
                                  sent.emplace_back(b, b + n);
                                  sentAt.push_back(now);
                              },
                              [this](const KBindingResult& r) {
                                  results.push_back(r);
                                  resultAt.push_back(now);
                              }};

    // Polls at endMs too, then sets the clock back from the loop's overshoot. From 0,
    // RunUntil(350) polls 0, 10, ... 350 and leaves the loop at 360, so now is put back to 350 and
    // an answer delivered next carries that time.
    void RunUntil(uint64_t endMs) {
        for (; now <= endMs; now += 10)
            timers.Poll(now);
        now = endMs;
    }
    bool Deliver(const std::vector<uint8_t>& bytes, const sockaddr_storage& from) {
        return client.OnPacket(bytes.data(), bytes.size(), reinterpret_cast<const sockaddr*>(&from),
                               now);
    }
    // Replies to the latest request, so one must have been sent. The struct keyword names the
    // type, which this method's own name would otherwise hide.
    bool Answer(const struct Answer& answer) { return Deliver(answer.To(sent.back()), server); }
};

// The attribute types of a message, in order.
std::vector<uint16_t> AttributeTypes(const std::vector<uint8_t>& m, std::string* software) {
    std::vector<uint16_t> types;
    // Starts after the 20-byte header and stops when fewer than the four bytes of an attribute's
    // type and length remain.
    for (size_t at = 20; at + 4 <= m.size();) {
        const uint16_t type = uint16_t(m[at] << 8 | m[at + 1]);
        const uint16_t length = uint16_t(m[at + 2] << 8 | m[at + 3]);
        if (type == 0x8022 && software)
            software->assign(reinterpret_cast<const char*>(&m[at + 4]), length);
        types.push_back(type);
        // Values are padded to four bytes but the length field doesn't count the padding: the five
        // letters of "PELMO" take 8 bytes, so the step is 12.
        at += 4 + ((length + 3u) & ~3u);
    }
    return types;
}

}  // namespace

TEST(StunBindingClient, SilentServerGetsSevenRequestsAndOneTimeoutAt23700) {
    Rig rig;
    ASSERT_TRUE(rig.client.Start(0));
    // Runs far beyond the expected end, so an eighth request or a second report would show up.
    rig.RunUntil(60000);
    // The gaps double from 300 ms: 300, 600, 1200, 2400, 4800, 9600. The timeout comes 4800 ms
    // after the last request, 16 times the first gap, at 18900 + 4800 = 23700. All these times are
    // multiples of the 10 ms polling step, so they can be compared exactly.
    EXPECT_EQ(rig.sentAt, (std::vector<uint64_t>{0, 300, 900, 2100, 4500, 9300, 18900}));
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].Outcome, KBindingOutcome::Timeout);
    EXPECT_EQ(rig.resultAt[0], 23700u);
    // A retransmission repeats the request, transaction id included.
    for (const auto& request : rig.sent)
        EXPECT_EQ(request, rig.sent[0]);
    EXPECT_FALSE(rig.client.Outstanding());
    EXPECT_EQ(rig.timers.Size(), 0u);  // no refresh after a failure
}

TEST(StunBindingClient, RequestIsAPlainRfc5389BindingWithSoftwareAndAFreshId) {
    Rig rig;
    ASSERT_TRUE(rig.client.Start(0));
    const auto& request = rig.sent.at(0);
    ASSERT_GE(request.size(), 20u);
    EXPECT_EQ(request[0] << 8 | request[1], 0x0001);
    EXPECT_EQ(uint32_t(request[4]) << 24 | request[5] << 16 | request[6] << 8 | request[7], kCookie);
    // The length field leaves out the 20-byte header.
    EXPECT_EQ(size_t(request[2] << 8 | request[3]), request.size() - 20);
    std::string software;
    const auto types = AttributeTypes(request, &software);
    EXPECT_EQ(software, "PELMO");
    for (uint16_t type : types) {
        EXPECT_NE(type, 0x8028) << "no FINGERPRINT";
        EXPECT_NE(type, 0x0008) << "no MESSAGE-INTEGRITY";
    }
    // The next transaction (a refresh) and another client draw new ids.
    ASSERT_TRUE(rig.Answer(Answer().XorMapped("192.0.2.1", 1000)));
    // The answer came at time 0, so the refresh is due at 15000, which is the last instant this
    // call polls.
    rig.RunUntil(15000);
    ASSERT_EQ(rig.sent.size(), 2u);
    Rig other;
    ASSERT_TRUE(other.client.Start(0));
    // Bytes 8 to 19 of the header are the 12-byte transaction id.
    auto id = [](const std::vector<uint8_t>& m) { return std::vector<uint8_t>(m.begin() + 8, m.begin() + 20); };
    EXPECT_NE(id(rig.sent[0]), id(rig.sent[1]));
    EXPECT_NE(id(rig.sent[0]), id(other.sent[0]));
}

TEST(StunBindingClient, SuccessRefreshesFifteenSecondsLaterAndKeepsRefreshing) {
    Rig rig;
    ASSERT_TRUE(rig.client.Start(0));
    // Requests go out at 0 and 300; the answer then arrives at 350, before the third would be due
    // at 900.
    rig.RunUntil(350);  // one retransmission went out
    ASSERT_EQ(rig.sent.size(), 2u);
    ASSERT_TRUE(rig.Answer(Answer().XorMapped("198.51.100.7", 40000)));
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].Outcome, KBindingOutcome::Success);
    EXPECT_EQ(Text(rig.results[0].Mapped), "198.51.100.7:40000");
    // The last poll before the refresh, which is due at 350 + 15000 = 15350. A retransmission
    // timer that outlived the answer would have sent something by now.
    rig.RunUntil(15340);
    EXPECT_EQ(rig.sent.size(), 2u) << "nothing before the refresh, no late retransmission";
    rig.RunUntil(15350);
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.sentAt[2], 15350u);
    // The refresh's answer may move the mapping; the next refresh follows.
    rig.RunUntil(15400);
    ASSERT_TRUE(rig.Answer(Answer().XorMapped("198.51.100.7", 40002)));
    ASSERT_EQ(rig.results.size(), 2u);
    EXPECT_EQ(Text(rig.results[1].Mapped), "198.51.100.7:40002");
    // The interval counts from the answer at 15400, not from the refresh sent at 15350, so the
    // next request is due at 30400.
    rig.RunUntil(30400);
    EXPECT_EQ(rig.sentAt.back(), 30400u);
}

TEST(StunBindingClient, AnswersNotFromTheServerOrForAnotherTransactionAreLeftAlone) {
    struct Case {
        const char* name;
        sockaddr_storage from;
        bool otherId;
        uint16_t type;
        size_t cut;  // bytes dropped from the end
    };
    // Each case spoils one property of an otherwise good answer, so a failure points at the check
    // that let it through.
    const Case cases[] = {
        {"other port", Ipv4("127.0.0.1", 3479), false, 0x0101, 0},
        {"other host", Ipv4("127.0.0.2", 3478), false, 0x0101, 0},
        {"other transaction", Ipv4("127.0.0.1", 3478), true, 0x0101, 0},
        {"a request, not an answer", Ipv4("127.0.0.1", 3478), false, 0x0001, 0},
        {"an answer of another method", Ipv4("127.0.0.1", 3478), false, 0x0103, 0},
        {"truncated", Ipv4("127.0.0.1", 3478), false, 0x0101, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.client.Start(0));
        Answer answer;
        answer.Type = c.type;
        answer.XorMapped("203.0.113.5", 5060);
        auto bytes = answer.To(rig.sent[0]);
        // Byte 19 is the last of the transaction id, so a single flipped bit has to be enough for
        // a mismatch.
        if (c.otherId)
            bytes[19] ^= 0x01;
        // The header's length is not adjusted: the truncated case delivers 28 bytes while the
        // header still announces 12 after its 20.
        bytes.resize(bytes.size() - c.cut);
        EXPECT_FALSE(rig.Deliver(bytes, c.from));
        EXPECT_TRUE(rig.results.empty());
        // A rejected packet must not end the transaction, or a stray datagram could cost the
        // client the real answer.
        EXPECT_TRUE(rig.client.Outstanding());
        // The real answer still completes the transaction.
        EXPECT_TRUE(rig.Answer(Answer().XorMapped("203.0.113.5", 5060)));
        EXPECT_EQ(rig.results.size(), 1u);
    }
}

TEST(StunBindingClient, AnAnswerWithNoRequestOutstandingIsLeftAlone) {
    Rig rig;
    // XorMapped returns a reference to the temporary; plain auto copies the object, so it outlives
    // this statement.
    const auto before = Answer().XorMapped("203.0.113.5", 5060);
    ASSERT_TRUE(rig.client.Start(0));
    const auto bytes = before.To(rig.sent[0]);
    ASSERT_TRUE(rig.Deliver(bytes, rig.server));
    EXPECT_FALSE(rig.Deliver(bytes, rig.server)) << "a duplicate answer";
    EXPECT_EQ(rig.results.size(), 1u);
    rig.RunUntil(23700);
    Rig timedOut;
    ASSERT_TRUE(timedOut.client.Start(0));
    // Includes the poll at 23700 that reports the timeout, so the answer below has the right id
    // and sender but comes too late.
    timedOut.RunUntil(23700);
    EXPECT_FALSE(timedOut.Deliver(before.To(timedOut.sent[0]), timedOut.server));
    EXPECT_EQ(timedOut.results.size(), 1u);
}

TEST(StunBindingClient, MappedAddressAttributesAndErrorAnswers) {
    struct Case {
        const char* name;
        Answer answer;
        KBindingOutcome outcome;
        const char* mapped;
        int errorCode;
    };
    // The third case puts MAPPED-ADDRESS first on the wire and gives it a different host and port,
    // so the result shows that the XOR form wins by its type and not by its position.
    const Case cases[] = {
        {"XOR-MAPPED-ADDRESS", Answer().XorMapped("192.0.2.10", 5070), KBindingOutcome::Success,
         "192.0.2.10:5070", 0},
        {"MAPPED-ADDRESS alone", Answer().Mapped("192.0.2.11", 5071), KBindingOutcome::Success,
         "192.0.2.11:5071", 0},
        {"XOR-MAPPED-ADDRESS before MAPPED-ADDRESS",
         Answer().Mapped("192.0.2.12", 1).XorMapped("192.0.2.13", 5073), KBindingOutcome::Success,
         "192.0.2.13:5073", 0},
        {"no address", Answer(), KBindingOutcome::NoMappedAddress, nullptr, 0},
        {"error answer", [] { Answer a; a.Type = 0x0111; a.Error(420); return a; }(),
         KBindingOutcome::ErrorResponse, nullptr, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.client.Start(0));
        // An error or an answer without an address is still taken: OnPacket returns true and the
        // transaction ends with a report.
        ASSERT_TRUE(rig.Answer(c.answer));
        ASSERT_EQ(rig.results.size(), 1u);
        EXPECT_EQ(rig.results[0].Outcome, c.outcome);
        // A null entry marks the outcomes that carry no address; Mapped is not looked at for them.
        if (c.mapped) {
            EXPECT_EQ(Text(rig.results[0].Mapped), c.mapped);
        }
        EXPECT_EQ(rig.results[0].ErrorCode, c.errorCode);
        // Only a success keeps the binding refreshed.
        EXPECT_EQ(rig.timers.Size(), c.outcome == KBindingOutcome::Success ? 1u : 0u);
    }
}

TEST(StunBindingClient, IPv6MappedAddressIsReturnedWithItsFamily) {
    Rig rig;
    ASSERT_TRUE(rig.client.Start(0));
    Answer answer;
    // XOR-MAPPED-ADDRESS of 2001:db8::1 port 6000, RFC 5389 15.2.
    Put16(answer.Attributes, 0x0020);
    // One zero byte, one family byte, two of port and sixteen of address; family 2 below is IPv6.
    Put16(answer.Attributes, 20);
    Put16(answer.Attributes, 0x0002);
    // 6000 is 0x1770, so the wire carries 0x1770 ^ 0x2112 = 0x3662.
    Put16(answer.Attributes, uint16_t(6000 ^ (kCookie >> 16)));
    uint8_t address[16] = {0x20, 0x01, 0x0d, 0xb8};
    address[15] = 1;
    uint8_t key[16] = {0x21, 0x12, 0xA4, 0x42};
    // An IPv6 address is XORed with the cookie followed by the transaction id, so this attribute
    // can only be built once the request has been sent.
    std::memcpy(key + 4, &rig.sent[0][8], 12);
    for (int i = 0; i < 16; ++i)
        answer.Attributes.push_back(address[i] ^ key[i]);
    ASSERT_TRUE(rig.Answer(answer));
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].Mapped.ss_family, AF_INET6);
    EXPECT_EQ(Text(rig.results[0].Mapped), "2001:db8::1:6000");
}

TEST(StunBindingClient, StopAndDestructionLeaveNoTimerBehind) {
    KTimerHeap timers;
    int reports = 0;
    {
        KStunBindingClient client(timers, Ipv4("127.0.0.1", 3478),
                                  [](const uint8_t*, size_t, const sockaddr_storage&) {},
                                  [&](const KBindingResult&) { ++reports; });
        ASSERT_TRUE(client.Start(0));
        EXPECT_FALSE(client.Start(0)) << "one transaction at a time";
        // Stopping in mid-transaction removes the pending timer without a report and lets the
        // client be started again, which the Start at 100 relies on. That second transaction is
        // still open when the scope ends, so the destructor has to clean up after it.
        client.Stop();
        EXPECT_EQ(timers.Size(), 0u);
        ASSERT_TRUE(client.Start(100));
    }
    EXPECT_EQ(timers.Size(), 0u);
    // Well past 100 + 23700, when the abandoned transaction would have timed out; a timer left
    // behind would call into the destroyed client here.
    timers.Poll(100000);
    EXPECT_EQ(reports, 0);
}

// coturn on loopback: the mapping of a local UDP socket is that socket's
// own address and port.
TEST(StunBindingClient, CoturnMapsALoopbackSocketToItself) {
    if (!vx9test::KCoturn::Installed())
        GTEST_SKIP() << "coturn is not installed";
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    // Port 0 lets the kernel choose a free one. getsockname below writes it back into local, which
    // is then the address the mapping has to equal.
    sockaddr_storage local = Ipv4("127.0.0.1", 0);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(sockaddr_in)), 0);
    socklen_t size = sizeof(local);
    getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size);

    vx9test::KCoturn coturn;
    const uint16_t port = coturn.port;
    KTimerHeap timers;
    std::vector<KBindingResult> results;
    const sockaddr_storage target = Ipv4("127.0.0.1", port);
    KStunBindingClient client(
        timers, target,
        [&](const uint8_t* b, size_t n, const sockaddr_storage& to) {
            sendto(sock, b, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in));
        },
        [&](const KBindingResult& r) { results.push_back(r); });
    // Start, OnPacket and Poll must share one time line, and the steady clock does not jump when
    // the system time is changed.
    auto nowMs = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    // Requests sent before the server listens are retransmitted; a server
    // that never answers ends the run at 23.7 s.
    ASSERT_TRUE(client.Start(nowMs()));
    // Ends on a timeout as well as on a success, since both arrive through the result callback.
    while (results.empty()) {
        pollfd p{sock, POLLIN, 0};
        // The 10 ms limit keeps the timers polled while nothing arrives. The socket is a blocking
        // one, so it is read only after poll reports it; a bare recvfrom could hold up the
        // retransmissions.
        if (poll(&p, 1, 10) > 0) {
            uint8_t buffer[2000];
            sockaddr_storage from{};
            socklen_t fromSize = sizeof(from);
            const ssize_t n = recvfrom(sock, buffer, sizeof(buffer), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n > 0)
                client.OnPacket(buffer, size_t(n), reinterpret_cast<sockaddr*>(&from), nowMs());
        }
        // Comes after the read, so an answer already waiting is taken before a retransmission or
        // the timeout that is due can run.
        timers.Poll(nowMs());
    }
    close(sock);
    // The loop stops at the first report, and the refresh that follows a success is 15 s away, so
    // a second one here would mean a duplicate.
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].Outcome, KBindingOutcome::Success) << BindingOutcomeName(results[0].Outcome);
    EXPECT_EQ(Text(results[0].Mapped), Text(local));
}
