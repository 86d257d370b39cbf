// STUN for SIP: two calls of one local SIP address and port share a
// session whose bindings leave from the SIP socket, the answers that are
// dropped, and MAKE_CALL's INVITE once the mapping is known.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "gw/KGwCall.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"
#include "gw/tests/KGwTestSupport.h"

using namespace voip;
using namespace gwtest;

namespace {

int BoundUdp(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    return fd;
}

// One datagram, waited for with a bound; empty on time-out.
std::vector<uint8_t> Receive(int fd, uint16_t* fromPort = nullptr, int waitMs = 10000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1)
        return {};
    std::vector<uint8_t> bytes(2000);
    sockaddr_in from{};
    socklen_t size = sizeof(from);
    const ssize_t n = recvfrom(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    bytes.resize(n > 0 ? size_t(n) : 0);
    if (fromPort)
        *fromPort = ntohs(from.sin_port);
    return bytes;
}

// A Binding success answer to the request, mapping to 203.0.113.9:7000.
std::vector<uint8_t> Answer(const std::vector<uint8_t>& request) {
    std::vector<uint8_t> out{0x01, 0x01, 0x00, 0x0C};
    out.insert(out.end(), request.begin() + 4, request.begin() + 20);
    const uint32_t address = (203u << 24 | 113u << 8 | 9u) ^ 0x2112A442;
    const uint16_t port = 7000 ^ 0x2112;
    const uint8_t attribute[] = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, uint8_t(port >> 8), uint8_t(port),
                                 uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                 uint8_t(address)};
    out.insert(out.end(), attribute, attribute + sizeof(attribute));
    return out;
}

class KGwStunSipTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        KGwPJManager::Instance().Start();
        ASSERT_TRUE(KGwPJManager::Instance().Started());
        Ready();
        server = BoundUdp(serverPort);
        sip = BoundUdp(sipPort);
        // The SIP transport: the call's bindings leave from its SIP socket.
        KGwCall::SetSipStunSender([this](const KGwCall&, const rozozi::kstring& host, uint16_t port,
                                         const uint8_t* bytes, size_t length) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            inet_pton(AF_INET, host.c_str(), &to.sin_addr);
            return sendto(sip, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0;
        });
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
    }
    void TearDown() override {
        Idle();
        KGwCall::SetSipStunSender(nullptr);
        close(server);
        close(sip);
        KGwPJManager::Instance().Shutdown();
        KGwManagerTest::TearDown();
    }
    void Idle() { ASSERT_TRUE(manager.AsynchronousQueue().WaitIdle(10000)); }
    // A call of the SIP socket whose MAKE_CALL waits for STUN.
    KGwCall* NewCall(uint8_t transport) {
        KGwCall* c = userAgent->AddCall(userAgent->AddProfile("127.0.0.1"), 0xFFFF);
        c->Sdp = std::make_unique<KGwSdp>(c);
        c->Transport = transport;
        c->LocalAddress.User = "alice";
        c->LocalAddress.Host = "127.0.0.1";
        c->LocalAddress.Port = sipPort;
        c->State = CALL_STATE_OUTGOING_STUN;
        c->PendingCommand = KGwAsynCmdId::MAKE_CALL;
        c->PendingChannel = 0;
        return c;
    }
    KGwAddress Server() const {
        KGwAddress address;
        address.Host = "127.0.0.1";
        address.Port = serverPort;
        return address;
    }
    // What the SIP transport's STUN hook hands on: type 0, no call.
    void Deliver(uint16_t localPort, uint16_t fromPort, const std::vector<uint8_t>& bytes) {
        manager.AddAsynchronousStunMessageReceivedCommand(KGwAsynchronousParams::kNoCall, 0xFFFF,
                                                          "127.0.0.1", localPort, "127.0.0.1",
                                                          fromPort, STUN_SIP, bytes.data(), bytes.size());
        Idle();
    }

    KGwUserAgent* userAgent = nullptr;
    int server = -1, sip = -1;
    uint16_t serverPort = 0, sipPort = 0;
};

}  // namespace

TEST_F(KGwStunSipTest, CallsOfOneSipPortShareASessionAndSendTheirInviteOnceMapped) {
    KGwCall* first = NewCall(kTransportUdp);
    ASSERT_FALSE(first->InitStunSip(Server()));
    ASSERT_NE(first->StunSip, nullptr);
    KGwStun& stun = *first->StunSip;
    uint16_t from = 0;
    const auto request = Receive(server, &from);
    ASSERT_GE(request.size(), 20u);
    EXPECT_EQ(from, sipPort) << "a 'U' call's binding leaves from its SIP port";
    const auto answer = Answer(request);

    // Dropped: another receiving socket's port (or, unknown, ListenPort,
    // which this SIP socket does not have), another source port than the
    // server's. The SIP transport's hook takes each all the same.
    EXPECT_EQ(manager.StunAnswer("127.0.0.1", serverPort, answer.data(), answer.size(),
                                 uint16_t(sipPort + 1)),
              1);
    ASSERT_NE(sipPort, KGwManager::GetListenPort(kTransportUdp));
    EXPECT_EQ(manager.StunAnswer("127.0.0.1", serverPort, answer.data(), answer.size()), 1);
    Deliver(sipPort, uint16_t(serverPort + 1), answer);
    EXPECT_EQ(stun.StunState, KGwStun::Running);
    EXPECT_EQ(first->State, CALL_STATE_OUTGOING_STUN);
    EXPECT_TRUE(stack.entries.empty());

    EXPECT_EQ(manager.StunAnswer("127.0.0.1", serverPort, answer.data(), answer.size(), sipPort), 1);
    Idle();
    EXPECT_EQ(stun.StunState, KGwStun::Succeeded);
    EXPECT_TRUE(first->StunSipCompleted);
    EXPECT_EQ(first->ExternalAddress.Host, "203.0.113.9");
    EXPECT_EQ(first->ExternalAddress.Port, 7000);
    EXPECT_EQ(first->ExternalAddress.User, "alice");
    EXPECT_EQ(first->State, CALL_STATE_OUTGOING_SENT);
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"SendInviteRequest"});
    // No request outstanding: a repeated answer changes nothing.
    const uint32_t received = stun.Received;
    Deliver(sipPort, serverPort, answer);
    EXPECT_EQ(stun.Received, received);

    // The second call joins the completed session: its INVITE follows at
    // once, with no new binding.
    KGwCall* second = NewCall(kTransportUdp);
    ASSERT_FALSE(second->InitStunSip(Server()));
    EXPECT_EQ(second->StunSip, &stun);
    Idle();
    EXPECT_EQ(second->State, CALL_STATE_OUTGOING_SENT);
    EXPECT_EQ(stack.Operations(), (std::vector<std::string>{"SendInviteRequest", "SendInviteRequest"}));
    EXPECT_TRUE(Receive(server, nullptr, 0).empty());
    EXPECT_EQ(KGwCall::StunSipCalls(stun.Id).size(), 2u);

    // The session goes with the last call.
    const uint16_t id = stun.Id;
    manager.IndCallClosed(*first);
    EXPECT_EQ(KGwCall::StunSipCalls(id).size(), 1u);
    manager.IndCallClosed(*second);
    EXPECT_TRUE(KGwCall::StunSipCalls(id).empty());
    std::shared_lock hold(KGwPJManager::Instance().RegistryLock());
    EXPECT_EQ(KGwPJManager::Instance().FindStun(id), nullptr);
}

TEST_F(KGwStunSipTest, ATlsCallsSessionSendsFromItsOwnSocket) {
    KGwCall* call = NewCall(kTransportTls);
    call->LocalAddress.Port = 0;  // the session's socket takes a port of its own
    ASSERT_FALSE(call->InitStunSip(Server()));
    uint16_t from = 0;
    ASSERT_GE(Receive(server, &from).size(), 20u);
    EXPECT_NE(from, sipPort);
    EXPECT_NE(call->StunSip->Socket(), -1);
    manager.IndCallClosed(*call);
}

TEST_F(KGwStunSipTest, InitStunSipRefusals) {
    KGwCall* call = NewCall(kTransportUdp);
    KLogMark mark;
    EXPECT_TRUE(call->InitStunSip(KGwAddress()));
    EXPECT_EQ(mark.Count("Failed to init STUN SIP - Invalid stun server (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
    ASSERT_FALSE(call->InitStunSip(Server()));
    EXPECT_TRUE(call->InitStunSip(Server()));
    EXPECT_EQ(mark.Count("Failed to init STUN SIP - Already created (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
    manager.IndCallClosed(*call);
}
