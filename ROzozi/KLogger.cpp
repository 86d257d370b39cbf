#include "ROzozi/KLogger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ROzozi/KCommClient.h"
#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogWriter.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTime.h"
#include "ROzozi/KVarArgs.h"


int KLogger::LOG_DEVICE_WIDTH = 1;
int KLogger::LOG_CHANNEL_WIDTH = 2;

namespace {
constexpr int kFlagExecutablePrefix = 1;
constexpr int kFlagPidSuffix = 2;
constexpr int kFlagStartTimeSuffix = 4;
constexpr int kFlagShowModule = 16;
constexpr size_t kMaxExeName = 255;
}  // namespace

rozozi::kstring KLogger::BuildLogName(const char* name, int flags) {
    rozozi::kstring result = name;
    if (flags & kFlagExecutablePrefix) {
        char exe[kMaxExeName + 1];
        result = KHostSystem::GetExeName(exe, sizeof exe, false)
                     ? rozozi::fstring("%s.%s", exe, name)
                     : rozozi::fstring("unknownprocess-%d.%s", KHostSystem::GetCurrentProcId(), name);
    }
    if (flags & kFlagStartTimeSuffix) {
        KLogManager* mgr = KLogManager::GetMe(false);
        const rozozi::time::KSystemTime t = mgr ? mgr->GetStartTime() : rozozi::time::Now();
        result.AppendFormat(".%04d%02d%02d.%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                            t.second);
    }
    if (flags & kFlagPidSuffix) result.AppendFormat(".pid%d", KHostSystem::GetCurrentProcId());
    return result;
}

KLogger::KLogger(KLogSource src, int opts, const char* mod, const char* name, int flags, bool lazy)
    : module(mod ? mod : ""),
      showModule(flags & kFlagShowModule),
      lazyTrace(lazy),
      source(src),
      options(opts) {
    KLogManager* mgr = KLogManager::GetMe(false);
    if (!mgr) return;
    if (name) logName = BuildLogName(name, flags);
    writer = mgr->GetWriter(name ? logName.c_str() : nullptr);
    if (!name) logName = writer ? writer->Name() : rozozi::kstring("klog");
    KLogManager::NotifyLoggerCreation();
}

KLogger::~KLogger() { KLogManager::NotifyLoggerDestruction(); }

namespace {
// The activity test, in line in every line's entry: a call less per line.
[[gnu::always_inline]] inline bool LineActive(const KLogger& logger, KLogLevel level) {
    KLogManager* mgr = KLogManager::Instance();
    if (!mgr) mgr = KLogManager::GetMe(false);
    // Once the logging system has ended nothing is written.
    if (!mgr || !logger.GetWriter()) return false;
    return mgr->IsActive(level, logger.GetSource(), static_cast<unsigned int>(logger.GetOptions()));
}
}  // namespace

bool KLogger::IsActive(KLogLevel level) const { return LineActive(*this, level); }

// Every line: the activity test before any formatting, then one entry,
// handed straight to the line builder (no frame of ours between).
#define KLOGGER_LINE(level, prefix)                                                  \
    do {                                                                             \
        if (!LineActive(*this, level))                                               \
            return;                                                                  \
        KWITH_VA_ARGS(fmt, KLogBuilder::WriteLine(*this, level, prefix, fmt, args)); \
    } while (0)

void KLogger::Log(KLogLevel level, const char* fmt, ...) { KLOGGER_LINE(level, "| "); }
void KLogger::vLog(KLogLevel level, const char* fmt, va_list args) {
    if (IsActive(level)) KLogBuilder::WriteLine(*this, level, "| ", fmt, args);
}
void KLogger::Error(const char* fmt, ...) { KLOGGER_LINE(klError, "| "); }
void KLogger::Warning(const char* fmt, ...) { KLOGGER_LINE(klWarning, "| "); }
void KLogger::Info(const char* fmt, ...) { KLOGGER_LINE(klInfo, "| "); }
void KLogger::Notice(const char* fmt, ...) { KLOGGER_LINE(klNotice, "| "); }
void KLogger::Trace(const char* fmt, ...) { KLOGGER_LINE(klTrace, "| "); }

void KLogger::Log(KLogLevel level, const rozozi::kstring& text) {
    if (!IsActive(level)) return;
    KLogBuilder entry(*this, level);
    entry.text = text;
}

void KLogger::LogBinary(KLogLevel level, const rozozi::kstring& text) {
    if (!IsActive(level)) return;
    KLogBuilder entry(writer, this, true);
    entry.SetLevel(level);
    entry.text = text;
}

void KLogger::LogDev(KLogLevel level, int device, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|D%0*d| ", LOG_DEVICE_WIDTH, device));
}
void KLogger::vLogDev(KLogLevel level, int device, const char* fmt, va_list args) {
    if (IsActive(level))
        KLogBuilder::WriteLine(*this, level, rozozi::fstring("|D%0*d| ", LOG_DEVICE_WIDTH, device),
                               fmt, args);
}
void KLogger::LogChannel(KLogLevel level, int device, int channel, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|D%0*d C%0*d| ", LOG_DEVICE_WIDTH, device,
                                        LOG_CHANNEL_WIDTH, channel));
}
void KLogger::LogLink(KLogLevel level, int device, int link, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|D%0*d L%d| ", LOG_DEVICE_WIDTH, device, link));
}
void KLogger::LogDsp(KLogLevel level, int device, int dsp, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|D%0*d P%c| ", LOG_DEVICE_WIDTH, device, 'A' + dsp));
}
void KLogger::LogCall(KLogLevel level, int call, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|K%d| ", call));
}
void KLogger::LogNai(KLogLevel level, int nai, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|N%d| ", nai));
}
void KLogger::LogNaiAndCall(KLogLevel level, int nai, int call, const char* fmt, ...) {
    KLOGGER_LINE(level, rozozi::fstring("|N%d K%d| ", nai, call));
}
void KLogger::LogChanAndCall(KLogLevel level, int device, int channel, int call, const char* fmt,
                             ...) {
    KLOGGER_LINE(level, rozozi::fstring("|D%0*d C%0*d K%d| ", LOG_DEVICE_WIDTH, device,
                                        LOG_CHANNEL_WIDTH, channel, call));
}
void KLogger::LogLinkAndCall(KLogLevel level, unsigned device, unsigned link, int call,
                             const char* fmt, ...) {
    KLOGGER_LINE(level,
                 rozozi::fstring("|D%0*u L%u K%d| ", LOG_DEVICE_WIDTH, device, link, call));
}

// ---- Facades --------------------------------------------------------------

void KLogger::InternalLog(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        KLogManager::InternalLog(level, fmt, args);
    } catch (...) {
    }
    va_end(args);
}

void KLogger::SystemLog(KLogLevel level, const char* fmt, ...) {
    // Made on first use, once, also under concurrent first calls; never
    // destroyed, as detached threads may log while the process exits.
    static KLogger& logger = *new KLogger(klsSystem, -1, "SYSTEM", "system", 16);
    va_list args;
    va_start(args, fmt);
    try {
        logger.vLog(level, fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

namespace {
KLogFilter* Filter() {
    KLogManager* mgr = KLogManager::GetMe(false);
    return mgr ? mgr->GetFilter() : nullptr;
}
}  // namespace

bool KLogger::IsOptionActive(KLogSource source, unsigned int option) {
    KLogFilter* filter = Filter();
    return filter && filter->IsOptionActive(source, option);
}

unsigned int KLogger::GetConfig(KLogSource source) {
    KLogFilter* filter = Filter();
    return filter ? filter->GetConfig(source) : 0;
}

void KLogger::OverwriteOption(KLogSource source, unsigned int mask) {
    if (KLogFilter* filter = Filter()) filter->OverwriteOption(source, mask);
}

void KLogger::ReleaseOverwrittenOption(KLogSource source) {
    if (KLogFilter* filter = Filter()) filter->ReleaseOverwrittenOption(source);
}

void KLogger::SetFilterConfigCallback(void (*callback)(bool remote)) {
    if (KLogFilter* filter = Filter()) filter->SetFilterConfigCallback(callback);
}

unsigned long long KLogger::MaxLogSize() {
    KLogManager* mgr = KLogManager::GetMe(false);
    return mgr ? mgr->MaxLogFileSize() : KLOG_DEFAULT_MAX_FILE_SIZE;
}

unsigned long long KLogger::MaxTotalLogSize() {
    KLogManager* mgr = KLogManager::GetMe(false);
    return mgr ? mgr->MaxTotalLogSize() : KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE;
}

void KLogger::GetStartTime(rozozi::time::KSystemTime& time) {
    if (KLogManager* mgr = KLogManager::GetMe(false))
        time = mgr->GetStartTime();
    else
        time = rozozi::time::Now();
}

bool KLogger::ReloadConfig() {
    KLogManager* mgr = KLogManager::GetMe(false);
    return mgr && mgr->RequestReload();
}

void KLogger::NotifyAppInitialization() {
    if (KLogManager* mgr = KLogManager::GetMe(false)) mgr->StartReloadConfigThread();
}

void KLogger::NotifyAppTermination() {
    KLogManager::DeliverQueuedLines();
    KLogManager* mgr = KLogManager::Instance();
    if (!mgr) return;
    mgr->LeaveReloadThread();
    // The writers outlive a stopped library (loggers of file scope keep the
    // manager alive), but their files are its descriptors: they are closed,
    // and a later line opens its file again.
    mgr->closeAllOpenLogs();
}

void KLogger::Terminate() { KLogManager::NotifyLoggerDestruction(); }

namespace rozozi {
void Initialize() { KLogger::NotifyAppInitialization(); }
void Finalize() {
    KLogger::NotifyAppTermination();
    comm::KCommClient::NotifyAppTermination();
}
}  // namespace rozozi
