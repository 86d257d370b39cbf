#pragma once
// The connections of the remote SS7 link. In the client role (the VX9r
// document lists links) one client session per listed link connects to its
// SS7 server, configures the session with its device and link and has the
// SS7 client enable the link there, again after each reconnection. In the
// server role a listener serves one session per accepted connection:
// handshake, keep-alive, configuration, then the message loop.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KCommClient.h"
#include "VX9/VX9Remote/KVX9RApi.h"
#include "VX9/VX9Remote/KVX9RSessions.h"

namespace rozozi {
class KClientSocket;
}
namespace comm {
class KCommChannelKeepAlive;
}

namespace vx9remote {

constexpr unsigned kDefaultPort = 14126;
// The hello both ends use.
constexpr unsigned kMajor = 3, kMinor = 4, kBuild = 5;

// The port of the link at both ends; 14126 unless a test sets another
// (0 at the server: one of the system's choice, see BoundPort).
void SetPort(unsigned port);
unsigned GetPort();

// The times of the link's procedures; the defaults are the protocol's.
struct KLinkTimes {
    unsigned configureRetryMs = 3000;
    unsigned enableRetryMs = 10000;
    unsigned keepAliveCheckMs = 15000;
    unsigned keepAliveIdleMs = 5000;
    comm::KCommClientTimes client;
};
void SetTimes(const KLinkTimes& times);
KLinkTimes Times();

class KClientSession : public KRemoteSession {
public:
    KClientSession(int device, int link, const rozozi::kstring& serverAddress);
    ~KClientSession() override;

    bool IsUp() override { return client.IsConnected(); }
    bool Send(comm::KEnvelope& envelope) override;
    int SendSync(comm::KEnvelope& envelope, rozozi::KSerializable& result) override;

    bool Connect();
    bool SendConfigure();
    // Starts the connect thread unless one runs; one that has ended is
    // joined first.
    void StartConnectThread();
    void ConnectThread();
    static void ClientCallback(comm::KCommClient* client, comm::KEnvelope& envelope,
                               unsigned int context);
    // Wakes the connect thread (its pauses and the client's connection
    // attempts end at the closing mark and the client's shutdown) and joins
    // it.
    void Close();
    comm::KCommClient& Client() { return client; }

private:
    // Waits up to ms or until the session closes; true when it closes.
    bool PauseOrClose(unsigned ms);

    api::KClientHandler handler;
    comm::KCommClient client;
    std::atomic<bool> closing{false};
    std::mutex threadMutex;
    std::condition_variable threadChanged;
    bool connectThreadRunning = false;
    // Owned and joined, never detached: a session is only destroyed once its
    // thread has ended, and the sanitizers see the thread end.
    std::thread connectThread;
};

class KServerSession : public KRemoteSession {
public:
    explicit KServerSession(rozozi::KClientSocket& socket);
    ~KServerSession() override;

    bool IsUp() override { return channel.IsConnected(); }
    bool Send(comm::KEnvelope& envelope) override { return channel.Send(envelope); }
    int SendSync(comm::KEnvelope& envelope, rozozi::KSerializable& result) override {
        return channel.SyncMessage(envelope, result);
    }

    void StartAndWait();
    bool WaitConfiguration();
    void HandleRemoteMessages();
    // Ends the message loop from another thread.
    void Terminate() { channel.Terminate(true); }
    // What the session reports when it has ended (not replaced).
    void End();

private:
    KLogger logger;
    comm::KCommChannel channel;
    api::KServerHandler handler;
    std::unique_ptr<comm::KCommChannelKeepAlive> keepAlive;
};

class KServerModule : public rozozi::KServerSocket {
public:
    static KServerModule& GetServerModule();
    static std::shared_ptr<KRemoteSession> GetServerSession(int device, int link,
                                                            const rozozi::kstring& address);
    void OnClientConnect(rozozi::KClientSocket* socket) override;

private:
    KServerModule();
};

// True when an SS7 configuration entry (a level-2 link or a circuit group)
// names the address: the server takes sessions only from such hosts.
bool IsConfiguredPeer(const rozozi::kstring& address);

namespace api {
// 1 client role, 0 server role; throws "Fatal initialization fail".
int vx9rInitialize();
// 0 started; 1 no client session for device and link.
int vx9rStart(int device, int link);
// Throws "Fatal finalization fail".
void vx9rFinalize();
}  // namespace api

}  // namespace vx9remote
