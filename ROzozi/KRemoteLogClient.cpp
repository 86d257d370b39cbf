#include "ROzozi/KRemoteLogClient.h"

#include <cstdarg>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KFileLogWriter.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KReloadMessage.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "ROzozi/KRemoteLogWriter.h"
#include "ROzozi/KSocketLogServerLink.h"
#include "ROzozi/KSysLog.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KTime.h"

namespace rozozi {

unsigned int KRemoteLogClient::FlushPeriodMs = 1000;
unsigned int KRemoteLogClient::ConnectTimeoutMs = 5000;
unsigned int KRemoteLogClient::FinalFlushMs = 2000;
unsigned int KRemoteLogClient::RoomWaitMs = 2000;

namespace {

// Only the first failure of the process to reach the log server is written.
std::atomic<bool> logConnectFailure{true};

}  // namespace

// Set on the client's own threads: a line they log never waits for room,
// which they themselves make.
thread_local bool KRemoteLogClient::clientThread = false;

namespace {

constexpr int kFlushPriority = 0;

}  // namespace

KRemoteLogClient::KRemoteLogClient() : queue(QueueSlots) {
    flushThread = std::thread(&KRemoteLogClient::FlushQueueThread, this);
}

KRemoteLogClient::~KRemoteLogClient() {
    // A short-lived process ends right after its last lines: they go out
    // before the threads stop.
    DeliverQueuedRecords();
    // Every thread is woken and joined before anything it uses goes: a
    // connection attempt ends at once, a send to a server that stopped
    // reading fails, and the reload thread's receive returns.
    {
        KContextMutex hold(connectionMutex);
        stop = true;
        if (pendingSocket)
            pendingSocket->SignalFinalization();
        if (link)
            link->Terminate();
    }
    Notify();
    flushSemaphore.Release();
    flushThread.join();
    // The flush thread started the last connect thread, if any.
    if (connectThread.joinable())
        connectThread.join();
    // The connect thread started the last reload thread, if any.
    if (reloadThread.joinable())
        reloadThread.join();
    remoteWriters.clear();
    link.reset();
}

void KRemoteLogClient::DeliverQueuedRecords() {
    // Waits while the flush thread sends, until the queue is empty, a
    // connection attempt fails (nobody would take the lines) or the time is
    // over. The end of each pass and of each connection attempt wakes this
    // wait; a new link wakes the flush thread itself. What stays queued,
    // and every line dropped on the way, is counted in the local log and in
    // the system log, once: later calls do not wait again.
    if (unreachable) {
        ReportLost(0);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FinalFlushMs);
    const unsigned int failuresBefore = failedAttempts;
    flushSemaphore.Release();
    std::unique_lock<std::mutex> state(stateMutex);
    stateChanged.wait_until(state, deadline, [&] {
        return QueuedRecords() == 0 || failedAttempts != failuresBefore;
    });
    const unsigned int stranded = QueuedRecords();
    state.unlock();
    ReportLost(stranded);
    if (stranded != 0) {
        unreachable = true;
        return;
    }
    // Sent is not yet read: the server has the lines once it has seen the
    // end of the stream and ended the connection itself. A record logged
    // after this connects again.
    std::shared_ptr<KLogServerLink> current;
    {
        KContextMutex hold(connectionMutex);
        current = link;
    }
    state.lock();
    ending = true;
    if (current && current->EndSending())
        stateChanged.wait_until(state, deadline, [&] { return !linkUp; });
    ending = false;
}

void KRemoteLogClient::ReportLost(unsigned int stranded) {
    // The drops not yet written (those after the last line that found room)
    // and the lines that stay queued go to the local log; the system log
    // gets every line of the process lost so far that it has not been told.
    unsigned int unreported = 0, lost = 0;
    {
        KContextMutex hold(queueMutex);
        std::swap(unreported, dropped);
        lostUntold += stranded;
        std::swap(lost, lostUntold);
    }
    if (unreported != 0)
        Fallback("%u log lines were dropped: the queue was full\n", unreported);
    if (stranded != 0)
        Fallback("%u log lines could not be delivered to the log server at exit\n", stranded);
    if (lost != 0) {
        const std::string text = "Remote log client: " + std::to_string(lost) +
                                 " log lines could not be delivered to the log server at exit";
        SysLog(klError, text.c_str());
    }
}

// ---- Writers -------------------------------------------------------------------

KLogWriter* KRemoteLogClient::GetWriter(const char* name) {
    const std::string key = name ? name : "klog";
    KContextMutex hold(writersMutex);
    auto& writer = remoteWriters[key];
    if (!writer) {
        // The messages copies of a remote-logging process are dropped: the
        // log server keeps its own.
        if (key == "messages")
            writer = std::make_unique<KNullWriter>();
        else
            writer = std::make_unique<KRemoteLogWriter>(this, key);
    }
    return writer.get();
}

KFileLogWriter* KRemoteLogClient::GetFallbackWriter(const char* name) {
    const std::string key = name ? name : "klog";
    std::lock_guard<std::mutex> hold(fallbackMutex);
    auto& writer = fallbackWriters[key];
    if (!writer)
        writer = std::make_unique<KFileLogWriter>(key.c_str());
    return writer.get();
}

void KRemoteLogClient::Fallback(const char* fmt, ...) {
    KFileLogWriter* file = GetFallbackWriter("klog");
    const auto now = time::Now();
    KLogWriterLock hold(file->GetMutex());
    file->FmtWrite("%02d:%02d:%02d.%03d PID=%04d| ", now.hour, now.minute, now.second,
                   now.milliseconds, KHostSystem::GetCurrentProcId());
    va_list args;
    va_start(args, fmt);
    file->Write(fmt, args);
    va_end(args);
    file->Flush(false);
}

// ---- Queue ---------------------------------------------------------------------

void KRemoteLogClient::SendLog(KLogMessage& record, bool lazy) {
    unsigned int lost = 0;
    try {
        // A burst of lines (a board's start traces hundreds in a few
        // milliseconds) outruns a flush thread that a loaded host schedules
        // late: while a link takes the records, or before the first
        // connection attempt has ended, a line that finds the queue full
        // waits for room rather than being lost. It waits without the queue
        // mutex, so that what makes the room (a connection attempt, a send,
        // the reader) may log meanwhile, and then takes the next free slot.
        for (bool gaveUp = false;;) {
            {
                KContextMutex hold(queueMutex);
                const uint32_t w = writer.value;
                const uint32_t used = shape.Used(BufferPointer::Acquire(reader), w);
                if (lazy && used <= LazyLimit) {
                    queue[BufferPointer::Index(w)] = record;
                    BufferPointer::Release(writer, shape.Advance(w, 1));
                    return;
                }
                if (used < QueueSlots) {
                    queue[BufferPointer::Index(w)] = record;
                    BufferPointer::Release(writer, shape.Advance(w, 1));
                    std::swap(lost, dropped);
                    flushSemaphore.Release();
                    break;
                }
                if (gaveUp || !MayWait()) {
                    ++dropped;
                    ++lostUntold;
                    flushSemaphore.Release();
                    break;
                }
            }
            gaveUp = !AwaitRoom();
        }
    } catch (const std::exception&) {
        // Logging never fails its caller: the record is lost.
    }
    if (lost != 0)
        Fallback("%u log lines were dropped: the queue was full\n", lost);
}

bool KRemoteLogClient::MayWait() const {
    // Never on a thread of the client, which makes the room, nor without a
    // link once a connection has been tried: then the queue keeps the
    // oldest lines until the server is back.
    return !clientThread && !Unlinked();
}

bool KRemoteLogClient::AwaitRoom() {
    flushSemaphore.Release();
    std::unique_lock<std::mutex> state(stateMutex);
    if (stalled)
        return false;
    ++roomWaiters;
    const bool room = stateChanged.wait_for(state, std::chrono::milliseconds(RoomWaitMs), [&] {
        return stop || QueuedRecords() < QueueSlots || Unlinked();
    });
    --roomWaiters;
    stalled = !room;
    return room && !stop && !Unlinked();
}

unsigned int KRemoteLogClient::QueuedRecords() const {
    return shape.Used(BufferPointer::Acquire(reader), BufferPointer::Acquire(writer));
}

void KRemoteLogClient::FlushQueueThread() {
    clientThread = true;
    KThread::SetPriority(kFlushPriority);
    for (;;) {
        flushSemaphore.Wait(FlushPeriodMs);
        if (stop)
            break;
        try {
            FlushPass();
        } catch (const std::exception& e) {
            // A send the destructor or the final delivery woke is no failure
            // worth a line.
            if (!stop && !ending)
                Fallback("Error in %s: %s\n", "FlushQueueThread", e.what());
        }
        Notify();
    }
}

void KRemoteLogClient::FlushPass() {
    // The sends run without the connection mutex, so that a send that waits
    // for the server holds up nobody else, and the destructor can end the
    // link under it. The link is taken anew for each record: once the reader
    // has dropped a link whose server ended the connection, a write to it
    // may still succeed and the record would be lost; the record waits for
    // the next link instead.
    for (;;) {
        const uint32_t r = reader.value;
        if (shape.Used(r, BufferPointer::Acquire(writer)) == 0)
            return;
        std::shared_ptr<KLogServerLink> current;
        {
            KContextMutex hold(connectionMutex);
            current = link;
        }
        if (!current) {
            TryConnect();
            return;
        }
        // A record that fails stays at the head and goes at the next pass.
        const KLogMessage& record = queue[BufferPointer::Index(r)];
        try {
            current->Send(record.writerName, record.text);
        } catch (...) {
            // A dead connection: end its reader now, which drops the link, so
            // the next pass connects again instead of waiting for the reader
            // to notice on its own.
            current->Terminate();
            throw;
        }
        BufferPointer::Release(reader, shape.Advance(r, 1));
        std::lock_guard<std::mutex> state(stateMutex);
        stalled = false;
        if (roomWaiters != 0)
            stateChanged.notify_all();
    }
}

// ---- Connection ----------------------------------------------------------------

void KRemoteLogClient::TryConnect() {
    if (stop || connecting.exchange(true))
        return;
    // The previous connect thread has cleared the flag: it is ending.
    if (connectThread.joinable())
        connectThread.join();
    connectThread = std::thread(&KRemoteLogClient::ConnectThread, this);
}

void KRemoteLogClient::ConnectThread() {
    clientThread = true;
    auto& specs = KRemoteLogSpecs::Instance();
    const kstring host = specs.GetRemoteLogHost();
    const uint16_t port = specs.GetRemoteLogPort();
    try {
        InstallLink(MakeLink(host, port));
        // Records wait for this link: they go now, not at the next period.
        flushSemaphore.Release();
    } catch (const std::exception& e) {
        ++failedAttempts;
        if (!stop && logConnectFailure.exchange(false))
            Fallback("Could not connect to log server at %s:%d (%s)\n", host.c_str(), int(port),
                     e.what());
    }
    tried = true;
    connecting = false;
    Notify();
}

std::shared_ptr<KLogServerLink> KRemoteLogClient::MakeLink(const kstring& host, uint16_t port) {
    auto socket = std::make_unique<KClientSocket>();
    socket->SetRemoteAddress(host.c_str(), port);
    socket->SetConnectTimeout(ConnectTimeoutMs);
    {
        KContextMutex hold(connectionMutex);
        if (stop)
            throw KException("The log client is ending");
        pendingSocket = socket.get();
    }
    ++attempts;
    // The attempt runs without the connection mutex: the destructor wakes it
    // through the pending socket, which stays alive until it is cleared.
    struct KClearPending {
        KRemoteLogClient& client;
        ~KClearPending() {
            KContextMutex hold(client.connectionMutex);
            client.pendingSocket = nullptr;
        }
    };
    {
        KClearPending clear{*this};
        socket->Open();
    }
    return std::make_shared<KSocketLogServerLink>(
        std::move(socket), KPeerCheck(), [this](const kstring& text) {
            Fallback("Error in %s: %s\n", "ReloadConfigThread", text.c_str());
        });
}

void KRemoteLogClient::InstallLink(std::shared_ptr<KLogServerLink> made) {
    // The reader of the previous connection has dropped its link: it is
    // ending.
    if (reloadThread.joinable())
        reloadThread.join();
    KContextMutex hold(connectionMutex);
    if (stop) {
        made->Terminate();
        return;
    }
    link = std::move(made);
    linkUp = true;
    reloadThread = std::thread(&KRemoteLogClient::ReloadConfigThread, this);
}

void KRemoteLogClient::ReloadConfigThread() {
    clientThread = true;
    std::shared_ptr<KLogServerLink> current;
    {
        KContextMutex hold(connectionMutex);
        current = link;
    }
    KReloadMessage message;
    bool first = true;
    while (current) {
        const KLogServerLink::KReceive got = current->Receive(message);
        if (got == KLogServerLink::KReceive::Message) {
            if (message.GetType() == KReloadMessage::ktLogging)
                ApplyFilter(message, first);
            else if (message.GetType() == KReloadMessage::ktConfiguration)
                // The process has no reload connection of its own: the
                // configuration reloads of the host reach it here.
                RunConfigReload();
            continue;
        }
        if (!stop && !ending)
            Fallback("Error in %s: %s\n", "ReloadConfigThread",
                     got == KLogServerLink::KReceive::Ended ? "Log server connection ended"
                                                            : "Log server connection closed");
        break;
    }
    DropLink(current.get());
}

void KRemoteLogClient::ApplyFilter(KReloadMessage& message, bool& first) {
    // No file is closed and no callback runs: the files are the server's.
    filter->CopyFrom(message.GetLogFilter());
    if (!first)
        MakeCheckpoint();
    first = false;
    {
        std::lock_guard<std::mutex> state(stateMutex);
        ++filters;
    }
    stateChanged.notify_all();
}

void KRemoteLogClient::DropLink(const KLogServerLink* dropped) {
    {
        KContextMutex hold(connectionMutex);
        if (link.get() == dropped) {
            link.reset();
            linkUp = false;
        }
    }
    Notify();
}

void KRemoteLogClient::Notify() {
    std::lock_guard<std::mutex> state(stateMutex);
    stateChanged.notify_all();
}

bool KRemoteLogClient::WaitForFilters(unsigned int count, unsigned int ms) {
    std::unique_lock<std::mutex> state(stateMutex);
    return stateChanged.wait_for(state, std::chrono::milliseconds(ms),
                                 [&] { return filters >= count; });
}

bool KRemoteLogClient::IsConnected() {
    return linkUp;
}

bool KRemoteLogClient::WaitForConnection(bool connected, unsigned int ms) {
    std::unique_lock<std::mutex> state(stateMutex);
    return stateChanged.wait_for(state, std::chrono::milliseconds(ms),
                                 [&] { return IsConnected() == connected; });
}

}  // namespace rozozi
