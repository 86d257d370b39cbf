#pragma once
// The API monitor: exists from the load of the library to its unload. It
// owns the API's loggers and the command and event logs, holds the
// application's callbacks and the stopping flag, starts the timer service,
// backs up the configuration at load, delivers events to the application,
// and gives every component one way to report warnings and fatal errors.

#include <atomic>
#include <cstdarg>
#include <exception>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/vx9api.h"

class KAppCmdMonitor;
class KAppEvtMonitor;
class KClockMonitor;
class KLinkMonitor;
class KR2Monitor;
class KApiDevice;
class TimerManager;

class KMonitor {
public:
    KMonitor();
    virtual ~KMonitor();
    KMonitor(const KMonitor&) = delete;
    KMonitor& operator=(const KMonitor&) = delete;

    void Initialize() {}

    // Fatal errors: an Error line, and event 50 delivered at once when the
    // application registered a callback.
    void Error(unsigned device, const rozozi::kstring& text);
    void Error(KApiDevice* device, const rozozi::kstring& text);
    void Error(KApiDevice* device, std::exception& e);

    void Warning(const char* format, ...) KPRINTF_FORMAT(2, 3);
    void Warning(int device, const char* format, ...) KPRINTF_FORMAT(3, 4);
    void Warning(int device, int port, const char* format, ...) KPRINTF_FORMAT(4, 5);
    void vWarning(const char* format, va_list args) KPRINTF_FORMAT(2, 0);
    void AddToLinkLog(int device, const char* text);
    void AddToLinkLog(int device, int link, const char* text);
    void AddToEchoLog(KApiDevice* device, const char* format, ...) KPRINTF_FORMAT(3, 4);

    // Delivers one event to the application; never throws.
    void ExternEventHandler(int object, VX9_EVENT* event);

    void CopyConfig(const char* extension, const char* folder);
    void SaveSystemInfo();
    void AddToSysInfo(const rozozi::kstring& text);
    void UpdateLogConfig();

    bool IsStopping() const { return stopping.load(std::memory_order_acquire); }
    void SetStopping() { stopping.store(true, std::memory_order_release); }

    void SetEventCallback(KEventHandler handler) { eventCallback.store(handler); }
    KEventHandler GetEventCallback() const { return eventCallback.load(); }
    void SetMonitors(KMonitorHandler events, KMonitorHandler commands, KMonitorHandler buffers);
    KMonitorHandler EventMonitor() const { return eventMonitor.load(); }
    KMonitorHandler CommandMonitor() const { return commandMonitor.load(); }
    KMonitorHandler BufferMonitor() const { return bufferMonitor.load(); }

    KLogger& ApiLog() { return *apiLog; }
    KAppCmdMonitor& CommandLog() { return *cmdMonitor; }
    KR2Monitor& R2Monitor() { return *r2Monitor; }
    KClockMonitor& ClockMonitor() { return *clockMonitor; }
    KLinkMonitor& LinkMonitor() { return *linkMonitor; }
    const rozozi::kstring& GetBanner() const { return banner; }
    const rozozi::kstring& GetDataFolder() const { return dataFolder; }
    const rozozi::kstring& GetConfigFolder() const { return configFolder; }

private:
    void TraceNewCall(int object, const VX9_EVENT* event);
    void CallApplication(int object, VX9_EVENT* event);

    rozozi::kstring banner;
    rozozi::kstring dataFolder;
    rozozi::kstring configFolder;
    std::atomic<bool> stopping{false};
    TimerManager* timers = nullptr;
    std::atomic<KMonitorHandler> eventMonitor{nullptr};
    std::atomic<KMonitorHandler> commandMonitor{nullptr};
    std::atomic<KMonitorHandler> bufferMonitor{nullptr};
    std::atomic<KEventHandler> eventCallback{nullptr};
    std::unique_ptr<KAppCmdMonitor> cmdMonitor;
    std::unique_ptr<KAppEvtMonitor> evtMonitor;
    std::unique_ptr<KClockMonitor> clockMonitor;
    std::unique_ptr<KLinkMonitor> linkMonitor;
    std::unique_ptr<KLogger> apiLog;
    std::unique_ptr<KR2Monitor> r2Monitor;
    void* callbackLock = nullptr;
};

// Installed as the log filter's reconfiguration callback.
void FilterConfigCallback(bool remote);
