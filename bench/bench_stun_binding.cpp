// links: vx9_icekit
// Binding transactions per second against coturn on loopback: icekit's
// clients, each from its own socket and all under way at once, against
// libnice's own blocking stun_usage_bind_run from as many sockets, in the
// same run; and the floor at the same concurrency: a fixed Binding request
// written to the server from every socket at once and its answer read,
// nothing encoded, checked or timed.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stun/usages/bind.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "icekit/KStunBindingClient.h"
#include "tests/support/KCoturn.h"

namespace {

vx9test::KCoturn& Server() {
    static vx9test::KCoturn coturn;
    return coturn;
}

sockaddr_storage ServerAddress() {
    sockaddr_storage out{};
    auto in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(Server().port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return out;
}

uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool ServerUp() { return Server().Ready(); }

void IcekitBindings(benchmark::State& state) {
    if (!ServerUp()) {
        state.SkipWithError("coturn does not answer");
        return;
    }
    const size_t count = size_t(state.range(0));
    icekit::KTimerHeap timers;
    std::vector<int> sockets(count);
    std::vector<std::unique_ptr<icekit::KStunBindingClient>> clients;
    size_t done = 0, failed = 0;
    for (size_t i = 0; i < count; ++i) {
        sockets[i] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int fd = sockets[i];
        icekit::KBindingSchedule schedule;
        schedule.RefreshMs = 0;
        clients.push_back(std::make_unique<icekit::KStunBindingClient>(
            timers, ServerAddress(),
            [fd](const uint8_t* b, size_t n, const sockaddr_storage& to) {
                sendto(fd, b, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in));
            },
            [&](const icekit::KBindingResult& r) {
                ++done;
                failed += r.Outcome != icekit::KBindingOutcome::Success;
            },
            schedule));
    }
    std::vector<pollfd> polls(count);
    for (size_t i = 0; i < count; ++i)
        polls[i] = {sockets[i], POLLIN, 0};
    uint8_t buffer[2000];
    for (auto _ : state) {
        done = 0;
        for (auto& client : clients)
            client->Start(NowMs());
        while (done < count) {
            if (poll(polls.data(), polls.size(), 10) > 0)
                for (size_t i = 0; i < count; ++i) {
                    if (!(polls[i].revents & POLLIN))
                        continue;
                    sockaddr_storage from{};
                    socklen_t size = sizeof(from);
                    const ssize_t n = recvfrom(sockets[i], buffer, sizeof(buffer), 0,
                                               reinterpret_cast<sockaddr*>(&from), &size);
                    if (n > 0)
                        clients[i]->OnPacket(buffer, size_t(n), reinterpret_cast<sockaddr*>(&from), NowMs());
                }
            timers.Poll(NowMs());
        }
    }
    clients.clear();
    for (int fd : sockets)
        close(fd);
    state.counters["bindings/s"] =
        benchmark::Counter(double(state.iterations() * count), benchmark::Counter::kIsRate);
    state.counters["failed"] = double(failed);
}

void LibniceBindRun(benchmark::State& state) {
    if (!ServerUp()) {
        state.SkipWithError("coturn does not answer");
        return;
    }
    const size_t count = size_t(state.range(0));
    const sockaddr_storage server = ServerAddress();
    size_t failed = 0;
    for (auto _ : state)
        for (size_t i = 0; i < count; ++i) {
            // Each run binds a socket of its own.
            sockaddr_storage mapped{};
            socklen_t size = sizeof(mapped);
            failed += stun_usage_bind_run(reinterpret_cast<const sockaddr*>(&server), sizeof(sockaddr_in),
                                          &mapped, &size) != STUN_USAGE_BIND_RETURN_SUCCESS;
        }
    state.counters["bindings/s"] =
        benchmark::Counter(double(state.iterations() * count), benchmark::Counter::kIsRate);
    state.counters["failed"] = double(failed);
}

void PlainUdpRoundTrips(benchmark::State& state) {
    if (!ServerUp()) {
        state.SkipWithError("coturn does not answer");
        return;
    }
    const size_t count = size_t(state.range(0));
    const sockaddr_storage server = ServerAddress();
    std::vector<int> sockets(count);
    std::vector<pollfd> polls(count);
    // A Binding request without attributes: type, length 0, the magic
    // cookie and a transaction id of its socket.
    std::vector<std::vector<uint8_t>> requests(count);
    for (size_t i = 0; i < count; ++i) {
        sockets[i] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        polls[i] = {sockets[i], POLLIN, 0};
        requests[i] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
        for (int k = 0; k < 12; ++k)
            requests[i].push_back(uint8_t((i >> (8 * (k % 4))) + k));
    }
    auto send = [&](size_t i) {
        sendto(sockets[i], requests[i].data(), requests[i].size(), 0,
               reinterpret_cast<const sockaddr*>(&server), sizeof(sockaddr_in));
    };
    uint8_t buffer[2000];
    std::vector<bool> answered(count);
    size_t resent = 0;
    for (auto _ : state) {
        size_t done = 0;
        answered.assign(count, false);
        for (size_t i = 0; i < count; ++i)
            send(i);
        while (done < count) {
            if (poll(polls.data(), polls.size(), 200) <= 0) {
                // A datagram lost on the loaded machine: the unanswered go again.
                for (size_t i = 0; i < count; ++i)
                    if (!answered[i]) {
                        send(i);
                        ++resent;
                    }
                continue;
            }
            for (size_t i = 0; i < count; ++i)
                if ((polls[i].revents & POLLIN) && recv(sockets[i], buffer, sizeof(buffer), 0) > 0 &&
                    !answered[i]) {
                    answered[i] = true;
                    ++done;
                }
        }
    }
    for (int fd : sockets)
        close(fd);
    state.counters["bindings/s"] =
        benchmark::Counter(double(state.iterations() * count), benchmark::Counter::kIsRate);
    state.counters["resent"] = double(resent);
}

}  // namespace

BENCHMARK(PlainUdpRoundTrips)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(IcekitBindings)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LibniceBindRun)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
