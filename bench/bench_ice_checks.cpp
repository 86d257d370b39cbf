// links: vx9_gw
// Connectivity checks (RFC 5245) per second with 100 media lines checking at
// once, in one run:
//   LibnicePairs  100 pairs of libnice agents (controlling against
//                 controlled, one component) checking each other through a
//                 counting UDP forwarder: one hop in user space, as the
//                 gateway's checks take one through the media server;
//   GatewayLines  100 calls of the gateway (we offer: controlling) whose
//                 checks leave as STUN_MESSAGE_TX through the media server
//                 stand-in's relay to 100 controlled libnice agents; what
//                 arrives comes back as the STUN_MESSAGE_RX command.
// Counted are the Binding requests of both sides over the time from the
// start of the checks until every line is done: its MEDIA_START for a
// gateway line, both agents READY for a pair. checks/s is that rate;
// GatewayLines' vs_libnice is its rate over LibnicePairs' of the same run,
// and first_check_to_done_ms the mean time from a line's first check to
// its MEDIA_START (to READY for a pair).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "bench/KGwBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwStun.h"
#include "platform/mediaserver/KMediaServerIceRelay.h"
#include "tests/support/KGwIceLine.h"
#include "tests/support/KNiceAgentPeer.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPMediaRecords.h"

namespace {

using Clock = std::chrono::steady_clock;
using vx9test::KNiceAgentPeer;

// GatewayLines also uses this number as the size its mediaStart map must reach before an iteration
// counts as complete.
constexpr size_t kLines = 100;
// The limit applies to each wait on its own, so in LibnicePairs every WaitReady call gets the full
// bound again.
constexpr auto kBound = std::chrono::seconds(60);

// A STUN header is 20 bytes and opens with the message type in network order, 0x0001 for a Binding
// request. A success response opens with 01 01 and is not counted. The length test comes first, so
// a shorter or empty datagram is never indexed.
bool IsBindingRequest(const uint8_t* bytes, size_t length) {
    return length >= 20 && bytes[0] == 0x00 && bytes[1] == 0x01;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Between agent A and agent B of each route: A talks to port fa, which
// sends on from fb to B, and B's datagrams to fb go on from fa to A, so
// each agent sees the other at the forwarder's port.
class KCountingForwarder {
public:
    // The eventfd lets Stop end a poll that is waiting for datagrams, instead of leaving it to run
    // into its timeout.
    KCountingForwarder() { wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
    // The thread polls these sockets and uses the routes, so it has to be joined before any
    // descriptor is closed.
    ~KCountingForwarder() {
        Stop();
        for (Route& r : routes) {
            close(r.fa);
            close(r.fb);
        }
        close(wake);
    }
    // The forwarder's ports for a route between a and b (ports on 127.0.0.1).
    std::pair<uint16_t, uint16_t> Add(uint16_t a, uint16_t b) {
        // Routes have to be added before Run. The thread builds its poll set once and holds
        // references into the vector while forwarding, so a later push_back would go unpolled and
        // could move the routes under it.
        Route r;
        r.fa = Bound();
        r.fb = Bound();
        r.a = Loopback(a);
        r.b = Loopback(b);
        routes.push_back(r);
        // The first port is the one A must send to, the second the one B must send to.
        return {PortOf(r.fa), PortOf(r.fb)};
    }
    void Run() {
        thread = std::thread([this] {
            // Slot 0 is the wake descriptor and route r takes slots 1 + 2r (fa) and 2 + 2r (fb).
            // The loop below reverses this: slot 5 gives route (5 - 1) / 2 = 2 with remainder 0,
            // so the datagram came from A; slot 6 is the same route from B.
            std::vector<pollfd> fds{{wake, POLLIN, 0}};
            for (const Route& r : routes) {
                fds.push_back({r.fa, POLLIN, 0});
                fds.push_back({r.fb, POLLIN, 0});
            }
            while (!stopping)
                if (poll(fds.data(), fds.size(), 1000) > 0)
                    for (size_t i = 1; i < fds.size(); ++i)
                        if (fds[i].revents & POLLIN)
                            Forward(routes[(i - 1) / 2], (i - 1) % 2 == 0);
        });
    }
    void Stop() {
        // The destructor calls Stop again after an explicit one, and may also call it when Run was
        // never reached. In both cases there is no thread to join.
        if (!thread.joinable())
            return;
        // The flag is set before the write, so the loop test that follows the woken poll already
        // sees it.
        stopping = true;
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
        thread.join();
    }
    uint64_t Requests() const { return requests; }
    // The first request of the route, or zero.
    Clock::time_point FirstCheck(size_t route) const { return routes[route].first; }

private:
    // Holds plain descriptor numbers, so copying a Route into the vector duplicates no socket; the
    // forwarder's destructor closes them. a and b are the agents' own addresses, the destinations
    // of the forwarded datagrams.
    struct Route {
        int fa = -1, fb = -1;
        sockaddr_in a{}, b{};
        // The default value means that no request has been seen yet.
        Clock::time_point first{};
    };
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        return at;
    }
    static int Bound() {
        // Non-blocking is required: Forward reads until recv fails, and on a blocking socket it
        // would hang there and stall all the other routes.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Port 0 makes the kernel choose a free port, which PortOf reads back after the bind.
        const sockaddr_in at = Loopback(0);
        bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        return fd;
    }
    static uint16_t PortOf(int fd) {
        sockaddr_in at{};
        socklen_t size = sizeof at;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        return ntohs(at.sin_port);
    }
    // Empties one socket per call and sends each datagram out of the route's other socket. What
    // arrives at fa leaves from fb, so B sees the source address it was given as A's candidate;
    // sent from another port, it would look to ICE like a new peer-reflexive candidate.
    void Forward(Route& r, bool fromA) {
        uint8_t buffer[2048];
        for (;;) {
            const ssize_t n = recv(fromA ? r.fa : r.fb, buffer, sizeof buffer, 0);
            if (n < 0)
                return;
            // Requests of both directions are counted here, while responses pass through
            // uncounted. Only the first request of a route sets its time, whichever agent sent it.
            if (IsBindingRequest(buffer, size_t(n))) {
                ++requests;
                if (r.first == Clock::time_point())
                    r.first = Clock::now();
            }
            const sockaddr_in& to = fromA ? r.b : r.a;
            sendto(fromA ? r.fb : r.fa, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }

    std::vector<Route> routes;
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> requests{0};
    std::thread thread;
};

// Carries the result of LibnicePairs over to GatewayLines. It stays zero when the pairs were not
// run or failed, and then no ratio is reported.
double libniceRate = 0;

// The candidate list must not be empty, so callers wait for gathering to succeed first.
KNiceAgentPeer::Candidate HostOf(KNiceAgentPeer& peer) { return peer.LocalCandidates().front(); }

// Agents are created and gather anew in each iteration, but only the span handed to
// SetIterationTime is measured, so that work stays out of the result.
void LibnicePairs(benchmark::State& state) {
    uint64_t requests = 0;
    double toReady = 0, elapsed = 0;
    size_t lines = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<KNiceAgentPeer>> a, b;
        for (size_t i = 0; i < kLines; ++i) {
            a.push_back(std::make_unique<KNiceAgentPeer>(true, 1));
            b.push_back(std::make_unique<KNiceAgentPeer>(false, 1));
        }
        KCountingForwarder forwarder;
        std::vector<KNiceAgentPeer::Candidate> hostA, hostB;
        for (size_t i = 0; i < kLines; ++i) {
            if (!a[i]->WaitGathered() || !b[i]->WaitGathered()) {
                state.SkipWithError("a libnice agent gathered no candidate");
                return;
            }
            hostA.push_back(HostOf(*a[i]));
            hostB.push_back(HostOf(*b[i]));
        }
        std::vector<std::pair<uint16_t, uint16_t>> ports;
        for (size_t i = 0; i < kLines; ++i)
            ports.push_back(forwarder.Add(hostA[i].port, hostB[i].port));
        forwarder.Run();
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < kLines; ++i) {
            // Only the ports change. With ports[i] = {40001, 40002}, A is told that B is at 40001
            // (fa) and B that A is at 40002 (fb), so neither learns the other's real port.
            KNiceAgentPeer::Candidate toB = hostB[i], toA = hostA[i];
            toB.port = ports[i].first;
            toA.port = ports[i].second;
            b[i]->SetRemote(a[i]->Ufrag(), a[i]->Password(), {toA});
            a[i]->SetRemote(b[i]->Ufrag(), b[i]->Password(), {toB});
        }
        Clock::time_point last = start;
        for (size_t i = 0; i < kLines; ++i) {
            if (!a[i]->WaitReady(kBound) || !b[i]->WaitReady(kBound)) {
                        state.SkipWithError("a pair of libnice agents did not become ready");
                return;
            }
            // A pair is done when its slower agent is ready. The times come from the agents and
            // not from the clock after the wait, so waiting for the pairs one after another does
            // not lengthen the result.
            const Clock::time_point done = std::max(a[i]->ReadyAt(), b[i]->ReadyAt());
            last = std::max(last, done);
            toReady += Ms(done - forwarder.FirstCheck(i));
            ++lines;
        }
        // Joining the thread first makes the request count final before it is read.
        forwarder.Stop();
        requests += forwarder.Requests();
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        elapsed += std::chrono::duration<double>(last - start).count();
    }
    // Total requests over total time, not the mean of the iterations' rates: 900 requests in 0.5 s
    // and 1100 in 1.5 s give 2000 / 2 = 1000 per second, where the mean of the two rates would be
    // about 1267.
    libniceRate = elapsed > 0 ? double(requests) / elapsed : 0;
    state.counters["checks/s"] = benchmark::Counter(double(requests), benchmark::Counter::kIsRate);
    state.counters["checks_per_line"] = double(requests) / double(lines ? lines : 1);
    state.counters["first_check_to_done_ms"] = toReady / double(lines ? lines : 1);
}

// The gateway with its application (events) and the SIP device's
// forwarding of STUN messages through the media server stand-in.
struct KGateway {
    // Guards firstCheck and mediaStart, and is the mutex that waits on changed must hold.
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    // By channel.
    static inline std::map<uint32_t, Clock::time_point> firstCheck, mediaStart;
    // Atomic because Events and Received both raise it without taking the lock.
    static inline std::atomic<uint64_t> requests{0};
    // Points to a relay local to the current iteration and is null outside it; Events then still
    // counts a request but sends it nowhere.
    static inline mediaserver::KMediaServerIceRelay* relay = nullptr;

    // The outgoing half of the path: a STUN message from the gateway is counted if it is a request
    // and handed to the relay under the same channel id. Other events are ignored, apart from
    // MEDIA_START.
    static int Events(comm::KEnvelope& e) {
        if (e.code == voip::KGwEvtId::STUN_MESSAGE_TX) {
            voip::KVoipStunMessageMsg record;
            e.GetPayload(record);
            if (IsBindingRequest(record.packet.data(), record.packet.size())) {
                ++requests;
                std::lock_guard hold(lock);
                // emplace leaves an existing entry alone, so retransmissions and later checks of
                // the channel do not move its first time.
                firstCheck.emplace(e.id, Clock::now());
            }
            comm::KEnvelope request(mediaserver::KMediaServerIceRelay::VoIPModule,
                                    mediaserver::KMediaServerIceRelay::StunRequestCode, 0, e.id, record);
            if (relay)
                relay->Relay(request);
        } else if (e.code == voip::KGwEvtId::MEDIA_START) {
            voip::KVoipMediaStartMsg record;
            e.GetPayload(record);
            // A start flagged pre_media does not finish the line; only one without the flag is
            // recorded.
            if (record.pre_media)
                return 0;
            std::lock_guard hold(lock);
            mediaStart.emplace(e.id, Clock::now());
            changed.notify_all();
        }
        return 0;
    }
    // The returning half: what the relay received for a channel goes back to the gateway as a
    // command with the same id. Requests are counted here too, which adds the libnice agents' own
    // checks to the gateway's.
    static void Received(const comm::KEnvelope& e) {
        voip::KVoipStunMessageMsg record;
        comm::KEnvelope copy = e;
        copy.GetPayload(record);
        if (IsBindingRequest(record.packet.data(), record.packet.size()))
            ++requests;
        comm::KEnvelope command(1, voip::KGwCmdId::STUN_MESSAGE_RX, 0xFFFFFFFF, e.id, record);
        voip::KGwManager::Instance()->SendCommand(command);
    }

    static voip::KGwUserAgent* Prepare() {
        voip::KGwUserAgent* userAgent = gwbench::PrepareLoopbackGateway(
            kLines, "{Codecs: [G711A], EnableRtcp: false, CertificateFile: ''}", false);
        firstCheck.clear();
        mediaStart.clear();
        requests = 0;
        // Registered last, after the maps and the counter are cleared.
        GwRegisterEventHandler(&Events);
        return userAgent;
    }
};

void GatewayLines(benchmark::State& state) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    voip::KGwUserAgent* userAgent = KGateway::Prepare();
    if (voip::KGwPJManager::Instance().Start() != 0) {
        state.SkipWithError("the ICE host did not start");
        return;
    }
    uint64_t requests = 0;
    double toStart = 0, elapsed = 0;
    size_t lines = 0;
    for (auto _ : state) {
        // Declared ahead of the relay, so the peers are destroyed after it at the end of the
        // iteration.
        std::vector<std::unique_ptr<KNiceAgentPeer>> peers;
        for (size_t i = 0; i < kLines; ++i)
            peers.push_back(std::make_unique<KNiceAgentPeer>(false, 1));
        for (auto& peer : peers)
            if (!peer->WaitGathered()) {
                state.SkipWithError("a libnice agent gathered no candidate");
                return;
            }
        mediaserver::KMediaServerIceRelay relay(&KGateway::Received);
        KGateway::relay = &relay;
        KGateway::requests = 0;
        {
            std::lock_guard hold(KGateway::lock);
            // Without this the previous iteration's entries would remain: emplace would keep the
            // old times, and the wait below would find its count already reached.
            KGateway::firstCheck.clear();
            KGateway::mediaStart.clear();
        }
        std::vector<voip::KGwSdpMedia*> media;
        const std::vector<uint16_t> ports = vx9test::FreeLoopbackUdpPorts(kLines);
        {
            rozozi::KContextMutex hold(manager.ManagerLock);
            for (size_t i = 0; i < kLines; ++i)
                media.push_back(vx9test::OfferIceLine(manager, *userAgent, uint16_t(1000 + i), uint32_t(i),
                                                      ports[i], *peers[i]));
        }
        const Clock::time_point start = Clock::now();
        bool started = true;
        for (voip::KGwSdpMedia* m : media) {
            // Taken anew for each line, so other users of the manager can get the lock between two
            // starts.
            rozozi::KContextMutex hold(manager.ManagerLock);
            // A null line or a failed start clears the flag for good, but the remaining lines are
            // still started.
            started &= m && m->Ice->Start() == 0;
        }
        bool all = false;
        {
            std::unique_lock hold(KGateway::lock);
            // A failed start skips the wait instead of sitting out the whole bound. The predicate
            // is tested before sleeping, so starts that all arrived before this point are not
            // missed.
            all = started && KGateway::changed.wait_for(hold, kBound, [] { return KGateway::mediaStart.size() >= kLines; });
        }
        // Cleared while the relay still exists, since the pointer would otherwise outlive the
        // iteration's local object.
        KGateway::relay = nullptr;
        {
            // Calls are closed before the result is looked at, so a failed iteration closes its
            // calls as well.
            rozozi::KContextMutex hold(manager.ManagerLock);
            for (voip::KGwSdpMedia* m : media)
                if (m)
                    manager.IndCallClosed(*m->Call);
        }
        manager.AsynchronousQueue().WaitIdle(10000);
        if (!all) {
            // Leaves the loop with break and not return, so that the shutdown and the removal of
            // the handler below still run.
            state.SkipWithError(started ? "not every line got its MEDIA_START" : "a line's ICE did not start");
            break;
        }
        Clock::time_point last = start;
        std::lock_guard hold(KGateway::lock);
        // The iteration ends at the latest MEDIA_START, not when this thread woke up.
        for (const auto& [channel, at] : KGateway::mediaStart) {
            last = std::max(last, at);
            auto first = KGateway::firstCheck.find(channel);
            if (first != KGateway::firstCheck.end())
                toStart += Ms(at - first->second);
            ++lines;
        }
        requests += KGateway::requests;
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        elapsed += std::chrono::duration<double>(last - start).count();
    }
    voip::KGwPJManager::Instance().Shutdown();
    GwRegisterEventHandler(nullptr);
    const double rate = elapsed > 0 ? double(requests) / elapsed : 0;
    state.counters["checks/s"] = benchmark::Counter(double(requests), benchmark::Counter::kIsRate);
    // The fallback to 1 avoids a division by zero when the first iteration failed and no line was
    // counted.
    state.counters["checks_per_line"] = double(requests) / double(lines ? lines : 1);
    state.counters["first_check_to_done_ms"] = toStart / double(lines ? lines : 1);
    if (libniceRate > 0)
        state.counters["vs_libnice"] = rate / libniceRate;
}

}  // namespace

// The pairs first: the gateway's ratio needs their rate.
BENCHMARK(LibnicePairs)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
// Manual time makes the reported time the sum of the SetIterationTime values. The iteration count
// is fixed, so a full run covers 10 * 100 = 1000 lines.
BENCHMARK(GatewayLines)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
