#pragma once
// The server of the modules' control connections: it listens on the
// signalling server port (SignalingServerPort of the Network section, on
// SignalingServerAddress when one is set) and serves each accepted
// connection as one control session in the connection's own thread.
// Connections still waiting for their descriptor are capped; one over the
// cap is closed at once. The cap is never below the configured modules, so
// that every module of a host that starts them together is served on its
// first connection. One server per process.

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KLogger.h"
#include "VX9/Neighbours/KApiServices.h"
#include "VX9/RIViZ/KClientSession.h"

class KRivizServer : public rozozi::KServerSocket, public KApiModuleServer {
public:
    static constexpr unsigned DefaultMaxPendingSessions = 16;
    static constexpr unsigned ShutdownWaitMs = 10000;

    struct KOptions {
        unsigned descriptorTimeoutMs = 30000;
        unsigned maxPendingSessions = DefaultMaxPendingSessions;
    };

    // The process's server, over the configured modules and the library's
    // media-server connection.
    static KRivizServer& GetServer();

    KRivizServer(KModuleDirectory& directory, KSessionServices::MediaSink media,
                 const KOptions& options);
    ~KRivizServer() override;

    // Listens on the Network section's signalling address and port.
    void StartServerThread() override;
    // Listens on the given address and port (0: the system's choice).
    void Start(const rozozi::kstring& address, uint16_t port);
    // Stops listening, cuts every session and waits until none is left.
    void Shutdown() override;

    void OnClientConnect(rozozi::KClientSocket* client) override;

    size_t SessionCount();
    // Waits up to timeoutMs until at least n sessions are served (admitted
    // and not yet ended); true once they are.
    bool AwaitSessions(size_t n, unsigned timeoutMs);
    KLogger& Log() { return logger; }

private:
    bool Admit(KClientSession& session);

    KLogger logger{klsRIViZ, 1, "COMM", "vx9", 16};
    KSessionServices services;
    KOptions options;
    std::mutex mutex;
    std::condition_variable changed;
    std::list<KClientSession*> sessions;
};
