#include "ROzozi/KRemoteLogClient.h"

#include <cstdarg>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KFileLogWriter.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KReloadMessage.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "ROzozi/KRemoteLogWriter.h"
#include "ROzozi/KSocketLogServerLink.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KTime.h"

namespace rozozi {

unsigned int KRemoteLogClient::FlushPeriodMs = 1000;

namespace {

// Only the first failure of the process to reach the log server is written.
std::atomic<bool> logConnectFailure{true};

constexpr int kFlushPriority = 0;
constexpr unsigned int kFlushEndWaitMs = 1000;

}  // namespace

KRemoteLogClient::KRemoteLogClient() : queue(QueueSlots) {
    flushThread = std::thread(&KRemoteLogClient::FlushQueueThread, this);
}

KRemoteLogClient::~KRemoteLogClient() {
    stop = true;
    flushSemaphore.Release();
    const bool flushed = flushEnded.Wait(kFlushEndWaitMs + FlushPeriodMs);
    if (flushed)
        flushThread.join();
    else
        flushThread.detach();
    if (connectThread.joinable())
        connectThread.join();
    {
        KContextMutex hold(connectionMutex);
        if (link)
            link->Terminate();
    }
    if (reloadThread.joinable())
        reloadThread.join();
    // Records still waiting are lost with the queue.
    remoteWriters.clear();
    link.reset();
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
    KContextMutex hold(queueMutex);
    try {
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
        }
        flushSemaphore.Release();
    } catch (const std::exception&) {
        // Logging never fails its caller: the record is lost.
    }
}

unsigned int KRemoteLogClient::QueuedRecords() const {
    return shape.Used(BufferPointer::Acquire(reader), BufferPointer::Acquire(writer));
}

void KRemoteLogClient::FlushQueueThread() {
    KThread::SetPriority(kFlushPriority);
    for (;;) {
        flushSemaphore.Wait(FlushPeriodMs);
        if (stop)
            break;
        try {
            FlushPass();
        } catch (const std::exception& e) {
            Fallback("Error in %s: %s\n", "FlushQueueThread", e.what());
        }
    }
    flushEnded.Release();
}

void KRemoteLogClient::FlushPass() {
    KContextMutex hold(connectionMutex);
    for (;;) {
        const uint32_t r = reader.value;
        if (shape.Used(r, BufferPointer::Acquire(writer)) == 0)
            return;
        if (!link) {
            TryConnect();
            return;
        }
        // A record that fails stays at the head and goes at the next pass.
        const KLogMessage& record = queue[BufferPointer::Index(r)];
        try {
            link->Send(record.writerName, record.text);
        } catch (...) {
            // A dead connection: end its reader now, which drops the link, so
            // the next pass connects again instead of waiting for the reader
            // to notice on its own.
            link->Terminate();
            throw;
        }
        BufferPointer::Release(reader, shape.Advance(r, 1));
    }
}

// ---- Connection ----------------------------------------------------------------

void KRemoteLogClient::TryConnect() {
    if (connecting.exchange(true))
        return;
    // The previous connect thread has cleared the flag: it is ending.
    if (connectThread.joinable())
        connectThread.join();
    connectThread = std::thread(&KRemoteLogClient::ConnectThread, this);
}

void KRemoteLogClient::ConnectThread() {
    auto& specs = KRemoteLogSpecs::Instance();
    const kstring host = specs.GetRemoteLogHost();
    const uint16_t port = specs.GetRemoteLogPort();
    KContextMutex hold(connectionMutex);
    try {
        ++attempts;
        link = std::make_unique<KSocketLogServerLink>(
            host.c_str(), port, KPeerCheck(), [this](const kstring& text) {
                Fallback("Error in %s: %s\n", "ReloadConfigThread", text.c_str());
            });
        connecting = false;
        linkUp = true;
        // The reader of the previous connection has dropped its link: it is
        // ending.
        if (reloadThread.joinable())
            reloadThread.join();
        reloadThread = std::thread(&KRemoteLogClient::ReloadConfigThread, this);
    } catch (const std::exception& e) {
        connecting = false;
        if (logConnectFailure.exchange(false))
            Fallback("Could not connect to log server at %s:%d (%s)\n", host.c_str(), int(port),
                     e.what());
    }
    std::lock_guard<std::mutex> state(stateMutex);
    stateChanged.notify_all();
}

void KRemoteLogClient::ReloadConfigThread() {
    KReloadMessage message;
    bool first = true;
    for (;;) {
        KLogServerLink* current;
        {
            KContextMutex hold(connectionMutex);
            current = link.get();
        }
        if (!current)
            break;
        // Only this thread drops the link while the client lives.
        const KLogServerLink::KReceive got = current->Receive(message);
        if (got == KLogServerLink::KReceive::Message) {
            if (message.GetType() == KReloadMessage::ktLogging)
                ApplyFilter(message, first);
            continue;
        }
        if (!stop)
            Fallback("Error in %s: %s\n", "ReloadConfigThread",
                     got == KLogServerLink::KReceive::Ended ? "Log server connection ended"
                                                            : "Log server connection closed");
        break;
    }
    DropLink();
}

void KRemoteLogClient::ApplyFilter(KReloadMessage& message, bool& first) {
    // No file is closed and no callback runs: the files are the server's.
    filter->CopyFrom(message.GetLogFilter());
    if (!first)
        MakeCheckpoint();
    first = false;
}

void KRemoteLogClient::DropLink() {
    {
        KContextMutex hold(connectionMutex);
        link.reset();
        linkUp = false;
    }
    std::lock_guard<std::mutex> state(stateMutex);
    stateChanged.notify_all();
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
