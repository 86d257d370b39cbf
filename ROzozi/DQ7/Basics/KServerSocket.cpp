/*
 * Runs a TCP listener that can be stopped from another thread. Listen has Prepare create the
 * listening socket and a wake-up pipe, then runs the loop in the caller or in a detached thread.
 * The loop polls both descriptors, accepts one connection per turn and passes it to
 * OnClientConnect, inline or in a thread of its own. Stop clears running, writes to the pipe,
 * waits for the loop to release listenerEnded, and only then closes the descriptors. Connection
 * threads are not waited for; they share a counter that can outlive the server.
 */
#include "ROzozi/DQ7/Basics/KServerSocket.h"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/KRunningLog.h"
#include "ROzozi/KThread.h"

namespace rozozi {

namespace {

constexpr unsigned int kListenerEndedMax = 0x100000;
constexpr int kInlineBacklog = 1;
constexpr int kThreadedBacklog = 10;
constexpr socklen_t kStorageSize = sizeof(sockaddr_storage);

KLogger& ServerLogger() {
    static KLogger logger(klsNetwork, 1, "NET-SRV", "rozozi", 0x11);
    return logger;
}

// Refusals that pass: the listener pauses and accepts again.
bool IsPassingAcceptError(int error) {
    // Linux also reports network errors of the pending connection through accept, so these concern
    // one peer or a shortage, not the listening socket. Other errors, such as EBADF, end the loop.
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EINTR:
        case EAGAIN:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case ENOPROTOOPT:
        case EOPNOTSUPP:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

// The byte's value is irrelevant. Only an interrupted write is repeated: the pipe is non-blocking,
// and a full one is already readable and so wakes the loop anyway.
void WakeThroughPipe(int end) {
    const char wake = 0;
    while (write(end, &wake, 1) < 0 && errno == EINTR) {
    }
}

// The exchange lets just one of several concurrent callers see the descriptor, so a number the
// system has since reused is not closed by a second one.
void CloseIfOpen(std::atomic<int>& descriptor) {
    const int value = descriptor.exchange(-1);
    if (value != -1)
        close(value);
}

// Sets one option of the new listening descriptor; a failure is printed,
// closes the descriptor and raises.
void SetListenOption(int descriptor, int level, int name, const void* value, socklen_t length,
                     const char* label) {
    if (setsockopt(descriptor, level, name, value, length) == 0)
        return;
    // errno is saved at once because printf may change it.
    const int error = errno;
    printf("%s Error=%d\n", label, error);
    KSocketException failure(descriptor, __FILE__, __LINE__);
    close(descriptor);
    throw failure;
}

// Carries a connection into its thread. The thread takes over the socket, and its share of held
// keeps the counter alive even if the server is gone.
struct ClientPair {
    KServerSocket* server;
    KClientSocket* socket;
    std::shared_ptr<KServerSocket::KHeldConnections> held;
};

// An exception leaving OnClientConnect would end the process from a connection thread, or the
// listener when serving inline, so it is logged here. Forced unwinding, which glibc uses for
// thread cancellation and pthread_exit, must be rethrown, or the process is aborted.
void ServeGuarded(KServerSocket& server, KClientSocket* socket) {
    try {
        server.OnClientConnect(socket);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        ServerLogger().Warning("Unhandled exception in client thread: %s", e.what());
    } catch (...) {
        ServerLogger().Warning("Unhandled unknown exception in client thread");
    }
}

void* ListenerEntry(void* server) {
    KServerSocket::StartListenerThread(server);
    return nullptr;
}

void* ClientEntry(void* pair) {
    KServerSocket::ClientThread(pair);
    return nullptr;
}

// Starts a detached thread with the default policy; false when it could not.
bool StartDetached(void* (*entry)(void*), void* argument) {
    void* started =
        KThread::StartThread(reinterpret_cast<void*>(entry), argument, 0, false, false, 0);
    KThread::CloseThreadHandle(started);
    return started != nullptr;
}

}  // namespace

KServerSocket::KServerSocket(bool inlineServing)
    : serveInline(inlineServing),
      listenerEnded(kListenerEndedMax),
      poll(std::make_unique<KSocketPoll>(2)) {}

KServerSocket::~KServerSocket() = default;

void KServerSocket::Log(KLogLevel level, const kstring& text) {
    ServerLogger().Log(level, "%s", text.c_str());
}

// When a failed listener thread calls this, RunLoop's guard has already cleared running, so Stop
// closes the descriptors without waiting for the very thread it runs on.
void KServerSocket::OnFail(const kstring& text) {
    Stop();
    Log(klNotice, text);
}

void KServerSocket::Listen(const kstring& where, uint16_t listenPort, bool blocking) {
    address = where;
    port = listenPort;
    try {
        Prepare(net::IsIPv6Address(address) ? IPv6 : IPv4);
    } catch (const std::exception& e) {
        ServerLogger().Notice("Initialization error: %s", e.what());
        throw;
    } catch (...) {
        ServerLogger().Notice("Unknown initialization error");
        throw;
    }
    if (blocking) {
        InternalListen();
        return;
    }
    // Running from now on, so that a Stop() that comes before the thread has
    // reached its loop still waits for the thread to let go of the server.
    running = true;
    if (!StartDetached(&ListenerEntry, this)) {
        // Cleared before Stop, which would otherwise wait stopWaitMs for a thread that never
        // started.
        running = false;
        Stop();
        throw KException("Unable to start the listener thread of [%s]:%d", address.c_str(), port);
    }
}

int KServerSocket::CreateListeningSocket(const sockaddr_storage& where, int family) {
    const int descriptor = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0)
        KSOCKET_THROW(-1);
    const int off = 0;
    const int on = 1;
    SetListenOption(descriptor, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off, "TCP_NODELAY");
    // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
    SetListenOption(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on, "SO_REUSEADDR");
    if (!device.empty())
        SetListenOption(descriptor, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                        static_cast<socklen_t>(device.size()), "SO_BINDTODEVICE");
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&where), kStorageSize) != 0 ||
        listen(descriptor, serveInline ? kInlineBacklog : kThreadedBacklog) != 0) {
        KSocketException failure(descriptor, __FILE__, __LINE__);
        close(descriptor);
        throw failure;
    }
    return descriptor;
}

void KServerSocket::Prepare(KAddressFamily family) {
    if (running)
        return;
    if (address.empty())
        address = family == IPv6 ? "::" : "0.0.0.0";
    const sockaddr_storage where = GetSocketAddress2(address, port);
    const int descriptor = CreateListeningSocket(where, family == IPv6 ? AF_INET6 : AF_INET);
    if (port == 0) {
        // Port 0 lets the system choose; the server goes on under that port.
        sockaddr_storage bound{};
        socklen_t length = kStorageSize;
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            GetAddressPort(bound, nullptr, &port);
    }
    // Releases left by a loop that ended without Stop() would let the next
    // Stop() return before the new loop has ended.
    while (listenerEnded.Wait(0)) {
    }
    ServerLogger().Notice("Listening on [%s]:%d", address.c_str(), port);
    handle = descriptor;
    int ends[2];
    // Without a pipe the server still works, but a stop is noticed only when the current poll turn
    // or retry pause ends. O_NONBLOCK keeps Stop from blocking on a full pipe.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        pipeRead = ends[0];
        pipeWrite = ends[1];
    }
    // A server prepared again waits on its new descriptor and pipe.
    poll = std::make_unique<KSocketPoll>(2);
    pollPrepared = false;
    pipeIndex = -1;
}

void KServerSocket::PreparePoll() {
    if (pollPrepared)
        return;
    poll->Add(handle, KSocketPoll::PollRead);
    if (pipeRead != -1)
        pipeIndex = static_cast<int>(poll->Add(pipeRead, KSocketPoll::PollRead));
    pollPrepared = true;
}

void KServerSocket::ListenerEnded() {
    running = false;
    listenerEnded.Release();
}

// Only this entry sets running. The listener thread goes straight to RunLoop, since setting the
// flag there would undo a Stop that came before the thread got going.
int KServerSocket::InternalListen() {
    running = true;
    return RunLoop();
}

int KServerSocket::RunLoop() {
    // Every end, a failure too, tells Stop() that the loop is over.
    struct EndGuard {
        KServerSocket* server;
        ~EndGuard() { server->ListenerEnded(); }
    } guard{this};
    for (;;) {
        if (!running || stopRequest)
            return 0;
        if (handle == -1)
            KSOCKET_THROW_TEXT("Invalid server socket", handle);
        PreparePoll();
        const int ready = poll->Poll(loopTurnMs);
        if (ready == 0)
            continue;
        if (ready < 0)
            KSOCKET_THROW_TEXT("Poll error", handle);
        // The pipe is looked at before accepting, so a stop wins over a connection that is ready
        // in the same turn.
        if (pipeIndex >= 0 && poll->Events(static_cast<unsigned int>(pipeIndex)) != 0) {
            char drain[128];
            (void)!read(pipeRead, drain, sizeof drain);
            return 0;
        }
        AcceptOne();
    }
}

int KServerSocket::Accept(sockaddr_storage& peer) {
    socklen_t length = kStorageSize;
    return accept4(handle, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
}

void KServerSocket::AcceptOne() {
    sockaddr_storage peer{};
    const int descriptor = Accept(peer);
    if (descriptor >= 0) {
        Serve(descriptor, peer);
        return;
    }
    // Saved before the calls below can change errno.
    const int error = errno;
    if (!IsPassingAcceptError(error))
        KSOCKET_THROW_TEXT("Invalid client socket", -1);
    ServerLogger().Warning("Unable to accept a connection on [%s]:%d: %s, trying again in %u ms",
                           address.c_str(), port, KSocketException::LastError().c_str(),
                           acceptBackoffMs);
    WaitBeforeRetry();
}

// The wake-up byte is left unread and running is already false by then, so the loop ends on its
// next check.
void KServerSocket::WaitBeforeRetry() {
    // The pipe ends the pause at once; the loop then sees the stop.
    pollfd wake{pipeRead, POLLIN, 0};
    if (wake.fd == -1) {
        usleep(acceptBackoffMs * 1000u);
        return;
    }
    while (::poll(&wake, 1, static_cast<int>(acceptBackoffMs)) < 0 && errno == EINTR) {
    }
}

void KServerSocket::Serve(int descriptor, const sockaddr_storage& peer) {
    const auto* four = reinterpret_cast<const sockaddr_in*>(&peer);
    const bool loopback =
        peer.ss_family == AF_INET && four->sin_addr.s_addr == inet_addr("127.0.0.1");
    const int noDelay = loopback ? 1 : 0;
    if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0) {
        KSocketException failure = KSocketException::WithSocket(
            "setsockopt failed", descriptor, KSourceLocation{__FILE__, __LINE__});
        close(descriptor);
        throw failure;
    }
    auto client = std::make_unique<KClientSocket>();
    kstring peerAddress;
    uint16_t peerPort = 0;
    GetAddressPort(peer, &peerAddress, &peerPort);
    client->Assign(descriptor, peerAddress);
    ServerLogger().Trace("Connection from %s:%d", peerAddress.c_str(), peerPort);
    // Inline serving holds up the listener until OnClientConnect returns. Such connections are not
    // counted in held, so maxConnections does not apply to them.
    if (serveInline) {
        ServeGuarded(*this, client.get());
        return;
    }
    // Only the listener adds connections and threads only take them away, so the count cannot pass
    // the cap between this check and the Add. With a cap of 2 and 2 held, the third is refused and
    // its socket deleted on return.
    if (held->Count() >= maxConnections) {
        ServerLogger().Warning("Connection from %s:%d refused: the server holds %u connections, its most",
                               peerAddress.c_str(), peerPort, maxConnections.load());
        return;
    }
    // Counted before the thread starts: a quick thread could otherwise subtract first and wrap the
    // unsigned count from 0 to 0xFFFFFFFF.
    held->Add(1);
    auto* pair = new ClientPair{this, client.get(), held};
    if (StartDetached(&ClientEntry, pair)) {
        // The thread owns the socket now and may already have deleted it, so the pointer is only
        // dropped, not used.
        client.release();
        return;
    }
    held->Add(-1);
    delete pair;
    ServerLogger().Warning("Unable to start a thread for the connection from %s:%d",
                           peerAddress.c_str(), peerPort);
}

int KServerSocket::StartListenerThread(void* object) {
    _NotifyThreadInit(__FILE__, "StartListenerThread", __LINE__);
    auto* server = static_cast<KServerSocket*>(object);
    kstring reason;
    try {
        return server->RunLoop();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown failure";
    }
    ServerLogger().Warning("Listener of [%s]:%d stopped: %s", server->address.c_str(), server->port,
                           reason.c_str());
    // Reached only after a failure; a loop ended by Stop returns 0 above without calling OnFail.
    server->OnFail(reason);
    return -1;
}

int KServerSocket::ClientThread(void* object) {
    _NotifyThreadInit(__FILE__, "ClientThread", __LINE__);
    std::unique_ptr<ClientPair> pair(static_cast<ClientPair*>(object));
    std::unique_ptr<KClientSocket> socket(pair->socket);
    ServeGuarded(*pair->server, socket.get());
    // The socket is deleted before the count drops, so whoever waits for a count of 0 finds the
    // connections closed. The counter is reached through the pair because the server may be gone
    // by now.
    socket.reset();
    pair->held->Add(-1);
    return 0;
}

void KServerSocket::ClosePipe() {
    CloseIfOpen(pipeRead);
    CloseIfOpen(pipeWrite);
}

// Does nothing when there is no listening socket, so repeated calls are harmless. Called inside
// OnClientConnect of an inline server, it waits out the whole stopWaitMs, because the loop cannot
// end until that call returns.
void KServerSocket::Stop() {
    if (handle == -1)
        return;
    if (running) {
        running = false;
        if (pipeWrite != -1)
            WakeThroughPipe(pipeWrite);
        listenerEnded.Wait(stopWaitMs);
    }
    // Closed after the wait, so that a loop ending in time does not poll a descriptor number
    // already given to something else.
    CloseIfOpen(handle);
    ClosePipe();
}

}  // namespace rozozi
