#pragma once
// The TCP listener behind every server. A server derives from it, serves one
// whole connection in OnClientConnect, and chooses whether connections are
// served one at a time in the listener thread (inline) or each in a thread of
// its own. Stop() ends the listener from any thread through a wake-up pipe.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/DQ7/Basics/KSocketPoll.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KClientSocket;

class KServerSocket : private KSocketInitializer {
public:
    explicit KServerSocket(bool serveInline);
    KServerSocket(const KServerSocket&) = delete;
    KServerSocket& operator=(const KServerSocket&) = delete;

    // Serves one connection; the socket is deleted when this returns.
    virtual void OnClientConnect(KClientSocket* client) = 0;
    // How owners learn of a fatal condition; a listener thread that ends by a
    // failure reports it here. The default stops the server and logs it.
    virtual void OnFail(const kstring& text);
    // Does not stop the listener: owners call Stop() first.
    virtual ~KServerSocket();

    // blocking: runs the listener here and returns when it ends; otherwise
    // starts a listener thread and returns.
    void Listen(const kstring& address, uint16_t port, bool blocking);
    void Prepare(KAddressFamily family);
    void Prepare() { Prepare(IPv4); }
    int InternalListen();
    static int StartListenerThread(void* server);
    static int ClientThread(void* pair);
    void Stop();
    static void Log(KLogLevel level, const kstring& text);

    // The connections the server holds at once when each has its thread; one
    // past the cap is refused (closed at once) with a log line. NoCap: none.
    static constexpr unsigned int NoCap = 0xFFFFFFFF;
    void SetMaxConnections(unsigned int cap) { maxConnections = cap; }
    unsigned int GetConnectionCount() const { return held->Count(); }
    // True once the server holds n connections, waiting at most waitMs. A
    // connection is held until its thread has closed it, which is after its
    // session has ended.
    bool WaitForConnectionCount(unsigned int n, unsigned int waitMs) const {
        return held->WaitFor(n, waitMs);
    }

    // The connections held, counted by the listener and by each connection's
    // thread as it ends.
    class KHeldConnections {
    public:
        unsigned int Count() {
            std::lock_guard<std::mutex> counted(mutex);
            return count;
        }
        void Add(int change) {
            std::lock_guard<std::mutex> counted(mutex);
            count += unsigned(change);
            changed.notify_all();
        }
        bool WaitFor(unsigned int n, unsigned int waitMs) {
            std::unique_lock<std::mutex> counted(mutex);
            return changed.wait_for(counted, std::chrono::milliseconds(waitMs),
                                    [&] { return count == n; });
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        unsigned int count = 0;
    };

    bool IsRunning() const { return running; }
    int GetHandle() const { return handle; }
    uint16_t GetPort() const { return port; }
    const kstring& GetAddress() const { return address; }

protected:
    // The accept call, a seam for servers that must see its failures.
    virtual int Accept(sockaddr_storage& peer);

    bool serveInline;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequest{false};
    std::atomic<int> handle{-1};
    kstring device;
    kstring address;
    uint16_t port = 0;
    KSemaphore listenerEnded;
    std::unique_ptr<KSocketPoll> poll;
    bool pollPrepared = false;
    int pipeIndex = -1;
    std::atomic<int> pipeRead{-1};
    std::atomic<int> pipeWrite{-1};
    // Pause after an accept the system refused for a passing reason (out of
    // descriptors or memory, an aborted handshake), so that a listening
    // socket that stays readable does not spin.
    unsigned int acceptBackoffMs = 100;
    // The loop's own turn: how long it polls before it looks at running
    // again. Stop() does not wait for it: the wake-up pipe ends the poll.
    unsigned int loopTurnMs = 1000;
    // How long Stop() waits for the listener to end.
    unsigned int stopWaitMs = 5000;
    std::atomic<unsigned int> maxConnections{NoCap};
    // Shared with the connection threads, which may end after the server.
    std::shared_ptr<KHeldConnections> held = std::make_shared<KHeldConnections>();

private:
    int CreateListeningSocket(const sockaddr_storage& where, int family);
    // The loop itself; ends at once when running was cleared before it began.
    int RunLoop();
    void PreparePoll();
    void ListenerEnded();
    void AcceptOne();
    void Serve(int descriptor, const sockaddr_storage& peer);
    void WaitBeforeRetry();
    void ClosePipe();
};

}  // namespace rozozi
