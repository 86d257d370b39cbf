#pragma once
// The process-wide owner of the logging system: the writers by log name, the
// log filter, the logging start time and its own internal logger. It counts
// the living loggers and ends the logging system after the last one, and runs
// the reload thread, the connection to the log server through which new log
// filters and configuration reloads arrive.

#include <atomic>
#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ROzozi/KTime.h"
#include "ROzozi/KLogServerLink.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

class KLogWriter;
class KFileLogWriter;
class KReloadMessage;

namespace rozozi {
// Library start and shutdown: the reload thread starts and ends here.
void Initialize();
void Finalize();
}  // namespace rozozi

class KLogManager {
public:
    // With false: the instance, created on first use; none once the logging
    // system has ended. With true: destroys the instance for good.
    static KLogManager* GetMe(bool terminate = false);
    // The instance when there is one; never creates it.
    static KLogManager* Instance() { return published.load(std::memory_order_acquire); }
    // Once the last logger has ended the logging system, lets the next logger
    // start a fresh one: for a process that runs independent jobs one after
    // the other in one life (a test program running all its cases). A
    // running system is left as it is, since live loggers hold its writers.
    static void AllowAFreshStartAfterTheEnd();

    // The filter's decision for a line (true without a filter); the cost of
    // a filtered-out Trace line.
    bool IsActive(KLogLevel level, KLogSource source, unsigned int options) const {
        return !filter || filter->IsActive(level, source, options);
    }
    unsigned long long MaxLogFileSize() const {
        return filter ? filter->MaxLogSize() : KLOG_DEFAULT_MAX_FILE_SIZE;
    }
    unsigned long long MaxTotalLogSize() const;
    KLogFilter* GetFilter() const { return filter; }

    virtual void StartReloadConfigThread();
    // Runs when the process's last logger ends, before the manager goes and
    // while it still takes lines: a manager that holds lines for later
    // delivers them here.
    virtual void DeliverBeforeEnd() {}
    // The same for the process's manager, if there is one: at the
    // application's termination and at the process's exit.
    static void DeliverQueuedLines();
    virtual ~KLogManager();
    // The writer of a log name; null means "klog".
    virtual KLogWriter* GetWriter(const char* name);

    // The messages writer.
    static KLogWriter* ErrorWriter();
    void FlushWriters();
    void closeAllOpenLogs();
    void MakeCheckpoint();
    static KLogger* SelfLogger();
    static void InternalLog(KLogLevel level, const char* fmt, va_list args) KPRINTF_FORMAT(2, 0);
    static void myLog(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    const rozozi::kstring& GetModuleName() const { return moduleName; }
    // The module name of the instance, empty without one.
    static rozozi::kstring ModuleName();
    static void NotifyLoggerCreation();
    static void NotifyLoggerDestruction();
    // Set when the internal log file cannot be opened: internal lines are
    // dropped from then on.
    static void SetInternalLogDisabled();

    void LeaveReloadThread();
    // Sends a request to the log server; false when there is no connection
    // or the request could not be sent.
    bool SendRemoteLogRequest(const rozozi::kstring& request);
    bool RequestReload() { return SendRemoteLogRequest("reload"); }
    bool RequestKConfigReload() { return SendRemoteLogRequest("config_reload"); }

    const rozozi::time::KSystemTime& GetStartTime() const { return startTime; }

    // The transport of the reload link (none installed: the socket link to
    // the log server) and what a configuration reload runs (the
    // configuration reloader's reload of all sections unless replaced).
    static void SetLogServerConnector(KLogServerConnector connector);
    static void SetConfigReloadHandler(std::function<void()> handler);
    // The pause between two connection attempts is made of steps of this
    // many milliseconds: 10 before the first connection, 30 after it.
    static unsigned int ReloadRetryStepMs;

protected:
    KLogManager();
    // Runs the configuration reload handler, as a configuration reload
    // message from the log server asks.
    static void RunConfigReload();

    KLogFilter* filter = nullptr;

private:
    // The instance once it is complete.
    static std::atomic<KLogManager*> published;
    static KLogManager* Create();
    static KLogManager* NewInstance();
    void ReloadConfigThread();
    void ReloadConfigLoop();
    bool ConnectToLogServer(int& attempt, bool& connectedOnce);
    void HandleReloadMessage(KReloadMessage& message, bool& firstFilter);
    static void* ReloadThreadEntry(void* manager);
    void LoadFilter();
    void DropLink();
    void PauseBeforeRetry(bool connectedOnce);

    bool internalLogDisabled = false;
    int loggerCount = 0;
    rozozi::KThreadMutex countMutex;
    bool reloadThreadStarted = false;
    bool leaked = false;
    std::atomic<bool> reloadRunning{false};
    rozozi::KSemaphore reloadSemaphore{1048576};
    std::unique_ptr<KLogServerLink> reloadLink;
    rozozi::KThreadMutex channelMutex;
    rozozi::kstring moduleName;
    std::map<std::string, KFileLogWriter*> writers;
    rozozi::KThreadMutex writersMutex;
    KLogger* internalLogger = nullptr;
    rozozi::time::KSystemTime startTime;
};
