// The decoding of board events of a mixer board and the board events that
// every mixer board handles alike.

#include <cstring>

#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KApi.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Mixer/KMixerLog.h"

namespace {

bool HasEventHandler(const VX9_CMD_DEF* row) {
    return row->Handler &&
           row->Handler != reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
}

}  // namespace

VX9_CMD_DEF* KMixerDevice::GetEvtDef(int code) {
    if (type >= KDeviceTypeCount || code < 0 || code >= KDefRowCount || !ProtocolDefsManager)
        return nullptr;
    return ProtocolDefsManager->GetDef(static_cast<int>(type), kctEvent, code);
}

VX9_CMD_DEF* KMixerDevice::InitEvtDef(int code, KDefHandler handler) {
    VX9_CMD_DEF* row = GetEvtDef(code);
    if (!row)
        throw KDeviceException(this, "No definition of board event %d for device type %u", code,
                               type);
    row->Handler = handler;
    return row;
}

int KMixerDevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                               unsigned tick) {
    const uint8_t code = event[0];
    VX9_CMD_DEF* row = GetEvtDef(code);
    if (code == EvtAudioBufferAddress && mode == kdmDeferred && IsReady())
        return StoreAddressEvent(event);
    if (!row) {
        MixerWarning(GetSerial(), interface, "Unknow event: %02X", code);
        return 0;
    }
    if (row->ObjectKind == kokChannel && event[1] >= channelCount) {
        MixerWarning(GetSerial(), "Reception of event %02X in an invalid channel %d.", code,
                     event[1]);
        return static_cast<int>(row->MessageLength);
    }
    if (mode == kdmImmediate)
        return static_cast<int>(row->MessageLength);
    if (row->MappedCode == EvDtmfDetected)
        return HandleDtmfEvent(event, row, tick);
    if (code == EvtBufferUnderrun) {
        const int run = CountUnderruns(event);
        audio.Log(klTrace, "DSP buffer starved %d times", run);
        return run;
    }
    if (row->MessageLength == 0 && row->ObjectKind == kokDevice) {
        MixerWarning(GetSerial(), interface, "Unknow event: %02X", code);
        return 1;
    }
    return DispatchToRow(interface, event, row);
}

int KMixerDevice::StoreAddressEvent(const uint8_t* event) {
    uint8_t word[2] = {event[1], event[2]};
    if (bridge)
        bridge->RealignBuffer(word, sizeof word, 1);
    uint16_t address = 0;
    std::memcpy(&address, word, sizeof address);
    if (address != KMixerAudioPump::EndOfAddresses)
        address = static_cast<uint16_t>(address + 0x4000);
    StoreAudioBufferAdress(address);
    return 3;
}

int KMixerDevice::CountUnderruns(const uint8_t* event) {
    int run = 0;
    while (event[run] == EvtBufferUnderrun)
        ++run;
    return run;
}

int KMixerDevice::HandleDtmfEvent(uint8_t* event, VX9_CMD_DEF* row, uint32_t tick) {
    try {
        KChannelRef reference = GetChannelList().GetChannel(event[1]);
        OnDtmfDetected(reference, event, tick);
    } catch (const KTemplateException<KApi>& e) {
        MixerWarning(GetSerial(), "Invalid tone exception: %s (chan=%d)", e.what(), event[1]);
    } catch (const std::exception& e) {
        MixerWarning(GetSerial(), "Error handling DSP message [%s]", e.what());
    }
    return static_cast<int>(row->MessageLength);
}

void KMixerDevice::OnDtmfDetected(KChannelRef& channel, uint8_t* event, uint32_t tick) {
    KMixerMessageHandler::OnCLH_DTMF_DETECTADO(channel, event, tick);
}

int KMixerDevice::DispatchToRow(int interface, uint8_t* event, VX9_CMD_DEF* row) {
    if (!HasEventHandler(row))
        return static_cast<int>(row->MessageLength);
    if (row->ObjectKind == kokChannel) {
        KChannelRef reference = GetChannelList().GetChannel(event[1]);
        reinterpret_cast<KChannelEventHandler>(row->Handler)(&reference, event);
    } else if (row->ObjectKind == kokDevice) {
        row->Interface = static_cast<uint32_t>(interface);
        reinterpret_cast<KMixerEventHandler>(row->Handler)(this, event, row);
    }
    // The handler may have given the row another length.
    return static_cast<int>(row->MessageLength);
}

// ---- Board events of every mixer board ---------------------------------------

void KMixerDevice::WarnDsp(const VX9_CMD_DEF* row, const char* text) const {
    ApiLog().LogDsp(klWarning, GetSerial(), static_cast<int>(row->Interface), "%s", text);
}

int KMixerDevice::EvtInvalidCommand(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row) {
    const rozozi::fstring text("Invalid command in interface: %02X", event[1]);
    device->WarnDsp(row, text.c_str());
    return 0;
}

int KMixerDevice::EvtBufferOverflow(KMixerDevice* device, uint8_t*, VX9_CMD_DEF* row) {
    device->WarnDsp(row, "Interface buffer overflow");
    return 0;
}

int KMixerDevice::EvtProcOverload(KMixerDevice* device, uint8_t*, VX9_CMD_DEF* row) {
    device->WarnDsp(row, "DSP overload");
    return 0;
}

int KMixerDevice::EvtStatusEcho(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    if (device->GetEchoConfig() == EchoFailure)
        return 0;
    device->ApplyEchoStatus(event);
    if (device->HasEchoCanceller() && device->GetEchoLocation() == 1)
        device->MarkChannelsEchoCancelled();
    return 0;
}

// Cancellers on the CT bus work on every channel without being asked.
void KMixerDevice::MarkChannelsEchoCancelled() {
    const auto listed = static_cast<uint32_t>(GetChannelList().GetChannelCount());
    for (uint32_t c = 0; c < channelCount && c < listed; ++c)
        GetChannelList().GetChannel(c)->MarkFeaturesEnabled(kcfEchoCanceller);
}

void KMixerDevice::ApplyEchoStatus(const uint8_t* event) {
    // The FXO VoIP board reports its canceller kind two bits lower.
    const uint32_t kind = event[1] >> (type == 5 ? 3 : 5);
    const bool shortTail = (event[2] >> 6) == 1;
    if (kind == 1) {
        echoConfig = shortTail ? 1 : 3;
    } else if (kind == 2) {
        echoConfig = shortTail ? 2 : 4;
    } else {
        echoConfig = 0;
        if (voipChannelCount != 0 || type == 5 || type == 7 || type == 10) {
            if (Monitor)
                Monitor->AddToEchoLog(this, "WARNING: echo canceller not present in a VoIP system");
            else
                ApiLog().LogDev(klWarning, GetSerial(),
                                "WARNING: echo canceller not present in a VoIP system");
        }
    }
}

int KMixerDevice::EvtPutWord(KMixerDevice*, uint8_t*, VX9_CMD_DEF*) {
    return 0;
}

int KMixerDevice::EvtPutChar(KMixerDevice*, uint8_t*, VX9_CMD_DEF*) {
    return 0;
}
