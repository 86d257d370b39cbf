#pragma once
// The log manager of a process whose klog.cfg names a remote log host: every
// finished line becomes a KLogMessage record in a bounded queue, and a flush
// thread sends the records to the log server, connecting when records wait.
// The log server sends log filters back; the client applies them, and runs
// the process's configuration reload when the server broadcasts one.
// Failures of the client itself go to a local "klog" file.
//
// Shutdown: the destructor first gives the flush thread a bounded time
// (FinalFlushMs) to deliver what is still queued, connecting if it must, and
// reports in the local log and the system log how many lines it could not
// deliver, those dropped on a full queue included; the
// application's termination and the process's exit do the same, for a
// process whose last logger outlives them. It then
// wakes whatever may block (a connection attempt,
// a send to a server that stopped reading, the reload thread's receive) and
// joins every thread before it frees what they use.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/BufferPointer.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"

class KFileLogWriter;

namespace rozozi {

class KClientSocket;

class KRemoteLogClient : public KLogManager {
public:
    static constexpr unsigned int QueueSlots = 150;
    // Lazy lines wake the flush thread only once more than this many wait.
    static constexpr unsigned int LazyLimit = 100;
    // The flush thread's pass period when nobody wakes it.
    static unsigned int FlushPeriodMs;
    // How long one connection attempt may take.
    static unsigned int ConnectTimeoutMs;
    // How long the end of the process waits for queued lines to go out.
    static unsigned int FinalFlushMs;
    // How long a line waits for room in a full queue while a link takes the
    // records, or before the first connection attempt has ended; after a
    // wait that ran out, lines wait again only once the queue has moved.
    static unsigned int RoomWaitMs;

    KRemoteLogClient();
    ~KRemoteLogClient() override;

    // The base's reload thread never runs in such a process.
    void StartReloadConfigThread() override {}
    void DeliverBeforeEnd() override { DeliverQueuedRecords(); }
    KLogWriter* GetWriter(const char* name) override;
    KFileLogWriter* GetFallbackWriter(const char* name);

    void SendLog(KLogMessage& record, bool lazy);
    void TryConnect();

    bool IsConnected();
    // Waits until the link is up (or down) or the time is over.
    bool WaitForConnection(bool connected, unsigned int ms);
    unsigned int QueuedRecords() const;
    // Connection attempts made so far.
    unsigned int ConnectAttempts() const { return attempts; }
    // Waits until at least count filters came from the server, over all
    // connections, or the time is over.
    bool WaitForFilters(unsigned int count, unsigned int ms);

private:
    void FlushQueueThread();
    void DeliverQueuedRecords();
    void FlushPass();
    void ConnectThread();
    void ReloadConfigThread();
    void ApplyFilter(KReloadMessage& message, bool& first);
    std::shared_ptr<KLogServerLink> MakeLink(const kstring& host, uint16_t port);
    void InstallLink(std::shared_ptr<KLogServerLink> made);
    void DropLink(const KLogServerLink* dropped);
    void Notify();
    bool AwaitRoom();
    bool MayWait() const;
    // No link, and a connection has been tried: a line then waits no more.
    bool Unlinked() const { return !linkUp && tried; }
    // Writes the lines lost so far (stranded: those still queued at the end)
    // to the local log and the system log.
    void ReportLost(unsigned int stranded);
    void Fallback(const char* fmt, ...) KPRINTF_FORMAT(2, 3);

    std::map<std::string, std::unique_ptr<KLogWriter>> remoteWriters;
    std::map<std::string, std::unique_ptr<KFileLogWriter>> fallbackWriters;
    KThreadMutex writersMutex;
    std::mutex fallbackMutex;

    // Shared with the thread that sends or receives on it, so that the link
    // outlives a send or receive the destructor wakes.
    std::shared_ptr<KLogServerLink> link;
    // The socket of the connection attempt under way, woken at destruction.
    KClientSocket* pendingSocket = nullptr;
    KThreadMutex connectionMutex;
    KThreadMutex queueMutex;
    std::vector<KLogMessage> queue;
    BufferDescriptor shape{1, QueueSlots};
    volatile BufferPointer reader;
    volatile BufferPointer writer;

    std::atomic<bool> connecting{false};
    std::atomic<unsigned int> attempts{0};
    std::atomic<unsigned int> failedAttempts{0};
    // Set once a final delivery found nobody to take the lines: later ones
    // do not wait again.
    std::atomic<bool> unreachable{false};
    // Whether a link is up, readable without the connection mutex.
    std::atomic<bool> linkUp{false};
    KSemaphore flushSemaphore{0x100000};
    std::atomic<bool> stop{false};
    // Set while a final delivery ends the link: its end is no error.
    std::atomic<bool> ending{false};
    unsigned int filters = 0;
    // Lines waiting for room, and whether a wait ran out with the queue
    // standing still; the lines dropped since the queue last took one.
    unsigned int roomWaiters = 0;
    bool stalled = false;
    unsigned int dropped = 0;
    // Lines lost (dropped, or queued at the end) that the system log has not
    // been told of; under the queue mutex.
    unsigned int lostUntold = 0;
    // Set once the first connection attempt has ended, well or not.
    std::atomic<bool> tried{false};
    static thread_local bool clientThread;
    std::thread flushThread;
    std::thread connectThread;
    std::thread reloadThread;
    std::mutex stateMutex;
    std::condition_variable stateChanged;
};

}  // namespace rozozi
