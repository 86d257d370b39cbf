#pragma once
// One logger per module: bound to a log source, an option mask and one named
// log file. Error, Warning, Info and Notice lines are always written; Trace
// lines per source and option bit, as the log filter says.

#include <cstdarg>

#include "ROzozi/KLogSource.h"
#include "ROzozi/kstring.h"

enum KLogLevel { klError = 0, klWarning = 1, klInfo = 2, klNotice = 3, klTrace = 4 };

namespace rozozi::time {
struct KSystemTime;
}

class KLogWriter;

class KLogger {
public:
    // flags: bit 0 executable-name prefix, bit 1 ".pid%d" suffix, bit 2 start
    // time suffix, bit 4 show the module label in the header.
    KLogger(KLogSource source, int options, const char* module, const char* logName = nullptr,
            int flags = 16, bool lazyTrace = false);
    ~KLogger();
    KLogger(const KLogger&) = delete;
    KLogger& operator=(const KLogger&) = delete;

    bool IsActive(KLogLevel level) const;

    void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(3, 4);
    void vLog(KLogLevel level, const char* fmt, va_list args) KPRINTF_FORMAT(3, 0);
    void Error(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Warning(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Info(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Notice(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Trace(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void Log(KLogLevel level, const rozozi::kstring& text);
    void LogBinary(KLogLevel level, const rozozi::kstring& text);

    void LogDev(KLogLevel level, int device, const char* fmt, ...) KPRINTF_FORMAT(4, 5);
    void vLogDev(KLogLevel level, int device, const char* fmt, va_list args) KPRINTF_FORMAT(4, 0);
    void LogChannel(KLogLevel level, int device, int channel, const char* fmt, ...)
        KPRINTF_FORMAT(5, 6);
    void LogLink(KLogLevel level, int device, int link, const char* fmt, ...) KPRINTF_FORMAT(5, 6);
    void LogDsp(KLogLevel level, int device, int dsp, const char* fmt, ...) KPRINTF_FORMAT(5, 6);
    void LogCall(KLogLevel level, int call, const char* fmt, ...) KPRINTF_FORMAT(4, 5);
    void LogNai(KLogLevel level, int nai, const char* fmt, ...) KPRINTF_FORMAT(4, 5);
    void LogNaiAndCall(KLogLevel level, int nai, int call, const char* fmt, ...)
        KPRINTF_FORMAT(5, 6);
    void LogChanAndCall(KLogLevel level, int device, int channel, int call, const char* fmt, ...)
        KPRINTF_FORMAT(6, 7);
    void LogLinkAndCall(KLogLevel level, unsigned device, unsigned link, int call, const char* fmt,
                        ...) KPRINTF_FORMAT(6, 7);

    // Process-wide minimum digit counts of device and channel numbers.
    static int LOG_DEVICE_WIDTH;
    static int LOG_CHANNEL_WIDTH;

    // Static facades of the log filter, the log manager and the writers.
    static bool IsOptionActive(KLogSource source, unsigned int option);
    static unsigned int GetConfig(KLogSource source);
    static void OverwriteOption(KLogSource source, unsigned int mask);
    static void ReleaseOverwrittenOption(KLogSource source);
    static void SetFilterConfigCallback(void (*callback)(bool remote));
    static unsigned long long MaxLogSize();
    static unsigned long long MaxTotalLogSize();
    // The log directory, ending in '/'; made and tested for writing on first
    // use: a directory that cannot be written ends the process.
    static rozozi::kstring GetLogDirectory();
    static void GetLogDirectory(std::string& directory);
    // A plain line in the system log shared by all processes.
    static void SystemLog(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    // The logging core's own diagnostics, in the klog log.
    static void InternalLog(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    // Asks the log server to reload klog.cfg and send the filter to every
    // process; false when the request could not be sent.
    static bool ReloadConfig();
    // The logging start time, also used in log names.
    static void GetStartTime(rozozi::time::KSystemTime& time);
    static void NotifyAppInitialization();
    static void NotifyAppTermination();
    static void Terminate();

    // Context text: when not empty, every committed line ends with " (%s)".
    rozozi::kstring context;

    KLogSource GetSource() const { return source; }
    int GetOptions() const { return options; }
    const rozozi::kstring& GetModule() const { return module; }
    KLogWriter* GetWriter() const { return writer; }
    bool ShowsModule() const { return showModule; }
    bool IsLazyTrace() const { return lazyTrace; }
    // The name of the log this logger writes to, as built from its flags.
    const rozozi::kstring& GetLogName() const { return logName; }

private:
    static rozozi::kstring BuildLogName(const char* logName, int flags);

    rozozi::kstring logName;

    rozozi::kstring module;
    KLogWriter* writer = nullptr;
    bool showModule = false;
    bool lazyTrace = false;
    KLogSource source;
    int options;
};
