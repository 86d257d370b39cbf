/*
 * Keeps the voice chips serviced from one polling thread and ties the state of their lines to the
 * host connection. Start sizes the records in the shared map; once running, VoicePathHandler
 * repeats Turn, which makes the polling passes under VoicePathMutex and sleeps without it.
 * PollDevice checks a VP chip, ticks it and hands its events to VpProcessEvent, which sorts them
 * by category. Suspending and resuming take the same mutex, so a call from another thread waits
 * for a running pass to end. ReleaseDevices must suspend, stop the thread and clear the records in
 * that order.
 */
#include "board/Core/VoicePathManager.h"

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSemaphore.h"
#include "board/Core/EventSenders.h"

namespace {

constexpr uint32_t kStepMs = 5;
// A pass that used up the whole step still sleeps this long, with VoicePathMutex free, so other
// threads get a chance to take it.
constexpr uint32_t kShortestSleepMs = 1;
constexpr uint32_t kReportPeriodMs = 30000;
constexpr float kTickLow = 7.0f, kTickHigh = 13.0f;
constexpr uint32_t kReleaseWaitMs = 10000;

VoicePathEvents defaultEvents;
// Null selects defaultEvents.
VoicePathEvents* installedEvents = nullptr;

// Both bounds are exclusive: an average of exactly 7 or 13 ms gets no suffix.
const char* TickSuffix(float average) {
    if (average < kTickLow)
        return " - Below mininum";
    if (average > kTickHigh)
        return " - Above maximum";
    return "";
}

}  // namespace

VoicePathMap VoicePathManager::map;
bool VoicePathManager::hasCommunication = false;
std::recursive_mutex VoicePathManager::VoicePathMutex;
rozozi::KSemaphore VoicePathManager::VoicePathHandlerFinished(2);
std::atomic<bool> VoicePathRunning{false};
std::atomic<bool> FxoHookMonitorStarted{false};

const KLogChannel VoicePathManager::error{&Monitor::VoicePathLogger, klError};
const KLogChannel VoicePathManager::warn{&Monitor::VoicePathLogger, klWarning};
const KLogChannel VoicePathManager::info{&Monitor::VoicePathLogger, klInfo};
const KLogChannel VoicePathManager::note{&Monitor::VoicePathLogger, klNotice};
const KLogChannel VoicePathManager::trace{&Monitor::VoicePathLogger, klTrace};

void TickStatistics::Add(uint32_t value) {
    // Min starts at 0, which no unsigned value can undercut, so the first value has to replace it.
    // Adding 5, 9 and 7 gives Min 5, Max 9, Total 21 and Count 3, an average of 7.
    if (Count == 0 || value < Min)
        Min = value;
    if (value > Max)
        Max = value;
    Total += value;
    ++Count;
}

void VoicePathEvents::FxsBranchState(uint32_t line, uint32_t state) {
    NotifyFxsBranchState(line, state);
}

void VoicePathEvents::FxsHookChanged(uint32_t line, uint32_t hook) {
    NotifyFxsHookChanged(line, hook);
}

void VoicePathEvents::FxoLineState(uint32_t line, uint32_t state) {
    NotifyFxoLineState(line, state);
}

void VoicePathEvents::FxoHookChanged(uint32_t line, uint32_t hook) {
    NotifyFxoHookChanged(line, hook);
}

void VoicePathEvents::FxoRingChanged(uint32_t line, uint32_t ring) {
    NotifyFxoRingChanged(line, ring);
}

void VoicePathEvents::FxoPolarityReversal(uint32_t line) {
    NotifyFxoPolarityReversal(line);
}

VoicePathEvents& VoicePathEvents::Current() {
    return installedEvents ? *installedEvents : defaultEvents;
}

// Only the pointer is kept: the object must outlive its use here, and the caller still owns it.
// Null brings the default senders back.
void VoicePathEvents::Install(VoicePathEvents* events) {
    installedEvents = events;
}

// A group whose line count is 0 is left as it was. The records are sized here in one go, before
// any chip is started, because the start code works on them.
void VoicePathManager::Start(uint32_t fxs, uint32_t fxo, uint32_t fxoHi) {
    if (fxs == 0 && fxo == 0 && fxoHi == 0)
        return;
    DeviceLogFormat(info, "VoicePathAPI Version: %d.%d.%d", 2, 19, 0);
    if (fxs > 0) {
        FxsGroup& group = map.Fxs;
        group.Ready = false;
        group.DeviceCount = fxs / 2;
        group.LineCount = fxs;
        group.DevicesPerGroup = 4;
        group.LinesPerDevice = 2;
        group.ConfiguredDevices = 0;
        DeviceLogFormat(trace, "Allocating %u (Zarlink) of %u fxs lines", fxs, fxs);
        group.Devices.assign(group.DeviceCount, FxsDevice());
        group.Lines.assign(group.LineCount, FxsLine());
        // Rounds up so that a last, partly filled set of four devices has its counter too: 10
        // lines make 5 devices and (5 + 3) / 4 = 2 counters.
        group.RingCount.assign((group.DeviceCount + 3) / 4, 0);
    }
    if (fxo > 0)
        AllocateFxoGroups(fxo);
    if (fxoHi > 0) {
        FxoHiGroup& group = map.FxoHi;
        group.Ready = false;
        group.DeviceCount = fxoHi / 4;
        group.LineCount = fxoHi;
        group.DevicesPerGroup = 3;
        group.LinesPerDevice = 4;
        DeviceLogFormat(trace, "Allocating %u (Legerity) of %u fxohi lines", fxoHi, fxoHi);
        group.Devices.assign(group.DeviceCount, FxoHiDevice());
        group.Lines.assign(group.LineCount, FxoHiLine());
        StartFXOHIDevices();
    }
}

// Ids run on through the groups in the order of the array below, so the device counts of the
// earlier groups are subtracted until the rest fits. With 8 FXS and 4 FXO devices, id 9 fails the
// first test, becomes 9 - 8 = 1 and is index 1 of the FXO group. The result does not tell which
// group matched.
uint32_t VoicePathManager::DeviceIndexOf(uint8_t id) {
    uint32_t index = id;
    const VoicePathGroup* groups[] = {&map.Fxs, &map.Fxo, &map.Daa, &map.FxoHi};
    for (const VoicePathGroup* group : groups) {
        if (index < group->DeviceCount)
            return index;
        index -= group->DeviceCount;
    }
    return 0;
}

void VoicePathManager::StartEventThread() {
    // The exchange lets only the first of several callers start the thread. The flag has to be set
    // before the thread exists, since the handler's loop ends as soon as it reads false.
    if (VoicePathRunning.exchange(true))
        return;
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&VoicePathManager::VoicePathHandler),
                                  nullptr)) {
        // Cleared again so that a later call can retry, and so that ReleaseDevices does not wait
        // for a thread that never ran.
        VoicePathRunning = false;
        DeviceLogFormat(error, "unable to start %s", "VoicePathHandler");
    }
}

void VoicePathManager::RunPasses() {
    std::lock_guard<std::recursive_mutex> hold(VoicePathMutex);
    PollFxsDevices();
    PollFxoDevices();
    PollDaaDevices();
    PollFxoHiDevices();
}

void VoicePathManager::ReportTicks(const TickStatistics& ticks, const TickStatistics& load) {
    const float tick = ticks.Average();
    DeviceLogFormat(trace, "VoicePathHandler average tick rate = %.4gms (min = %u, max = %u)%s",
                    double(tick), ticks.Min, ticks.Max, TickSuffix(tick));
    DeviceLogFormat(trace, "VoicePathHandler average running load = %.4gms (min = %u, max = %u)",
                    double(load.Average()), load.Min, load.Max);
}

void VoicePathManager::Turn(TickStatistics& ticks, TickStatistics& load, bool measure) {
    const uint32_t t0 = KHostSystem::GetTick();
    RunPasses();
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps between the
    // two readings.
    const uint32_t e = KHostSystem::GetTick() - t0;
    // Early means 0 to 4 ms used, so the subtraction below cannot go under zero: after 2 ms the
    // thread sleeps 3 ms, after 5 ms or more it sleeps 1 ms.
    const bool early = e <= kStepMs - 1;
    KHostSystem::Delay(early ? kStepMs - e : kShortestSleepMs);
    if (!measure)
        return;
    load.Add(early ? kStepMs - e : e);
    // Read after the sleep, so the tick value covers the whole turn and not just the passes.
    ticks.Add(KHostSystem::GetTick() - t0);
}

void* VoicePathManager::VoicePathHandler(void*) {
    LogThreadStart("VoicePathHandler");
    // Local to the thread, so the statistics need no lock.
    TickStatistics ticks, load;
    uint32_t reportStart = KHostSystem::GetTick();
    while (VoicePathRunning) {
        // The statistics cost nothing unless they are reported.
        const bool measure = Monitor::VoicePathLogger.IsActive(klTrace);
        Turn(ticks, load, measure);
        const uint32_t now = KHostSystem::GetTick();
        if (measure && now - reportStart > kReportPeriodMs) {
            ReportTicks(ticks, load);
            ticks.Clear();
            load.Clear();
            reportStart = now;
        }
    }
    // Ends the wait in ReleaseDevices; from here on the thread no longer touches the map.
    VoicePathHandlerFinished.Release();
    return nullptr;
}

// Bit 0 of faultFlags remembers a failed identity check, so a warning is logged when the fault
// comes and when it goes, not on each pass. While the check fails the chip is neither ticked nor
// asked for events.
void VoicePathManager::PollDevice(uint8_t& faultFlags, uint8_t id, const uint8_t (&expected)[2],
                                  VpDevCtxType& context, bool& pending, VpEventType& event) {
    uint8_t identity[2] = {};
    BoardMpiCommand(id, 0x01, 0x73, 2, identity);
    if (identity[0] != expected[0] || identity[1] != expected[1]) {
        if (!(faultFlags & 1)) {
            faultFlags |= 1;
            DeviceLogFormat(warn, "VoicePathHandler( WARNING RCN_PCN_FLT (0x1), deviceId %u )", id);
        }
        return;
    }
    if (faultFlags & 1) {
        faultFlags &= uint8_t(~1u);
        DeviceLogFormat(warn, "VoicePathHandler( WARNING RCN_PCN_FLT (0), deviceId %u )", id);
    }
    VpApiTick(&context, &pending);
    if (!pending)
        return;
    // The device has a single event buffer that each fetch reuses, so an event must be processed
    // before the next one is fetched.
    while (VpGetEvent(&context, &event))
        VpProcessEvent(event);
}

void VoicePathManager::VpProcessEvent(const VpEventType& event) {
    switch (event.eventCategory) {
        case VP_EVCAT_FAULT:
            ProcessFaultEvent(event);
            break;
        case VP_EVCAT_SIGNALING:
            ProcessFxsSignal(event);
            break;
        case VP_EVCAT_RESPONSE:
            ProcessResponse(event);
            break;
        case VP_EVCAT_FXO:
            ProcessFxoEvent(event);
            break;
        default:
            DeviceLogFormat(warn,
                            "VpProcessEvent( EVCAT UNKNOWN, eventCategory %u, eventId %u, deviceId %u )",
                            event.eventCategory, event.eventId, event.deviceId);
    }
}

void VoicePathManager::ProcessFaultEvent(const VpEventType& event) {
    const char* name = event.eventId == VP_DEV_EVID_BAT_FLT     ? "BAT_FLT"
                       : event.eventId == VP_DEV_EVID_CLK_FLT   ? "CLK_FLT"
                       : event.eventId == VP_DEV_EVID_THERM_FLT ? "THERM_FLT"
                                                                : nullptr;
    // Wraps to a huge number for an FXS device id, which is why the id is compared with the FXS
    // count before this index is used.
    const uint32_t fxo = event.deviceId - map.Fxs.DeviceCount;
    if (event.eventId == VP_DEV_EVID_DC_FLT && event.deviceId >= map.Fxs.DeviceCount &&
        fxo < map.Fxo.DeviceCount) {
        // A DC fault repeats while it lasts: the device's first is enough.
        uint8_t& flags = map.Fxo.Devices[fxo].FaultFlags;
        if (!(flags & 0x02)) {
            flags |= 0x02;
            DeviceLogFormat(warn, "VpProcessEvent( WARNING DC_FLT, deviceId %u )", event.deviceId);
        }
        return;
    }
    // A DC fault of a device outside the FXO group has no name here and is logged as unknown.
    if (name)
        DeviceLogFormat(warn, "VpProcessEvent( WARNING %s (%u), deviceId %u )", name, event.eventData,
                        event.deviceId);
    else
        DeviceLogFormat(warn, "VpProcessEvent( WARNING UNKNOWN, eventId %u, deviceId %u )",
                        event.eventId, event.deviceId);
}

// Initialization goes to the FXO or the FXS code by device id, calibration counts for FXS devices
// only, and a gain response is just logged. With 8 FXS devices, id 9 completes FXO device 1 and id
// 3 completes FXS device 3.
void VoicePathManager::ProcessResponse(const VpEventType& event) {
    const bool fxsDevice = event.deviceId < map.Fxs.DeviceCount;
    const uint32_t fxo = event.deviceId - map.Fxs.DeviceCount;
    if (event.eventId == VP_DEV_EVID_DEV_INIT_CMP && !fxsDevice && fxo < map.Fxo.DeviceCount) {
        DeviceLogFormat(trace, "VpProcessEvent( RESPONSE DEV_INIT_CMP, deviceId %u )", event.deviceId);
        FxoInitComplete(fxo);
    } else if (event.eventId == VP_DEV_EVID_DEV_INIT_CMP && fxsDevice) {
        DeviceLogFormat(trace, "VpProcessEvent( RESPONSE DEV_INIT_CMP, deviceId %u )", event.deviceId);
        FxsInitComplete(event.deviceId);
    } else if (event.eventId == VP_EVID_CAL_CMP && fxsDevice) {
        DeviceLogFormat(trace, "VpProcessEvent( RESPONSE CAL_CMP, deviceId %u, channelId %u )",
                        event.deviceId, event.channelId);
        FxsCalibrationComplete(event.deviceId, event.channelId);
    } else if (event.eventId == VP_EVID_GAIN_CMP) {
        DeviceLogFormat(trace, "ProcessEvent( RESPONSE GAIN_CMP, deviceId %u, channelId %u )",
                        event.deviceId, event.channelId);
    } else {
        DeviceLogFormat(warn, "VpProcessEvent( RESPONSE UNKNOWN, eventId %u, deviceId %u )",
                        event.eventId, event.deviceId);
    }
}

void VoicePathManager::SuspendDevices() {
    std::lock_guard<std::recursive_mutex> hold(VoicePathMutex);
    hasCommunication = false;
    if (map.Fxs.Ready) {
        for (FxsLine& line : map.Fxs.Lines)
            if (line.State == FXS_IN_SERVICE)
                line.State = FXS_SUSPENDED;
        DeviceLogFormat(note, "Suspending FXS devices...");
    }
    SuspendFxoDevices();
}

void VoicePathManager::ResumeDevices() {
    std::lock_guard<std::recursive_mutex> hold(VoicePathMutex);
    hasCommunication = true;
    FxsGroup& group = map.Fxs;
    // The FXO groups resume even when the FXS group is not ready.
    if (!group.Ready) {
        ResumeFxoDevices();
        return;
    }
    for (uint32_t device = 0; device < group.DeviceCount; ++device) {
        for (uint32_t line = 2 * device; line < 2 * device + 2; ++line) {
            FxsLine& record = group.Lines[line];
            if (record.State == FXS_SUSPENDED) {
                // A suspended line goes back to calibrated, not straight to in service.
                record.State = FXS_CALIBRATED;
                VpSetLineState(&record.LineContext, VP_LINE_STANDBY);
            }
            // Reported for each line, changed or not, so the host gets the full FXS picture after
            // reconnecting.
            VoicePathEvents::Current().FxsBranchState(line, record.State);
        }
        // Devices 0, 4, 8 and so on are the masters of their sets of four. Both lines of the
        // master have been restored by this point.
        if (device % 4 == 0 && IsMasterLineReady(device))
            ArmLineConditionReport(device);
    }
    DeviceLogFormat(note, "Resuming FXS devices...");
    ResumeFxoDevices();
}

void VoicePathManager::ReleaseDevices() {
    FxsGroup& group = map.Fxs;
    if (group.LineCount == 0 && map.Fxo.LineCount == 0 && map.Daa.LineCount == 0 &&
        map.FxoHi.LineCount == 0)
        return;
    SuspendDevices();
    // The wait must come before the mutex is taken: the event thread needs it to finish its pass,
    // and holding it here would stall both until the time-out. The exchange skips the wait when no
    // thread is running.
    if (VoicePathRunning.exchange(false))
        VoicePathHandlerFinished.Wait(kReleaseWaitMs);
    FxoHookMonitorStarted = false;
    // A line-condition report or a flash time-out of the timer thread may
    // still run.
    std::lock_guard<std::recursive_mutex> hold(VoicePathMutex);
    if (group.LineCount != 0) {
        DeviceLogFormat(trace, "Releasing %u (Zarlink) of %u fxs lines", group.LineCount,
                        group.LineCount);
        // Also sets the counts to 0, so later calls find no FXS lines and ids are no longer offset
        // by FXS devices.
        group = FxsGroup();
    }
    ReleaseFxoGroups();
}
