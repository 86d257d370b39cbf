#pragma once
// The library started in the test's process on a port of the system's
// choice, and a peer that speaks the media-server protocol to it without
// the comm client's layer, so that every answer is seen with its code.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KUdpReceiverSocket.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Config/MediaServerConfig.h"
#include "audio/KServer.h"
#include "audio/vx9audio.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

namespace audio::test {

using rozozi::test::KTestEnvironment;

constexpr int kWaitMs = 10000;

// A UDP port free right now, as the base of the library's audio range.
inline uint16_t FreeUdpPort() {
    rozozi::KUdpReceiverSocket probe(0, "127.0.0.1");
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(probe.GetHandle(), reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

// One audio range for the process, from a port free at its first use: the
// library keeps its next port across restarts and refuses a range below it.
// It lies below the system's ephemeral ports, so that no socket the system
// numbers takes one of the library's next ports, and it starts ten free ports.
inline uint16_t AudioBase() {
    static const uint16_t base = [] {
        std::mt19937 pick(static_cast<unsigned>(getpid()));
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const uint16_t candidate = uint16_t(10000 + pick() % 22000);
            try {
                for (uint16_t port = candidate; port < candidate + 10; ++port)
                    rozozi::KUdpReceiverSocket probe(port, "127.0.0.1");
                return candidate;
            } catch (const std::exception&) {
            }
        }
        return FreeUdpPort();
    }();
    return base;
}

// A server port free now, the same for the whole process.
inline unsigned ServerPort() {
    static const unsigned port = rozozi::test::KLoopbackServer::FreePort();
    return port;
}

inline void Configure(unsigned minPort, unsigned maxPort, unsigned serverPort = ServerPort()) {
    KTestEnvironment::WriteFile(
        KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  LocalAudioInterface:\n  LocalAudioPort: 14200\n"
        "  MediaServerAddress:\n  MediaServerPort: " + std::to_string(serverPort) +
            "\n  VX9ServerAddress:\n"
        "  VX9ServerPort: 14123\n  VX9QueryPort: 14130\n  VX9SnmpPort: 14161\n"
        "---\nMediaServer:\n  DspThreadCount: 8\n  MinAudioPort: " +
            std::to_string(minPort) + "\n  MaxAudioPort: " + std::to_string(maxPort) +
            "\n  StreamBufferSize: 100\n");
    config::KConfig<config::NetworkConfig>::instance(true);
    config::KConfig<config::MediaServerConfig>::instance(true);
}

// True once the log holds the text; the log is written behind the caller.
inline bool LogShows(const std::string& log, const std::string& text) {
    const std::string file = KTestEnvironment::Get().LogFile(log);
    for (int n = 0; n < kWaitMs / 5; ++n) {
        if (KTestEnvironment::ReadFile(file).find(text) != std::string::npos)
            return true;
        pollfd none{-1, 0, 0};
        poll(&none, 0, 5);  // pace the reads of the log file
    }
    return false;
}

struct KAnswer {
    bool failed = false;
    uint32_t code = 0xFFFFFFFF;  // the result, or the failure's code
    comm::KEnvelope envelope;
    std::string Text() const {
        rozozi::kstring text;
        envelope.GetPayload(text);
        return text;
    }
    riviz::KConnectionInfo Info() const {
        riviz::KConnectionInfo info;
        envelope.GetPayload(info);
        return info;
    }
};

// A control connection from a chosen loopback address.
class KRawPeer {
public:
    explicit KRawPeer(const char* from = "127.0.0.1") {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(KServer::GetServer()->GetPort());
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        const timeval limit{kWaitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(fd);
            return;
        }
        auto socket = std::make_unique<rozozi::KClientSocket>();
        socket->Assign(fd, "127.0.0.1");
        ipc = std::make_unique<rozozi::KSocketIpcChannel>(std::move(socket));
        comm::KEnvelope hello;
        if (!ipc->Receive(hello) || !hello.IsComm(comm::kcmHelloV2))
            return;
        hello.GetPayload(serverHello);
        ipc->Send(comm::KEnvelope(1, comm::kcmRemoteId, comm::KEnvelope::NoRoute,
                                  comm::KEnvelope::NoRoute, rozozi::kstring("peer")));
        comm::KEnvelope id;
        connected = ipc->Receive(id) && id.IsComm(comm::kcmRemoteId);
    }

    KAnswer Request(uint8_t module, uint16_t code, const rozozi::KSerializable& body) {
        comm::KEnvelope request(module, code, comm::KEnvelope::NoRoute, comm::KEnvelope::NoRoute,
                                body);
        request.sync = true;
        KAnswer answer;
        if (!ipc || !ipc->Send(request))
            return answer;
        comm::KEnvelope in;
        while (ipc->Receive(in)) {
            if (in.IsComm(comm::kcmSyncResponse) || in.IsComm(comm::kcmSyncFail)) {
                answer.failed = in.IsComm(comm::kcmSyncFail);
                answer.code = in.group;
                answer.envelope = in;
                return answer;
            }
            others.push_back(in);
            in = comm::KEnvelope();
        }
        return answer;
    }
    KAnswer Session(const riviz::KConnectionRequest& request) {
        return Request(4, 1, request);
    }
    void Send(const comm::KEnvelope& envelope) { ipc->Send(envelope); }
    // The next envelope that is not an answer, or false after the wait.
    bool NextAsync(comm::KEnvelope& out) { return ipc && ipc->Receive(out); }

    bool connected = false;
    comm::KHelloMsg serverHello;
    // What came before the answers, in order.
    std::vector<comm::KEnvelope> others;

private:
    std::unique_ptr<rozozi::KSocketIpcChannel> ipc;
};

inline riviz::KConnectionRequest Request(uint32_t kind, uint32_t port, uint32_t device,
                                         uint32_t channels, uint32_t format, uint32_t interval) {
    riviz::KConnectionRequest request;
    request.info = riviz::KConnectionInfo(kind, "127.0.0.1", port, "");
    request.firstDimension = channels;
    request.device = device;
    request.secondDimension = interval;
    request.codec = 1;
    request.packetFormat = format;
    return request;
}

// The library started on a fresh audio range.
class KAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        minPort = AudioBase();
        Configure(minPort, minPort + 100u);
        const char* failure = vx9AudioInitialize();
        ASSERT_EQ(failure, nullptr) << failure;
    }
    void TearDown() override { vx9AudioFinalize(); }

    // A UDP end on a port of the system's choice for the peer's audio.
    static std::unique_ptr<rozozi::KUdpIpcChannel> PeerAudio(uint16_t localPort) {
        return std::make_unique<rozozi::KUdpIpcChannel>(0, "127.0.0.1", localPort, "127.0.0.1");
    }

    uint16_t minPort = 0;
};

}  // namespace audio::test
