#pragma once
// The floor of a synchronous request over loopback TCP: one frame sent, the
// same bytes echoed back by a thread on the far end, one send each way.

#include <benchmark/benchmark.h>
#include <netinet/tcp.h>

#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/tests/KLoopback.h"

namespace rozozi::bench {

inline bool ReadFull(int fd, uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t got = recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= size_t(got);
    }
    return true;
}

inline void SetNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

inline void RawPingPong(benchmark::State& state, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> answer(frame.size());
    test::KLoopback loopback;
    KClientSocket client;
    client.Open("127.0.0.1", loopback.port);
    const int peer = loopback.Accept();
    SetNoDelay(peer);
    std::thread echo([&] {
        std::vector<uint8_t> in(frame.size());
        while (ReadFull(peer, in.data(), in.size()))
            send(peer, in.data(), in.size(), MSG_NOSIGNAL);
    });
    const int fd = client.GetHandle();
    for (auto _ : state) {
        send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ReadFull(fd, answer.data(), answer.size());
    }
    shutdown(fd, SHUT_RDWR);
    echo.join();
    close(peer);
    state.counters["frame_bytes"] = double(frame.size());
}

}  // namespace rozozi::bench
