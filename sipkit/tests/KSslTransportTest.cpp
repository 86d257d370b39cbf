// The TLS transport entity against real OpenSSL peers on loopback:
// certificates made for the test with the openssl tool.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include "ROzozi/tests/KTempDir.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSslTransport.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KShellOutput.h"
#include "sipkit/tests/KTransportTestKit.h"

namespace sipkit {
namespace {

using namespace test;

// An entry that listens on 127.0.0.1. Port 0 leaves the choice to the system, and ListeningPort
// reads the result from the log. The verify mode concerns accepted clients; the servers of
// outgoing connections are verified with either value, as the tests below show.
KSecureConfigEntry Entry(uint16_t nai, bool verifyPeer, const std::string& caFile) {
    KSecureConfigEntry e;
    e.nai = nai, e.isIpv4 = 1, e.ipv4[0] = 127, e.ipv4[3] = 1, e.port = 0;
    e.verifyMode = verifyPeer ? 2 : 0;
    // An empty path makes the whole configuration fail, which several tests use.
    e.caFile = caFile;
    e.certFile = Certificates().Path("local.pem");
    e.keyFile = Certificates().Path("local.key");
    return e;
}

// Runs the entity alone, without the stack around it. Requests go straight into Receive, and the
// messages, log lines and timers it produces are recorded. The entity works on other threads too,
// so tests take recorder.lock before they look at the records directly.
class KSslTransportTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test starts without
        // certificates.
        ASSERT_TRUE(Certificates().made) << "openssl could not make the test certificates";
        // The log is recorded before the entity exists, so its first lines are caught too.
        log = std::make_unique<KRecordedLog>(recorder);
        Make(kSslMaxConnections);
    }
    void TearDown() override {
        // The entity goes first, while the recorder and the log it writes to are still there.
        entity.reset();
        recorder.messages.clear();
        log.reset();
    }
    void Make(uint16_t max) {
        // Ends the old entity before the new one is built. Assignment alone would build the new
        // one first, and both would exist for a moment.
        entity.reset();
        entity = CreateSslTransport(RecordingCalls(recorder, timers), max);
    }
    // Pushes a configuration; its confirm's result byte.
    int Configure(const std::vector<KSecureConfigEntry>& entries) {
        message* m = NewMessage(kEntitySm, kEntitySsl, SM_SET_CONFIG_RQ);
        m->inline_data[0] = kEntitySsl, m->inline_size = 1;
        const std::vector<uint8_t> block = EncodeSecureConfig(entries);
        // The block varies in length, so it travels in the buffer chain with its size in
        // data_length. The inline part carries just the entity the configuration is for.
        m->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
        m->data_length = uint32_t(block.size());
        // From here on the message belongs to the KMsgPtr, and m must not be used again.
        entity->Receive(KMsgPtr(m));
        KMsgPtr confirm = recorder.Next(SM_SET_CONFIG_CO);
        // A result byte lies between 0 and 255, so -1 for a missing confirm cannot be taken for a
        // result.
        return confirm ? ReadPayload(confirm.get()).at(0) : -1;
    }
    uint16_t ListeningPort() {
        const std::string line = recorder.Line(R"(Listening on \[127\.0\.0\.1\]:\d+)");
        return line.empty() ? 0 : uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
    }
    void FromSip(uint8_t code, uint16_t ces, const std::vector<uint8_t>& data, uint16_t nai = 0) {
        message* m = NewMessage(kEntitySip, kEntitySsl, code, nai, ces);
        SetPayload(m, data);
        entity->Receive(KMsgPtr(m));
    }
    // The next connect confirm, read; the message stays in `kept`.
    KConnectConfirm NextConfirm(KMsgPtr& kept) {
        KConnectConfirm confirm;
        kept = recorder.Next(SSL_CONNECT_CO);
        // A missing or unreadable confirm is recorded as a failure, but the function still
        // returns. Callers check kept before they use the message.
        EXPECT_TRUE(kept && ReadConnectConfirm(kept.get(), confirm));
        return confirm;
    }
    // Plays the part of the timer service, which here only notes the timers that are started. The
    // test decides when one expires and with which reference.
    void Expire(uint16_t ces, uint32_t reference) {
        message* m = NewMessage(kEntitySsl, kEntitySsl, kTimerExpiry, 0, ces);
        const uint32_t id = 1;
        // The timer id takes bytes 0 to 3 and the reference bytes 4 to 7, hence the inline size of
        // 8.
        std::memcpy(m->inline_data, &id, 4), std::memcpy(m->inline_data + 4, &reference, 4);
        m->inline_size = 8;
        entity->Receive(KMsgPtr(m));
    }

    KRecorder recorder;
    std::unique_ptr<KRecordedLog> log;
    std::unique_ptr<KSipEntity> entity;
    // One pair for each timer started: the ces it belongs to and the reference its expiry has to
    // carry.
    std::vector<std::pair<uint16_t, uint32_t>> timers;
};

// A blocking OpenSSL peer in the test.
struct KPeer {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    // Without a certificate the peer presents none. It loads no CA and keeps OpenSSL's default of
    // not verifying as a client, so a refusal in these tests comes from the entity's checks and
    // not from this side.
    explicit KPeer(bool server, const std::string& cert = "", const std::string& key = "") {
        ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
        if (!cert.empty()) {
            SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
        }
    }
    ~KPeer() {
        // Both free functions accept null, so a peer that never connected can be destroyed too.
        // SSL_set_fd leaves the socket with the caller, which is why it is closed separately.
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        if (fd >= 0)
            close(fd);
    }
    bool Connect(uint16_t port) {
        fd = TcpConnect(port);
        if (fd < 0)
            return false;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // Only 1 means a completed handshake; 0 and negative values are failures.
        return SSL_connect(ssl) == 1;
    }
    bool Accept(int listener) {
        fd = accept(listener, nullptr, nullptr);
        // Bounds each wait for data to ten seconds, so that a silent other side cannot keep the
        // handshake or a read, and with it the thread, waiting forever. The wait in accept itself
        // is not covered.
        timeval bound{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        return SSL_accept(ssl) == 1;
    }
    // Reads until size bytes have come or the connection ends, so a short result means an early
    // end. One SSL_read returns at most one record of 16384 bytes: the 20004 bytes of a test below
    // need at least two rounds, with no more than 3620 left after a full first one.
    std::string Read(size_t size) {
        std::string out;
        char chunk[16384];
        while (out.size() < size) {
            const int n = SSL_read(ssl, chunk, int(std::min(sizeof chunk, size - out.size())));
            if (n <= 0)
                break;
            out.append(chunk, size_t(n));
        }
        return out;
    }
};

// Walks through the states of the entity: not configured, refused configuration, configured, and
// reset. Requests in an unconfigured state must be answered or logged.
TEST_F(KSslTransportTest, ConfigurationFailsWholeAndRequestsWaitForOne) {
    FromSip(SSL_CONNECT_RQ, kNoConnection, ConnectRequestPayload(0x1234, "127.0.0.1", 5061), 7);
    KMsgPtr refused;
    const KConnectConfirm co = NextConfirm(refused);
    ASSERT_TRUE(refused);
    // No connection was created, so the ces says nothing. The asker recognises its request by the
    // reference, which comes back unchanged.
    EXPECT_EQ(co.reference, 0x1234);
    EXPECT_EQ(co.result, kResultFailed);
    // 0xFFFF stands for no local port.
    EXPECT_EQ(co.localPort, 0xFFFF);
    EXPECT_EQ(refused->ces, kNoConnection);
    EXPECT_EQ(refused->nai, 7);

    // The first entry is good, the second has no CA file: nothing listens.
    KSecureConfigEntry good = Entry(0, true, Certificates().Path("ca.pem"));
    KSecureConfigEntry bad = Entry(1, true, "");
    // A fixed port instead of 0, so that the test can try it after the configuration has failed
    // and no port was logged.
    good.port = FreePort();
    EXPECT_EQ(Configure({good, bad}), kResultFailed);
    EXPECT_TRUE(recorder.Has(R"(^Failed to load SSL CA file \(nai=1, file=\)$)"));
    EXPECT_LT(TcpConnect(good.port), 0) << "the good entry's listener is gone too";
    FromSip(SSL_DATA_RQ, 0, Bytes("x"));
    EXPECT_FALSE(recorder.Line("Command received, but SSL is not initialized \\(code=7, nai=0, ces=0\\)").empty());

    // The same entry is accepted alone. It needs the port the failed attempt had chosen, so that
    // attempt cannot still be holding it.
    EXPECT_EQ(Configure({good}), kResultDone);
    EXPECT_EQ(ListeningPort(), good.port);
    EXPECT_TRUE(recorder.Has("^SSL configured successfully$"));
    // A plain TCP connection is enough to show that something listens.
    const int fd = TcpConnect(good.port);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);

    // Resetting the only address leaves the entity unconfigured.
    message* reset = NewMessage(kEntitySm, kEntitySsl, SM_RESET_CONFIG_RQ, 0);
    entity->Receive(KMsgPtr(reset));
    KMsgPtr done = recorder.Next(SM_RESET_CONFIG_CO);
    ASSERT_TRUE(done);
    EXPECT_EQ(ReadPayload(done.get()), (std::vector<uint8_t>{kResultDone, 0, 0}));
    EXPECT_LT(TcpConnect(good.port), 0);
    FromSip(SSL_DATA_RQ, 5, Bytes("x"));
    EXPECT_FALSE(recorder.Line("Command received, but SSL is not initialized \\(code=7, nai=0, ces=5\\)").empty());
}

// Follows one accepted connection from the handshake to its release, with data in both directions
// and a message at the size limit.
TEST_F(KSslTransportTest, AcceptedConnectionShowsTheClientNamesAndCarriesData) {
    ASSERT_EQ(Configure({Entry(0, true, Certificates().Path("ca.pem"))}), kResultDone);
    const uint16_t port = ListeningPort();
    KPeer client(false, Certificates().Path("client.pem"), Certificates().Path("client.key"));
    ASSERT_TRUE(client.Connect(port));
    // Sent at once behind the handshake: it must not be lost.
    const std::string options = "OPTIONS sip:x SIP/2.0\r\n\r\n";
    ASSERT_EQ(SSL_write(client.ssl, options.data(), int(options.size())), int(options.size()));

    KMsgPtr in = recorder.Next(SSL_CONNECT_IN);
    ASSERT_TRUE(in);
    // The lowest free ces is handed out, and this is the first connection.
    EXPECT_EQ(in->ces, 0);
    EXPECT_EQ(in->sapi, 255);
    KConnectIndication indication;
    ASSERT_TRUE(ReadConnectIndication(in.get(), indication));
    EXPECT_EQ(indication.address, "127.0.0.1");
    // The common name first, then the alternative names in their order.
    const std::vector<std::pair<int, std::string>> expected{{2, "N1"}, {2, "N2"}, {3, "U3"}};
    EXPECT_EQ(Names(indication.names), expected);
    // RFC 6125 6.4.4: the common name does not count beside alternative names.
    EXPECT_FALSE(CertificateNamesDomain(indication.names, "N1"));
    EXPECT_TRUE(CertificateNamesDomain(indication.names, "N2"));
    KMsgPtr data = recorder.Next(SSL_DATA_IN);
    ASSERT_TRUE(data);
    EXPECT_EQ(ReadPayload(data.get()), Bytes(options));

    const std::string big(kSslMaxData, 'a');
    FromSip(SSL_DATA_RQ, 0, Bytes(big));
    // One byte over the limit: the message is logged and dropped, but the connection stays open.
    FromSip(SSL_DATA_RQ, 0, Bytes(big + "b"));
    EXPECT_TRUE(recorder.Has(R"(^Failed to send SSL data: message too big \(nai=0, ces=0\)$)"));
    FromSip(SSL_DATA_RQ, 0, Bytes("tail"));
    // The tail has to follow the 20000 bytes directly. If part of the oversized message had been
    // sent, it would show up in these 20004 bytes.
    EXPECT_EQ(client.Read(big.size() + 4), big + "tail") << "20000 sent whole, 20001 dropped";

    FromSip(SSL_REL_RQ, 0, {});
    EXPECT_TRUE(recorder.Next(SSL_REL_CO));
    char byte;
    EXPECT_EQ(SSL_read(client.ssl, &byte, 1), 0) << "close notification";
    // The 0 is the result of the read above. This error code tells an orderly TLS close from a
    // connection that was just cut.
    EXPECT_EQ(SSL_get_error(client.ssl, 0), SSL_ERROR_ZERO_RETURN);
    // The descriptor is set to -1 so that the destructor does not close the number a second time,
    // when it may belong to another socket.
    close(client.fd), client.fd = -1;
    EXPECT_FALSE(recorder.Line("Passive SSL connection disconnected").empty());
    // The entity's threads may still be adding messages while the list is walked.
    std::lock_guard<std::mutex> hold(recorder.lock);
    for (const KMsgPtr& m : recorder.messages)
        EXPECT_NE(m->code, SSL_REL_IN) << "a release the SIP entity asked for is not reported";
}

// Both clients fail in the handshake, one for want of a certificate and one for its protocol
// version. The SIP entity must get a release, but never an indication of a connection.
TEST_F(KSslTransportTest, RefusedHandshakesEndWithARelease) {
    ASSERT_EQ(Configure({Entry(0, true, Certificates().Path("ca.pem"))}), kResultDone);
    const uint16_t port = ListeningPort();
    struct Case {
        const char* what;
        bool certificate;
        bool oldVersion;
    };
    for (const Case& c : {Case{"no client certificate", false, false},
                          Case{"TLS 1.1", true, true}}) {
        SCOPED_TRACE(c.what);
        KPeer client(false, c.certificate ? Certificates().Path("client.pem") : "",
                     c.certificate ? Certificates().Path("client.key") : "");
        // Recent OpenSSL does not offer TLS 1.1 at its usual security level. The client lowers its
        // own level to 0, so that the refusal is left to the entity.
        if (c.oldVersion) {
            SSL_CTX_set_max_proto_version(client.ctx, TLS1_1_VERSION);
            SSL_CTX_set_cipher_list(client.ctx, "DEFAULT:@SECLEVEL=0");
        }
        // Not asserted, because with TLS 1.3 the client may see success here although the server
        // goes on to refuse it.
        const bool handshake = client.Connect(port);
        char byte;
        // TLS 1.3 reports a missing client certificate after the client's handshake ends.
        EXPECT_TRUE(!handshake || SSL_read(client.ssl, &byte, 1) <= 0);
        KMsgPtr rel = recorder.Next(SSL_REL_IN);
        ASSERT_TRUE(rel);
        EXPECT_EQ(rel->ces, 0) << "the failed one freed its ces";
    }
    EXPECT_FALSE(recorder.Line(R"(^Failed to read SSL message \(nai=0, ces=0, ret=-?\d+, err=\d+\) \[.+\]$)").empty());
    std::lock_guard<std::mutex> hold(recorder.lock);
    for (const KMsgPtr& m : recorder.messages)
        EXPECT_NE(m->code, SSL_CONNECT_IN);
}

// openssl s_client, the independent client, without the system's own
// protocol floor (OPENSSL_CONF): what refuses TLS 1.1 is the entity.
TEST_F(KSslTransportTest, OpensslClientsAreReportedWithTheirCertificateNames) {
    // Clients must present a certificate here, so the row without one is refused for that reason
    // alone.
    ASSERT_EQ(Configure({Entry(0, true, Certificates().Path("ca.pem"))}), kResultDone);
    const std::string port = std::to_string(ListeningPort());
    // Starts with a space because it is appended to a command line.
    const std::string cert = " -cert " + Certificates().Path("client.pem") + " -key " + Certificates().Path("client.key");
    struct Case {
        const char* what;
        std::string options;
        bool reported;  // SSL_CONNECT_IN with the names, else a refused handshake
    };
    for (const Case& c : {Case{"client certificate", cert, true}, Case{"no certificate", "", false},
                          Case{"TLS 1.1", cert + " -tls1_1 -cipher DEFAULT@SECLEVEL=0", false}}) {
        SCOPED_TRACE(c.what);
        {
            // Lines of an earlier round would satisfy the waits of this one, so each round starts
            // with none.
            std::lock_guard<std::mutex> hold(recorder.lock);
            recorder.lines.clear();
        }
        // The client stays until the entity ends the connection.
        KPeerProcess client("OPENSSL_CONF=/dev/null openssl s_client -ign_eof -connect 127.0.0.1:" + port +
                            " -CAfile " + Certificates().Path("ca.pem") + c.options +
                            " </dev/null >/dev/null 2>&1; echo status $?");
        if (c.reported) {
            KMsgPtr in = recorder.Next(SSL_CONNECT_IN);
            ASSERT_TRUE(in);
            KConnectIndication indication;
            ASSERT_TRUE(ReadConnectIndication(in.get(), indication));
            const std::vector<std::pair<int, std::string>> expected{{2, "N1"}, {2, "N2"}, {3, "U3"}};
            EXPECT_EQ(Names(indication.names), expected);
            // The client ignores the end of its input, so it runs until the entity closes the
            // connection. Status 0 shows that it saw a normal end.
            FromSip(SSL_REL_RQ, in->ces, {});
            EXPECT_EQ(client.WaitLine("status "), "status 0");
            continue;  // released on request: no SSL_REL_IN
        }
        EXPECT_FALSE(recorder.Line(R"(^Failed to read SSL message \(nai=0, ces=0, ret=-?\d+, err=\d+\) \[.+\]$)").empty());
        client.Join();
        KMsgPtr rel = recorder.Next(SSL_REL_IN);
        ASSERT_TRUE(rel);
        EXPECT_EQ(rel->ces, 0) << "each connection frees its ces";
    }
    std::lock_guard<std::mutex> hold(recorder.lock);
    for (const KMsgPtr& m : recorder.messages)
        EXPECT_NE(m->code, SSL_CONNECT_IN) << "a refused handshake is never reported";
}

TEST_F(KSslTransportTest, ConnectionIdsAreReusedUpToTheLimitAndUnfinishedHandshakesExpire) {
    // Replaces the entity from SetUp by one with room for three connections. This comes before
    // Configure, because the new entity starts without a configuration.
    Make(3);
    ASSERT_EQ(Configure({Entry(0, false, Certificates().Path("ca.pem"))}), kResultDone);
    const uint16_t port = ListeningPort();
    std::vector<std::unique_ptr<KPeer>> clients;
    for (int i = 0; i < 3; ++i) {
        // Held by pointer, since a KPeer owns its socket and SSL objects and must not be copied
        // when the vector grows.
        clients.push_back(std::make_unique<KPeer>(false));
        ASSERT_TRUE(clients.back()->Connect(port));
        KMsgPtr in = recorder.Next(SSL_CONNECT_IN);
        ASSERT_TRUE(in);
        // Ids are given out from 0 upwards, and the three clients use up all of them.
        EXPECT_EQ(in->ces, i);
    }
    // The system completes the TCP connection by itself, so the limit shows only afterwards, in
    // the log and in the closed socket.
    const int fourth = TcpConnect(port);
    EXPECT_FALSE(recorder.Line(R"(^Failed to create SSL connection \(nai=0, ces=3, max=3\)$)").empty());
    char byte;
    // The end may arrive as a normal close, which gives 0, or as a reset, which gives -1.
    EXPECT_LE(recv(fourth, &byte, 1, 0), 0) << "the socket over the limit is closed";
    close(fourth);

    // Destroying the second client closes its socket. The entity reports the release, and ces 1 is
    // free again.
    clients[1].reset();
    KMsgPtr rel = recorder.Next(SSL_REL_IN);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->ces, 1);
    // A TCP client that never says hello gets ces 1 back, then times out.
    const int silent = TcpConnect(port);
    ASSERT_GE(silent, 0);
    std::pair<uint16_t, uint32_t> timer;
    {
        std::unique_lock<std::mutex> hold(recorder.lock);
        // Three timers come from the clients and the fourth from the silent connection. The one
        // refused over the limit started none, so the last entry is the silent connection's. The
        // list is filled under the same lock.
        ASSERT_TRUE(recorder.changed.wait_for(hold, kWait, [&] { return timers.size() == 4; }));
        timer = timers.back();
    }
    EXPECT_EQ(timer.first, 1);
    // A ces is reused, so an expiry must also carry the right reference. One with another
    // reference, as from an earlier connection on ces 1, is logged and has no effect.
    Expire(timer.first, timer.second + 1);
    EXPECT_TRUE(recorder.Has(R"(SSL TimerCallback - Invalid ces \(timer=1, ces=1\))"));
    // With the matching reference the handshake is given up and the connection is released.
    Expire(timer.first, timer.second);
    rel = recorder.Next(SSL_REL_IN);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->ces, 1);
    EXPECT_LE(recv(silent, &byte, 1, 0), 0);
    close(silent);
}

// A private key that other users may read is no secret: the configuration
// is refused whole, with the reason, until the key is the owner's alone.
TEST_F(KSslTransportTest, APrivateKeyThatOthersMayReadIsRefused) {
    // A copy, because the mode is changed below and the other tests use the original key.
    const std::string key = Certificates().Path("exposed.key");
    std::filesystem::copy_file(Certificates().Path("local.key"), key,
                               std::filesystem::copy_options::overwrite_existing);
    KSecureConfigEntry entry = Entry(0, true, Certificates().Path("ca.pem"));
    entry.keyFile = key;
    // Each mode gives group or others a right to read: 0640 and 0660 the group, 0604 others, 0644
    // both.
    for (const mode_t mode : {0640, 0604, 0660, 0644}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(key.c_str(), mode), 0);
        EXPECT_EQ(Configure({entry}), kResultFailed);
        char line[64];
        // Printed in octal with four digits, as the log line shows it: 0640 and not 416.
        snprintf(line, sizeof line, "mode %04o", unsigned(mode));
        // The mode is part of the pattern, so the line of an earlier round cannot satisfy this
        // one.
        EXPECT_FALSE(recorder.Line("^Refused SSL private key file: group or others may read it, " +
                                   std::string(line) + R"( \(nai=0, file=.*exposed\.key\)$)")
                         .empty());
    }
    // Path and content are the same as before; with only the mode changed, the configuration
    // passes.
    ASSERT_EQ(chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(Configure({entry}), kResultDone);
}

// The names a server's certificate gives for the stack's host-name check:
// the common name only when no DNS or URI name is present (RFC 6125 6.4.4).
// An IP target matches an iPAddress name (RFC 5922 7.2), never the common
// name beside it.
TEST_F(KSslTransportTest, AServersCommonNameCountsOnlyWithoutAlternativeNames) {
    ASSERT_EQ(Configure({Entry(0, false, Certificates().Path("ca.pem"))}), kResultDone);
    struct Case {
        const char* cert;
        bool localhost;      // the common name
        bool otherExample;   // the DNS name
        bool loopback;       // 127.0.0.1
    };
    // All four handshakes succeed and only the names decide. For cnalt the DNS name rules out the
    // common name, for cnonly the common name is all there is, and local matches both the host
    // name and the address.
    for (const Case& c : {Case{"cnalt", false, true, false}, Case{"cnonly", true, false, false},
                          Case{"local", true, false, true}, Case{"ipother", false, false, false}}) {
        SCOPED_TRACE(c.cert);
        uint16_t port = 0;
        const int listener = LoopbackSocket(port);
        ASSERT_GE(listener, 0);
        // The socket listens before the request is sent, so the connection can wait in the queue
        // until the thread accepts it.
        listen(listener, 1);
        KPeer server(true, Certificates().Path(std::string(c.cert) + ".pem"),
                     Certificates().Path(std::string(c.cert) + ".key"));
        // A handshake needs both sides at once. The server answers on its own thread while the
        // test drives the entity.
        std::thread peer([&] { server.Accept(listener); });
        FromSip(SSL_CONNECT_RQ, kNoConnection, ConnectRequestPayload(78, "127.0.0.1", port));
        KMsgPtr co;
        const KConnectConfirm confirm = NextConfirm(co);
        ASSERT_TRUE(co);
        // The result is good even when none of the names asked for below match. The entity checks
        // who signed the certificate and passes the names on; comparing them with the wanted
        // domain is left to its user.
        EXPECT_EQ(confirm.result, kResultDone);
        EXPECT_EQ(CertificateNamesDomain(confirm.names, "localhost"), c.localhost);
        EXPECT_EQ(CertificateNamesDomain(confirm.names, "other.example"), c.otherExample);
        EXPECT_EQ(CertificateNamesDomain(confirm.names, "127.0.0.1"), c.loopback);
        // The entity assigned the ces when it connected, so the release takes it from the confirm.
        FromSip(SSL_REL_RQ, co->ces, {});
        EXPECT_TRUE(recorder.Next(SSL_REL_CO));
        peer.join();
        close(listener);
    }
}

// Clients are not asked for certificates in this configuration, yet the server must have one
// signed by the configured CA. Three failures are covered: a rogue peer in the test, a rogue
// openssl server, and a port where nothing listens.
TEST_F(KSslTransportTest, OutgoingConnectionsVerifyTheServer) {
    ASSERT_EQ(Configure({Entry(0, false, Certificates().Path("ca.pem"))}), kResultDone);
    struct Case {
        const char* cert;
        bool accepted;
    };
    for (const Case& c : {Case{"local", true}, Case{"rogue", false}}) {
        SCOPED_TRACE(c.cert);
        uint16_t port = 0;
        const int listener = LoopbackSocket(port);
        ASSERT_GE(listener, 0);
        listen(listener, 1);
        KPeer server(true, Certificates().Path(std::string(c.cert) + ".pem"),
                     Certificates().Path(std::string(c.cert) + ".key"));
        // Written by the thread and read after join, which makes the value visible here without a
        // lock.
        bool accepted = false;
        std::thread peer([&] {
            accepted = server.Accept(listener);
            if (accepted)
                SSL_write(server.ssl, "hello", 5);
        });
        FromSip(SSL_CONNECT_RQ, kNoConnection, ConnectRequestPayload(77, "127.0.0.1", port));
        if (c.accepted) {
            KMsgPtr co;
            const KConnectConfirm confirm = NextConfirm(co);
            ASSERT_TRUE(co);
            EXPECT_EQ(confirm.reference, 77);
            EXPECT_EQ(confirm.result, kResultDone);
            EXPECT_NE(confirm.localPort, 0xFFFF);
            // Host names are compared without regard to case: the certificate says localhost.
            EXPECT_TRUE(CertificateNamesDomain(confirm.names, "LOCALHOST"));
            EXPECT_FALSE(CertificateNamesDomain(confirm.names, "other.example"));
            KMsgPtr data = recorder.Next(SSL_DATA_IN);
            ASSERT_TRUE(data);
            EXPECT_EQ(ReadPayload(data.get()), Bytes("hello"));
            FromSip(SSL_REL_RQ, co->ces, {});
            EXPECT_TRUE(recorder.Next(SSL_REL_CO));
        } else {
            // The TCP connection was made and the handshake failed, so the end is reported as a
            // release. A connection that cannot be made at all gets a failed confirm instead, as
            // the last case shows.
            KMsgPtr rel = recorder.Next(SSL_REL_IN);
            ASSERT_TRUE(rel);
            EXPECT_FALSE(recorder.Line("Failed to read SSL message").empty());
        }
        peer.join();
        // The server's own handshake fails along with the entity's, because the entity breaks off
        // before finishing its part.
        EXPECT_EQ(accepted, c.accepted);
        close(listener);
    }
    {
        // Looks at the raw message: inline_data[2] is the result byte of a connect confirm.
        std::lock_guard<std::mutex> hold(recorder.lock);
        for (const KMsgPtr& m : recorder.messages)
            EXPECT_FALSE(m->code == SSL_CONNECT_CO && m->inline_data[2] == kResultDone)
                << "a rogue server is never confirmed";
    }
    {
        // openssl s_server with a certificate the CA file does not sign:
        // the handshake fails although accepted clients are not checked.
        const uint16_t port = FreePort();
        KPeerProcess server("openssl s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
                            Certificates().Path("rogue.pem") + " -key " + Certificates().Path("rogue.key") +
                            " -naccept 1 </dev/null");
        // openssl prints ACCEPT once it listens; a request sent sooner could be refused. With
        // "-naccept 1" it ends after one connection, so that Join returns.
        ASSERT_FALSE(server.WaitLine("ACCEPT").empty());
        FromSip(SSL_CONNECT_RQ, kNoConnection, ConnectRequestPayload(79, "127.0.0.1", port));
        KMsgPtr rel = recorder.Next(SSL_REL_IN);
        ASSERT_TRUE(rel);
        EXPECT_FALSE(recorder.Line(R"(certificate verify failed)").empty());
        server.Join();
    }
    // A port where nothing listens: a failed confirm, and no release.
    FromSip(SSL_CONNECT_RQ, kNoConnection, ConnectRequestPayload(78, "127.0.0.1", FreePort()));
    KMsgPtr co;
    const KConnectConfirm confirm = NextConfirm(co);
    EXPECT_EQ(confirm.reference, 78);
    EXPECT_EQ(confirm.result, kResultFailed);
    // The reason comes from the system's connect call. The ces is left open in the pattern, since
    // it depends on what the earlier cases have freed.
    EXPECT_FALSE(recorder.Line(R"(SSL ConnectRequestThread error \(nai=0, ces=\d+\): Connection refused)").empty());
}

namespace instack {

// The hook counts on the stack's threads while the test reads, so the counters are atomic.
std::atomic<int> connectsIn{0};
std::atomic<int> bytesIn{0};

// Guards connectPorts, which the hook fills and the tests read and clear. The condition tells a
// waiting test that a port was added.
std::mutex connectLock;
std::condition_variable connectAsked;
std::vector<uint16_t> connectPorts;  // of the SIP entity's connect requests

// What the TLS entity hands the SIP entity, and the ports the SIP entity
// asks it to connect to, as the capture hook sees them.
int Hook(char, message* msg) {
    // Other messages pass through the same hook, so sender, receiver and code are all compared.
    // The hook only looks and does not keep the pointer.
    if (msg->from == kEntitySsl && msg->to == kEntitySip && msg->code == SSL_CONNECT_IN)
        ++connectsIn;
    if (msg->from == kEntitySsl && msg->to == kEntitySip && msg->code == SSL_DATA_IN)
        bytesIn += int(msg->data_length);
    // These are filled by ReadConnectRequest, which stands last in the condition and so runs for
    // connect requests only.
    uint16_t reference = 0, port = 0;
    std::string address;
    if (msg->from == kEntitySip && msg->to == kEntitySsl && msg->code == SSL_CONNECT_RQ &&
        ReadConnectRequest(msg, reference, address, port)) {
        std::lock_guard<std::mutex> hold(connectLock);
        connectPorts.push_back(port);
        connectAsked.notify_all();
    }
    return 0;
}

constexpr uint8_t SSC_OPTIONS_CO = kOptions + kCo, SSC_OPTIONS_IN = kOptions + kIn;

// What the hook saw belongs to one case: each starts with nothing seen.
class KSslInStack : public ::testing::Test {
protected:
    void SetUp() override {
        connectsIn = 0;
        bytesIn = 0;
        std::lock_guard<std::mutex> hold(connectLock);
        connectPorts.clear();
    }
};

// The response a server gives to `request`: its Via, From, To, Call-ID and CSeq.
std::string Answer(const std::string& request, const char* status) {
    // Copies whole header lines and, unlike a full server, adds no tag to To. Headers missing from
    // the request are left out.
    std::string out = std::string("SIP/2.0 ") + status + "\r\n";
    for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
        // The CRLF in front makes the name match only at the start of a line. The copy begins 2
        // bytes later, and its length, counted from the position of that CRLF, takes in the CRLF
        // that ends the line.
        const size_t at = request.find(std::string("\r\n") + name);
        if (at != std::string::npos)
            out += request.substr(at + 2, request.find("\r\n", at + 2) - at);
    }
    return out + "Content-Length: 0\r\n\r\n";
}

// One read returns at most one TLS record, which is enough for the short messages here. A closed
// or failed connection gives an empty string.
std::string ReadOnce(SSL* ssl) {
    char chunk[8192];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    return n > 0 ? std::string(chunk, size_t(n)) : std::string();
}

// Uses the whole stack. A TLS client first sends a request to the application, then the
// application sends requests to a TLS server whose certificate names only one of the two domains
// asked for.
TEST_F(KSslInStack, OptionsTravelOverTlsBothWaysAndTheServerMustNameTheDomain) {
    ASSERT_TRUE(Certificates().made);
    KRecorder recorder;
    KRecordedLog log(recorder);
    // The hooks are handed over when the application is built, so the capture has to be set before
    // that.
    KSipHooks hooks = Hooks();
    hooks.capture = &Hook;
    test::KScriptedSipApplication app(hooks);
    ASSERT_TRUE(app.Started());
    // A refused configuration must not keep the next one from being accepted.
    EXPECT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({Entry(0, false, "")})), kResultFailed);
    ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({Entry(0, false, Certificates().Path("ca.pem"))})),
              kResultDone);
    const uint16_t port = test::KScriptedSipApplication::LocalPort('L');
    ASSERT_NE(port, 0);
    app.SetScript([](const test::KEvent& e) {
        if (e.code == SSC_OPTIONS_IN)
            test::KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO,
                                                [](ssc_handle* h) { test::KScriptedSipApplication::Status(h, 200); });
    });
    {
        // A TLS client asks; the application's answer comes back on its connection.
        KPeer client(false);
        ASSERT_TRUE(client.Connect(port));
        const std::string options =
            "OPTIONS sip:kit@127.0.0.1;transport=tls SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bKtls1\r\n"
            "From: <sips:ua@127.0.0.1>;tag=9\r\nTo: <sips:kit@127.0.0.1>\r\nCall-ID: tls1\r\nCSeq: 1 OPTIONS\r\n"
            "Content-Length: 0\r\n\r\n";
        ASSERT_EQ(SSL_write(client.ssl, options.data(), int(options.size())), int(options.size()));
        const std::string answer = ReadOnce(client.ssl);
        EXPECT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("Call-ID: tls1"), std::string::npos);
        // Only data towards the SIP entity is counted, so the answer going out does not add to it.
        EXPECT_EQ(bytesIn.load(), int(options.size()));
    }
    // The script is for incoming requests. From here on the application asks and the test waits
    // for the outcome.
    app.SetScript(nullptr);
    struct Case {
        const char* domain;
        bool accepted;
    };
    // Raised before each use, so the cases run as 21 and 22 and the events of one cannot be taken
    // for the other's.
    uint16_t connid = 20;
    for (const Case& c : {Case{"localhost", true}, Case{"other.example", false}}) {
        SCOPED_TRACE(c.domain);
        uint16_t serverPort = 0;
        const int listener = LoopbackSocket(serverPort);
        ASSERT_GE(listener, 0);
        listen(listener, 1);
        // Both cases use the same certificate, so the domain in the request URI alone decides the
        // outcome.
        KPeer server(true, Certificates().Path("local.pem"), Certificates().Path("local.key"));
        std::string request;
        std::thread peer([&] {
            if (!server.Accept(listener))
                return;
            // A server that does not name the domain hears nothing but the release.
            request = ReadOnce(server.ssl);
            const std::string answer = Answer(request, "200 OK");
            if (!request.empty())
                SSL_write(server.ssl, answer.data(), int(answer.size()));
        });
        ++connid;
        test::KScriptedSipApplication::Send(connid, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
            test::KScriptedSipApplication::RequestUri(h, c.domain, serverPort, "transport=tls");
            ssc_header* sendTo = ssc_alloc_header_id(h, SSC_H_SEND_TO, 1);
            sendTo->uri.host = "127.0.0.1";
            sendTo->uri.port = serverPort;
        });
        if (c.accepted) {
            const test::KEvent answer = app.WaitFor(SSC_OPTIONS_CO, connid);
            EXPECT_EQ(answer.Status(), 200);
        } else {
            const test::KEvent error = app.WaitFor(SSC_ERROR_IN, connid);
            // The error code is read from bytes 1 and 2, so at least three must be there.
            ASSERT_GE(error.payload.size(), 3u);
            // The lower byte comes first: 51 arrives as 51 and 0.
            EXPECT_EQ(error.payload[1] | error.payload[2] << 8, 51) << "SIP_ERR_INVALID_SSL_SERV_CERTIF";
        }
        peer.join();
        close(listener);
        // The thread has ended, so request can be read. It is empty because the connection was
        // released before any SIP message was sent on it.
        if (!c.accepted) {
            EXPECT_EQ(request, "");
            continue;
        }
        EXPECT_EQ(request.rfind("OPTIONS sip:service@" + std::string(c.domain), 0), 0u) << request;
        EXPECT_NE(request.find("Via: SIP/2.0/TLS 127.0.0.1:" + std::to_string(port)), std::string::npos) << request;
    }
    // Only the client that connected to the stack counts. The two outgoing connections are
    // reported by confirms instead.
    EXPECT_EQ(connectsIn.load(), 1);
}

// RFC 3261 19.1.2, RFC 3263 4.2: a sips: or transport=tls target without a
// port is reached on 5061, the TLS port, not on 5060.
TEST_F(KSslInStack, TlsTargetsWithoutAPortAreReachedOn5061) {
    ASSERT_TRUE(Certificates().made);
    KSipHooks hooks = Hooks();
    hooks.capture = &Hook;
    test::KScriptedSipApplication app(hooks);
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.PushConfig(kEntitySsl,
                             EncodeSecureConfig({Entry(0, false, Certificates().Path("ca.pem"))})),
              kResultDone);
    // Two hosts: a request to a host whose connection is being opened
    // waits for it instead of asking again.
    struct Case {
        const char* scheme;
        const char* params;
        const char* host;
    };
    uint16_t connid = 30;
    for (const Case& c :
         {Case{"sips", "", "127.0.0.1"}, Case{"sip", "transport=tls", "127.0.0.2"}}) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.params);
        test::KScriptedSipApplication::Send(++connid, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
            // The port is left unset on purpose, since the default is what the test looks at.
            ssc_header* uri = ssc_alloc_header_id(h, SSC_H_REQUEST_URI, 1);
            uri->uri.scheme = c.scheme;
            uri->uri.user = "service";
            uri->uri.host = c.host;
            uri->uri.params = c.params;
        });
        std::unique_lock<std::mutex> hold(connectLock);
        // Waits for the request to connect and not for a connection, so it does not matter whether
        // something listens on that port. The lock is given up while waiting, which lets the hook
        // add the port.
        ASSERT_TRUE(connectAsked.wait_for(hold, std::chrono::seconds(10),
                                          [] { return !connectPorts.empty(); }));
        EXPECT_EQ(connectPorts.back(), 5061);
        // Otherwise the next round would find this port and pass without waiting for its own.
        connectPorts.clear();
    }
}

}  // namespace instack

TEST(KSslNames, DomainMatchesHostNamesAndSipUris) {
    // The names form a list through their last member and are declared from the end, since each
    // needs the address of the next. The walk goes from cn over host to uri.
    cert_name uri{kCertUri, "sips:example.com", nullptr};
    cert_name host{kCertHostName, "sbc.example.org", &uri};
    cert_name cn{kCertHostName, "", &host};
    struct Case {
        const char* domain;
        bool match;
    };
    // For a URI name the host inside it is compared, so example.com matches while the full URI
    // does not. A parent domain does not match either: example.org is not sbc.example.org. An
    // empty domain matches nothing, although the list holds an empty name.
    for (const Case& c : {Case{"sbc.example.org", true}, Case{"example.com", true},
                          Case{"sips:example.com", false}, Case{"example.org", false},
                          Case{"", false}})
        EXPECT_EQ(CertificateNamesDomain(&cn, c.domain), c.match) << c.domain;
}

TEST(KSslNames, AddressRecordRoundTrips) {
    // The text must survive the fixed-size record unchanged, including the zone number after the
    // percent sign and the empty text for no address.
    for (const char* text : {"127.0.0.1", "fe80::1%3", "::1", ""}) {
        uint8_t record[kOmIpAddrSize];
        WriteOmIpAddr(text, record);
        EXPECT_EQ(ReadOmIpAddr(record), text);
    }
}

}  // namespace
}  // namespace sipkit
