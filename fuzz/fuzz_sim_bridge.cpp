// The SIM bridge's line protocol: the SIM server's lines over TCP, the SIM
// client program's lines ("simcp:", "control:", "log:") from its pipe, the
// device protocol on the client's terminal and the card side of the FPGA
// SIM interface, each through the bridge's own handler in the order of one
// pass of its loop. The bridge's own thread has ended; the target stands in
// for the server (a loopback connection), the client (a pipe) and the
// terminal (a socket pair), and the FPGA is a checking stand-in.
//
// The input's first byte: bit 0 marks the server's first data (dropped, as
// after a connect). Then steps [op][n][n bytes]:
//   op % 5 == 0   bytes on the terminal
//             1   bytes of the client's output
//             2   bytes from the server
//             3   the card side holds the n bytes, with flags op >> 3
//             4   the interface's reset flags 27 and 28 from n's bits 0, 1
//
// Invariants: the terminal gets only the protocol's replies; the card data
// reaches it in hexadecimal; the FPGA writes blocks of 1 to 255 bytes and
// reads no more than it holds; the server gets each "simcp:" line of the
// client without its prefix, in order (a line cut by the client's limit
// aside), and the client's lines come from the server's whole lines.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/KContextMutex.h"
#include "board/Core/SimBridge/SimManager.h"
#include "board/Core/SystemInfo.h"
#include "tests/support/KTestEnvironment.h"
#include "FuzzOldLogs.h"

namespace {

constexpr size_t kMaxBlock = 255;
constexpr size_t kClientLineLimit = 1000;

class KFuzzSim : public SimInterface {
public:
    void PowerOn(uint32_t) override {}
    void PowerOff(uint32_t) override {}
    void Select(uint32_t, int) override {}
    void Configure(uint32_t, int value) override {
        if (value < 0 || value > 255) abort();
    }
    void Reset(uint32_t) override {}
    int ReadFlag27(uint32_t) override { return flag27; }
    int ReadFlag28(uint32_t) override { return flag28; }
    uint8_t ReadCounters(uint32_t, int& flags) override {
        flags = counterFlags;
        return uint8_t(held.size());
    }
    void ReadStatus(uint32_t, int& flags) override { flags = 0; }
    void Read(uint32_t, uint32_t length, uint8_t* buffer) override {
        if (length > held.size()) abort();
        std::memcpy(buffer, held.data(), length);
        held.erase(held.begin(), held.begin() + length);
    }
    void Write(uint32_t, uint32_t length, const uint8_t* data) override {
        if (length == 0 || length > kMaxBlock) abort();
        // Copied, so that the sanitizer sees a block shorter than its length.
        written.insert(written.end(), data, data + length);
    }

    void Clear() {
        flag27 = flag28 = counterFlags = 0;
        held.clear();
        written.clear();
    }

    int flag27 = 0, flag28 = 0, counterFlags = 0;
    std::vector<uint8_t> held;
    std::vector<uint8_t> written;
};

void NonBlocking(int fd) {
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) abort();
}

void NoDelay(int fd) {
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) abort();
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

int Waiting(int fd, unsigned long request) {
    int count = 0;
    if (ioctl(fd, request, &count) != 0) abort();
    return count;
}

// Until the socket holds at least count bytes to read (the peer's
// acknowledgements may be delayed, so the sender's queue tells nothing).
void AwaitArrived(int fd, int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Waiting(fd, FIONREAD) < count) {
        if (std::chrono::steady_clock::now() > until) abort();
        std::this_thread::yield();
    }
}

std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    return text;
}

// What arrives up to and with the end text (10 s at most).
std::string ReadUntilEnd(int fd, const std::string& end) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
        if (std::chrono::steady_clock::now() > until) abort();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) text += ReadAvailable(fd);
    }
    return text;
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) abort();
}

std::vector<std::string> WholeLines(const std::string& stream) {
    std::vector<std::string> lines;
    for (size_t begin = 0, end; (end = stream.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(stream.substr(begin, end - begin));
    return lines;
}

bool LongestLineBelow(const std::string& stream, size_t limit) {
    size_t run = 0;
    for (const char c : stream) {
        run = c == '\n' ? 0 : run + 1;
        if (run >= limit) return false;
    }
    return true;
}

void CheckReplies(const std::string& replies) {
    for (const char c : replies)
        if (!std::strchr("$.v?u+-pq0123456789ABCDEF", c) || c == '\0') abort();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

struct SimManagerFuzzAccess {
    using State = SimManager::LoopState;

    // A bridge whose thread idles, connected to the target's server end.
    SimManagerFuzzAccess() {
        // The module's board number, which heads each of the bridge's log
        // lines: the target's machine has no module's command line to take it
        // from, and a number still unknown is looked for again at every line.
        SystemInfo::Ref().MacBoardNumber = 1;
        // Nobody listens on a bound socket that never listens: the bridge
        // thread's own connect is refused.
        refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const uint16_t refusedPort = BindLoopback(refusing);
        SimManager::Places places;
        places.clientProgram = "/nonexistent/csimclient";
        places.devicePrefix = rozozi::test::KTestEnvironment::Get().Root() + "/simcard";
        bridge = new SimManager(0, "127.0.0.1", refusedPort, places, sim);
        // Its thread ends (unconnected, it never started the client): the
        // target alone runs the handlers.
        bridge->running = false;
        if (!bridge->finished.Wait(10000)) abort();

        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const uint16_t port = BindLoopback(listener);
        if (listen(listener, 1) != 0) abort();
        auto client = std::make_unique<rozozi::KClientSocket>();
        client->Open("127.0.0.1", port);
        server = accept(listener, nullptr, nullptr);
        close(listener);
        if (server < 0) abort();
        NonBlocking(server);
        bridgeSocket = client->GetHandle();
        // Small writes go at once both ways: with Nagle's algorithm a write
        // behind one not yet acknowledged waits for the peer's delayed
        // acknowledgement (40 ms), and the target waits for each to arrive.
        NoDelay(server);
        NoDelay(bridgeSocket);
        rozozi::KContextMutex hold(bridge->stateLock);
        bridge->socket = std::move(client);
        bridge->connected = true;
    }

    static uint16_t BindLoopback(int fd) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            abort();
        return ntohs(address.sin_port);
    }

    void Run(fuzz::FuzzInput& input) {
        int terminalPair[2], clientPipe[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminalPair) != 0 ||
            pipe2(clientPipe, O_CLOEXEC) != 0)
            abort();
        for (int fd : {terminalPair[0], terminalPair[1], clientPipe[0]}) NonBlocking(fd);
        const int terminal = terminalPair[1], clientOut = clientPipe[1];
        {
            rozozi::KContextMutex state(bridge->stateLock);
            rozozi::KContextMutex device(bridge->deviceLock);
            bridge->terminal = terminalPair[0];
            bridge->fromClient = clientPipe[0];
            bridge->simActive = false;
        }
        sim.Clear();
        auto state = std::make_unique<State>();
        state->firstData = input.Byte() & 1;
        bool firstChunk = state->firstData;

        std::string clientStream, serverStream, serverGot, linesGot;
        while (input.Left() > 0) {
            const uint8_t op = input.Byte();
            const std::vector<uint8_t> bytes = input.Bytes(input.Byte());
            switch (op % 5) {
                case 0:
                    WriteAll(terminal, bytes);
                    while (Readable(bridge->terminal)) bridge->ReadDevice(*state);
                    CheckReplies(ReadAvailable(terminal));
                    break;
                case 1:
                    WriteAll(clientOut, bytes);
                    clientStream.append(bytes.begin(), bytes.end());
                    while (Readable(bridge->fromClient)) bridge->HandleClientOutput(*state);
                    CheckReplies(ReadAvailable(terminal));
                    break;
                case 2: {
                    if (bytes.empty()) break;
                    WriteAll(server, bytes);
                    AwaitArrived(bridgeSocket, int(bytes.size()));
                    // The first data after a connect goes, as one read takes it.
                    if (!firstChunk) serverStream.append(bytes.begin(), bytes.end());
                    firstChunk = false;
                    std::string line;
                    for (int pass = 0; pass < 10000 && (Waiting(bridgeSocket, FIONREAD) > 0 ||
                                                        std::memchr(state->server, '\n', state->serverLength));
                         ++pass)
                        if (bridge->ReadServerLine(*state, line)) {
                            if (line.find('\n') != std::string::npos || line.size() >= SimManager::ServerBufferSize)
                                abort();
                            linesGot += line + '\n';
                        }
                    break;
                }
                case 3:
                    sim.held = bytes;
                    sim.counterFlags = op >> 3;
                    bridge->ReceiveFromSim(*state);
                    {
                        const std::string replies = ReadAvailable(terminal);
                        CheckReplies(replies);
                        bool active;
                        {
                            rozozi::KContextMutex device(bridge->deviceLock);
                            active = bridge->simActive;
                        }
                        const std::string expected =
                            std::string(sim.counterFlags & 1 ? "p" : "") + (active ? Hex(bytes) : "");
                        if (replies != expected) abort();
                    }
                    break;
                default:
                    sim.flag27 = bytes.empty() ? 0 : bytes[0] & 1;
                    sim.flag28 = bytes.empty() ? 0 : bytes[0] >> 1 & 1;
                    bridge->TrackReset(*state);
                    CheckReplies(ReadAvailable(terminal));
                    break;
            }
        }

        // What the client said, its prefix removed, reached the server: up
        // to a last line of the target's own, which also ends a line the
        // client left open.
        const std::string last = "\nsimcp:\x01" "end of input\n";
        WriteAll(clientOut, std::vector<uint8_t>(last.begin(), last.end()));
        clientStream += last;
        while (Readable(bridge->fromClient)) bridge->HandleClientOutput(*state);
        serverGot = ReadUntilEnd(server, last.substr(7));
        std::string expected;
        for (const std::string& line : WholeLines(clientStream))
            if (line.rfind("simcp:", 0) == 0 && line.size() > 6) expected += line.substr(6) + '\n';
        if (LongestLineBelow(clientStream, kClientLineLimit)) {
            if (serverGot != expected) abort();
        } else {
            for (const std::string& line : WholeLines(serverGot))
                if (clientStream.find("simcp:" + line + "\n") == std::string::npos) abort();
        }
        // The server's whole lines, unless one was too long to be held.
        if (LongestLineBelow(serverStream, SimManager::ServerBufferSize - 1)) {
            std::string whole;
            for (const std::string& line : WholeLines(serverStream)) whole += line + '\n';
            if (linesGot != whole) abort();
        }

        {
            rozozi::KContextMutex state(bridge->stateLock);
            rozozi::KContextMutex device(bridge->deviceLock);
            bridge->terminal = -1;
            bridge->fromClient = -1;
            bridge->simActive = false;
        }
        for (int fd : {terminalPair[0], terminalPair[1], clientPipe[0], clientPipe[1]}) close(fd);
        // Nothing of this input waits for the next.
        ReadAvailable(server);
    }

    KFuzzSim sim;
    SimManager* bridge = nullptr;
    int refusing = -1;
    int server = -1;
    int bridgeSocket = -1;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SimManagerFuzzAccess* access = new SimManagerFuzzAccess;
    fuzz::FuzzInput input(data, size);
    access->Run(input);
    fuzz::KeepOldLogsInTheirRoom();
    return 0;
}
