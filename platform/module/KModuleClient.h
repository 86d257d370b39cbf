#pragma once
// The module's end of its control connection: a client of the host's
// module server that connects as "TE-<serial>", answers the host's hello,
// announces the module with its device descriptor and hands every command
// to the simulated module, whose events go back on the same connection.
// When the host goes away the module stops its links and the client keeps
// trying to reconnect; every new connection announces the module again, so
// a restarted library finds it. A TERMINATE of the host (a refusal) is
// answered and the connection ends; the module then connects again, as a
// module that reboots does, and announces itself after a reboot's pause
// (20 retry steps), so that a refused module does not flood the host.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ROzozi/KCommClient.h"
#include "platform/module/KSimulatedModule.h"

namespace modulesim {

class KModuleClient {
public:
    struct KOptions {
        uint32_t serial = 0;
        std::string host = "127.0.0.1";
        uint16_t port = 14101;
        // The pauses between connection attempts are made of steps of this.
        unsigned retryStepMs = 500;
    };
    using Reporter = std::function<void(const std::string&)>;

    KModuleClient(const KOptions& options, Reporter report);
    ~KModuleClient();
    KModuleClient(const KModuleClient&) = delete;
    KModuleClient& operator=(const KModuleClient&) = delete;

    // Starts connecting in a thread of its own and returns.
    void Start();
    // Ends the connection and every thread; returns when they have ended.
    void Stop();
    // The module, for cabling its links before Start.
    KSimulatedModule& Module() { return module; }

private:
    static void OnEnvelope(comm::KCommClient* client, comm::KEnvelope& envelope, unsigned int);
    void Receive(comm::KEnvelope& envelope);
    void ConnectFirstTime();
    void Announce();
    void Send(const comm::KEnvelope& envelope);
    // False when a stop came during the pause.
    bool PauseAfterRefusal();

    KOptions options;
    Reporter report;
    comm::KCommClient client;
    KSimulatedModule module;
    std::thread connector;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool connectorDone = false;
    // The host refused the module on its last connection.
    bool refused = false;
};

}  // namespace modulesim
