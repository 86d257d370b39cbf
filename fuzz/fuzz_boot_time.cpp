// The boot server's time answer (RFC 868 over UDP) as boot step 1 takes
// it, through the module's time client against a time service of the
// target on loopback. The input is a series of datagrams that reach the
// client after its request, each [from][n][n % 12 bytes]: from's bit 0
// sends it from another address than the boot server's. The service ends
// with a last answer of 4 bytes, the input's first 4, so that every query
// ends.
//
// Invariant: the client takes the first datagram of exactly 4 bytes that
// came from the boot server, as seconds since 1900 big-endian; datagrams of
// another length (also those longer than its buffer) and everything from
// elsewhere are ignored.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "board/boot/KTimeClient.h"

namespace {

struct Datagram {
    bool fromElsewhere;
    std::string bytes;
};

int Bound(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) abort();
    return fd;
}

// The boot server's time service and a host beside it, answering each
// request with the datagrams planned for it.
class KTimeService {
public:
    KTimeService() : server(Bound("127.0.0.1")), elsewhere(Bound("127.0.0.2")) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(server, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        std::thread([this] { Serve(); }).detach();
    }

    void Plan(std::vector<Datagram> datagrams) {
        std::lock_guard<std::mutex> hold(lock);
        plan = std::move(datagrams);
    }

    uint16_t port = 0;

private:
    void Serve() {
        for (;;) {
            char request[16];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (recvfrom(server, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0)
                continue;
            std::lock_guard<std::mutex> hold(lock);
            for (const Datagram& d : plan)
                if (sendto(d.fromElsewhere ? elsewhere : server, d.bytes.data(), d.bytes.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), length) != ssize_t(d.bytes.size()))
                    abort();
        }
    }

    int server, elsewhere;
    std::mutex lock;
    std::vector<Datagram> plan;
};

uint32_t BigEndian(const std::string& bytes) {
    return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 |
           uint32_t(uint8_t(bytes[2])) << 8 | uint8_t(bytes[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: its thread may still be sending at the exit.
    static KTimeService& service = *new KTimeService;
    fuzz::FuzzInput input(data, size);
    std::string last;
    for (int i = 0; i < 4; ++i) last += char(input.Byte());
    std::vector<Datagram> plan;
    // Few enough that the client's socket buffer holds them all.
    while (input.Left() > 0 && plan.size() < 32) {
        const bool fromElsewhere = input.Byte() & 1;
        const std::vector<uint8_t> bytes = input.Bytes(input.Byte() % 12);
        plan.push_back({fromElsewhere, std::string(bytes.begin(), bytes.end())});
    }
    plan.push_back({false, last});
    std::string taken;
    for (const Datagram& d : plan)
        if (!d.fromElsewhere && d.bytes.size() == 4) {
            taken = d.bytes;
            break;
        }
    service.Plan(plan);

    int64_t seconds = 0;
    if (!board::boot::KTimeClient("127.0.0.1", service.port, 10000).Query(seconds)) abort();
    if (seconds != int64_t(BigEndian(taken)) - board::boot::KTimeClient::kEpochOffset) abort();
    return 0;
}
