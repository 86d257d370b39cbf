// The WebSocket transport entity against python3 websockets peers on
// loopback (tests/sip/ws_peer.py), plain and secure.
#include <gtest/gtest.h>

#include <cstdio>
#include <poll.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "sipkit/KSipCodes.h"
#include "sipkit/KWebSocketTransport.h"
#include "sipkit/tests/KTransportTestKit.h"

namespace sipkit {
namespace {

using namespace test;

// Runs one entity per test, with the test playing its neighbours: requests go in through Receive
// as messages from the SIP or SM side, and what the entity sends back is taken out of the
// recorder. Next picks the first message with the wanted code and leaves the others queued, so a
// test can await codes in another order than they came.
class KWebSocketTransportTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running, but TearDown still
        // runs, so it has to cope with a null log and entity.
        if (!HavePeer())
            GTEST_SKIP() << "python3 websockets is not installed";
        ASSERT_TRUE(Certificates().made) << "openssl could not make the test certificates";
        // The log is hooked before the entity exists, so lines written while it is created are
        // recorded too.
        log = std::make_unique<KRecordedLog>(recorder);
        entity = CreateWebSocketTransport(RecordingCalls(recorder, timers));
    }
    void TearDown() override {
        // The entity goes first because its calls hold references to recorder and timers. The
        // messages are then cleared without the lock, which needs a recorder nobody sends to any
        // more.
        entity.reset();
        recorder.messages.clear();
        log.reset();
    }
    static KSecureConfigEntry Entry(uint16_t port, uint16_t securePort) {
        KSecureConfigEntry e;
        e.nai = 0, e.isIpv4 = 1, e.ipv4[0] = 127, e.ipv4[3] = 1;
        e.port = port, e.securePort = securePort, e.verifyMode = 2;
        e.caFile = Certificates().Path("ca.pem");
        e.certFile = Certificates().Path("local.pem");
        e.keyFile = Certificates().Path("local.key");
        return e;
    }
    // Returns the first payload byte of the confirm, or -1, which no byte can equal, when none
    // comes within kWait.
    int Configure(const std::vector<KSecureConfigEntry>& entries) {
        message* m = NewMessage(kEntitySm, kEntityWebSocket, SM_SET_CONFIG_RQ);
        SetPayload(m, EncodeSecureConfig(entries));
        entity->Receive(KMsgPtr(m));
        KMsgPtr confirm = recorder.Next(SM_SET_CONFIG_CO);
        return confirm ? ReadPayload(confirm.get()).at(0) : -1;
    }
    void FromSip(uint8_t code, uint16_t ces, const std::string& data, uint16_t nai = 0) {
        message* m = NewMessage(kEntitySip, kEntityWebSocket, code, nai, ces);
        SetPayload(m, Bytes(data));
        entity->Receive(KMsgPtr(m));
    }
    void FromSip(uint8_t code, uint16_t ces, const std::vector<uint8_t>& data) {
        message* m = NewMessage(kEntitySip, kEntityWebSocket, code, 0, ces);
        SetPayload(m, data);
        entity->Receive(KMsgPtr(m));
    }
    // A timeout yields a marker of its own, so it can't pass for an empty message, and callers may
    // still take substr of it.
    std::string NextData() {
        KMsgPtr in = recorder.Next(WS_DATA_IN);
        if (!in)
            return "<none>";
        const std::vector<uint8_t> bytes = ReadPayload(in.get());
        return {bytes.begin(), bytes.end()};
    }
    // The keep-alive timer running for `ces`: the last one it started.
    void ExpireKeepAlive(uint16_t ces) {
        uint32_t id = 0, reference = 0;
        {
            // The lock is given up before Receive below: the recorder's send, log and timer
            // callbacks take the same non-recursive mutex and would block if called from within
            // it.
            std::lock_guard<std::mutex> hold(recorder.lock);
            // The recorder numbers timers by position + 1, so 0 stays free for "none found". With
            // timers (0, 5), (1, 6), (0, 7) and ces 0, the last match gives id 3 and reference 7.
            for (size_t i = 0; i < timers.size(); ++i)
                if (timers[i].first == ces)
                    id = uint32_t(i + 1), reference = timers[i].second;
        }
        ASSERT_NE(id, 0u) << "the keep-alive runs from the connection's start";
        // The expiry is a message from the entity to itself, its eight bytes being the timer id
        // and then the reference, both in host byte order.
        message* m = NewMessage(kEntityWebSocket, kEntityWebSocket, kTimerExpiry, 0, ces);
        std::memcpy(m->inline_data, &id, 4), std::memcpy(m->inline_data + 4, &reference, 4);
        m->inline_size = 8;
        entity->Receive(KMsgPtr(m));
    }
    // Hands the message itself back through `kept`, since callers need its ces. The check here
    // isn't fatal: on a timeout `kept` is null, so callers assert on it before relying on the
    // confirm.
    KConnectConfirm NextConfirm(KMsgPtr& kept) {
        KConnectConfirm confirm;
        kept = recorder.Next(WS_CONNECT_CO);
        EXPECT_TRUE(kept && ReadConnectConfirm(kept.get(), confirm));
        return confirm;
    }

    KRecorder recorder;
    std::unique_ptr<KRecordedLog> log;
    std::unique_ptr<KSipEntity> entity;
    // Declared after the entity and so destroyed before it, while the entity's calls still refer
    // to it; TearDown must therefore reset the entity first.
    std::vector<std::pair<uint16_t, uint32_t>> timers;
};

TEST_F(KWebSocketTransportTest, AcceptedClientCarriesSipInTextFrames) {
    struct Case {
        bool secure;
        const char* configured;
    };
    for (const Case& c : {Case{false, "ws=1, wss=0"}, Case{true, "ws=0, wss=1"}}) {
        SCOPED_TRACE(c.secure ? "wss" : "ws");
        const uint16_t port = FreePort();
        ASSERT_EQ(Configure({Entry(c.secure ? 0 : port, c.secure ? port : 0)}), kResultDone);
        // Recorded lines stay for the whole test, so the differing counts keep the second round
        // from matching the first round's line.
        EXPECT_FALSE(recorder.Line("^WebSocket configured successfully \\(" + std::string(c.configured) + "\\)$").empty());
        KPeerProcess client(Python("ws_peer.py client " + std::to_string(port) +
                            (c.secure ? " /ws " + Certificates().Path("ca.pem") + " " + Certificates().Path("client.pem") +
                                            " " + Certificates().Path("client.key")
                                      : "")));
        KMsgPtr in = recorder.Next(WS_CONNECT_IN);
        ASSERT_TRUE(in);
        KConnectIndication indication;
        ASSERT_TRUE(ReadConnectIndication(in.get(), indication, true));
        EXPECT_EQ(indication.address, "127.0.0.1");
        EXPECT_EQ(indication.secure, c.secure);
        // The common name first, then the alternative names in their order.
        const std::vector<std::pair<int, std::string>> names{{2, "N1"}, {2, "N2"}, {3, "U3"}};
        EXPECT_EQ(Names(indication.names), c.secure ? names : decltype(names){});
        const uint16_t ces = in->ces;
        EXPECT_EQ(ces, 0);
        EXPECT_EQ(NextData().substr(0, 8), "OPTIONS ");

        const std::string ok = "SIP/2.0 200 OK\r\nCall-ID: ws1\r\n\r\n";
        for (const std::string& text : {ok, std::string("one"), std::string("two"), std::string("three")})
            FromSip(WS_DATA_RQ, ces, text);
        // One byte over the limit is refused with a log line and never shows up among the peer's
        // frames; exactly kWsMaxData, next, arrives as one frame of 20000.
        FromSip(WS_DATA_RQ, ces, std::string(kWsMaxData + 1, 'b'));
        EXPECT_FALSE(recorder.Line(R"(^Failed to send WebSocket data: message too big \(nai=0, ces=0\)$)").empty());
        FromSip(WS_DATA_RQ, ces, std::string(kWsMaxData, 'a'));
        FromSip(WS_DATA_RQ, ces, "fragments");
        // Rebuilds what the peer sends on "fragments": each number from 0 to 19 padded to five
        // digits (7 is "00007", 12 is "00012") and repeated 300 times, 20 * 300 * 5 = 30000
        // characters in all.
        std::string fragments;
        for (int i = 0; i < 20; ++i)
            for (int k = 0; k < 300; ++k)
                fragments += (i < 10 ? "0000" : "000") + std::to_string(i);
        EXPECT_EQ(NextData(), fragments) << "the fragments arrive as one message";

        ExpireKeepAlive(ces);
        EXPECT_EQ(NextData(), "\r\n") << "the peer's pong echoes the ping";
        FromSip(WS_DATA_RQ, ces, "bye");
        KMsgPtr rel = recorder.Next(WS_REL_IN);
        ASSERT_TRUE(rel);
        EXPECT_EQ(rel->ces, ces);
        // The peer prints each frame's length and the start of its text. The reply counts 16 + 14
        // + 2 = 32 characters with its line ends, and the ping's two bytes appear as hex 0d0a.
        const std::vector<std::string> expected{
            "subprotocol sip", "frame 32 SIP/2.0 200 OK", "frame 3 one", "frame 3 two", "frame 5 three",
            "frame 20000 " + std::string(24, 'a'), "frame 9 fragments", "ping 0d0a", "frame 3 bye"};
        EXPECT_EQ(client.Join(), expected);
    }
}

TEST_F(KWebSocketTransportTest, OutgoingConnectionsVerifyTheServerAndEndOnRelease) {
    struct Case {
        const char* what;
        uint8_t secure;
        const char* cert;
        bool accepted;
    };
    const uint16_t local = FreePort();
    // The secure port is configured although no peer connects to it: without one, an outgoing wss
    // request finds no context.
    ASSERT_EQ(Configure({Entry(local, FreePort())}), kResultDone);
    // "local" is signed by the CA the entry names, while "rogue" signs itself, so only the issuer
    // can fail it: its common name is localhost as well.
    for (const Case& c : {Case{"ws", 0, nullptr, true}, Case{"wss", 1, "local", true},
                          Case{"wss, unknown CA", 1, "rogue", false}}) {
        SCOPED_TRACE(c.what);
        const uint16_t port = FreePort();
        KPeerProcess server(Python("ws_peer.py server " + std::to_string(port) +
                            (c.cert ? " " + Certificates().Path(std::string(c.cert) + ".pem") + " " +
                                          Certificates().Path(std::string(c.cert) + ".key")
                                    : "")));
        // Connecting before the server has printed this line could meet a port nobody listens on
        // yet.
        const std::string listening = server.WaitLine("listening ");
        ASSERT_FALSE(listening.empty());
        FromSip(WS_CONNECT_RQ, kNoConnection, ConnectRequestPayload(9, "127.0.0.1", port, c.secure));
        KMsgPtr co;
        const KConnectConfirm confirm = NextConfirm(co);
        ASSERT_TRUE(co);
        EXPECT_EQ(confirm.reference, 9);
        if (!c.accepted) {
            EXPECT_EQ(confirm.result, kResultFailed);
            // The process id follows the ten characters of "listening ", so "listening 4711" gives
            // 4711. No client ever gets through to this server, and the peer's destructor waits
            // for its output to end, so it is stopped by hand.
            kill(pid_t(std::stoi(listening.substr(10))), SIGTERM);
            continue;
        }
        ASSERT_EQ(confirm.result, kResultDone);
        // 0xFFFF is the port a failed confirm carries.
        EXPECT_NE(confirm.localPort, 0xFFFF);
        EXPECT_EQ(CertificateNamesDomain(confirm.names, "localhost"), c.secure == 1);
        FromSip(WS_DATA_RQ, co->ces, "hello");
        EXPECT_EQ(NextData(), "echo:hello");
        FromSip(WS_REL_RQ, co->ces, "");
        KMsgPtr done = recorder.Next(WS_REL_CO);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->ces, co->ces);
        KMsgPtr rel = recorder.Next(WS_REL_IN);
        ASSERT_TRUE(rel) << "the library's close follows the confirm";
        EXPECT_EQ(rel->ces, co->ces);
        EXPECT_EQ(server.Join().at(1), "path /ws protocol sip");
    }
}

// True while a socket listens on the loopback port: in /proc/net/tcp, or in
// tcp6 as the IPv4-mapped address (state 0A).
bool Listening(uint16_t port) {
    char v4[32], v6[64];
    snprintf(v4, sizeof v4, "0100007F:%04X", port);
    snprintf(v6, sizeof v6, "0000000000000000FFFF00000100007F:%04X", port);
    bool found = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* f = fopen(table, "r");
        char line[512];
        while (f && fgets(line, sizeof line, f)) {
            char local[64] = {}, remote[64] = {}, state[8] = {};
            // Skips the row number and reads the two addresses and the state. The heading row
            // parses as well but matches neither address.
            if (sscanf(line, "%*s %63s %63s %7s", local, remote, state) == 3 &&
                (strcmp(local, v4) == 0 || strcmp(local, v6) == 0) && strcmp(state, "0A") == 0)
                found = true;
        }
        // A table that can't be opened, such as tcp6 without IPv6, counts as having no match.
        if (f)
            fclose(f);
    }
    return found;
}

TEST_F(KWebSocketTransportTest, ResetRemovesOnlyTheListenersOfItsAddress) {
    KSecureConfigEntry first = Entry(FreePort(), 0), second = Entry(FreePort(), 0);
    second.nai = 1;
    ASSERT_EQ(Configure({first, second}), kResultDone);
    auto client = std::make_unique<KPeerProcess>(Python("ws_peer.py client " + std::to_string(first.port)));
    KMsgPtr in = recorder.Next(WS_CONNECT_IN);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->nai, 0);
    // Both listeners must be seen open first, or the checks after the reset would prove nothing.
    ASSERT_TRUE(Listening(first.port));
    ASSERT_TRUE(Listening(second.port));
    message* reset = NewMessage(kEntitySm, kEntityWebSocket, SM_RESET_CONFIG_RQ, 0);
    entity->Receive(KMsgPtr(reset));
    ASSERT_TRUE(recorder.Next(SM_RESET_CONFIG_CO));
    // The reset also ends the connection accepted under its nai, and SIP is told of it.
    KMsgPtr rel = recorder.Next(WS_REL_IN);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->ces, in->ces);
    client->Join();
    EXPECT_FALSE(Listening(first.port));
    EXPECT_TRUE(Listening(second.port));
    // The other address still takes connections.
    client = std::make_unique<KPeerProcess>(Python("ws_peer.py client " + std::to_string(second.port)));
    in = recorder.Next(WS_CONNECT_IN);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->nai, 1);
    EXPECT_EQ(NextData().substr(0, 8), "OPTIONS ");
    FromSip(WS_DATA_RQ, in->ces, "bye");
    EXPECT_EQ(client->Join().back(), "frame 3 bye");
}

TEST_F(KWebSocketTransportTest, RequestsThatCannotBeServedAreRefused) {
    FromSip(WS_CONNECT_RQ, kNoConnection, ConnectRequestPayload(0x4321, "127.0.0.1", 80, 0));
    KMsgPtr co;
    KConnectConfirm confirm = NextConfirm(co);
    ASSERT_TRUE(co);
    EXPECT_EQ(co->ces, kNoConnection);
    EXPECT_EQ(confirm.reference, 0x4321);
    EXPECT_EQ(confirm.result, kResultFailed);
    EXPECT_EQ(confirm.localPort, 0xFFFF);
    // Has doesn't wait, so the line must be logged before the confirm just received was sent. The
    // 65535 is kNoConnection.
    EXPECT_TRUE(recorder.Has(R"(^Command received, but WebSocket is not initialized \(code=1, nai=0, ces=65535\)$)"));

    const uint16_t port = FreePort();
    // Only the plain port is set, which leaves the wss request below without a secure context.
    ASSERT_EQ(Configure({Entry(port, 0)}), kResultDone);
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        const char* log;
    };
    for (const Case& c : {Case{"wss without a secure context", ConnectRequestPayload(1, "127.0.0.1", port, 1),
                               R"(^Failed to get WebSocket context \(nai=0\)$)"},
                          Case{"nothing listens", ConnectRequestPayload(2, "127.0.0.1", FreePort(), 0), nullptr}}) {
        SCOPED_TRACE(c.what);
        FromSip(WS_CONNECT_RQ, kNoConnection, c.request);
        confirm = NextConfirm(co);
        ASSERT_TRUE(co);
        EXPECT_EQ(confirm.result, kResultFailed);
        if (c.log) {
            EXPECT_TRUE(recorder.Has(c.log));
        }
    }
    // No connection has number 7, so the data is dropped with a log line, written before Receive
    // returns.
    FromSip(WS_DATA_RQ, 7, "x");
    EXPECT_TRUE(recorder.Has(R"(^Invalid WebSocket message \(code=7, nai=0, ces=7\)$)"));
    // RFC 7118: another path is no SIP endpoint.
    KPeerProcess other(Python("ws_peer.py client " + std::to_string(port) + " /other"));
    const std::vector<std::string> lines = other.Join();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 8), "refused ");
    // The queue is scanned directly under the lock, since waiting with Next for a message that
    // must not come would cost the full kWait.
    std::lock_guard<std::mutex> hold(recorder.lock);
    for (const KMsgPtr& m : recorder.messages)
        EXPECT_NE(m->code, WS_CONNECT_IN);
}

}  // namespace
}  // namespace sipkit
