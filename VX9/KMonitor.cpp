#include "VX9/KMonitor.h"

#include <cstdint>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLocalMutexHold.h"
#include "ROzozi/KLogBuilder.h"
#include "ROzozi/TimerManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KAppCmdMonitor.h"
#include "VX9/KAppEvtMonitor.h"
#include "VX9/KClockMonitor.h"
#include "VX9/KConfigBackup.h"
#include "VX9/KEventBlock.h"
#include "VX9/KMonitorRendering.h"
#include "VX9/KR2Monitor.h"
#include "VX9/KSystemSummary.h"
#include "VX9/Links/KLinkMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

namespace {

constexpr int kEvNewCall = 14;
constexpr int kEvInternalFail = 50;

// Depth of fatal-error reports raised by callbacks on this thread: a
// callback that throws again while its own report is delivered gets the log
// line only, so the reports cannot recurse without end.
thread_local int reportDepth = 0;


// The channel index of an object number of the devices that trace new
// calls: objects 30 to 59 sit behind a gap of 30 channels.
int NewCallChannelIndex(int object) {
    return (object / 30) * 60 + object % 30;
}

bool TracesNewCalls(int deviceType) {
    return deviceType == 3 || deviceType == 24;
}

}  // namespace

KMonitor::KMonitor() {
    banner = rozozi::fstring("VX9 API %d.%d.%d - %s", ApiVersionMajor, ApiVersionMinor,
                             ApiVersionBuild, ApiRevision);
    callbackLock = KHostSystem::CreateLocalMutex();
    const rozozi::kstring work = KHostSystem::GetWorkDirectory();
    dataFolder = work + "data/";
    configFolder = work + "config/";
    cmdMonitor = std::make_unique<KAppCmdMonitor>();
    evtMonitor = std::make_unique<KAppEvtMonitor>();
    clockMonitor = std::make_unique<KClockMonitor>();
    linkMonitor = std::make_unique<KLinkMonitor>();
    clockMonitor->SetLinkAlarmSink([this](int device, const unsigned char* event) {
        linkMonitor->LinkAlarm(device, event);
    });
    r2Monitor = std::make_unique<KR2Monitor>();
    apiLog = std::make_unique<KLogger>(klsVX9, -1, "VX9", "vx9", 16, false);
    KAppEvtMonitor::DeviceTypeOf = &vx9GetDeviceType;
    CopyConfig("cfg", "config");
    CopyConfig("yaml", "config");
    timers = TimerManager::instance();
    TimerManager::start();
    KLogger::SetFilterConfigCallback(&FilterConfigCallback);
}

KMonitor::~KMonitor() {
    KLogger::SetFilterConfigCallback(nullptr);
    KAppEvtMonitor::DeviceTypeOf = nullptr;
    KHostSystem::DeleteLocalMutex(callbackLock);
    callbackLock = nullptr;
    cmdMonitor.reset();
    evtMonitor.reset();
    clockMonitor.reset();
    // Its pending counters timer goes while the timer service still runs.
    linkMonitor.reset();
    apiLog.reset();
    r2Monitor.reset();
    if (timers)
        TimerManager::stop();
}

void KMonitor::SetMonitors(KMonitorHandler events, KMonitorHandler commands,
                           KMonitorHandler buffers) {
    eventMonitor.store(events);
    commandMonitor.store(commands);
    bufferMonitor.store(buffers);
}

// ---- Fatal errors and warnings ---------------------------------------------

void KMonitor::Error(unsigned device, const rozozi::kstring& text) {
    apiLog->LogDev(klError, static_cast<int>(device), "FATAL ERROR! %s", text.c_str());
    if (!GetEventCallback())
        return;
    KEventBlock event = NewTextEventBlock(kEvInternalFail, 0, static_cast<int>(device), 0,
                                          text.c_str(), VX9_OBJ_API);
    ExternEventHandler(-1, event.get());
}

void KMonitor::Error(KApiDevice* device, const rozozi::kstring& text) {
    Error(static_cast<unsigned>(device ? device->GetSerial() : -1), text);
}

void KMonitor::Error(KApiDevice* device, std::exception& e) {
    const char* what = e.what();
    Error(device, rozozi::kstring(what ? what : ""));
}

void KMonitor::vWarning(const char* format, va_list args) {
    apiLog->vLog(klWarning, format, args);
}

void KMonitor::Warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vWarning(format, args);
    va_end(args);
}

void KMonitor::Warning(int device, const char* format, ...) {
    va_list args;
    va_start(args, format);
    apiLog->vLogDev(klWarning, device, format, args);
    va_end(args);
}

void KMonitor::Warning(int device, int port, const char* format, ...) {
    KLogBuilder line(*apiLog, klWarning);
    if (!line.IsActive())
        return;
    line.text = rozozi::fstring("|D%0*d P%c| ", KLogger::LOG_DEVICE_WIDTH, device, 'A' + port);
    va_list args;
    va_start(args, format);
    line.vLog(format, args);
    va_end(args);
}

void KMonitor::AddToEchoLog(KApiDevice* device, const char* format, ...) {
    va_list args;
    va_start(args, format);
    apiLog->vLogDev(klWarning, device ? device->GetSerial() : -1, format, args);
    va_end(args);
}

void KMonitor::AddToLinkLog(int device, const char* text) {
    linkMonitor->AddLine(device, text);
}

void KMonitor::AddToLinkLog(int device, int link, const char* text) {
    linkMonitor->AddLine(device, link, text);
}

// ---- Event delivery ---------------------------------------------------------

void KMonitor::ExternEventHandler(int object, VX9_EVENT* event) {
    if (!event)
        return;
    TraceNewCall(object, event);
    try {
        evtMonitor->LogEvent(object, event);
    } catch (...) {
        // The event log line is lost; the event is not.
    }
    CallApplication(object, event);
}

void KMonitor::CallApplication(int object, VX9_EVENT* event) {
    KLocalMutexHold hold(callbackLock);
    KEventHandler callback = GetEventCallback();
    if (!callback)
        return;
    try {
        callback(object, event);
    } catch (const std::exception& e) {
        Warning("Unhandled exception [%s] in ExternalEventHandlerPointer", e.what());
    } catch (...) {
        const unsigned device = static_cast<unsigned>(event->DeviceId);
        if (reportDepth > 0) {
            apiLog->LogDev(klError, static_cast<int>(device), "FATAL ERROR! %s",
                           "Unknown exception in ExternEventHandlerPointer");
            return;
        }
        ++reportDepth;
        try {
            Error(device, "Unknown exception in ExternEventHandlerPointer");
        } catch (...) {
        }
        --reportDepth;
    }
}

// A trace-only lookup: whatever it meets, the event is still delivered.
void KMonitor::TraceNewCall(int object, const VX9_EVENT* event) {
    if (event->Code != kEvNewCall || !DeviceManager || !apiLog->IsActive(klTrace))
        return;
    try {
        if (!TracesNewCalls(DeviceTypeOfNumber(event->DeviceId)))
            return;
        KApiDevice* device = DeviceManager->GetDevice(static_cast<unsigned>(event->DeviceId));
        const int index = NewCallChannelIndex(object);
        if (object < 0 || index >= device->GetChannelCount())
            return;
        const int status = device->GetChannelCallStatus(index);
        const size_t size = event->ParamSize > 0 ? static_cast<size_t>(event->ParamSize) : 0;
        const rozozi::kstring text = vx9monitor::BoundedText(event->Params, size);
        const bool unexpected = status != (event->ObjectInfo % 2) + 1;
        apiLog->Trace(
            "(D%05d C%03d) EV_NEW_CALL: \"%s\"; ObjectInfo: %d; CallStatus(%d): 0x%02X %c",
            device->GetSerial(), object, text.c_str(), event->ObjectInfo, index, status,
            unexpected ? '!' : ' ');
    } catch (...) {
    }
}

// ---- Files ------------------------------------------------------------------

void KMonitor::CopyConfig(const char* extension, const char* folder) {
    KConfigBackup(*this).Copy(extension, folder);
}

void KMonitor::SaveSystemInfo() {
    KSystemSummary(banner, DeviceManager).Save();
}

void KMonitor::AddToSysInfo(const rozozi::kstring& text) {
    KSystemSummary::Append(text);
}

// ---- Log configuration of the boards ---------------------------------------

void KMonitor::UpdateLogConfig() {
    const unsigned options = KLogger::GetConfig(klsR2) & (klR2Signaling | klR2State);
    r2Monitor->SetEnabled(options != 0);
    if (!DeviceManager)
        return;
    for (unsigned d = 0; d < DeviceManager->GetDeviceCount(); ++d) {
        KApiDevice* device = DeviceManager->GetDevice(d);
        if (!device->IsMixerDevice())
            continue;
        for (int link = 0; link < device->GetLinkCount(); ++link) {
            if (device->GetLinkSignaling(link) != ksigR2Digital)
                continue;
            const uint8_t command[4] = {0x30, static_cast<uint8_t>(1 + 30 * link), 30,
                                        static_cast<uint8_t>(options * 5)};
            device->SendBoardCommand(0, command, sizeof(command));
        }
    }
}

void FilterConfigCallback(bool) {
    if (!Monitor)
        return;
    try {
        Monitor->UpdateLogConfig();
    } catch (const std::exception& e) {
        Monitor->Warning("Log configuration not applied to the boards [%s]", e.what());
    }
}
