#include "ROzozi/KLogManager.h"

#include <exception>
#include <mutex>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KCrashLogger.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KFileLogWriter.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KMessagesWriter.h"
#include "ROzozi/KReloadMessage.h"
#include "ROzozi/KRemoteLogClient.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "ROzozi/KSocketLogServerLink.h"
#include "ROzozi/KRunningLog.h"

#include <cstdlib>

#include "ROzozi/KHostSystem.h"

std::atomic<KLogManager*> KLogManager::published{nullptr};
unsigned int KLogManager::ReloadRetryStepMs = 500;

namespace {

KLogManager* instance = nullptr;  // under creationMutex
std::recursive_mutex creationMutex;
std::atomic<bool> getMeTerminated{false};
std::atomic<bool> destructionTerminated{false};
std::atomic<KLogWriter*> messagesWriter{nullptr};
std::atomic<int> checkpointCounter{0};

std::mutex hooksMutex;
// Never destroyed: the reload thread may read them while the process exits.
KLogServerConnector& Connector() {
    static auto* connector = new KLogServerConnector();
    return *connector;
}
std::function<void()>& ConfigReloadHandler() {
    static auto* handler = new std::function<void()>(&config::KConfigReloader::AsyncReloadAll);
    return *handler;
}

constexpr unsigned int kStepsBeforeFirstConnection = 10;
constexpr unsigned int kStepsAfterConnection = 30;
constexpr unsigned int kReloadExitWaitMs = 50000;

void ReportLoggingEnded() {
    try {
        KCrashLogger crash;
        crash.Log("Trying to log when KLogger is already finished");
    } catch (...) {
    }
}

}  // namespace

KLogManager::KLogManager() : startTime(rozozi::time::Now()) {}

KLogManager::~KLogManager() {
    rozozi::KContextMutex hold(writersMutex);
    messagesWriter = nullptr;
    for (auto& [name, writer] : writers)
        delete writer;
    writers.clear();
    delete filter;
}

KLogManager* KLogManager::GetMe(bool terminate) {
    if (terminate) {
        // The manager ends outside the creation lock: its destructor joins
        // threads that may still be asking for it (a first logger of their
        // own), and they must get their answer, not wait for the lock.
        KLogManager* mgr;
        {
            std::lock_guard<std::recursive_mutex> hold(creationMutex);
            mgr = instance;
            getMeTerminated = true;
            published = nullptr;
            instance = nullptr;
        }
        if (mgr) {
            delete mgr->internalLogger;
            mgr->internalLogger = nullptr;
            if (!mgr->leaked)
                delete mgr;
        }
        return nullptr;
    }
    if (KLogManager* mgr = published.load(std::memory_order_acquire))
        return mgr;
    std::lock_guard<std::recursive_mutex> hold(creationMutex);
    // The creating thread itself comes back here while the instance is being
    // built (its internal logger asks for it).
    if (instance)
        return instance;
    if (getMeTerminated) {
        ReportLoggingEnded();
        return nullptr;
    }
    return Create();
}

void KLogManager::AllowAFreshStartAfterTheEnd() {
    std::lock_guard<std::recursive_mutex> hold(creationMutex);
    if (!getMeTerminated || instance)
        return;
    checkpointCounter = 0;
    destructionTerminated = false;
    getMeTerminated = false;
}

// A process whose klog.cfg names a log host sends its lines there.
KLogManager* KLogManager::NewInstance() {
    try {
        auto& remote = rozozi::KRemoteLogSpecs::Instance();
        remote.LoadValues();
        if (!remote.GetRemoteLogHost().empty())
            return new rozozi::KRemoteLogClient();
    } catch (const std::exception&) {
    }
    return new KLogManager();
}

void KLogManager::DeliverQueuedLines() {
    if (KLogManager* mgr = published.load(std::memory_order_acquire))
        mgr->DeliverBeforeEnd();
}

KLogManager* KLogManager::Create() {
    // A process may end without its last logger ending first (a logger that
    // lives to the end): its queued lines still go out at exit.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&KLogManager::DeliverQueuedLines); });
    KLogManager* mgr = NewInstance();
    instance = mgr;
    mgr->internalLogger = new KLogger(klsKLogger, -1, "LOG", nullptr, 0, false);
    mgr->filter = new KLogFilter();
    mgr->LoadFilter();
    published.store(mgr, std::memory_order_release);
    myLog(klNotice, "Log directory: %s", KLogger::GetLogDirectory().c_str());
    return mgr;
}

// Without klog.cfg the filter keeps its constructed state (every Trace line
// passes) and the first logger of the process is still made.
void KLogManager::LoadFilter() {
    try {
        filter->LoadConfig();
    } catch (const std::exception& e) {
        myLog(klNotice, "Using the default log settings: %s", e.what());
    }
}

unsigned long long KLogManager::MaxTotalLogSize() const {
    return filter ? filter->MaxTotalLogSize() : KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE;
}

KLogWriter* KLogManager::GetWriter(const char* name) {
    const std::string key = name ? name : "klog";
    rozozi::KContextMutex hold(writersMutex);
    auto it = writers.find(key);
    if (it != writers.end())
        return it->second;
    KFileLogWriter* writer =
        key == "messages" ? new KMessagesWriter() : new KFileLogWriter(key.c_str());
    writers.emplace(key, writer);
    return writer;
}

KLogWriter* KLogManager::ErrorWriter() {
    if (KLogWriter* w = messagesWriter.load())
        return w;
    KLogManager* mgr = GetMe(false);
    if (!mgr)
        return nullptr;
    KLogWriter* w = mgr->GetWriter("messages");
    messagesWriter = w;
    return w;
}

void KLogManager::FlushWriters() {
    rozozi::KContextMutex hold(writersMutex);
    for (auto& [name, writer] : writers) {
        KLogWriterLock lock(writer->GetMutex());
        writer->Flush(false);
    }
}

void KLogManager::closeAllOpenLogs() {
    rozozi::KContextMutex hold(writersMutex);
    for (auto& [name, writer] : writers)
        writer->Close();
}

void KLogManager::MakeCheckpoint() {
    const int number = ++checkpointCounter;
    rozozi::KContextMutex hold(writersMutex);
    for (auto& [name, writer] : writers) {
        KLogWriterLock lock(writer->GetMutex());
        if (!writer->IsOpen())
            continue;
        KLogBuilder entry(writer, nullptr, false);
        entry.Log("\t\t\t\t ***** CHECKPOINT %d ***** ", number);
    }
}

KLogger* KLogManager::SelfLogger() {
    KLogManager* mgr = published.load(std::memory_order_acquire);
    return mgr ? mgr->internalLogger : nullptr;
}

void KLogManager::InternalLog(KLogLevel level, const char* fmt, va_list args) {
    KLogManager* mgr = instance ? instance : published.load();
    if (!mgr || mgr->internalLogDisabled || !mgr->internalLogger)
        return;
    KLogBuilder entry(*mgr->internalLogger, level);
    if (!entry.IsActive())
        return;
    entry.Log("|PID=%4d %-15s| ", KHostSystem::GetCurrentProcId(), mgr->moduleName.c_str());
    entry.vLog(fmt, args);
}

void KLogManager::myLog(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        InternalLog(level, fmt, args);
    } catch (...) {
    }
    va_end(args);
}

rozozi::kstring KLogManager::ModuleName() {
    KLogManager* mgr = published.load();
    return mgr ? mgr->moduleName : rozozi::kstring();
}

void KLogManager::SetInternalLogDisabled() {
    if (KLogManager* mgr = instance ? instance : published.load())
        mgr->internalLogDisabled = true;
}

void KLogManager::NotifyLoggerCreation() {
    KLogManager* mgr = instance ? instance : published.load();
    if (!mgr)
        return;
    rozozi::KContextMutex hold(mgr->countMutex);
    ++mgr->loggerCount;
}

void KLogManager::NotifyLoggerDestruction() {
    if (destructionTerminated)
        return;
    KLogManager* mgr = published.load();
    if (!mgr)
        return;
    int remaining;
    {
        rozozi::KContextMutex hold(mgr->countMutex);
        --mgr->loggerCount;
        remaining = mgr->loggerCount;
    }
    if (remaining != 1)
        return;
    destructionTerminated = true;
    mgr->DeliverBeforeEnd();
    mgr->LeaveReloadThread();
    GetMe(true);
}

// ---- Reload link ----------------------------------------------------------

void KLogManager::SetLogServerConnector(KLogServerConnector connector) {
    std::lock_guard<std::mutex> hold(hooksMutex);
    Connector() = std::move(connector);
}

void KLogManager::SetConfigReloadHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> hold(hooksMutex);
    ConfigReloadHandler() = std::move(handler);
}

void KLogManager::StartReloadConfigThread() {
    if (reloadRunning || reloadThreadStarted)
        return;
    reloadRunning = true;
    reloadThreadStarted = true;
    rozozi::KThread::StartThread(reinterpret_cast<void*>(&ReloadThreadEntry), this, 0, false, true,
                                 0);
}

void* KLogManager::ReloadThreadEntry(void* manager) {
    static_cast<KLogManager*>(manager)->ReloadConfigThread();
    return nullptr;
}

void KLogManager::ReloadConfigThread() {
    if (reloadRunning) {
        _NotifyThreadInit("ROzozi/KLogger", "ReloadConfigThread", __LINE__);
        try {
            ReloadConfigLoop();
            myLog(klNotice, "Leaving reload config thread");
        } catch (const std::exception& e) {
            myLog(klWarning, "Unexpected exception in reload config thread, reload disabled [%s]",
                  e.what());
        } catch (...) {
            myLog(klWarning, "Unknown exception in reload config thread, reload disabled");
        }
    }
    myLog(klTrace, "Signaling reload thread exit");
    reloadSemaphore.Release();
}

void KLogManager::ReloadConfigLoop() {
    int attempt = 0;
    bool connectedOnce = false;
    bool firstFilter = true;
    while (reloadRunning) {
        if (!ConnectToLogServer(attempt, connectedOnce)) {
            if (!reloadRunning)
                break;
            PauseBeforeRetry(connectedOnce);
            continue;
        }
        KReloadMessage message;
        KLogServerLink::KReceive got = reloadLink->Receive(message);
        if (got == KLogServerLink::KReceive::Message) {
            HandleReloadMessage(message, firstFilter);
            continue;
        }
        if (!reloadRunning)
            break;
        myLog(klNotice, "%s",
              got == KLogServerLink::KReceive::Ended ? "Log server connection ended"
                                                     : "Log server connection closed");
        DropLink();
    }
}

bool KLogManager::ConnectToLogServer(int& attempt, bool& connectedOnce) {
    rozozi::KContextMutex hold(channelMutex);
    if (reloadLink)
        return true;
    myLog(klNotice, "Connecting to log server (attempt %d)", ++attempt);
    try {
        KLogServerConnector connect;
        {
            std::lock_guard<std::mutex> hooks(hooksMutex);
            connect = Connector();
        }
        if (!connect)
            connect = rozozi::KSocketLogServerLink::Connector();
        reloadLink = connect("127.0.0.1", rozozi::KRemoteLogSpecs::Instance().GetRemoteLogPort());
        if (!reloadLink)
            throw std::runtime_error("no link to the log server");
    } catch (const std::exception& e) {
        myLog(klNotice, "Could not connect to log server, trying againg in %ds [%s]",
              connectedOnce ? 15 : 5, e.what());
        return false;
    }
    attempt = 0;
    connectedOnce = true;
    if (!reloadRunning) {
        reloadLink->Terminate();
        reloadLink.reset();
        return false;
    }
    return true;
}

void KLogManager::PauseBeforeRetry(bool connectedOnce) {
    const unsigned int steps = connectedOnce ? kStepsAfterConnection : kStepsBeforeFirstConnection;
    for (unsigned int i = 0; i < steps && reloadRunning; ++i)
        KHostSystem::Delay(ReloadRetryStepMs);
}

void KLogManager::HandleReloadMessage(KReloadMessage& message, bool& firstFilter) {
    switch (message.GetType()) {
        case KReloadMessage::ktLogging:
            // The checkpoint marks the reload in every log open at that
            // moment; closing first would leave no log to mark.
            if (!firstFilter)
                MakeCheckpoint();
            firstFilter = false;
            closeAllOpenLogs();
            filter->CopyFrom(message.GetLogFilter());
            filter->InvokeFilterCallback(true);
            break;
        case KReloadMessage::ktConfiguration:
            RunConfigReload();
            break;
        default:
            break;
    }
}

void KLogManager::RunConfigReload() {
    std::function<void()> reload;
    {
        std::lock_guard<std::mutex> hooks(hooksMutex);
        reload = ConfigReloadHandler();
    }
    if (reload)
        reload();
}

void KLogManager::DropLink() {
    rozozi::KContextMutex hold(channelMutex);
    reloadLink.reset();
}

void KLogManager::LeaveReloadThread() {
    if (!reloadRunning)
        return;
    reloadRunning = false;
    {
        rozozi::KContextMutex hold(channelMutex);
        if (reloadLink)
            reloadLink->Terminate();
    }
    myLog(klTrace, "Waiting reload config thread to exit");
    if (reloadSemaphore.Wait(kReloadExitWaitMs)) {
        myLog(klTrace, "Thread released");
        // The terminated link is done with: a later start connects anew
        // instead of receiving on it.
        DropLink();
    } else {
        myLog(klNotice, "Reload config thread did not signed termination, leaking LogManager!!!");
        // The thread may still use the manager: it must outlive it.
        leaked = true;
    }
    reloadThreadStarted = false;
}

bool KLogManager::SendRemoteLogRequest(const rozozi::kstring& request) {
    rozozi::KContextMutex hold(channelMutex);
    if (!reloadLink)
        return false;
    try {
        reloadLink->Send("0", request);
        return true;
    } catch (const std::exception& e) {
        myLog(klWarning, "Could not request \"%s\" [%s]", request.c_str(), e.what());
    }
    return false;
}
