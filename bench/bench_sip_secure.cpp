// links: vx9_sipkit ssl crypto
// OPTIONS round trips through the kit over TLS against the same over plain
// TCP, in one run: one connection, and 500 connections served in lockstep
// (each sends, then each reads its 200). Idle cost: the kit's CPU time over
// one second with 2000 TLS connections open and silent. The kit's
// application answers every OPTIONS with 200; certificates are made with
// the openssl tool for the run.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <map>

#include "bench/KSipBenchSupport.h"
#include "sipkit/KSscHandle.h"
#include "sipkit/KSslTransport.h"
#include "sipkit/KSipTransport.h"

using namespace sipkit;

namespace {

std::mutex lock;
std::condition_variable changed;
int confirms = 0;

int Entry(message* msg) {
    if (sipbench::ConfirmConfigRequest(msg))
        return 2;
    if (msg->from == kEntitySm && msg->code == SM_SET_CONFIG_CO) {
        std::lock_guard<std::mutex> guard(lock);
        ++confirms;
        changed.notify_all();
    }
    if (msg->code == kOptions + kIn) {
        ssc_handle* h = ssc_alloc_handle();
        ssc_init_handle(h, SSC_M_ID_OPTIONS_CO);
        ssc_alloc_header_id(h, SSC_H_STATUS, 1)->number = 200;
        ssc_format_and_send_msg(0, msg->ces, 255, h);
        ssc_free_handle(h);
    }
    if (msg->to_free)
        free_msg(msg);
    return 2;
}

void Push(uint8_t entity, const std::vector<uint8_t>& block) {
    message* msg = NewMessage(kEntityApplication, kEntitySm, SM_SET_CONFIG_RQ);
    msg->inline_data[0] = entity;
    msg->inline_size = 1;
    msg->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
    msg->data_length = uint32_t(block.size());
    o_send_message(msg);
}

// The kit on 127.0.0.1: a TCP listener and a TLS listener for user agent 0.
struct KKit {
    std::string dir = sipbench::TempDir();
    uint16_t tcp = 0, tls = 0;
    bool ready = false;
    KKit() {
        const std::string make = "cd " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem "
                                 "-days 2 -subj /CN=localhost >/dev/null 2>&1";
        if (system(make.c_str()) != 0)
            return;
        KStackConfig config;
        config.application = Entry;
        if (netbricks_init(config) != 0)
            return;
        std::vector<KIpConfigEntry> ip(1);
        ip[0].accessId = 2, ip[0].protocol = kProtocolTcp, ip[0].listening = 1, ip[0].maxConnections = 1000;
        ip[0].isIpv4 = 1, ip[0].ipv4[0] = 127, ip[0].ipv4[3] = 1;
        KSecureConfigEntry s;
        s.isIpv4 = 1, s.ipv4[0] = 127, s.ipv4[3] = 1;
        s.caFile = dir + "/c.pem", s.certFile = dir + "/c.pem", s.keyFile = dir + "/k.pem";
        Push(kEntityIp, EncodeIpConfig(ip));
        Push(kEntitySsl, EncodeSecureConfig({s}));
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(5), [] { return confirms == 2; }))
            return;
        KLocalAccess local;
        tcp = FindLocalAccess(0, 'T', local) ? local.addr.port : 0;
        tls = FindLocalAccess(0, 'L', local) ? local.addr.port : 0;
        ready = tcp && tls;
    }
    ~KKit() { netbricks_shutdown(); }
};

KKit& Kit() {
    static KKit kit;
    return kit;
}

// One client connection, plain or TLS, blocking.
struct KClient {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string pending;
    long sent = 0;

    KClient(SSL_CTX* ctx, uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET, to.sin_port = htons(port), to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        timeval bound{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            close(fd), fd = -1;
            return;
        }
        if (ctx) {
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_connect(ssl) != 1)
                close(fd), fd = -1;
        }
    }
    ~KClient() {
        SSL_free(ssl);
        if (fd >= 0)
            close(fd);
    }
    bool Send(int id) {
        const std::string via = "z9hG4bKb" + std::to_string(id) + "x" + std::to_string(++sent);
        const std::string text = "OPTIONS sip:kit@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/" +
                                 std::string(ssl ? "TLS" : "TCP") + " 127.0.0.1:5999;branch=" + via +
                                 "\r\nFrom: <sip:b@127.0.0.1>;tag=" + via + "\r\nTo: <sip:kit@127.0.0.1>\r\nCall-ID: " +
                                 via + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        return ssl ? SSL_write(ssl, text.data(), int(text.size())) == int(text.size())
                   : ::send(fd, text.data(), text.size(), 0) == ssize_t(text.size());
    }
    // One whole answer (no body); true when it is a 200.
    bool Answer() {
        char chunk[4096];
        for (;;) {
            if (const size_t end = pending.find("\r\n\r\n"); end != std::string::npos) {
                const bool ok = pending.rfind("SIP/2.0 200 ", 0) == 0;
                pending.erase(0, end + 4);
                return ok;
            }
            const int n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : int(recv(fd, chunk, sizeof chunk, 0));
            if (n <= 0)
                return false;
            pending.append(chunk, size_t(n));
        }
    }
};

SSL_CTX* ClientContext() {
    static SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    return ctx;
}

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The process's CPU over one second of wall time with 2000 silent TLS
// connections: what the kit's service thread costs when nothing happens.
void BM_IdleTlsConnections(benchmark::State& state) {
    KKit& kit = Kit();
    if (!kit.ready)
        return state.SkipWithError("the kit did not start");
    std::vector<std::unique_ptr<KClient>> clients;
    for (int i = 0; i < state.range(0); ++i) {
        clients.push_back(std::make_unique<KClient>(ClientContext(), kit.tls));
        if (clients.back()->fd < 0)
            return state.SkipWithError("connect failed");
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the idle second measured
        cpu = CpuSeconds() - before;
    }
    state.counters["cpu_percent"] = 100.0 * cpu;
}
// First, while every connection id is free.
BENCHMARK(BM_IdleTlsConnections)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// state.range(0): 0 TCP, 1 TLS; state.range(1): connections.
void BM_OptionsRoundTrips(benchmark::State& state) {
    KKit& kit = Kit();
    if (!kit.ready)
        return state.SkipWithError("the kit did not start");
    const bool tls = state.range(0) == 1;
    std::vector<std::unique_ptr<KClient>> clients;
    for (int i = 0; i < state.range(1); ++i) {
        clients.push_back(std::make_unique<KClient>(tls ? ClientContext() : nullptr, tls ? kit.tls : kit.tcp));
        if (clients.back()->fd < 0)
            return state.SkipWithError("connect failed");
    }
    long trips = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < clients.size(); ++i)
            if (!clients[i]->Send(int(i)))
                return state.SkipWithError("send failed");
        for (auto& c : clients)
            if (!c->Answer())
                return state.SkipWithError("no 200");
        trips += long(clients.size());
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate);
    state.SetLabel(tls ? "TLS" : "TCP");
}
BENCHMARK(BM_OptionsRoundTrips)
    ->Args({0, 1})->Args({1, 1})->Args({0, 500})->Args({1, 500})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();


}  // namespace

BENCHMARK_MAIN();
