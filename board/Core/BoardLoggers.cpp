#include "board/Core/BoardLoggers.h"

#include <cstdarg>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogBuilder.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr const char* kLogName = "fw_obx";
// Module label in the line header.
constexpr int kShowModule = 16;
// Trace lines stay in the writer's buffer until a line of another level.
constexpr bool kLazyTrace = true;

KLogLevel ChannelLevel(const KLogChannel& channel) {
    return channel.level > klTrace ? klError : channel.level;
}
}  // namespace

namespace Monitor {
KLogger DspLogger(klsRIViZ, klRivizDsp, "DSP", kLogName, kShowModule, kLazyTrace);
KLogger FpgaLogger(klsRIViZ, klRivizFpga, "FPGA", kLogName, kShowModule, kLazyTrace);
KLogger MonitorLogger(klsRIViZ, klRivizMonitor, "Monitor", kLogName, kShowModule, kLazyTrace);
KLogger TdmopcLogger(klsRIViZ, klRivizMonitor, "Socket", kLogName, kShowModule, kLazyTrace);
KLogger VoicePathLogger(klsRIViZ, klRivizAnalogLineControl, "VP API", kLogName, kShowModule,
                        kLazyTrace);
KLogger TrunkLogger(klsRIViZ, klRivizTrunkControl, "TRUNK", kLogName, kShowModule, kLazyTrace);
KLogger MobileLogger(klsRIViZ, klRivizMobileControl, "MOBILE", kLogName, kShowModule, kLazyTrace);
KLogger DebugLogger(klsRIViZ, klRivizDebug, "Debug", kLogName, kShowModule, kLazyTrace);
KLogger TracerLogger(klsRIViZ, klRivizDebug, "Tracer", kLogName, kShowModule, kLazyTrace);

const KLogChannel Note{&MonitorLogger, klNotice};
const KLogChannel Info{&MonitorLogger, klInfo};
const KLogChannel Debug{&DebugLogger, klTrace};
const KLogChannel Tracer{&TracerLogger, klTrace};
}  // namespace Monitor

void DeviceLog(const KLogChannel& channel, const rozozi::kstring& text) {
    KLogBuilder line(*channel.logger, ChannelLevel(channel));
    if (!line.IsActive())
        return;
    line.Log("|D%0*d| ", KLogger::LOG_DEVICE_WIDTH, static_cast<int>(GetBoardNumber()));
    line.text += text;
}

void DeviceLogFormat(const KLogChannel& channel, const char* fmt, ...) {
    KLogBuilder line(*channel.logger, ChannelLevel(channel));
    if (!line.IsActive())
        return;
    line.Log("|D%0*d| ", KLogger::LOG_DEVICE_WIDTH, static_cast<int>(GetBoardNumber()));
    va_list args;
    va_start(args, fmt);
    line.vLog(fmt, args);
    va_end(args);
}

void LogThreadStart(const char* name) {
    KLogBuilder line(*Monitor::Note.logger, Monitor::Note.level);
    line.Log("PID: %d %s", KHostSystem::GetCurrentProcId(), name);
}
