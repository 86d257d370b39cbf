// The FXO groups of the voice path manager: lines on which the module is
// the telephone towards an exchange, one per Vp890 device (channel 1) or
// per DAA chip. VP hook changes are carried out by the hook monitor, DAA
// ones at once.

#include "ROzozi/KHostSystem.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"
#include "board/Core/VoicePath/FxoProfiles.h"
#include "board/Core/VoicePathManager.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint8_t kIdentity[2] = {0x02, 0x01};
constexpr uint8_t kFxoChannel = 1;
constexpr uint8_t kTermFxo = 128;
constexpr int kCodecLinear = 2;
constexpr uint16_t kFxoEventMask[VP_EVENT_CATEGORIES] = {0x1F00, 0x0200, 0x0000,
                                                         0xFFC2, 0xFC00, 0xF800};
constexpr uint32_t kHookMonitorStepMs = 25;
constexpr uint8_t kLineOht = 25, kLineLoopOpen = 26, kLineHeld = 27, kLineTalk = 28;
constexpr uint32_t kSlotModuleFxo = 3, kChipZarlink = 1, kChipSilabs = 2;
constexpr int kDaaNoChip = 3;
constexpr int kFxoChannelType = 1;

VoicePathEvents& Events() {
    return VoicePathEvents::Current();
}

bool Failed(uint32_t state) {
    return state == FXO_DEVICE_FAILURE || state == FXO_DEVICE_FAILURE_STATUS;
}

uint32_t FailureState(int status, int withStatus) {
    return status == withStatus ? FXO_DEVICE_FAILURE_STATUS : FXO_DEVICE_FAILURE;
}

void LogStep(const KLogChannel& channel, const char* step, uint8_t id, int status) {
    if (status == 0)
        DeviceLogFormat(VoicePathManager::trace, "%s( deviceId %u ) success", step, id);
    else
        DeviceLogFormat(channel, "%s( deviceId %u ) error %d", step, id, status);
}

// Report groups of a start: complete groups only.
template <typename Devices>
void ReportGroups(const char* name, const Devices& devices, uint32_t perGroup) {
    for (uint32_t report = 0; report < devices.size() / perGroup; ++report) {
        bool success = true;
        for (uint32_t i = 0; i < perGroup; ++i)
            success = success && devices[report * perGroup + i].Status == 0;
        ReportInitStep(rozozi::fstring(name, int(report)), success);
    }
}

void FlashTimer(void* line) {
    VoicePathManager::FXOFlashTimeout(uint32_t(reinterpret_cast<uintptr_t>(line)));
}

void CancelFlash(unsigned& timer) {
    if (timer == 0)
        return;
    TimerManager::instance()->stopTimer(timer);
    timer = 0;
}

// 600 and 900 ohms as they are, anything else as 600; false when unknown.
uint32_t KnownImpedance(uint32_t ohms, uint32_t index) {
    if (ohms == 600 || ohms == 900)
        return ohms;
    DeviceLogFormat(VoicePathManager::warn,
                    "received an unknown impedance to device %u, using default 600Ohm", index);
    return 600;
}

// The impedance the start takes: 0 (never configured) warns and becomes 600.
bool StartImpedance(uint32_t& impedance, uint32_t index) {
    if (impedance == 600 || impedance == 900) {
        DeviceLogFormat(VoicePathManager::trace, "init device with line impedance %u (%uOhm)",
                        impedance, impedance);
        return impedance == 900;
    }
    DeviceLogFormat(VoicePathManager::warn,
                    "line impedance not configured to device %u, initializing default 600Ohm",
                    index);
    impedance = 600;
    return false;
}

template <typename Group>
void AllocateGroup(Group& group, uint32_t lines, const char* maker, uint32_t fxo) {
    group.Ready = false;
    group.DeviceCount = group.LineCount = lines;
    group.DevicesPerGroup = 4;
    group.LinesPerDevice = 1;
    group.ConfiguredDevices = 0;
    if (lines == 0)
        return;
    DeviceLogFormat(VoicePathManager::trace, "Allocating %u (%s) of %u fxo lines", lines, maker,
                    fxo);
    group.Devices.assign(lines, typename decltype(group.Devices)::value_type());
    group.Lines.assign(lines, typename decltype(group.Lines)::value_type());
}

}  // namespace

void VoicePathManager::AllocateFxoGroups(uint32_t fxo) {
    uint32_t vp = 0, daa = 0;
    const std::list<SlotInfo>& slots = SystemInfo::Ref().Slots;
    if (slots.empty()) {
        vp = fxo;
    } else {
        for (const SlotInfo& slot : slots) {
            if (slot.type != kSlotModuleFxo)
                continue;
            if (slot.fxoChip == kChipZarlink)
                vp += 4;
            else if (slot.fxoChip == kChipSilabs)
                daa += 4;
        }
    }
    AllocateGroup(map.Fxo, vp, "Zarlink", fxo);
    AllocateGroup(map.Daa, daa, "Silabs", fxo);
}

void VoicePathManager::FXOLineImpedance(uint32_t line, uint32_t ohms) {
    Lock hold(VoicePathMutex);
    DeviceLogFormat(trace, "FXOLineImpedance( line %u, impedance %u )", line, ohms);
    const uint32_t vp = map.Fxo.LineCount;
    if (line < vp) {
        FxoDevice& device = map.Fxo.Devices[line];
        if (device.Impedance == 0) {
            device.Impedance = KnownImpedance(ohms, line);
            ++map.Fxo.ConfiguredDevices;
        }
        if (map.Fxo.ConfiguredDevices == map.Fxo.DeviceCount)
            StartFXODevices();
    } else if (line - vp < map.Daa.LineCount) {
        DaaDevice& device = map.Daa.Devices[line - vp];
        if (device.Impedance == 0) {
            device.Impedance = KnownImpedance(ohms, line - vp);
            ++map.Daa.ConfiguredDevices;
        }
        if (map.Daa.ConfiguredDevices == map.Daa.DeviceCount)
            StartFXOSIDevices();
    }
}

void VoicePathManager::StartHookMonitor() {
    if (FxoHookMonitorStarted.exchange(true))
        return;
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&VoicePathManager::FXOHookMonitor),
                                  nullptr)) {
        FxoHookMonitorStarted = false;
        DeviceLogFormat(error, "unable to start %s", "FXOHookMonitor");
    }
}

void VoicePathManager::StartFXODevices() {
    Lock hold(VoicePathMutex);
    FxoGroup& group = map.Fxo;
    if (group.Devices.empty() || group.Ready)
        return;
    DeviceLogFormat(trace, "StartFXODevices( NumOfFxo %u )", group.LineCount);
    for (uint32_t index = 0; index < group.DeviceCount; ++index) {
        FxoDevice& device = group.Devices[index];
        FxoLine& line = group.Lines[index];
        device.Id = uint8_t(index + map.Fxs.DeviceCount);
        device.FaultFlags = 0;
        device.Status = VpMakeDeviceObject(VP_DEV_890_SERIES, device.Id, &device.DeviceContext,
                                           &device.DeviceObject);
        LogStep(trace, "VpMakeDeviceObject", device.Id, device.Status);
        bool failed = device.Status != 0;
        line.State = FXO_CREATED;
        line.TransmitSlot = line.ReceiveSlot = 0;
        line.HookStep = 0;
        line.RequestedHook = kFxoOnHook;
        device.Status = VpMakeLineObject(kTermFxo, kFxoChannel, &line.LineContext, &line.LineObject,
                                         &device.DeviceContext);
        LogStep(trace, "VpMakeLineObject", device.Id, device.Status);
        failed = failed || device.Status != 0;
        const bool brazil = StartImpedance(device.Impedance, index);
        device.Status = VpInitDevice(&device.DeviceContext, &FxoProfiles::Device, nullptr, nullptr,
                                     nullptr, brazil ? &FxoProfiles::AcBrazil : &FxoProfiles::Ac600,
                                     brazil ? &FxoProfiles::DialingBrazil : &FxoProfiles::Dialing);
        LogStep(note, "VpInitDevice", device.Id, device.Status);
        if (failed || device.Status != 0) {
            if (device.Status == 0)
                device.Status = VP_STATUS_FAILURE;
            line.State = FailureState(device.Status, VP_STATUS_NO_CHIP);
        }
    }
    ReportGroups("FXO_GROUP[%d]", group.Devices, group.DevicesPerGroup);
    StartEventThread();
    StartHookMonitor();
    for (uint32_t line = 0; line < group.LineCount; ++line)
        Events().FxoLineState(line, group.Lines[line].State);
    group.Ready = true;
}

void VoicePathManager::StartFXOSIDevices() {
    Lock hold(VoicePathMutex);
    DaaGroup& group = map.Daa;
    if (group.Devices.empty() || group.Ready)
        return;
    DeviceLogFormat(trace, "StartFXOSIDevices( NumOfFxo %u )", group.LineCount);
    bool panic = SiAllocateObjects(&group.ControlBlock) != 0;
    if (!panic) {
        for (uint32_t index = 0; index < group.DeviceCount; ++index) {
            DaaDevice& device = group.Devices[index];
            DaaLine& line = group.Lines[index];
            device.Id = uint8_t(index + map.Fxs.DeviceCount + map.Fxo.DeviceCount);
            device.Status = SiMakeDeviceObject(device.Id, &group.ControlBlock,
                                               &device.DeviceContext, &device.DeviceState);
            LogStep(trace, "SiMakeDeviceObject", device.Id, device.Status);
            if (device.Status != 0) {
                line.State = FailureState(device.Status, kDaaNoChip);
                continue;
            }
            const int made = SiMakeLineObject(0, &group.ControlBlock, &line.LineContext,
                                              &line.LineState, &device.DeviceContext);
            LogStep(trace, "SiMakeLineObject", device.Id, made);
            line.State = made == 0 ? FXO_CREATED : FXO_DEVICE_FAILURE;
        }
        panic = SiSetupControlInterface(&group.ControlBlock) != 0;
    }
    if (!panic) {
        for (uint32_t index = 0; index < group.DeviceCount; ++index) {
            DaaDevice& device = group.Devices[index];
            const bool nineHundred = StartImpedance(device.Impedance, index);
            device.Status = SiInitDevice(&device.DeviceContext,
                                         nineHundred ? FxoProfiles::Si900 : FxoProfiles::Si600);
            LogStep(note, "SiInitDevice", device.Id, device.Status);
            if (device.Status != 0)
                group.Lines[index].State = FailureState(device.Status, kDaaNoChip);
        }
        ReportGroups("FXO_GROUP[%d]", group.Devices, group.DevicesPerGroup);
    } else {
        for (uint32_t index = 0; index < group.DeviceCount; ++index)
            group.Lines[index].State = FailureState(group.Devices[index].Status, kDaaNoChip);
        DeviceLogFormat(error, "ProSLIC PANIC!");
    }
    StartEventThread();
    for (uint32_t line = 0; line < group.LineCount; ++line)
        Events().FxoLineState(map.Fxo.LineCount + line, group.Lines[line].State);
    group.Ready = true;
}

void VoicePathManager::FXOHookControl(uint32_t line, uint32_t hook) {
    Lock hold(VoicePathMutex);
    const uint32_t vp = map.Fxo.LineCount;
    if (line < vp) {
        FxoLine& record = map.Fxo.Lines[line];
        if (record.State != FXO_IN_SERVICE)
            return;
        CancelFlash(record.FlashTimer);
        record.RequestedHook = hook;
        record.HookStep = 1;
        if (hook == kFxoOnHook)
            DeviceLogFormat(trace, "FXOHookControl( HOOK ON, line %u )", line);
        else if (hook == kFxoOffHook)
            DeviceLogFormat(trace, "FXOHookControl( HOOK OFF, line %u )", line);
    } else if (line - vp < map.Daa.LineCount) {
        DaaLine& record = map.Daa.Lines[line - vp];
        if (record.State != FXO_IN_SERVICE)
            return;
        CancelFlash(record.FlashTimer);
        const bool on = hook == kFxoOnHook;
        record.RequestedHook = on ? kFxoOnHook : kFxoOffHook;
        DeviceLogFormat(trace, "FXOHookControl( HOOK %s, line %u )", on ? "ON" : "OFF", line);
        SiSetHookState(&record.LineContext, on ? SI_HOOK_ON_MONITOR : SI_HOOK_OFF);
    }
}

void* VoicePathManager::FXOHookMonitor(void*) {
    LogThreadStart("FXOHookMonitor");
    while (VoicePathRunning) {
        FxoHookMonitorPass();
        KHostSystem::Delay(kHookMonitorStepMs);
    }
    VoicePathHandlerFinished.Release();
    return nullptr;
}

void VoicePathManager::FxoHookMonitorPass() {
    Lock hold(VoicePathMutex);
    FxoGroup& group = map.Fxo;
    if (!group.Ready)
        return;
    for (uint32_t line = 0; line < group.LineCount; ++line) {
        FxoLine& record = group.Lines[line];
        if (record.State > FXO_DEVICE_FAILURE_STATUS) {
            DeviceLogFormat(warn, "FXOHookMonitor( FXO LINE STATE UNKNOWN, line %u state %u )",
                            line, record.State);
            continue;
        }
        if (record.State != FXO_IN_SERVICE)
            continue;
        switch (record.HookStep) {
            case 0:
                break;
            case 1:
                DeviceLogFormat(trace, "FXOHookMonitor( FXOHookLOPEN, line %u )", line);
                VpSetLineState(&record.LineContext, kLineLoopOpen);
                record.HookStep = record.RequestedHook == kFxoOnHook ? 2 : 3;
                break;
            case 2:
                DeviceLogFormat(trace, "FXOHookMonitor( FXOHookOHT, line %u )", line);
                VpSetLineState(&record.LineContext, kLineOht);
                record.HookStep = 0;
                AdjustFxoGain(line);
                break;
            case 3:
                DeviceLogFormat(trace, "FXOHookMonitor( FXOHookTALK, line %u )", line);
                VpSetLineState(&record.LineContext, kLineTalk);
                record.HookStep = 0;
                AdjustFxoGain(line);
                break;
            default:
                DeviceLogFormat(warn, "FXOHookMonitor( FXO HOOK STATE UNKNOWN, line %u state %u )",
                                line, record.HookStep);
        }
    }
}

void VoicePathManager::AdjustFxoGain(uint32_t line) {
    Lock hold(VoicePathMutex);
    if (line >= map.Fxo.LineCount)
        return;
    FxoLine& record = map.Fxo.Lines[line];
    const bool on = record.RequestedHook == kFxoOnHook;
    DeviceLogFormat(trace, "Adjusting gain to %s state of the fxo line %u",
                    on ? "on hook" : "off hook", line);
    if (record.State != FXO_IN_SERVICE)
        return;
    const int channel = BoardHardware().ChannelTypeOffset(kFxoChannelType) + int(line);
    if (on) {
        DspCommandSet::Ref().ResetChannelProfile(channel);
        VpSetRelGain(&record.LineContext, 0x1013, 0x1013);
    } else {
        DspCommandSet::Ref().SetChannelProfile(channel);
        VpSetRelGain(&record.LineContext, 0x4000, 0x2013);
    }
}

void VoicePathManager::FXOFlash(uint32_t line, uint32_t duration) {
    Lock hold(VoicePathMutex);
    DeviceLogFormat(trace, "FXOFlash( line %u duration %u )", line, duration);
    const uint32_t vp = map.Fxo.LineCount;
    unsigned* timer = nullptr;
    if (line < vp && map.Fxo.Lines[line].State == FXO_IN_SERVICE) {
        VpSetLineState(&map.Fxo.Lines[line].LineContext, kLineLoopOpen);
        timer = &map.Fxo.Lines[line].FlashTimer;
    } else if (line >= vp && line - vp < map.Daa.LineCount &&
               map.Daa.Lines[line - vp].State == FXO_IN_SERVICE) {
        SiSetHookState(&map.Daa.Lines[line - vp].LineContext, SI_HOOK_ON_MONITOR);
        timer = &map.Daa.Lines[line - vp].FlashTimer;
    }
    if (!timer)
        return;
    CancelFlash(*timer);
    *timer = TimerManager::instance()->startTimer(
        duration, reinterpret_cast<void*>(uintptr_t(line)), &FlashTimer);
}

// The flash ends in what the line's requested hook calls for, and only on a
// line still in service: a hook command or a feed loss meanwhile wins.
void VoicePathManager::FXOFlashTimeout(uint32_t line) {
    Lock hold(VoicePathMutex);
    DeviceLogFormat(trace, "FXOFlashTimeout( line %u )", line);
    const uint32_t vp = map.Fxo.LineCount;
    if (line < vp) {
        FxoLine& record = map.Fxo.Lines[line];
        record.FlashTimer = 0;
        if (record.State == FXO_IN_SERVICE)
            VpSetLineState(&record.LineContext,
                           record.RequestedHook == kFxoOnHook ? kLineOht : kLineTalk);
    } else if (line - vp < map.Daa.LineCount) {
        DaaLine& record = map.Daa.Lines[line - vp];
        record.FlashTimer = 0;
        if (record.State == FXO_IN_SERVICE)
            SiSetHookState(&record.LineContext,
                           record.RequestedHook == kFxoOnHook ? SI_HOOK_ON_MONITOR : SI_HOOK_OFF);
    }
}

void VoicePathManager::FXOGetLineState(uint32_t line) {
    const uint32_t vp = map.Fxo.LineCount;
    if (line < vp)
        Events().FxoLineState(line, map.Fxo.Lines[line].State);
    else if (line - vp < map.Daa.LineCount)
        Events().FxoLineState(line, map.Daa.Lines[line - vp].State);
}

void VoicePathManager::FxoInitComplete(uint32_t index) {
    FxoGroup& group = map.Fxo;
    FxoDevice& device = group.Devices[index];
    FxoLine& line = group.Lines[index];
    VpSetOption(&line.LineContext, nullptr, VP_OPTION_ID_CODEC, &kCodecLinear);
    const uint8_t slot = uint8_t(2 * (index % 4));
    line.TransmitSlot = line.ReceiveSlot = slot;
    const uint8_t slots[2] = {slot, slot};
    VpSetOption(&line.LineContext, nullptr, VP_OPTION_ID_TIMESLOT, slots);
    VpSetLineState(&line.LineContext, kLineLoopOpen);
    std::copy(std::begin(kFxoEventMask), std::end(kFxoEventMask), device.EventMask);
    VpSetOption(nullptr, &device.DeviceContext, VP_OPTION_ID_EVENT_MASK, device.EventMask);
}

void VoicePathManager::FxoFeedReturned(uint32_t line, bool report) {
    FxoLine& record = map.Fxo.Lines[line];
    if (report) {
        record.State = hasCommunication ? FXO_IN_SERVICE : FXO_SUSPENDED;
        Events().FxoLineState(line, record.State);
    }
    record.RequestedHook = kFxoOnHook;
    record.HookStep = 0;
    VpSetLineState(&record.LineContext, kLineOht);
    AdjustFxoGain(line);
}

void VoicePathManager::ProcessFxoEvent(const VpEventType& event) {
    static const std::pair<uint16_t, const char*> kNames[] = {
        {VP_LINE_EVID_RING_ON, "RING_ON"},
        {VP_LINE_EVID_RING_OFF, "RING_OFF"},
        {VP_LINE_EVID_LIU, "LIU"},
        {VP_LINE_EVID_LNIU, "LNIU"},
        {VP_LINE_EVID_FEED_DIS, "FEED_DIS"},
        {VP_LINE_EVID_FEED_EN, "FEED_EN"},
        {VP_LINE_EVID_DISCONNECT, "DISCONNECT"},
        {VP_LINE_EVID_RECONNECT, "RECONNECT"},
        {VP_LINE_EVID_POH, "POH"},
        {VP_LINE_EVID_PNOH, "PNOH"}};
    const uint32_t index = event.deviceId - map.Fxs.DeviceCount;
    if (event.deviceId < map.Fxs.DeviceCount || index >= map.Fxo.DeviceCount ||
        event.channelId < 1) {
        DeviceLogFormat(warn, "VpProcessEvent( FXO UNKNOWN, eventId %u, deviceId %u )",
                        event.eventId, event.deviceId);
        return;
    }
    const uint32_t line = index + event.channelId - 1;
    if (event.eventId == VP_LINE_EVID_POLREV) {
        DeviceLogFormat(trace, "VpProcessEvent( FXO POLREV (%u), deviceId %u, channelId %u )",
                        event.eventData, event.deviceId, event.channelId);
        if (hasCommunication && map.Fxo.Lines[line].RequestedHook == kFxoOffHook)
            Events().FxoPolarityReversal(line);
        return;
    }
    const char* name = nullptr;
    for (const auto& [id, text] : kNames)
        if (id == event.eventId)
            name = text;
    if (!name) {
        DeviceLogFormat(warn, "VpProcessEvent( FXO UNKNOWN, eventId %u, deviceId %u )",
                        event.eventId, event.deviceId);
        return;
    }
    DeviceLogFormat(trace, "VpProcessEvent( FXO %s, deviceId %u, channelId %u )", name,
                    event.deviceId, event.channelId);
    FxoLine& record = map.Fxo.Lines[line];
    switch (event.eventId) {
        case VP_LINE_EVID_RING_ON:
        case VP_LINE_EVID_RING_OFF:
            if (hasCommunication)
                Events().FxoRingChanged(line, event.eventId == VP_LINE_EVID_RING_ON ? 1 : 0);
            return;
        case VP_LINE_EVID_FEED_DIS:
        case VP_LINE_EVID_DISCONNECT:
            if (hasCommunication) {
                record.State = FXO_NO_FEED;
                Events().FxoLineState(line, FXO_NO_FEED);
            }
            record.RequestedHook = kFxoOnHook;
            record.HookStep = 0;
            VpSetLineState(&record.LineContext, kLineLoopOpen);
            return;
        case VP_LINE_EVID_FEED_EN:
            FxoFeedReturned(line, true);
            return;
        case VP_LINE_EVID_RECONNECT:
            if (hasCommunication) {
                record.State = FXO_IN_SERVICE;
                Events().FxoLineState(line, FXO_IN_SERVICE);
            }
            FxoFeedReturned(line, false);
            return;
        default:
            return;
    }
}

void VoicePathManager::PollFxoDevices() {
    FxoGroup& group = map.Fxo;
    if (!group.Ready)
        return;
    for (uint32_t index = 0; index < group.DeviceCount; ++index) {
        FxoDevice& device = group.Devices[index];
        FxoLine& line = group.Lines[index];
        if (!Failed(line.State))
            PollDevice(device.FaultFlags, device.Id, kIdentity, device.DeviceContext,
                       device.EventPending, device.Event);
        if (line.State >= FXO_SUSPENDED && line.State <= FXO_DEVICE_FAILURE_STATUS) {
            uint8_t state = kLineHeld;
            VpGetLineState(&line.LineContext, &state);
            if (state != kLineHeld)
                VpSetLineState(&line.LineContext, kLineHeld);
        } else if (line.State > FXO_DEVICE_FAILURE_STATUS) {
            DeviceLogFormat(warn, "VoicePathHandler( FXO LINE STATE UNKNOWN, line %u state %u )",
                            index, line.State);
        }
    }
}

void VoicePathManager::SiProcessEvent(const AdapterEvent& event) {
    static const char* const kFaults[] = {nullptr, "SYS_LINE_FLT", "LINE_SIDE_FLT", nullptr,
                                          "ISO_CAP_FLT"};
    const uint32_t index = DeviceIndexOf(event.DeviceId);
    const uint32_t k = index + event.Channel;
    const uint32_t hostLine = map.Fxo.LineCount + k;
    switch (event.Category) {
        case SI_EVCAT_FAULT:
            if (event.Id < 5 && kFaults[event.Id])
                DeviceLogFormat(warn, "SiProcessEvent( WARNING %s (%u), deviceId %u )",
                                kFaults[event.Id], event.Data, event.DeviceId);
            else
                DeviceLogFormat(warn, "SiProcessEvent( WARNING UNKNOWN, eventId %u, deviceId %u )",
                                event.Id, event.DeviceId);
            return;
        case SI_EVCAT_RESPONSE:
            if (event.Id != SI_EVID_DEV_INIT_CMP || k >= map.Daa.LineCount) {
                DeviceLogFormat(warn, "SiProcessEvent( RESPONSE UNKNOWN, eventId %u, deviceId %u )",
                                event.Id, event.DeviceId);
                return;
            }
            DeviceLogFormat(trace, "SiProcessEvent( RESPONSE DEV_INIT_CMP, deviceId %u )",
                            event.DeviceId);
            SiSetupPcm(&map.Daa.Lines[k].LineContext, k % 4);
            SiSetHookState(&map.Daa.Lines[k].LineContext, SI_HOOK_ON_MONITOR);
            return;
        case SI_EVCAT_LINE:
            break;
        default:
            DeviceLogFormat(
                warn, "SiProcessEvent( EVCAT UNKNOWN, eventCategory %u, eventId %u, deviceId %u )",
                event.Category, event.Id, event.DeviceId);
            return;
    }
    const char* name = event.Id == SI_FEED_EN    ? "FEED_EN"
                       : event.Id == SI_FEED_DIS ? "FEED_DIS"
                       : event.Id == SI_POLREV   ? "POLREV"
                       : event.Id == SI_RING_ON  ? "RING_ON"
                       : event.Id == SI_RING_OFF ? "RING_OFF"
                                                 : nullptr;
    if (!name || k >= map.Daa.LineCount) {
        DeviceLogFormat(warn, "SiProcessEvent( FXO UNKNOWN, eventId %u, deviceId %u )", event.Id,
                        event.DeviceId);
        return;
    }
    DeviceLogFormat(trace, "SiProcessEvent( FXO %s, deviceId %u, channelId %u )", name,
                    event.DeviceId, event.Channel);
    DaaLine& record = map.Daa.Lines[k];
    switch (event.Id) {
        case SI_FEED_EN:
            record.State = hasCommunication ? FXO_IN_SERVICE : FXO_SUSPENDED;
            Events().FxoLineState(hostLine, record.State);
            record.RequestedHook = kFxoOnHook;
            SiSetHookState(&record.LineContext, SI_HOOK_ON_MONITOR);
            return;
        case SI_FEED_DIS:
            if (hasCommunication) {
                record.State = FXO_NO_FEED;
                Events().FxoLineState(hostLine, FXO_NO_FEED);
            }
            record.RequestedHook = kFxoOnHook;
            SiSetHookState(&record.LineContext, SI_HOOK_ON_MONITOR);
            return;
        case SI_POLREV:
            if (hasCommunication)
                Events().FxoPolarityReversal(hostLine);
            return;
        default:
            if (hasCommunication)
                Events().FxoRingChanged(hostLine, event.Id == SI_RING_ON ? 1 : 0);
    }
}

void VoicePathManager::PollDaaDevices() {
    DaaGroup& group = map.Daa;
    if (!group.Ready)
        return;
    for (uint32_t index = 0; index < group.DeviceCount; ++index) {
        DaaDevice& device = group.Devices[index];
        DaaLine& line = group.Lines[index];
        if (!Failed(line.State)) {
            device.EventPending = false;
            SiApiTick(&device.DeviceContext, &device.EventPending);
            if (device.EventPending)
                while (SiGetEvent(&device.DeviceContext, &device.Event) == 1)
                    SiProcessEvent(device.Event);
        }
        if (line.State >= FXO_SUSPENDED && line.State <= FXO_DEVICE_FAILURE_STATUS)
            SiSetHookState(&line.LineContext, SI_HOOK_OFF);
        else if (line.State > FXO_DEVICE_FAILURE_STATUS)
            DeviceLogFormat(warn, "VoicePathHandler( FXO LINE STATE UNKNOWN, line %u state %u )",
                            index, line.State);
    }
}

void VoicePathManager::SuspendFxoDevices() {
    if (map.Fxo.Ready)
        for (FxoLine& line : map.Fxo.Lines)
            if (line.State == FXO_IN_SERVICE)
                line.State = FXO_SUSPENDED;
    if (map.Daa.Ready)
        for (DaaLine& line : map.Daa.Lines)
            if (line.State == FXO_IN_SERVICE)
                line.State = FXO_SUSPENDED;
    if (map.Fxo.Ready || map.Daa.Ready)
        DeviceLogFormat(note, "Suspending FXO devices...");
    if (map.FxoHi.Ready) {
        for (FxoHiLine& line : map.FxoHi.Lines)
            if (line.State == FXO_IN_SERVICE)
                line.State = FXO_SUSPENDED;
        DeviceLogFormat(note, "Suspending FXOHI devices...");
    }
}

void VoicePathManager::ResumeFxoDevices() {
    if (map.Fxo.Ready) {
        for (uint32_t line = 0; line < map.Fxo.LineCount; ++line) {
            FxoLine& record = map.Fxo.Lines[line];
            if (record.State == FXO_SUSPENDED) {
                record.RequestedHook = kFxoOnHook;
                record.HookStep = 0;
                record.State = FXO_IN_SERVICE;
                VpSetLineState(&record.LineContext, kLineOht);
                AdjustFxoGain(line);
            }
            Events().FxoLineState(line, record.State);
        }
    }
    if (map.Daa.Ready) {
        for (uint32_t line = 0; line < map.Daa.LineCount; ++line) {
            DaaLine& record = map.Daa.Lines[line];
            if (record.State == FXO_SUSPENDED) {
                record.State = FXO_IN_SERVICE;
                record.RequestedHook = kFxoOnHook;
                SiSetHookState(&record.LineContext, SI_HOOK_ON_MONITOR);
            }
            Events().FxoLineState(map.Fxo.LineCount + line, record.State);
        }
    }
    if (map.Fxo.Ready || map.Daa.Ready)
        DeviceLogFormat(note, "Resuming FXO devices...");
    if (map.FxoHi.Ready) {
        for (uint32_t line = 0; line < map.FxoHi.LineCount; ++line) {
            FxoHiLine& record = map.FxoHi.Lines[line];
            if (record.State == FXO_SUSPENDED)
                record.State = FXO_IN_SERVICE;
            Events().FxoLineState(line, record.State);
        }
        DeviceLogFormat(note, "Resuming FXOHI devices...");
    }
}

void VoicePathManager::ReleaseFxoGroups() {
    const uint32_t fxo = map.Fxo.LineCount + map.Daa.LineCount;
    for (FxoLine& line : map.Fxo.Lines)
        CancelFlash(line.FlashTimer);
    for (DaaLine& line : map.Daa.Lines)
        CancelFlash(line.FlashTimer);
    if (!map.Fxo.Devices.empty())
        DeviceLogFormat(trace, "Releasing %u (Zarlink) of %u fxo lines", map.Fxo.LineCount, fxo);
    if (!map.Daa.Devices.empty()) {
        DeviceLogFormat(trace, "Releasing %u (Silabs) of %u fxo lines", map.Daa.LineCount, fxo);
        SiReleaseObjects(&map.Daa.ControlBlock);
    }
    if (!map.FxoHi.Devices.empty())
        DeviceLogFormat(trace, "Releasing %u (Legerity) of %u fxohi lines", map.FxoHi.LineCount,
                        map.FxoHi.LineCount);
    map.Fxo = FxoGroup();
    map.Daa = DaaGroup();
    map.FxoHi = FxoHiGroup();
}
