// The FXO-HI group of the voice path manager: lines the module only listens
// to through high-impedance taps, four per chip. The chips start as soon as
// the map exists, without waiting for the host.

#include "board/Core/HardwareInit.h"
#include "board/Core/VoicePathManager.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
constexpr int kLeNoChip = 3;

void Trace(const char* step, uint8_t id, int status) {
    if (status == 0)
        DeviceLogFormat(VoicePathManager::trace, "%s( deviceId %u ) success", step, id);
    else
        DeviceLogFormat(VoicePathManager::trace, "%s( deviceId %u ) error %d", step, id, status);
}

const char* LineEventName(uint16_t id) {
    switch (id) {
        case LE_FEED_EN:
            return "FEED_EN";
        case LE_FEED_DIS:
            return "FEED_DIS";
        case LE_LIU:
            return "LIU";
        case LE_LNIU:
            return "LNIU";
        case LE_POLNORM:
            return "POLNORM";
        case LE_POLREV:
            return "POLREV";
        case LE_RING_ON:
            return "RING_ON";
        case LE_RING_OFF:
            return "RING_OFF";
        default:
            return nullptr;
    }
}

}  // namespace

void VoicePathManager::StartFXOHIDevices() {
    Lock hold(VoicePathMutex);
    FxoHiGroup& group = map.FxoHi;
    if (group.Devices.empty() || group.Ready)
        return;
    DeviceLogFormat(trace, "StartFXOHIDevices( NumOfFxoHi %u )", group.LineCount);
    const uint32_t first = map.Fxs.DeviceCount + map.Fxo.DeviceCount + map.Daa.DeviceCount;
    for (uint32_t index = 0; index < group.DeviceCount; ++index) {
        FxoHiDevice& device = group.Devices[index];
        device.Id = uint8_t(index + first);
        device.Status = LeMakeDeviceObject(device.Id, &device.DeviceContext, &device.DeviceState);
        Trace("LeMakeDeviceObject", device.Id, device.Status);
        bool failed = device.Status != 0;
        for (uint8_t slot = 0; slot < kLeChannels; ++slot) {
            FxoHiLine& line = group.Lines[index * kLeChannels + slot];
            line.State = FXO_CREATED;
            device.Status =
                LeMakeLineObject(slot, &line.LineContext, &line.LineState, &device.DeviceContext);
            Trace("LeMakeLineObject", device.Id, device.Status);
            failed = failed || device.Status != 0;
        }
        device.Status = LeInitDevice(&device.DeviceContext);
        if (device.Status != 0)
            DeviceLogFormat(note, "LeInitDevice( deviceId %u ) error %d", device.Id, device.Status);
        if (failed || device.Status != 0) {
            if (device.Status == 0)
                device.Status = 1;
            const uint32_t state =
                device.Status == kLeNoChip ? FXO_DEVICE_FAILURE_STATUS : FXO_DEVICE_FAILURE;
            for (uint8_t slot = 0; slot < kLeChannels; ++slot)
                group.Lines[index * kLeChannels + slot].State = state;
        }
    }
    for (uint32_t report = 0; report < group.DeviceCount / group.DevicesPerGroup; ++report) {
        bool success = true;
        for (uint32_t i = 0; i < group.DevicesPerGroup; ++i)
            success = success && group.Devices[report * group.DevicesPerGroup + i].Status == 0;
        ReportInitStep(rozozi::fstring("FXOHI_GROUP[%d]", int(report)), success);
    }
    StartEventThread();
    for (uint32_t line = 0; line < group.LineCount; ++line)
        VoicePathEvents::Current().FxoLineState(line, group.Lines[line].State);
    group.Ready = true;
}

void VoicePathManager::LeProcessEvent(const AdapterEvent& event) {
    const uint32_t index = DeviceIndexOf(event.DeviceId);
    switch (event.Category) {
        case LE_EVCAT_FAULT:
            if (event.Id == LE_EVID_RCN_FLT || event.Id == LE_EVID_CLK_FLT)
                DeviceLogFormat(warn, "LeProcessEvent( WARNING %s (%u), deviceId %u )",
                                event.Id == LE_EVID_RCN_FLT ? "RCN_FLT" : "CLK_FLT", event.Data,
                                event.DeviceId);
            else
                DeviceLogFormat(warn, "LeProcessEvent( WARNING UNKNOWN, eventId %u, deviceId %u )",
                                event.Id, event.DeviceId);
            return;
        case LE_EVCAT_RESPONSE:
            if (event.Id == LE_EVID_DEV_INIT_CMP)
                DeviceLogFormat(trace, "LeProcessEvent( RESPONSE DEV_INIT_CMP, deviceId %u )",
                                event.DeviceId);
            else
                DeviceLogFormat(warn, "LeProcessEvent( RESPONSE UNKNOWN, eventId %u, deviceId %u )",
                                event.Id, event.DeviceId);
            return;
        case LE_EVCAT_LINE:
            break;
        default:
            DeviceLogFormat(
                warn, "LeProcessEvent( EVCAT UNKNOWN, eventCategory %u, eventId %u, deviceId %u )",
                event.Category, event.Id, event.DeviceId);
            return;
    }
    const uint32_t line = index * kLeChannels + event.Channel;
    const char* name = LineEventName(event.Id);
    if (!name || line >= map.FxoHi.LineCount) {
        DeviceLogFormat(warn, "LeProcessEvent( FXOHI UNKNOWN, eventId %u, deviceId %u )", event.Id,
                        event.DeviceId);
        return;
    }
    DeviceLogFormat(trace, "LeProcessEvent( FXOHI %s, deviceId %u, channelId %u )", name,
                    event.DeviceId, event.Channel);
    FxoHiLine& record = map.FxoHi.Lines[line];
    VoicePathEvents& events = VoicePathEvents::Current();
    if (event.Id == LE_FEED_EN) {
        record.State = hasCommunication ? FXO_IN_SERVICE : FXO_SUSPENDED;
        events.FxoLineState(line, record.State);
        return;
    }
    if (!hasCommunication)
        return;
    switch (event.Id) {
        case LE_FEED_DIS:
            record.State = FXO_NO_FEED;
            events.FxoLineState(line, FXO_NO_FEED);
            return;
        case LE_LIU:
        case LE_LNIU:
            events.FxoHookChanged(line, event.Id == LE_LNIU ? 1 : 0);
            return;
        case LE_POLREV:
            events.FxoPolarityReversal(line);
            return;
        case LE_RING_ON:
        case LE_RING_OFF:
            events.FxoRingChanged(line, event.Id == LE_RING_ON ? 1 : 0);
            return;
        default:
            return;
    }
}

void VoicePathManager::PollFxoHiDevices() {
    FxoHiGroup& group = map.FxoHi;
    if (!group.Ready)
        return;
    for (FxoHiDevice& device : group.Devices) {
        device.EventPending = false;
        LeApiTick(&device.DeviceContext, &device.EventPending);
        if (device.EventPending)
            while (LeGetEvent(&device.DeviceContext, &device.Event) == 1)
                LeProcessEvent(device.Event);
    }
    for (uint32_t line = 0; line < group.LineCount; ++line)
        if (group.Lines[line].State > FXO_DEVICE_FAILURE_STATUS)
            DeviceLogFormat(warn, "VoicePathHandler( FXOHI LINE STATE UNKNOWN, line %u state %u )",
                            line, group.Lines[line].State);
}

void VoicePathManager::FXOHIHighImpedanceEventsControl(uint32_t line, bool enable) {
    Lock hold(VoicePathMutex);
    if (line >= map.FxoHi.LineCount)
        return;
    DeviceLogFormat(trace, "FXOHIHighImpedanceEventsControl( line %u, enable %s )", line,
                    enable ? "true" : "false");
    LeSetHighImpedanceEvents(&map.FxoHi.Lines[line].LineContext, !enable);
}
