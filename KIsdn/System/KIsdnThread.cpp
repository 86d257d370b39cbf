#include "KIsdn/System/KIsdnThread.h"

#include <atomic>
#include <exception>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Lapd/LapdMgr.h"
#include "KIsdn/Q931/Q931Dlc.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Qsig/QsigServices.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnTimer.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"

namespace {
constexpr unsigned int kTakeWaitMs = 1000;
constexpr unsigned int kStopWaitMs = 10000;
constexpr int kThreadPriorityClass = 3;
constexpr int kThreadReportLine = 99;

std::atomic<bool> gShutdown{false};
std::atomic<bool> gOwnThread{true};
std::atomic<bool> gRunning{false};
void* gExitEvent = nullptr;

void LinkManagerEntry(IsdnEvent& record) {
    if (record.msgType == ISDN_LINK_RECONFIGURED)
        IsdnMgr_reconfigured(record.nai);
    else
        IsdnLog_general().Warning("Link manager: unexpected message %d", record.msgType);
}

// The handlers by destination module; null: not a module records go to.
std::atomic<IsdnModuleEntry> gEntries[] = {nullptr, &Q931Dlc_processMsg, &LapdMgr_processMsg,
                                           nullptr, &LinkManagerEntry,   nullptr,
                                           nullptr};
constexpr int kModuleCount = static_cast<int>(std::size(gEntries));

void Route(IsdnEvent& record) {
    const int module = record.dstModule;
    IsdnModuleEntry entry = module < kModuleCount ? gEntries[module].load() : nullptr;
    if (entry)
        entry(record);
    else
        IsdnLog_general().Warning("Invalid destination module: %d", module);
}

void ServeQueue() {
    while (!gShutdown) {
        std::unique_ptr<IsdnEvent> record = IsdnQueue_take(kTakeWaitMs);
        if (gShutdown)
            return;  // a record taken now is deleted unprocessed
        if (record)
            Route(*record);
    }
}

// The stack can do no more work: every configured interface is reported to
// the user as lost for good, so that its calls and links are given up.
void ReportStackLost() {
    for (int nai = 0; nai < kIsdnMaxNai; ++nai)
        if (IsdnMgr_findLink(nai))
            AdapMgr_managementEntry(nai, ISDN_DL_LOST);
}

void* IsdnMgr_callThread(void*) {
    _NotifyThreadInit("KIsdn/System/KIsdnThread", "IsdnMgr_callThread", kThreadReportLine);
    KHostSystem::ThreadSetPriority(kThreadPriorityClass);
    try {
        ServeQueue();
    } catch (const std::exception& e) {
        IsdnLog_general().Error("Unrecoverable error on ISDN call thread, exiting... (%s)",
                                e.what());
        ReportStackLost();
    } catch (...) {
        // Never ends the user's process: the stack stops, the user is told.
        IsdnLog_general().Error("Unrecoverable error on ISDN call thread, exiting...");
        ReportStackLost();
    }
    gRunning = false;
    KHostSystem::PulseSystemEvent(gExitEvent);
    return nullptr;
}

bool StartThread() {
    gExitEvent = KHostSystem::CreateSystemEvent(nullptr);
    if (!gExitEvent) {
        IsdnLog_general().Error("Failed to create wait thread event");
        return false;
    }
    gRunning = true;
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&IsdnMgr_callThread), nullptr)) {
        gRunning = false;
        IsdnLog_general().Error("Failed to create call thread");
        return false;
    }
    return true;
}
}  // namespace

IsdnModuleEntry IsdnThread_setEntry(IsdnModule module, IsdnModuleEntry entry) {
    if (module >= kModuleCount)
        return nullptr;
    return gEntries[module].exchange(entry);
}

void IsdnThread_setOwnThread(bool on) {
    gOwnThread = on;
}

size_t IsdnThread_serveQueued() {
    size_t routed = 0;
    while (std::unique_ptr<IsdnEvent> record = IsdnQueue_take(0)) {
        Route(*record);
        ++routed;
    }
    return routed;
}

bool IsdnMgr_threadRunning() {
    return gRunning;
}

bool IsdnMgr_init() {
    if (!IsdnTimer_startService())
        return false;
    IsdnMgr_reset();
    IsdnConfig_init();
    if (!Q931Mgr_init())
        return false;
    LapdMgr_init();
    Q931Services_install(&QsigServices_get());
    gShutdown = false;
    return IsdnQueue_create() && (!gOwnThread || StartThread());
}

void IsdnMgr_shutdown() {
    gShutdown = true;
    IsdnQueue_post<IsdnEvent>(-1, ISDN_STOP_THREAD, imLinkManager, imStackThread);
    const bool stopped =
        !gExitEvent || !gRunning || KHostSystem::WaitEvent(gExitEvent, kStopWaitMs) == 0;
    if (!stopped)
        IsdnLog_general().Error("Failed to stop call thread");
    // No timer may fire into a queue that is gone: the timers go first.
    IsdnTimer_stopService();
    if (!stopped)
        return;  // the thread may still use the queue: it stays
    IsdnQueue_destroy();
    if (gExitEvent)
        KHostSystem::CloseSystemEvent(gExitEvent);
    gExitEvent = nullptr;
    Q931Mgr_shutdown();
}
