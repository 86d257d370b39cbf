// The ICE engine: candidate priorities and foundations, two sessions that
// check each other on a virtual clock (roles, components, nomination,
// credentials that do not match, the retransmission cache), and libnice's
// own agent as the peer over loopback UDP.

#include "icekit/KIceSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <stun/stunmessage.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>

#include "tests/support/KNiceAgentPeer.h"

using namespace icekit;

namespace {

sockaddr_storage Ipv4(const char* host, uint16_t port) {
    sockaddr_storage out{};
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    inet_pton(AF_INET, host, &in->sin_addr);
    return out;
}

uint16_t Port(const sockaddr_storage& a) { return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port); }

TEST(IceSession, CandidatePrioritiesAndFoundations) {
    struct Case {
        KIceCandidateType type;
        uint32_t preference, component, priority;
    } cases[] = {
        {KIceCandidateType::Host, 65535, 1, 2130706431u},
        {KIceCandidateType::Host, 65535, 2, 2130706430u},
        {KIceCandidateType::ServerReflexive, 65535, 1, 1694498815u},
        {KIceCandidateType::PeerReflexive, 65535, 1, 1862270975u},
        {KIceCandidateType::Relayed, 65535, 2, 16777214u},
        {KIceCandidateType::Host, 0, 1, 2113929471u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KIceSession::Priority(c.type, c.preference, c.component), c.priority)
            << int(c.type) << "/" << c.component;
    // One foundation for one type and address; another type or address, another.
    const auto a = Ipv4("192.0.2.1", 1000), b = Ipv4("192.0.2.1", 2000), other = Ipv4("192.0.2.2", 1000);
    EXPECT_EQ(KIceSession::Foundation(KIceCandidateType::Host, a), KIceSession::Foundation(KIceCandidateType::Host, b));
    EXPECT_NE(KIceSession::Foundation(KIceCandidateType::Host, a), KIceSession::Foundation(KIceCandidateType::Host, other));
    EXPECT_NE(KIceSession::Foundation(KIceCandidateType::Host, a),
              KIceSession::Foundation(KIceCandidateType::ServerReflexive, a));
}

// Two sessions on one virtual clock; datagrams queue and are delivered by
// the pump, so no session is entered from inside another.
struct KPairFixture {
    struct Datagram {
        int to;  // 0 or 1
        uint32_t component;
        std::vector<uint8_t> bytes;
        sockaddr_storage from;
    };
    struct Side {
        std::unique_ptr<KIceSession> session;
        std::vector<int> completions;
        uint64_t useCandidateChecks = 0;
        uint16_t basePort = 0;
    };

    KPairFixture(uint32_t components, bool firstControlling, bool secondControlling,
                 const std::string& secondKnowsPassword = "") {
        const std::string ufrag[2] = {"ufragA", "ufragB"};
        const std::string password[2] = {"passwordAAAAAAAAAAAAAAAA", "passwordBBBBBBBBBBBBBBBB"};
        const bool roles[2] = {firstControlling, secondControlling};
        for (int s = 0; s < 2; ++s) {
            sides[s].basePort = uint16_t(10000 + 1000 * s);
            KIceSession::Callbacks callbacks;
            callbacks.Send = [this, s](uint32_t component, uint32_t, const uint8_t* bytes, size_t length,
                                       const sockaddr_storage& to) {
                StunMessage msg{};
                msg.buffer = const_cast<uint8_t*>(bytes);
                msg.buffer_len = length;
                if (stun_message_find_flag(&msg, STUN_ATTRIBUTE_USE_CANDIDATE) == STUN_MESSAGE_RETURN_SUCCESS)
                    ++sides[s].useCandidateChecks;
                const int peer = 1 - s;
                if (Port(to) != uint16_t(sides[peer].basePort + component - 1))
                    return;  // nobody there
                wire.push_back({peer, component, std::vector<uint8_t>(bytes, bytes + length),
                                Ipv4("127.0.0.1", uint16_t(sides[s].basePort + component - 1))});
            };
            callbacks.Complete = [this, s](int status) { sides[s].completions.push_back(status); };
            sides[s].session = std::make_unique<KIceSession>(
                timers, [this] { return now; }, roles[s], components, ufrag[s], password[s], callbacks);
            for (uint32_t c = 1; c <= components; ++c) {
                const auto host = Ipv4("127.0.0.1", uint16_t(sides[s].basePort + c - 1));
                EXPECT_GE(sides[s].session->AddLocalCandidate(c, c, KIceCandidateType::Host, 65535, host, host,
                                                              nullptr),
                          0);
            }
        }
        for (int s = 0; s < 2; ++s) {
            const int peer = 1 - s;
            const std::string pwd = s == 1 && !secondKnowsPassword.empty() ? secondKnowsPassword : password[peer];
            EXPECT_EQ(sides[s].session->CreateCheckList(ufrag[peer], pwd, sides[peer].session->LocalCandidates()),
                      KIceSession::kSuccess);
        }
    }
    // Delivers what is queued, then moves the clock by 10 ms; until both
    // sides completed or the clock reaches the limit.
    void Run(uint64_t untilMs) {
        while (now < untilMs && (sides[0].completions.empty() || sides[1].completions.empty())) {
            while (!wire.empty()) {
                Datagram d = std::move(wire.front());
                wire.pop_front();
                sides[d.to].session->OnRxPacket(d.component, d.component, d.bytes.data(), d.bytes.size(), d.from);
            }
            now += 10;
            timers.Poll(now);
        }
    }

    KTimerHeap timers;
    uint64_t now = 0;
    Side sides[2];
    std::deque<Datagram> wire;
};

TEST(IceSession, TwoSessionsSelectTheirHostPairsOnEveryComponent) {
    for (uint32_t components : {1u, 2u}) {
        KPairFixture f(components, true, false);
        ASSERT_EQ(f.sides[0].session->StartCheck(), KIceSession::kSuccess);
        ASSERT_EQ(f.sides[1].session->StartCheck(), KIceSession::kSuccess);
        f.Run(60000);
        for (int s = 0; s < 2; ++s) {
            ASSERT_EQ(f.sides[s].completions, std::vector<int>{KIceSession::kSuccess}) << "side " << s;
            for (uint32_t c = 1; c <= components; ++c) {
                KIceCandidateInfo l, r;
                ASSERT_TRUE(f.sides[s].session->ValidPair(c, l, r));
                EXPECT_EQ(Port(l.Address), f.sides[s].basePort + c - 1);
                EXPECT_EQ(Port(r.Address), f.sides[1 - s].basePort + c - 1);
                EXPECT_EQ(l.Type, KIceCandidateType::Host);
            }
        }
        // Regular nomination: only the controlling side sends USE-CANDIDATE,
        // one nominating check per component; the controlled side completes
        // on it, well before its 20 s wait.
        EXPECT_EQ(f.sides[0].useCandidateChecks, components);
        EXPECT_EQ(f.sides[1].useCandidateChecks, 0u);
        EXPECT_LT(f.now, 20000u);
    }
}

TEST(IceSession, ARoleConflictEndsWithOneControllingSide) {
    // Both think they control; the tie-breakers settle it and the checks
    // still complete on both sides.
    KPairFixture f(1, true, true);
    f.sides[0].session->StartCheck();
    f.sides[1].session->StartCheck();
    f.Run(60000);
    EXPECT_EQ(f.sides[0].completions, std::vector<int>{KIceSession::kSuccess});
    EXPECT_EQ(f.sides[1].completions, std::vector<int>{KIceSession::kSuccess});
    EXPECT_NE(f.sides[0].session->Controlling(), f.sides[1].session->Controlling());
}

TEST(IceSession, ChecksWithoutTheSessionsPasswordAreNeitherAnsweredNorTaken) {
    // The second side signs its checks with a wrong password: the first
    // drops them unanswered, and the second drops the first's answers...
    KPairFixture f(1, true, false, "notthepasswordofthepeer!");
    f.sides[0].session->StartCheck();
    f.sides[1].session->StartCheck();
    f.Run(120000);
    // ...so the second side's checks all time out and it fails; the first
    // never gets a valid pair for its nomination either.
    EXPECT_EQ(f.sides[1].completions, std::vector<int>{KIceSession::kFailed});
    KIceCandidateInfo l, r;
    EXPECT_FALSE(f.sides[1].session->ValidPair(1, l, r));
    // 7 transmissions at RTO 600 ms doubling, then 16 RTO: 0, 0.6, 1.8, 4.2,
    // 9, 18.6, 37.8 s; failure at 47.4 s.
    EXPECT_GE(f.now, 47400u);
    EXPECT_EQ(f.sides[1].session->ChecksSent(), 7u);
}

TEST(IceSession, RemoteCandidateListsAreBounded) {
    KTimerHeap timers;
    KIceSession session(timers, [] { return uint64_t(0); }, true, 1, "ufrag", "passwordpasswordpassword", {});
    const auto host = Ipv4("127.0.0.1", 4000);
    ASSERT_EQ(session.AddLocalCandidate(1, 1, KIceCandidateType::Host, 65535, host, host, nullptr), 0);
    EXPECT_EQ(session.AddLocalCandidate(2, 2, KIceCandidateType::Host, 65535, host, host, nullptr), -1)
        << "a component the session does not have";
    std::vector<KIceCandidateInfo> remote(17);
    for (size_t i = 0; i < remote.size(); ++i)
        remote[i].Address = Ipv4("127.0.0.1", uint16_t(5000 + i));
    EXPECT_EQ(session.CreateCheckList("peer", "peerpasswordpeerpassword", remote), KIceSession::kTooMany);
    remote.resize(16);
    EXPECT_EQ(session.CreateCheckList("peer", "peerpasswordpeerpassword", remote), KIceSession::kSuccess);
    EXPECT_EQ(session.RemoteCandidates().size(), 16u);
}

TEST(IceSession, ARetransmittedCheckGetsTheSameAnswerFromTheCache) {
    KPairFixture f(1, true, false);
    f.sides[0].session->StartCheck();
    // Deliver the first check twice to the controlled side.
    f.now += 10;
    f.timers.Poll(f.now);
    ASSERT_FALSE(f.wire.empty());
    const KPairFixture::Datagram check = f.wire.front();
    f.wire.clear();
    std::vector<std::vector<uint8_t>> answers;
    for (int n = 0; n < 2; ++n) {
        f.sides[1].session->OnRxPacket(1, 1, check.bytes.data(), check.bytes.size(), check.from);
        for (const auto& d : f.wire)
            if (d.to == 0 && d.bytes.size() >= 2 && d.bytes[0] == 0x01 && d.bytes[1] == 0x01)
                answers.push_back(d.bytes);
        f.wire.clear();
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], answers[1]);
}

// A check with the session's USERNAME and a valid FINGERPRINT whose
// MESSAGE-INTEGRITY value is `integrity` bytes long (20 is the HMAC-SHA1's).
std::vector<uint8_t> CheckWithIntegrityOf(size_t integrity) {
    std::vector<uint8_t> m = {0x00, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    for (int i = 0; i < 12; ++i)
        m.push_back(uint8_t(0x30 + i));
    auto attribute = [&m](uint16_t type, const std::vector<uint8_t>& value) {
        m.insert(m.end(), {uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())});
        m.insert(m.end(), value.begin(), value.end());
        m.resize((m.size() + 3) & ~size_t(3), 0);
    };
    const std::string username = "ours:theirs";
    attribute(0x0006, std::vector<uint8_t>(username.begin(), username.end()));
    attribute(0x0024, {0x6E, 0x00, 0xFF, 0xFF});
    attribute(0x0008, std::vector<uint8_t>(integrity, 0xA5));
    // RFC 5389 15.5: CRC-32 of the message up to the attribute, with the
    // header's length counting it, XOR 0x5354554e.
    const size_t length = m.size() - 20 + 8;
    m[2] = uint8_t(length >> 8);
    m[3] = uint8_t(length);
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : m) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    crc = ~crc ^ 0x5354554E;
    attribute(0x8028, {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    return m;
}

// libnice's check of MESSAGE-INTEGRITY hashes and compares the 20 bytes
// from the attribute's value, whatever its length says: a shorter one made
// it read past the end of the datagram. Neither is answered nor taken.
TEST(IceSession, AShortMessageIntegrityIsRefusedBeforeItIsChecked) {
    KTimerHeap timers;
    size_t sent = 0;
    KIceSession::Callbacks callbacks;
    callbacks.Send = [&sent](uint32_t, uint32_t, const uint8_t*, size_t, const sockaddr_storage&) { ++sent; };
    KIceSession session(timers, [] { return uint64_t(0); }, false, 1, "ours", "passwordpasswordpassword",
                        callbacks);
    const auto host = Ipv4("127.0.0.1", 4000), peer = Ipv4("127.0.0.1", 5000);
    ASSERT_EQ(session.AddLocalCandidate(1, 1, KIceCandidateType::Host, 65535, host, host, nullptr), 0);
    // The datagram ends where an inaccessible page begins: a read past it
    // faults.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    for (size_t integrity : {0, 4, 12, 19, 21}) {
        SCOPED_TRACE("MESSAGE-INTEGRITY of " + std::to_string(integrity) + " bytes");
        const std::vector<uint8_t> check = CheckWithIntegrityOf(integrity);
        ASSERT_GT(stun_message_validate_buffer_length(check.data(), check.size(), true), 0)
            << "the datagram is a well-formed STUN message";
        uint8_t* at = pages + page - check.size();
        std::memcpy(at, check.data(), check.size());
        EXPECT_EQ(session.OnRxPacket(1, 1, at, check.size(), peer), KIceSession::kUnauthorized);
    }
    munmap(pages, 2 * page);
    EXPECT_EQ(sent, 0u);
    // The same check with a whole MESSAGE-INTEGRITY reaches the integrity
    // check itself (and fails it: the value is not the HMAC).
    const std::vector<uint8_t> whole = CheckWithIntegrityOf(20);
    EXPECT_EQ(session.OnRxPacket(1, 1, whole.data(), whole.size(), peer), KIceSession::kUnauthorized);
}

// libnice's agent over real sockets: our session (controlling) and its
// agent (controlled) on 127.0.0.1 reach a selected pair on both sides.
TEST(IceSession, LibniceAgentAsThePeerReachesReady) {
    for (uint32_t components : {1u, 2u}) {
        vx9test::KNiceAgentPeer peer(false, components);
        ASSERT_TRUE(peer.WaitGathered());
        std::vector<int> sockets;
        std::vector<uint16_t> ports;
        for (uint32_t c = 0; c < components; ++c) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_storage at = Ipv4("127.0.0.1", 0);
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(sockaddr_in)), 0);
            socklen_t size = sizeof(at);
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
            sockets.push_back(fd);
            ports.push_back(Port(at));
        }
        KTimerHeap timers;
        auto nowMs = [] {
            return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        };
        std::vector<int> completions;
        KIceSession::Callbacks callbacks;
        callbacks.Send = [&](uint32_t component, uint32_t, const uint8_t* bytes, size_t length,
                             const sockaddr_storage& to) {
            sendto(sockets[component - 1], bytes, length, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof(sockaddr_in));
        };
        callbacks.Complete = [&](int status) { completions.push_back(status); };
        KIceSession session(timers, nowMs, true, components, "gwufrag", "gwpasswordgwpasswordgw", callbacks);
        std::vector<vx9test::KNiceAgentPeer::Candidate> ours;
        for (uint32_t c = 1; c <= components; ++c) {
            const auto host = Ipv4("127.0.0.1", ports[c - 1]);
            const int index = session.AddLocalCandidate(c, c, KIceCandidateType::Host, 65535, host, host, nullptr);
            ASSERT_GE(index, 0);
            const KIceCandidateInfo& info = session.LocalCandidates()[size_t(index)];
            ours.push_back({c, info.Foundation, info.Priority, "127.0.0.1", ports[c - 1]});
        }
        std::vector<KIceCandidateInfo> theirs;
        for (const auto& c : peer.LocalCandidates()) {
            KIceCandidateInfo info;
            info.Component = c.component;
            info.Foundation = c.foundation;
            info.Priority = c.priority;
            info.Address = Ipv4(c.host.c_str(), c.port);
            theirs.push_back(info);
        }
        ASSERT_FALSE(theirs.empty());
        peer.SetRemote("gwufrag", "gwpasswordgwpasswordgw", ours);
        ASSERT_EQ(session.CreateCheckList(peer.Ufrag(), peer.Password(), theirs), KIceSession::kSuccess);
        ASSERT_EQ(session.StartCheck(), KIceSession::kSuccess);
        auto peerReady = [&] {
            for (uint32_t c = 1; c <= components; ++c)
                if (peer.State(c) != NICE_COMPONENT_STATE_READY)
                    return false;
            return true;
        };
        // Our session keeps answering libnice's checks until it is ready too.
        const uint64_t deadline = nowMs() + 20000;
        while ((completions.empty() || !peerReady()) && nowMs() < deadline) {
            std::vector<pollfd> fds;
            for (int fd : sockets)
                fds.push_back({fd, POLLIN, 0});
            poll(fds.data(), fds.size(), 10);
            for (uint32_t c = 0; c < components; ++c) {
                uint8_t buffer[1500];
                sockaddr_storage from{};
                socklen_t size = sizeof(from);
                const ssize_t n = recvfrom(sockets[c], buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &size);
                if (n > 0)
                    session.OnRxPacket(c + 1, c + 1, buffer, size_t(n), from);
            }
            timers.Poll(nowMs());
        }
        ASSERT_EQ(completions, std::vector<int>{KIceSession::kSuccess}) << components << " components";
        EXPECT_TRUE(peer.WaitReady()) << "libnice's component states did not reach READY";
        for (uint32_t c = 1; c <= components; ++c) {
            KIceCandidateInfo l, r;
            ASSERT_TRUE(session.ValidPair(c, l, r));
            EXPECT_EQ(Port(l.Address), ports[c - 1]);
            bool known = false;
            for (const auto& t : theirs)
                known |= t.Component == c && KIceSession::SameAddress(t.Address, r.Address);
            EXPECT_TRUE(known) << "the selected remote is one of libnice's host candidates";
        }
        for (int fd : sockets)
            close(fd);
    }
}

}  // namespace
