// The API server in the test's process, over real loopback sockets, with the
// main library's functions scripted: sessions and their events, every API
// request and its answer, the library's events forwarded, the start and the
// stop. Clients are a raw envelope client (answers with their codes) and the
// common library's comm client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "server/tests/scripted/KScriptedApi.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KCommClient.h"
#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "server/KClientSession.h"
#include "server/KServer.h"
#include "server/KSystem.h"
#include "server/api/KMsgHandler.h"
#include "tests/support/KForeignPeer.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"
#include "vx9comm/Ss7ReceivedMessage.h"

using comm::KEnvelope;
using testing::ElementsAre;
using vx9server::KServer;
using vx9server::test::KScriptedApi;

namespace {

constexpr unsigned kWaitMs = 10000;
// The Network section's limits for this process: no test needs more
// clients, and no client of a test is slower than the wait.
constexpr unsigned kMaxClients = 5;
constexpr unsigned kPeerWaitMs = 1500;

using rozozi::test::KForeignPeer;
using rozozi::test::KTestEnvironment;

// The Network section of this process: its port, its limits, the group of a
// user of this host as the admitted one, and the address when one is given.
void WriteNetwork(uint16_t port, const std::string& address = "") {
    const auto member = KForeignPeer::GroupMember();
    KTestEnvironment::WriteFile(
        KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  VX9ServerPort: " + std::to_string(port) +
            "\n  VX9ServerMaxConnections: " + std::to_string(kMaxClients) +
            "\n  VX9ServerPeerTimeout: " + std::to_string(kPeerWaitMs) +
            (member ? "\n  LocalPeerGroup: " + std::to_string(member->second) : "") +
            (address.empty() ? "" : "\n  VX9ServerAddress: " + address) + "\n");
}

// One port for the process, in the Network section before its first load.
uint16_t ServerPort() {
    static const uint16_t port = [] {
        const uint16_t p = rozozi::test::KLoopbackServer::FreePort();
        WriteNetwork(p);
        return p;
    }();
    return port;
}

std::string ServerLog() {
    return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("vx9Server"));
}

void EnsureListening() {
    ServerPort();
    if (!KServer::GetServer()->IsRunning())
        KServer::Run(false);
}

// The server's listener and session threads are detached: left running when
// main returns, a listener that had not yet been scheduled first runs among
// the exit handlers and logs through a log manager already destroyed. The
// process stops what its cases started, as the API server does at its stop.
class KServerStopEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        KServer* server = KServer::GetServer();
        server->StopListening();
        server->TerminateSessions();
        server->WaitForNoSessions();
    }
};
::testing::Environment* const serverStopEnvironment =
    ::testing::AddGlobalTestEnvironment(new KServerStopEnvironment);

struct KAnswer {
    bool failed = false;
    uint32_t code = 0xFFFFFFFF;  // the result, or the failure's code
    KEnvelope envelope;
    template <typename T>
    T Payload() const {
        T object;
        envelope.GetPayload(object);
        return object;
    }
    std::string Text() const { return Payload<rozozi::kstring>(); }
};

// An envelope client without the comm client's layer: it sees every answer
// with its code, and every event in the order it came.
class KRawClient {
public:
    KRawClient() : ipc("127.0.0.1", ServerPort()) {
        // No read waits for ever.
        const timeval limit{kWaitMs / 1000, 0};
        setsockopt(ipc.GetSocket()->GetHandle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        KEnvelope hello;
        if (!ipc.Receive(hello) || !hello.IsComm(comm::kcmHelloV2))
            return;
        hello.GetPayload(serverHello);
        ipc.Send(KEnvelope(1, comm::kcmRemoteId, KEnvelope::NoRoute, KEnvelope::NoRoute,
                           rozozi::kstring("raw")));
        KEnvelope id;
        connected = ipc.Receive(id) && id.IsComm(comm::kcmRemoteId);
    }

    // No answer (code all ones) when the connection is gone.
    KAnswer Request(KEnvelope request) {
        try {
            return Exchange(request);
        } catch (const std::exception&) {
            return KAnswer();
        }
    }
    KAnswer Exchange(KEnvelope& request) {
        request.sync = true;
        KAnswer answer;
        if (!ipc.Send(request))
            return answer;
        KEnvelope in;
        while (ipc.Receive(in)) {
            if (in.module == vx9comm::kmEvents) {
                events.push_back(in);
            } else if (in.IsComm(comm::kcmSyncResponse) || in.IsComm(comm::kcmSyncFail)) {
                answer.failed = in.IsComm(comm::kcmSyncFail);
                answer.code = in.group;
                answer.envelope = in;
                EXPECT_EQ(in.id, request.packetId);
                return answer;
            }
            in = KEnvelope();
        }
        return answer;
    }
    KAnswer Api(uint16_t code, uint32_t group, uint32_t id, const rozozi::KSerializable& body) {
        return Request(KEnvelope(vx9comm::kmApi, code, group, id, body));
    }
    KAnswer Api(uint16_t code, uint32_t group = 0, uint32_t id = 0) {
        return Api(code, group, id, rozozi::KEmptyData());
    }
    void Send(const KEnvelope& envelope) { ipc.Send(envelope); }
    void SendRaw(const std::vector<uint8_t>& bytes) {
        ::send(ipc.GetSocket()->GetHandle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // True once the server closed the connection.
    bool SeesClose() {
        uint8_t byte;
        for (;;) {
            const ssize_t got = ::recv(ipc.GetSocket()->GetHandle(), &byte, 1, 0);
            if (got == 0)
                return true;
            if (got < 0)
                return errno == ECONNRESET;
        }
    }
    // The events received up to the answer of one more request.
    std::vector<KEnvelope> EventsSoFar() {
        Api(vx9comm::kacEventsOn + 2);  // answered at once (not handled)
        return events;
    }
    void SwitchEvents(bool on) {
        Send(KEnvelope(1, vx9comm::EventsSwitchCode, vx9comm::EventsSwitchRoute,
                       vx9comm::EventsSwitchRoute, rozozi::KPlainData<uint8_t>(on ? 1 : 0)));
    }

    bool connected = false;
    comm::KHelloMsg serverHello;
    std::vector<KEnvelope> events;

private:
    rozozi::KSocketIpcChannel ipc;
};

class KServerTest : public testing::Test {
protected:
    void SetUp() override {
        KScriptedApi::Get().Reset();
        EnsureListening();
        ASSERT_TRUE(KServer::GetServer()->WaitForSessionCount(0, kWaitMs));
        // The connections of earlier cases are closed by their threads
        // after their sessions left the list; until then they count
        // against the cap.
        ASSERT_TRUE(KServer::GetServer()->WaitForConnectionCount(0, kWaitMs));
    }
    // A new raw client, once its session is in the server's list.
    std::unique_ptr<KRawClient> Connect() {
        const size_t before = KServer::GetServer()->SessionCount();
        auto client = std::make_unique<KRawClient>();
        EXPECT_TRUE(client->connected);
        EXPECT_TRUE(KServer::GetServer()->WaitForSessionCount(before + 1, kWaitMs));
        return client;
    }
    static void Event(int code, int device, int object, void* params, int objectType = 1) {
        VX9_EVENT event{code, 11, device, 22, params, 999, objectType};
        vx9server::api::KMsgHandler::vx9EventHandler(object, &event);
    }
};

TEST_F(KServerTest, TheHelloIsTheApiServersAndOddRequestsKeepTheSessionUp) {
    // No address configured: only this host reaches the API.
    EXPECT_EQ(KServer::GetServer()->GetAddress(), "127.0.0.1");
    EXPECT_EQ(KServer::GetServer()->GetPort(), ServerPort());
    auto client = Connect();
    EXPECT_EQ(client->serverHello.service, 0x56583953u);
    EXPECT_EQ(client->serverHello.major, 3u);
    EXPECT_EQ(client->serverHello.minor, 4u);
    EXPECT_EQ(client->serverHello.build, 5u);

    struct Case {
        uint8_t module;
        uint16_t code;
        uint32_t failure;
        const char* text;
    };
    const Case cases[] = {
        {7, 1, 5, "Invalid message"},
        {1, 7, 1, "Message not handled"},
        {5, 0xF007, 11, "Message not handled"},
        {5, 0xF008, 11, "Message not handled"},
        {5, 0xF00E, 11, "Message not handled"},
    };
    for (const Case& c : cases) {
        const KAnswer answer = client->Request(KEnvelope(c.module, c.code, 0, 0));
        EXPECT_TRUE(answer.failed) << int(c.module) << "/" << c.code;
        EXPECT_EQ(answer.code, c.failure) << int(c.module) << "/" << c.code;
        EXPECT_EQ(answer.Text(), c.text);
    }
    // A payload that does not decode: failure 1 with the decoder's text.
    const KAnswer broken = client->Request(KEnvelope(5, 1, 0, 0));
    EXPECT_TRUE(broken.failed);
    EXPECT_EQ(broken.code, 1u);
    EXPECT_FALSE(broken.Text().empty());
    // Still connected after all of them.
    const KAnswer on = client->Api(vx9comm::kacEventsOn);
    EXPECT_FALSE(on.failed);
    EXPECT_EQ(on.code, 0u);
    EXPECT_EQ(on.envelope.payload.GetSize(), 0u);
}

TEST_F(KServerTest, TheSendBufferGrowsWithTheSystemsChannels) {
    struct Case {
        std::vector<int> channels;
        unsigned size;
    };
    const Case cases[] = {{{}, 10500}, {{45}, 10500}, {{46}, 12000}, {{30, 30}, 15000},
                          {{60, -1}, 15000}};
    for (const Case& c : cases) {
        KScriptedApi::Get().channelsPerDevice = c.channels;
        EXPECT_EQ(vx9server::KClientSession::GetBufferSize(), c.size) << c.channels.size();
    }
}

TEST_F(KServerTest, ACommandReachesTheLibraryAsTheClientBuiltIt) {
    auto client = Connect();
    KScriptedApi& api = KScriptedApi::Get();
    api.commandResult = 5;
    std::vector<uint8_t> info(50);
    for (size_t i = 0; i < info.size(); ++i)
        info[i] = uint8_t(i + 1);
    const KAnswer block =
        client->Api(15, 4711, 100002, vx9comm::KCommandParams(15, info.data(), 0));
    EXPECT_FALSE(block.failed);
    EXPECT_EQ(block.code, 5u);
    EXPECT_EQ(block.envelope.payload.GetSize(), 0u);
    const char text[] = "dest_addr=\"4000\"";
    client->Api(1, 2, 7, vx9comm::KCommandParams(1, text, 0));
    // A block shorter than the command's 40 bytes reaches the library padded
    // with zeros, never read past its end.
    vx9comm::KCommandParams shortBlock(0xF003, info.data(), 2);
    client->Api(15, 3, 4, shortBlock);
    // A text for a command of 264 bytes reaches it the same way: its
    // characters and NUL, then zeros.
    vx9comm::KCommandParams textForBlock(1, "abc", 0);
    client->Api(43, 3, 4, textForBlock);

    ASSERT_EQ(api.commands.size(), 4u);
    EXPECT_EQ(api.commands[0].device, 4711);
    EXPECT_EQ(api.commands[0].object, 100002);
    EXPECT_EQ(api.commands[0].code, 15);
    EXPECT_TRUE(std::equal(info.begin(), info.begin() + 40, api.commands[0].params.begin()));
    EXPECT_EQ(api.commands[0].params.size(), 40u);
    EXPECT_EQ(std::string(api.commands[1].params.begin(), api.commands[1].params.end() - 1), text);
    EXPECT_EQ(api.commands[1].object, 7);
    EXPECT_EQ(api.commands[2].params[0], 1);
    EXPECT_EQ(api.commands[2].params[1], 2);
    EXPECT_EQ(api.commands[2].params[2], 0);
    std::vector<uint8_t> padded(264, 0);
    std::copy_n("abc", 3, padded.begin());
    EXPECT_EQ(api.commands[3].code, 43);
    EXPECT_EQ(api.commands[3].params, padded);
}

TEST_F(KServerTest, EveryApiFunctionAnswersItsResultAndObject) {
    auto client = Connect();
    KScriptedApi& api = KScriptedApi::Get();

    // Device count: result 1 with no device, else 0.
    KAnswer none = client->Api(vx9comm::kacDeviceCount);
    EXPECT_EQ(none.code, 1u);
    EXPECT_EQ(none.Payload<rozozi::KPlainData<unsigned>>().value, 0u);
    api.channelsPerDevice = {30, 30, 30};
    KAnswer three = client->Api(vx9comm::kacDeviceCount);
    EXPECT_EQ(three.code, 0u);
    EXPECT_EQ(three.Payload<rozozi::KPlainData<unsigned>>().value, 3u);

    // Device type: always result 0.
    KAnswer type = client->Api(vx9comm::kacDeviceType, 55);
    EXPECT_EQ(type.code, 0u);
    EXPECT_EQ(type.Payload<rozozi::KPlainData<int>>().value, 7 + 55);

    // Status and configuration records of the size the library gives.
    api.recordResult = 11;
    KAnswer status = client->Api(vx9comm::kacDeviceStatus, 1, 100003);
    EXPECT_EQ(status.code, 11u);
    auto record = status.Payload<rozozi::KBufferHolder>();
    ASSERT_EQ(record.GetSize(), 16u);
    EXPECT_EQ(record.GetData()[0], uint8_t(100003));
    EXPECT_EQ(client->Api(vx9comm::kacDeviceConfig, 1, 5).Payload<rozozi::KBufferHolder>().GetData()[15],
              0xC0);
    api.structSize = 0;
    EXPECT_EQ(client->Api(vx9comm::kacDeviceStatus, 1, 7).Payload<rozozi::KBufferHolder>().GetSize(),
              0u);

    // Raw command: the block's bytes, the interface in the id.
    const uint8_t raw[] = {0xA0, 0xA1, 0xA2};
    EXPECT_EQ(client->Api(vx9comm::kacRawCommand, 0, 2, vx9comm::KCommandParams(0xF003, raw, 3)).code,
              2u);
    ASSERT_EQ(api.rawCommands.size(), 1u);
    EXPECT_THAT(api.rawCommands[0], ElementsAre(0xA0, 0xA1, 0xA2));

    // Channel statistic.
    KAnswer stats = client->Api(vx9comm::kacChannelStats, 2, 5, rozozi::KPlainData<unsigned>(3));
    EXPECT_EQ(stats.code, 0u);
    EXPECT_EQ(stats.Payload<rozozi::KPlainData<unsigned>>().value, 2053u);

    // Global parameter: number in the group, value in the id.
    EXPECT_EQ(client->Api(vx9comm::kacGlobalParam, 2, 9).code, 0u);
    EXPECT_EQ(client->Api(vx9comm::kacGlobalParam, 0, 1).code, 12u);
    EXPECT_THAT(api.globalParams, ElementsAre(std::pair(2, 9), std::pair(0, 1)));

    // SS7 custom message: 5 bytes sent; an empty block is the library's 5.
    const uint8_t ss7[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(client->Api(vx9comm::kacSs7CustomMessage, 0, 0,
                          vx9comm::KCommandParams(0xF00C, ss7, 5)).code,
              0u);
    EXPECT_EQ(client->Api(vx9comm::kacSs7CustomMessage, 0, 0,
                          vx9comm::KCommandParams(0xF00C, "", 0)).code,
              5u);
    ASSERT_EQ(api.ss7Messages.size(), 1u);
    EXPECT_EQ(api.ss7Messages[0].size(), 5u);
}

TEST_F(KServerTest, AQueryAnswersWithinItsClampedAnswerSize) {
    auto client = Connect();
    KScriptedApi& api = KScriptedApi::Get();
    api.queryAnswer = std::string(3000, 'q');
    struct Case {
        uint32_t asked;
        int given;
        size_t answered;
    };
    // 0 never reaches the library, and no answer is larger than a text may be.
    const Case cases[] = {{100, 100, 99}, {1024, 1024, 1023}, {0, 1, 0}, {5000, 2048, 2047}};
    for (const Case& c : cases) {
        const KAnswer answer =
            client->Api(vx9comm::kacQueryInformation, 0, 0, vx9comm::KQuery("q", c.asked));
        EXPECT_FALSE(answer.failed) << c.asked;
        EXPECT_EQ(api.lastQuerySize, c.given);
        EXPECT_EQ(answer.Text().size(), c.answered) << c.asked;
    }
}

TEST_F(KServerTest, EventsReachOnlyTheSessionsThatSwitchedThemOnOnceEachInOrder) {
    auto bySwitch = Connect();
    auto byRequest = Connect();
    auto silent = Connect();
    bySwitch->SwitchEvents(true);
    byRequest->Api(vx9comm::kacEventsOn);
    silent->SwitchEvents(false);
    // The switch has no answer: a request after it shows it was taken.
    bySwitch->Api(vx9comm::kacDeviceCount);
    silent->Api(vx9comm::kacDeviceCount);

    char text[] = "cause=\"16\"";
    std::vector<uint8_t> sip(300, 0x5A);
    Event(1, 0, 100001, text);
    Event(42, 2, 100002, sip.data());
    Event(0x10003, 3, 100003, nullptr, -1);
    // A code of fixed size without parameters reaches nobody.
    Event(15, 4, 100004, nullptr);

    for (KRawClient* client : {bySwitch.get(), byRequest.get()}) {
        const auto events = client->EventsSoFar();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].code, 1);
        EXPECT_EQ(events[0].group, 0u);
        EXPECT_EQ(events[0].id, 100001u);
        auto first = KAnswer{false, 0, events[0]}.Payload<vx9comm::KEvent>();
        EXPECT_EQ(first.objectType, 1);
        EXPECT_EQ(first.addInfo, 11);
        EXPECT_EQ(first.objectInfo, 22);
        EXPECT_EQ(first.params.Text(), text);
        auto second = KAnswer{false, 0, events[1]}.Payload<vx9comm::KEvent>();
        EXPECT_EQ(events[1].code, 42);
        EXPECT_EQ(second.params.Size(), 252u);
        EXPECT_EQ(events[2].code, 3);
        EXPECT_EQ(events[2].group, 3u);
        auto third = KAnswer{false, 0, events[2]}.Payload<vx9comm::KEvent>();
        EXPECT_EQ(third.objectType, -1);
        EXPECT_EQ(third.params.Text(), "");
    }
    EXPECT_TRUE(silent->EventsSoFar().empty());

    // Switched off again: nothing more.
    bySwitch->SwitchEvents(false);
    bySwitch->Api(vx9comm::kacDeviceCount);
    Event(2, 0, 1, text);
    EXPECT_EQ(bySwitch->EventsSoFar().size(), 3u);
    EXPECT_EQ(byRequest->EventsSoFar().size(), 4u);
}

TEST_F(KServerTest, ReceivedSs7MessagesGoOutAsTheirOwnCode) {
    auto client = Connect();
    client->Api(vx9comm::kacEventsOn);
    const unsigned char message[] = {0x83, 0x10, 0x20};
    vx9server::api::KMsgHandler::kss7EventHandler(3, message, 3);
    vx9server::api::KMsgHandler::kss7EventHandler(4, reinterpret_cast<const unsigned char*>("t"), 0);
    // No data with a length: dropped.
    vx9server::api::KMsgHandler::kss7EventHandler(5, nullptr, 4);
    const auto events = client->EventsSoFar();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, 0xF00D);
    EXPECT_EQ(events[0].group, 0u);
    EXPECT_EQ(events[0].id, 0u);
    auto ss7 = KAnswer{false, 0, events[0]}.Payload<vx9comm::Ss7ReceivedMessage>();
    EXPECT_EQ(ss7.serviceIndicator, 3);
    ASSERT_TRUE(ss7.message.HasBlock());
    EXPECT_EQ(ss7.message.Size(), 3u);
    auto text = KAnswer{false, 0, events[1]}.Payload<vx9comm::Ss7ReceivedMessage>();
    EXPECT_FALSE(text.message.HasBlock());
    EXPECT_EQ(text.message.Text(), "t");
}

// The common library's comm client, as the client library uses it.
TEST_F(KServerTest, ACommClientGetsItsAnswersAndEventsAndLeavesTheList) {
    KScriptedApi::Get().channelsPerDevice = {30, 30};
    comm::KCommClient client(klsVX9Client, -1, -1, "test-client", 16);
    client.Connect("test", "127.0.0.1", ServerPort(), vx9comm::Hello(), kWaitMs, true);
    ASSERT_TRUE(KServer::GetServer()->WaitForSessionCount(1, kWaitMs));
    rozozi::KPlainData<unsigned> count;
    KEnvelope request(vx9comm::kmApi, vx9comm::kacDeviceCount, 0, 0);
    EXPECT_EQ(client.SendCommand(request, count), 0);
    EXPECT_EQ(count.value, 2u);
    // A failure answer is a transport failure to the client.
    KEnvelope undefined(vx9comm::kmApi, vx9comm::kacUndefined7, 0, 0);
    EXPECT_EQ(client.SendCommand(undefined), 13);

    client.RequestEvents(nullptr, true);
    KEnvelope ping(vx9comm::kmApi, vx9comm::kacDeviceType, 0, 0);
    rozozi::KPlainData<int> type;
    EXPECT_EQ(client.SendCommand(ping, type), 0);
    char text[] = "x=\"1\"";
    Event(4098, 1, 5, text, -1);
    KEnvelope event;
    unsigned got = 0;
    ASSERT_TRUE(client.GetNextAsyncMessage(event, got, kWaitMs));
    EXPECT_TRUE(event.Is(vx9comm::kmEvents, 4098));
    EXPECT_EQ(event.group, 1u);

    client.Shutdown();
    EXPECT_TRUE(KServer::GetServer()->WaitForSessionCount(0, kWaitMs));
    // Gone from the list: a broadcast reaches nobody and harms nothing.
    Event(4098, 1, 5, text, -1);
}

TEST_F(KServerTest, ASessionThatCannotTakeABroadcastIsEndedAndTheOthersStillGetIt) {
    comm::KCommClient healthy(klsVX9Client, -1, -1, "healthy-client", 16);
    healthy.Connect("healthy", "127.0.0.1", ServerPort(), vx9comm::Hello(), kWaitMs, true);
    ASSERT_TRUE(KServer::GetServer()->WaitForSessionCount(1, kWaitMs));
    healthy.RequestEvents(nullptr, true);
    KEnvelope type(vx9comm::kmApi, vx9comm::kacDeviceType, 0, 0);
    rozozi::KPlainData<int> answer;
    ASSERT_EQ(healthy.SendCommand(type, answer), 0);
    // Switches events on, then never reads again.
    auto stuck = Connect();
    stuck->SwitchEvents(true);
    stuck->Api(vx9comm::kacDeviceCount);

    std::string text(2000, 't');
    std::atomic<bool> ended{false};
    std::thread library([&] {
        for (int i = 0; i < 100000 && KServer::GetServer()->SessionCount() > 1; ++i)
            Event(1, 0, i, text.data());
        Event(77, 0, 0, text.data());
        ended = true;
    });
    ASSERT_TRUE(KServer::GetServer()->WaitForSessionCount(1, 30000));
    library.join();
    EXPECT_TRUE(ended);
    // The healthy client gets everything, up to the last event.
    KEnvelope event;
    unsigned got = 0;
    bool last = false;
    while (!last && healthy.GetNextAsyncMessage(event, got, kWaitMs))
        last = event.Is(vx9comm::kmEvents, 77);
    EXPECT_TRUE(last);
    healthy.Shutdown();
}

// A raw TCP connection that never identifies itself.
int SilentConnection() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ServerPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{kWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
}

// Reads (and drops) until the peer closes; false when it stays open.
bool ClosedByServer(int fd) {
    uint8_t buffer[256];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
        if (got < 0)
            return false;
    }
}

TEST_F(KServerTest, ClientsPastTheCapSilentClientsAndHalfSentFramesAreClosed) {
    std::vector<std::unique_ptr<KRawClient>> held;
    for (unsigned i = 0; i < kMaxClients; ++i)
        held.push_back(Connect());
    const int pastTheCap = SilentConnection();
    EXPECT_TRUE(ClosedByServer(pastTheCap));
    ::close(pastTheCap);
    EXPECT_EQ(KServer::GetServer()->SessionCount(), kMaxClients);
    // The ones held are still answered.
    EXPECT_NE(held.back()->Api(vx9comm::kacDeviceCount).code, 0xFFFFFFFFu);

    // A frame stopped half-way through ends its session; the others stay.
    held.back()->SendRaw({40, 0});
    EXPECT_TRUE(held.back()->SeesClose());
    EXPECT_TRUE(KServer::GetServer()->WaitForSessionCount(kMaxClients - 1, kWaitMs));
    held.pop_back();

    // A client that never identifies itself is closed after the peer wait.
    const int silent = SilentConnection();
    EXPECT_TRUE(ClosedByServer(silent));
    ::close(silent);
    EXPECT_NE(held.front()->Api(vx9comm::kacDeviceCount).code, 0xFFFFFFFFu);
    held.clear();
    EXPECT_TRUE(KServer::GetServer()->WaitForSessionCount(0, kWaitMs));
}

TEST_F(KServerTest, ALocalUserOutsideTheGroupIsClosedAtTheHelloAMemberIsServed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "peers of other users need the administrator";
    KForeignPeer stranger(KForeignPeer::kNobody, KForeignPeer::kNobody, ServerPort(), "");
    const auto refused = stranger.Wait();
    ASSERT_TRUE(refused && refused->connected);
    EXPECT_TRUE(refused->closedByServer);
    EXPECT_EQ(refused->received, "");  // not even the hello
    EXPECT_NE(ServerLog().find("API client session refused [127.0.0.1: the local peer belongs to "
                               "user 65534]"),
              std::string::npos);
    // The administrator (this test) is still served.
    EXPECT_NE(Connect()->Api(vx9comm::kacDeviceCount).code, 0xFFFFFFFFu);

    const auto member = KForeignPeer::GroupMember();
    if (!member)
        GTEST_SKIP() << "no user of the user database has a group of its own";
    // A member gets the hello and then, silent, the peer wait's close.
    KForeignPeer admitted(member->first, member->second, ServerPort(), "");
    const auto served = admitted.Wait();
    ASSERT_TRUE(served && served->connected);
    EXPECT_FALSE(served->received.empty());
    EXPECT_EQ(ServerLog().find(rozozi::fstring("belongs to user %u", unsigned(member->first))),
              std::string::npos);
}

TEST_F(KServerTest, AnAddressThatIsNotLoopbackIsWarnedOfAtTheStart) {
    const std::string warning =
        "VX9ServerAddress 0.0.0.0 is not a loopback address: every API function, call and raw "
        "command of every device is open to every host that reaches it; only peers on this host "
        "are checked";
    EXPECT_EQ(ServerLog().find(warning), std::string::npos);
    KServer* server = KServer::GetServer();
    server->StopListening();
    WriteNetwork(ServerPort(), "0.0.0.0");
    config::KConfig<config::NetworkConfig>::instance(true);
    KServer::Run(false);
    EXPECT_NE(ServerLog().find(warning), std::string::npos);
    EXPECT_EQ(server->GetAddress(), "0.0.0.0");
    server->StopListening();
    WriteNetwork(ServerPort());
    config::KConfig<config::NetworkConfig>::instance(true);
    KServer::Run(false);
    EXPECT_EQ(server->GetAddress(), "127.0.0.1");
}

TEST(KSystem, AStartThatTheLibraryRefusesCarriesItsText) {
    KScriptedApi::Get().Reset();
    KScriptedApi::Get().startFailure = "No Pelmo devices found.";
    try {
        vx9server::KSystem::Start();
        FAIL() << "started";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "VX9 initialization fail [No Pelmo devices found.]");
    }
    EXPECT_FALSE(vx9server::KSystem::System);
    KScriptedApi::Get().startFailure = nullptr;
}

TEST(KSystem, AStopClosesTheListenerEndsEverySessionAndThenStopsTheLibrary) {
    ServerPort();
    KServer* server = KServer::GetServer();
    ASSERT_TRUE(server->WaitForConnectionCount(0, kWaitMs));
    server->StopListening();
    KScriptedApi& api = KScriptedApi::Get();
    api.Reset();
    const int stops = api.stops;
    vx9server::KSystem::Start();
    EXPECT_TRUE(vx9server::KSystem::System);
    EXPECT_EQ(api.eventHandler, &vx9server::api::KMsgHandler::vx9EventHandler);
    EXPECT_EQ(api.ss7Callback, &vx9server::api::KMsgHandler::kss7EventHandler);
    KRawClient first, second;
    ASSERT_TRUE(first.connected && second.connected);
    ASSERT_TRUE(server->WaitForSessionCount(2, kWaitMs));

    vx9server::KSystem::Stop();
    EXPECT_EQ(server->SessionCount(), 0u);
    EXPECT_EQ(api.stops, stops + 1);
    EXPECT_FALSE(vx9server::KSystem::System);
    EXPECT_FALSE(server->IsRunning());
    // Both connections are closed, and nobody can connect any more.
    EXPECT_EQ(first.Request(KEnvelope(5, vx9comm::kacDeviceCount, 0, 0)).code, 0xFFFFFFFFu);
    EXPECT_EQ(second.Request(KEnvelope(5, vx9comm::kacDeviceCount, 0, 0)).code, 0xFFFFFFFFu);
    bool refused = false;
    try {
        refused = !KRawClient().connected;
    } catch (const std::exception&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
}

}  // namespace
