#pragma once
// The board application's loggers, one per area of the module, all on the
// module's log source and its log "fw_obx", and the log channels built on
// them. Every per-device line of the board begins with the board prefix
// "|D%0*d| " and the board number (DeviceLog).

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

// A named log target: one logger at one level.
struct KLogChannel {
    KLogger* logger;
    KLogLevel level;
};

namespace Monitor {
extern KLogger DspLogger;
extern KLogger FpgaLogger;
extern KLogger MonitorLogger;
extern KLogger TdmopcLogger;
extern KLogger VoicePathLogger;
extern KLogger TrunkLogger;
extern KLogger MobileLogger;
extern KLogger DebugLogger;
extern KLogger TracerLogger;

extern const KLogChannel Note;
extern const KLogChannel Info;
extern const KLogChannel Debug;
extern const KLogChannel Tracer;
}  // namespace Monitor

// Writes one line on the channel: the board prefix, then the text as it
// stands (never used as a format). Nothing when the channel's logger filters
// its level out.
void DeviceLog(const KLogChannel& channel, const rozozi::kstring& text);
// The same with a printf-formatted text.
void DeviceLogFormat(const KLogChannel& channel, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
// A thread's start line "PID: <pid> <name>" on Monitor::Note.
void LogThreadStart(const char* name);
