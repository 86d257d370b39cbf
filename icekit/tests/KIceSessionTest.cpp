// The ICE engine: candidate priorities and foundations, two sessions that
// check each other on a virtual clock (roles, components, nomination,
// credentials that do not match, the retransmission cache), and libnice's
// own agent as the peer over loopback UDP.

#include "icekit/KIceSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stun/stunmessage.h>
#include <unistd.h>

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
