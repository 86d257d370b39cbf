#pragma once
// A TCP server on 127.0.0.1 for tests that need the far end of a real
// connection: each connection is served by Serve() on a thread of its own.
// The server can go down (listener closed, every session cut) and come up
// again on the same port, as a restarted service does. While it is down the
// port stays its own: a socket bound to it, not listening, refuses every
// connection as a closed port does, and keeps another program of the host
// from listening there (one handed the same free port number by FreePort()),
// which would take the client's next connection and what it sends into it.
// A server of this process that comes up on the port, this one or one made
// on its number as a restarted service, takes the port over.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KServerSocket.h"

namespace rozozi::test {

class KLoopbackServer {
public:
    // On a port of the system's choice (0), or on the given one.
    explicit KLoopbackServer(uint16_t fixed = 0) : port(fixed) {}
    KLoopbackServer(const KLoopbackServer&) = delete;
    KLoopbackServer& operator=(const KLoopbackServer&) = delete;
    // A derived server calls Down() in its own destructor, before its
    // sessions' state goes.
    virtual ~KLoopbackServer() {
        Down();
        std::lock_guard<std::mutex> hold(ReservationMutex());
        auto held = Reservations().find(port);
        if (held != Reservations().end() && held->second.first == this) {
            close(held->second.second);
            Reservations().erase(held);
        }
    }

    // Listens: on a port of the system's choice the first time, on the same
    // port afterwards. Returns the port.
    uint16_t Up() {
        auto next = std::make_unique<Listener>(*this);
        // The reservation lets the listener share the port, and goes once
        // the listener holds it.
        std::lock_guard<std::mutex> reserving(ReservationMutex());
        const auto held = Reservations().find(port);
        const int reserved = held == Reservations().end() ? -1 : held->second.second;
        SetReuse(reserved, true);
        try {
            next->Listen(address, port, false);
        } catch (...) {
            SetReuse(reserved, false);
            throw;
        }
        if (reserved != -1) {
            close(reserved);
            Reservations().erase(held);
        }
        port = next->GetPort();
        std::lock_guard<std::mutex> hold(mutex);
        listener = std::move(next);
        return port;
    }

    // Stops listening and cuts every session; returns once they have ended.
    void Down() {
        std::unique_ptr<Listener> old;
        {
            std::lock_guard<std::mutex> hold(mutex);
            old = std::move(listener);
        }
        if (old) {
            old->Stop();
            Reserve();
            old->Close();
            // A connection accepted just before the stop may still reach
            // the listener from its own thread: the listener stays.
            Graveyard().push_back(std::move(old));
        }
        std::unique_lock<std::mutex> hold(mutex);
        for (KClientSocket* socket : live)
            socket->Shutdown();
        changed.wait(hold, [&] { return live.empty(); });
    }

    uint16_t Port() const { return port; }
    // Another loopback address to listen on (127.0.0.1 unless set), for a
    // peer that must look remote to the client; set before Up().
    void SetAddress(std::string loopback) { address = std::move(loopback); }

    // A port that was free a moment ago, for a server whose port must be
    // written into a configuration before anything logs (a TCP port, or one
    // of another socket type). Until something binds it, another caller,
    // of this process or another, may be handed the same number.
    static uint16_t FreePort(int type = SOCK_STREAM) {
        const int probe = socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        close(probe);
        return ntohs(address.sin_port);
    }

    // Sessions started since the server was made.
    bool WaitForSessions(int n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return started >= n; });
    }
    int LiveSessions() {
        std::lock_guard<std::mutex> hold(mutex);
        return int(live.size());
    }

protected:
    // Serves one connection; returns when the peer or Down() ends it.
    virtual void Serve(KClientSocket& socket) = 0;

    std::mutex mutex;
    std::condition_variable changed;

private:
    class Listener : public KServerSocket {
    public:
        explicit Listener(KLoopbackServer& o) : KServerSocket(false), owner(&o) {}
        ~Listener() override { Stop(); }
        void OnClientConnect(KClientSocket* client) override {
            KLoopbackServer* server;
            {
                std::lock_guard<std::mutex> hold(gate);
                server = owner;
                if (!server)
                    return;
                server->Register(*client);
            }
            server->Run(*client);
        }
        // Connections that come in from now on are closed unserved.
        void Close() {
            std::lock_guard<std::mutex> hold(gate);
            owner = nullptr;
        }

    private:
        std::mutex gate;
        KLoopbackServer* owner;
    };

    static std::vector<std::unique_ptr<Listener>>& Graveyard() {
        static auto* retired = new std::vector<std::unique_ptr<Listener>>();
        return *retired;
    }

    void Register(KClientSocket& socket) {
        std::lock_guard<std::mutex> hold(mutex);
        live.insert(&socket);
        ++started;
        changed.notify_all();
    }

    void Run(KClientSocket& socket) {
        try {
            Serve(socket);
        } catch (...) {
        }
        std::lock_guard<std::mutex> hold(mutex);
        live.erase(&socket);
        changed.notify_all();
    }

    // Binds the port of the listener that has just closed, without
    // listening. Bound with SO_REUSEADDR as the listener was (its closed
    // connections still hold the port), which then goes: a socket that may
    // not share the port keeps every other socket from listening on it.
    void Reserve() {
        std::lock_guard<std::mutex> hold(ReservationMutex());
        if (Reservations().count(port) != 0)
            return;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
            return;
        const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SetReuse(descriptor, true);
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            close(descriptor);
            return;
        }
        SetReuse(descriptor, false);
        Reservations()[port] = {this, descriptor};
    }
    // The ports held, by port: the server that reserved it and the socket.
    static std::map<uint16_t, std::pair<KLoopbackServer*, int>>& Reservations() {
        static auto* held = new std::map<uint16_t, std::pair<KLoopbackServer*, int>>();
        return *held;
    }
    static std::mutex& ReservationMutex() {
        static auto* guard = new std::mutex();
        return *guard;
    }
    static void SetReuse(int descriptor, bool on) {
        const int value = on ? 1 : 0;
        if (descriptor != -1)
            setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
    }

    std::unique_ptr<Listener> listener;
    std::set<KClientSocket*> live;
    int started = 0;
    uint16_t port = 0;
    std::string address = "127.0.0.1";
};

}  // namespace rozozi::test
