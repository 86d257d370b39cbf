// The FXS group of the voice path manager: two lines per Vp880 device, four
// devices to a ring generator (the "flyback"), on which at most four lines
// ring at once; the others wait for a free position in line order.

#include "ROzozi/KHostSystem.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/HardwareModular.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/VoicePath/FxsProfiles.h"
#include "board/Core/VoicePathManager.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t kLinesPerFlyback = 8;
constexpr int32_t kRingsPerFlyback = 4;
constexpr uint32_t kRingTimeoutTurns = 500;
constexpr uint32_t kLineConditionDelayMs = 500;
constexpr uint32_t kQuickRingStartMs = 200;
constexpr uint8_t kIdentity[2] = {0x04, 0xB3};
constexpr int kCodecLinear = 2;
constexpr uint16_t kFxsEventMask[VP_EVENT_CATEGORIES] = {0x1F00, 0x0200, 0x0000,
                                                         0xFFC2, 0xFC00, 0xF800};
constexpr uint32_t kHookOff = 0, kHookOn = 1;

FxsGroup& Group() {
    return VoicePathManager::map.Fxs;
}

bool Acted(uint32_t state) {
    return state == FXS_IN_SERVICE || state == FXS_RINGING || state == FXS_WAITING_RING;
}

bool Failed(uint32_t state) {
    return state == FXS_DEVICE_FAILURE || state == FXS_DEVICE_FAILURE_21;
}

// The lines of a ring generator that exist.
uint32_t FlybackEnd(uint32_t flyback) {
    return std::min(Group().LineCount, (flyback + 1) * kLinesPerFlyback);
}

void LogStep(const char* step, uint8_t id, int status, bool initialisation = false) {
    if (status == 0)
        DeviceLogFormat(VoicePathManager::trace, "%s( deviceId %u ) success", step, id);
    else
        DeviceLogFormat(initialisation ? VoicePathManager::note : VoicePathManager::trace,
                        "%s( deviceId %u ) error %d", step, id, status);
}

void LineConditionTimer(void* device) {
    VoicePathManager::FXSReportLineConditions(uint32_t(reinterpret_cast<uintptr_t>(device)));
}

// The device, DC and ring profiles by the device's place and distance.
void ChooseProfiles(uint32_t index, uint32_t distance, const VpProfile*& device,
                    const VpProfile*& dc, const VpProfile*& ring) {
    const bool master = index % 4 == 0;
    const char* role = master ? "master" : "slave";
    if (distance == 2) {
        DeviceLogFormat(VoicePathManager::trace, "init %s device with line distance %u (Long)", role,
                        distance);
    } else if (distance == 1) {
        DeviceLogFormat(VoicePathManager::trace, "init %s device with line distance %u (Normal)",
                        role, distance);
    } else {
        DeviceLogFormat(VoicePathManager::warn,
                        "line distance not configured to %s device %u, initializing default '1' (Normal)",
                        role, index);
    }
    const bool isLong = distance == 2;
    dc = isLong ? &FxsProfiles::DcLong : &FxsProfiles::Dc;
    ring = isLong ? &FxsProfiles::RingLong : &FxsProfiles::Ring;
    device = !master ? &FxsProfiles::SlaveDevice
                     : (isLong ? &FxsProfiles::MasterDeviceLong : &FxsProfiles::MasterDevice);
}

}  // namespace

void VoicePathManager::FXSLineDistance(uint32_t line, uint32_t distance) {
    Lock hold(VoicePathMutex);
    FxsGroup& group = Group();
    if (line >= group.LineCount)
        return;
    DeviceLogFormat(trace, "FXSLineDistance( line %u distance %u )", line, distance);
    FxsDevice& device = group.Devices[line / 2];
    if (device.Distance == 0 && line % 2 == 1) {
        if (distance != 1 && distance != 2) {
            DeviceLogFormat(warn, "received an unknown distance to device %u, using default '1' (Normal)",
                            line / 2);
            distance = 1;
        }
        device.Distance = distance;
        ++group.ConfiguredDevices;
    }
    if (group.ConfiguredDevices == group.DeviceCount)
        StartFXSDevices();
}

void VoicePathManager::StartFXSDevices() {
    Lock hold(VoicePathMutex);
    FxsGroup& group = Group();
    if (group.Devices.empty() || group.Ready)
        return;
    DeviceLogFormat(trace, "StartFXSDevices( NumOfFxs %u )", group.LineCount);
    for (uint32_t index = 0; index < group.DeviceCount; ++index) {
        FxsDevice& device = group.Devices[index];
        device.Id = uint8_t(index);
        device.FaultFlags = 0;
        device.Status = VpMakeDeviceObject(VP_DEV_880_SERIES, device.Id, &device.DeviceContext,
                                           &device.DeviceObject);
        LogStep("VpMakeDeviceObject", device.Id, device.Status);
        bool failed = device.Status != 0;
        for (uint8_t slot = 0; slot < 2; ++slot) {
            FxsLine& line = group.Lines[2 * index + slot];
            line.State = FXS_CREATED;
            line.TransmitSlot = line.ReceiveSlot = 0;
            line.Counter = 0;
            device.Status = VpMakeLineObject(VP_TERM_FXS_GENERIC, slot, &line.LineContext,
                                             &line.LineObject, &device.DeviceContext);
            LogStep("VpMakeLineObject", device.Id, device.Status);
            failed = failed || device.Status != 0;
        }
        if (index % 4 == 0)
            group.RingCount[index / 4] = 0;
        const VpProfile *deviceProfile, *dc, *ring;
        ChooseProfiles(index, device.Distance, deviceProfile, dc, ring);
        device.Status = VpInitDevice(&device.DeviceContext, deviceProfile, &FxsProfiles::AcBrazil, dc,
                                     ring, nullptr, nullptr);
        LogStep("VpInitDevice", device.Id, device.Status, true);
        failed = failed || device.Status != 0;
        if (failed) {
            // The status of the step that failed decides the state.
            if (device.Status == 0)
                device.Status = VP_STATUS_FAILURE;
            const uint32_t state = device.Status == VP_STATUS_NO_CHIP ? FXS_DEVICE_FAILURE_21
                                                                       : FXS_DEVICE_FAILURE;
            group.Lines[2 * index].State = group.Lines[2 * index + 1].State = state;
        }
    }
    for (uint32_t report = 0; report < group.DeviceCount / group.DevicesPerGroup; ++report) {
        bool success = true;
        for (uint32_t i = 0; i < group.DevicesPerGroup; ++i)
            success = success && group.Devices[report * group.DevicesPerGroup + i].Status == 0;
        ReportInitStep(rozozi::fstring("FXS_GROUP[%d]", int(report)), success);
    }
    StartEventThread();
    group.Ready = true;
}

void VoicePathManager::FxsInitComplete(uint32_t index) {
    FxsGroup& group = Group();
    FxsDevice& device = group.Devices[index];
    const bool modular = dynamic_cast<HardwareModular*>(&BoardHardware()) != nullptr;
    for (uint32_t line = 2 * index; line < 2 * index + 2; ++line) {
        FxsLine& record = group.Lines[line];
        VpSetOption(&record.LineContext, nullptr, VP_OPTION_ID_CODEC, &kCodecLinear);
        const uint8_t slot = uint8_t(2 * (modular ? line % 8 : line));
        record.TransmitSlot = record.ReceiveSlot = slot;
        const uint8_t slots[2] = {slot, slot};
        VpSetOption(&record.LineContext, nullptr, VP_OPTION_ID_TIMESLOT, slots);
        VpSetLineState(&record.LineContext, VP_LINE_STANDBY);
    }
    std::copy(std::begin(kFxsEventMask), std::end(kFxsEventMask), device.EventMask);
    VpSetOption(nullptr, &device.DeviceContext, VP_OPTION_ID_EVENT_MASK, device.EventMask);
    if (index % 4 == 0)
        CalibrateFxsGroup(index);
}

void VoicePathManager::CalibrateFxsGroup(uint32_t master) {
    Lock hold(VoicePathMutex);
    FxsGroup& group = Group();
    DeviceLogFormat(trace, "Calibrating fxs lines of the master device %u", master);
    for (uint32_t line = 2 * master; line < FlybackEnd(master / 4); ++line) {
        if (group.Lines[line].State != FXS_CREATED)
            continue;
        DeviceLogFormat(trace, "Calibrating fxs line %u", line);
        VpCalLine(&group.Lines[line].LineContext);
    }
}

bool VoicePathManager::IsMasterLineReady(uint32_t master) {
    Lock hold(VoicePathMutex);
    FxsGroup& group = Group();
    for (uint32_t line = 2 * master; line < 2 * master + 2 && line < group.LineCount; ++line) {
        const uint32_t state = group.Lines[line].State;
        if (state != FXS_IN_SERVICE && state != FXS_CALIBRATED && state != FXS_SUSPENDED)
            return false;
    }
    return true;
}

void VoicePathManager::ArmLineConditionReport(uint32_t master) {
    TimerManager::instance()->startTimer(kLineConditionDelayMs,
                                         reinterpret_cast<void*>(uintptr_t(master)),
                                         &LineConditionTimer);
}

void VoicePathManager::FxsCalibrationComplete(uint32_t index, uint32_t channel) {
    FxsGroup& group = Group();
    FxsLine& line = group.Lines[2 * index + channel];
    if (!hasCommunication) {
        line.State = FXS_SUSPENDED;
        return;
    }
    line.State = FXS_CALIBRATED;
    VpSetLineState(&line.LineContext, VP_LINE_STANDBY);
    if (index % 4 == 0 && IsMasterLineReady(index))
        ArmLineConditionReport(index);
}

void VoicePathManager::FXSReportLineConditions(uint32_t master) {
    Lock hold(VoicePathMutex);
    FxsGroup& group = Group();
    if (master >= group.DeviceCount)
        return;
    DeviceLogFormat(trace, "Reporting fxs line conditions of the master device %u", master);
    VoicePathEvents& events = VoicePathEvents::Current();
    for (uint32_t line = 2 * master; line < FlybackEnd(master / 4); ++line) {
        FxsLine& record = group.Lines[line];
        if (record.State != FXS_CALIBRATED) {
            events.FxsBranchState(line, record.State);
            continue;
        }
        bool offHook = false;
        VpGetLineStatus(&record.LineContext, VP_INPUT_HOOK, &offHook);
        record.State = FXS_IN_SERVICE;
        events.FxsBranchState(line, FXS_IN_SERVICE);
        DeviceLogFormat(trace, "Releasing fxs line %u, with %s hook", line, offHook ? "off" : "on");
        events.FxsHookChanged(line, offHook ? kHookOff : kHookOn);
        VpSetLineState(&record.LineContext, offHook ? VP_LINE_ACTIVE : VP_LINE_OHT);
    }
}

void VoicePathManager::ProcessFxsSignal(const VpEventType& event) {
    FxsGroup& group = Group();
    if (event.deviceId >= group.DeviceCount) {
        DeviceLogFormat(warn, "VpProcessEvent( SIGNALING UNKNOWN, eventId %u, deviceId %u )",
                        event.eventId, event.deviceId);
        return;
    }
    FxsDevice& device = group.Devices[event.deviceId];
    const uint32_t line = event.deviceId * 2u + event.channelId;
    switch (event.eventId) {
        case VP_LINE_EVID_HOOK_OFF:
        case VP_LINE_EVID_HOOK_ON: {
            FxsLine& record = group.Lines[line];
            if (!hasCommunication || !Acted(record.State))
                return;
            const bool off = event.eventId == VP_LINE_EVID_HOOK_OFF;
            DeviceLogFormat(trace, "VpProcessEvent( SIGNALING %s, deviceId %u, channelId %u )",
                            off ? "HOOK_OFF" : "HOOK_ON", event.deviceId, event.channelId);
            VoicePathEvents::Current().FxsHookChanged(line, off ? kHookOff : kHookOn);
            VpSetLineState(&record.LineContext, off ? VP_LINE_ACTIVE : VP_LINE_OHT);
            return;
        }
        case VP_LINE_EVID_GKEY_DET:
        case VP_LINE_EVID_GKEY_REL: {
            const bool detected = event.eventId == VP_LINE_EVID_GKEY_DET;
            const uint8_t bit = detected ? 0x02 : 0x04;
            if (device.FaultFlags & bit)
                return;
            device.FaultFlags |= bit;
            DeviceLogFormat(warn, "VpProcessEvent( WARNING %s, deviceId %u )",
                            detected ? "GKEY_DET" : "GKEY_REL", event.deviceId);
            return;
        }
        default:
            DeviceLogFormat(warn, "VpProcessEvent( SIGNALING UNKNOWN, eventId %u, deviceId %u )",
                            event.eventId, event.deviceId);
    }
}

void VoicePathManager::FXSRingControl(uint32_t line, uint32_t on) {
    Lock hold(VoicePathMutex);
    if (line >= Group().LineCount || !Acted(Group().Lines[line].State))
        return;
    if (on == 1)
        RingOn(line);
    else
        RingOff(line);
}

void VoicePathManager::RingOn(uint32_t line) {
    FxsGroup& group = Group();
    FxsLine& record = group.Lines[line];
    if (record.State != FXS_IN_SERVICE)
        return;
    const uint32_t flyback = line / kLinesPerFlyback;
    int32_t& count = group.RingCount[flyback];
    if (count >= kRingsPerFlyback) {
        record.State = FXS_WAITING_RING;
        record.Counter = KHostSystem::GetTick();
        DeviceLogFormat(trace,
                        "FXSRingControl( RING ON,  line %u: Exceeds %d rings / flyback %u, waiting free ring position...)",
                        line, kRingsPerFlyback, flyback);
        return;
    }
    ++count;
    record.State = FXS_RINGING;
    record.Counter = 0;
    VpSetLineState(&record.LineContext, VP_LINE_RINGING);
    DeviceLogFormat(trace, "FXSRingControl( RING ON,  line %u: Flyback %u count = %d )", line, flyback,
                    count);
}

void VoicePathManager::RingOff(uint32_t line) {
    FxsGroup& group = Group();
    FxsLine& record = group.Lines[line];
    const uint32_t flyback = line / kLinesPerFlyback;
    int32_t& count = group.RingCount[flyback];
    if (record.State == FXS_WAITING_RING) {
        const uint32_t waited = KHostSystem::GetTick() - record.Counter;
        record.State = FXS_IN_SERVICE;
        record.Counter = 0;
        DeviceLogFormat(warn, "FXSRingControl( RING OFF, line %u: Waited %u ms for free ring position )",
                        line, waited);
        return;
    }
    if (record.State != FXS_RINGING)
        return;
    if (count <= 0) {
        DeviceLogFormat(trace, "FXSRingControl( RING OFF, line %u: No FXS ringing on flyback )", line);
        return;
    }
    --count;
    record.State = FXS_IN_SERVICE;
    record.Counter = 0;
    VpSetLineState(&record.LineContext, VP_LINE_OHT);
    DeviceLogFormat(trace, "FXSRingControl( RING OFF, line %u: Flyback %u count = %d )", line, flyback,
                    count);
    for (uint32_t other = flyback * kLinesPerFlyback; other < FlybackEnd(flyback); ++other) {
        FxsLine& waiting = group.Lines[other];
        if (waiting.State != FXS_WAITING_RING)
            continue;
        ++count;
        const uint32_t waited = KHostSystem::GetTick() - waiting.Counter;
        waiting.State = FXS_RINGING;
        waiting.Counter = 0;
        VpSetLineState(&waiting.LineContext, VP_LINE_RINGING);
        DeviceLogFormat(waited <= kQuickRingStartMs ? trace : warn,
                        "FXSRingControl( RING OFF, line %u -> RING ON, line %u: Waited %u ms for free flyback )",
                        line, other, waited);
        return;
    }
}

void VoicePathManager::PollFxsDevices() {
    FxsGroup& group = Group();
    if (!group.Ready)
        return;
    for (uint32_t index = 0; index < group.DeviceCount; ++index) {
        FxsDevice& device = group.Devices[index];
        bool serviced = false;
        for (uint32_t line = 2 * index; line < 2 * index + 2; ++line) {
            if (!serviced && !Failed(group.Lines[line].State)) {
                PollDevice(device.FaultFlags, device.Id, kIdentity, device.DeviceContext,
                           device.EventPending, device.Event);
                serviced = !(device.FaultFlags & 1);
            }
            SuperviseFxsLine(line);
        }
    }
}

void VoicePathManager::SuperviseFxsLine(uint32_t line) {
    FxsGroup& group = Group();
    FxsLine& record = group.Lines[line];
    switch (record.State) {
        case FXS_IN_SERVICE:
        case FXS_CREATED:
        case FXS_CALIBRATED:
        case FXS_WAITING_RING:
            return;
        case FXS_RINGING:
            if (++record.Counter < kRingTimeoutTurns)
                return;
            DeviceLogFormat(warn, "VoicePathHandler( FXS_RINGING_TIMEOUT, line %u )", line);
            --group.RingCount[line / kLinesPerFlyback];
            record.State = FXS_IN_SERVICE;
            record.Counter = 0;
            VpSetLineState(&record.LineContext, VP_LINE_OHT);
            return;
        case FXS_SUSPENDED:
        case FXS_DEVICE_FAILURE:
        case FXS_DEVICE_FAILURE_21: {
            uint8_t state = VP_LINE_DISCONNECT;
            VpGetLineState(&record.LineContext, &state);
            if (state != VP_LINE_DISCONNECT)
                VpSetLineState(&record.LineContext, VP_LINE_DISCONNECT);
            return;
        }
        default:
            DeviceLogFormat(warn, "VoicePathHandler( FXS LINE STATE UNKNOWN, line %u state %u )", line,
                            record.State);
    }
}
