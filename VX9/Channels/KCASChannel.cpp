#include "VX9/Channels/KCASChannel.h"

#include "ROzozi/KClock.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KDevice.h"
#include "VX9/vx9api.h"

namespace {

uint32_t NowMs() {
    return static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
}

}  // namespace

void KCASChannel::HandleLineStateChange(uint8_t bits) {
    bits &= 0x0F;
    if (bits == GetReceivedBits())
        return;
    previousBits = GetReceivedBits();
    SetReceivedBits(bits);
    Trace("RX_LIN: [%s]", GetLineStateStr(bits).c_str());
    if (longPulse == 0) {
        OnLineReceived(bits);
        return;
    }
    OnPulseChange(bits, NowMs());
}

void KCASChannel::OnPulseChange(uint8_t bits, uint32_t now) {
    if (bits == settledBits) {
        if (!pulsePending)
            return;
        pulsePending = false;
        const uint8_t changed = static_cast<uint8_t>(previousBits ^ settledBits);
        // Below the short-pulse time it is short; from it on, long.
        if (now - pulseStart >= shortPulse)
            OnCASPulseDetected(changed, 0);
        else
            OnCASPulseDetected(0, changed);
        return;
    }
    if (!pulsePending) {
        pulsePending = true;
        pulseStart = now;
    }
}

void KCASChannel::OnLineReceived(uint8_t) {
    Refuse("KCASChannel::OnLineReceived");
}

void KCASChannel::RestorePreviousBits() {
    SetReceivedBits(previousBits);
    if (longPulse != 0)
        pulsePending = false;
}

void KCASChannel::SetLine(uint8_t bits) {
    bits &= 0x0F;
    lineByte = static_cast<uint8_t>((bits << 4) | GetReceivedBits());
    Trace("TX_LIN: [%s]", GetLineStateStr(bits).c_str());
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().SetLine(Self(), bits);
}

void KCASChannel::SetPulseDetectDuration(uint32_t longMs, uint32_t shortMs) {
    longPulse = longMs;
    shortPulse = shortMs;
    settledBits = GetReceivedBits();
    pulsePending = false;
}

void KCASChannel::SoftTickTimer(uint32_t tick) {
    KE1Channel::SoftTickTimer(tick);
    if (startUpStamp != 0 && tick - startUpStamp >= StartUpDelay) {
        startUpStamp = 0;
        StartUpDelayed();
    }
    if (pulsePending && longPulse != 0 && tick - pulseStart > longPulse) {
        pulsePending = false;
        settledBits = GetReceivedBits();
        OnLineReceived(settledBits);
    }
}

void KCASChannel::StartUp() {
    KE1Channel::StartUp();
    const uint32_t now = NowMs();
    startUpStamp = now != 0 ? now : 1;
}

void KCASChannel::StartUpDelayed() {
    if (GetSignaling() == ksigOpenCAS)
        SetLine(0x0);
    try {
        GetDevice()->GetMessageHandler().RequestLineState(Self());
    } catch (const KNotImplementedException&) {
        // Boards report every line's state by themselves.
    }
}

void KCASChannel::EnableAudio() {
    try {
        GetDevice()->GetMessageHandler().EnableAudioCAS(Self(), true);
    } catch (const KNotImplementedException&) {
        // Boards carry the audio of their CAS lines from the start.
    }
}

rozozi::kstring KCASChannel::GetLineStateStr(uint8_t bits) {
    rozozi::kstring text;
    for (int bit = 3; bit >= 0; --bit)
        text += (bits >> bit) & 1 ? '1' : '0';
    return text;
}

void KCASChannel::SendMfc(uint8_t signal) {
    Trace("TX_MFC: [%d]", signal);
    GetDevice()->GetMessageHandler().SendMfc(Self(), signal);
}

void KCASChannel::ConfigureMfc(const KChannelRef& channel, KCallStatus mode) {
    try {
        channel->GetDevice()->GetMessageHandler().ConfigureMFC(channel, mode);
    } catch (const KNotImplementedException& e) {
        // A transport without MFC control: the line goes on without it.
        Trace("%s", e.what());
    }
}

void KCASChannel::CloseIGMFC() { ConfigureMfc(Self(), kcsFree); }

void KCASChannel::SetDetectionTrigger() {
    KDevice* owner = GetDevice();
    if (!owner || owner->GetDeviceType() != 24)
        return;
    ConfigureMfc(Self(), kcsFree);
    try {
        owner->GetMessageHandler().SetDetectionTrigger(Self());
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
    }
}

int KCASChannel::CmdSendSignalization(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KCASChannel> cas{KChannelRef(channel)};
    const auto* value = static_cast<const uint8_t*>(command->Params);
    if (!value)
        return ksInvalidParams;
    switch (command->Code) {
        case CmChangeLineState:
            cas->SetLine(*value);
            return ksSuccess;
        case CmSendMfc:
            cas->SendMfc(*value);
            return ksSuccess;
        default:
            return ksInvalidParams;
    }
}

int KCASChannel::CmdSetMfcDetection(const KChannelRef& channel, VX9_COMMAND* command) {
    const auto* mode = static_cast<const uint8_t*>(command->Params);
    if (!mode)
        return ksInvalidParams;
    channel->GetDevice()->GetMessageHandler().ConfigureMFC(channel,
                                                         static_cast<KCallStatus>(*mode));
    return ksSuccess;
}
