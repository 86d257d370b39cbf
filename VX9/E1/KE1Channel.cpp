#include "VX9/E1/KE1Channel.h"

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "callprogress/KCallProgress.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KDevice.h"
#include "VX9/E1/KR2FwBaseChannel.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {
[[noreturn]] void NotImplemented(const char* operation) {
    throw KNotImplementedException("Function %s not implemented", operation);
}

// The MFC signal of a dialled digit: '1'-'9' are 1-9, '0' is 10.
uint8_t MfcSignalOf(char digit) {
    return digit == '0' ? 10 : static_cast<uint8_t>(digit - '0');
}
}  // namespace

KE1Channel::KE1Channel(KChannelGroup* group) : KMixerChannel(group) {}

void KE1Channel::Initialize(KDevice* owner, uint32_t channelNumber) {
    KMixerChannel::Initialize(owner, channelNumber);
    // The last mixer track of the board carries the ring-back tone.
    alertingTrack = 0;
    if (owner && owner->IsMixerDevice())
        if (auto* board = dynamic_cast<KMixerDevice*>(owner))
            alertingTrack = static_cast<int32_t>(board->GetMixerCapacity()) - 1;
}

int32_t KE1Channel::RingBack(KRingBackParams*) {
    if (ringBackEnabled)
        SetAlerting(true);
    return ksSuccess;
}

void KE1Channel::NotifyConnect(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    SetAlerting(false);
    KMixerChannel::NotifyConnect(std::move(text), info, objectInfo);
}

void KE1Channel::NotifyRelease(int32_t info, int32_t objectInfo) {
    SetAlerting(false);
    KMixerChannel::NotifyRelease(info, objectInfo);
}

void KE1Channel::SetAlerting(bool on) {
    if (on) {
        alertingActive = true;
        alertingStopRequested = false;
    } else {
        alertingStopRequested = true;
    }
}

void KE1Channel::SoftTickTimer(uint32_t tick) {
    KMixerChannel::SoftTickTimer(tick);
    try {
        AlertingTick(tick);
    } catch (const KNotImplementedException& e) {
        StopAlertingWithoutDsp(e.what());
    }
}

void KE1Channel::AlertingTick(uint32_t tick) {
    if (!alertingActive)
        return;
    const uint32_t since = tick - lastToggleTick;
    if (!toneOn) {
        if (since <= RingBackOffMs)
            return;
        if (alertingStopRequested) {
            alertingActive = false;
            return;
        }
        dspHandlers[KDspFeatures::FrequencyGeneration].GenerateFrequency(
            Self(), static_cast<KGeneratingFrequency::Frequency>(RingBackTone),
            static_cast<uint32_t>(alertingTrack));
    } else {
        if (since <= RingBackOnMs && !alertingStopRequested)
            return;
        dspHandlers[KDspFeatures::FrequencyGeneration].ClearFrequencies(Self());
        if (alertingStopRequested)
            alertingActive = false;
    }
    toneOn = !toneOn;
    lastToggleTick = tick;
}

void KE1Channel::StopAlertingWithoutDsp(const char* why) {
    Trace("%s", why);
    alertingActive = false;
    alertingStopRequested = false;
    lastToggleTick = 0;
}

void KE1Channel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KMixerChannel::GetStatus(status);
    const KSignaling signaling = GetSignaling();
    KDevice* owner = GetDevice();
    if ((signaling == ksigR2Digital || signaling == ksigR2DTMF) && owner &&
        owner->IsMixerDevice())
        if (auto* board = dynamic_cast<KMixerDevice*>(owner)) {
            const KChannelRef listed = board->GetChannelList().GetChannel(number);
            KE1Channel* r2 = dynamic_cast<KR2FwBaseChannel*>(listed.Channel());
            uint8_t byte = 0;
            if (r2 && board->GetChannelStatusByte(number, byte)) {
                r2->callStatus = StatusOfByte(byte, r2->callStatus);
                status->AddInfo = byte;
            }
        }
    status->CallStatus = static_cast<uint32_t>(callStatus);
}

KCallStatus KE1Channel::StatusOfByte(uint8_t byte, KCallStatus current) {
    constexpr uint8_t busy = 0x01, outgoing = 0x02, incoming = 0x04;
    if (byte == 0)
        return kcsFree;
    if (byte & busy) {
        if ((byte & outgoing) && (byte & incoming))
            return kcsFail;  // both directions at once: the firmware blocks it
        return (byte & incoming) ? kcsIncoming : kcsOutgoing;
    }
    return (byte & 0xF0) ? kcsFail : current;
}

void KE1Channel::ApplyR2Resources(const KChannelGroupProfile& profile) {
    const auto& r2 = profile.GetSignalingConfig<KR2Profile>();
    analyzerSlot.With([&](IAnalyzer&) { callProgress->recognizer.seizeTimeout = r2.SeizeTimeout; });
    Binding().GetSeizeBehavior().SetTimeout(r2.SeizeTimeout);
    if (KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior())
        doubleAnswer->Configure();
}

void KE1Channel::OnSeizeResult(uint8_t*) {
    NotImplemented("OnSeizeResult");
}
int32_t KE1Channel::SendFail(int) {
    NotImplemented("SendFail");
}
int32_t KE1Channel::EndOfNumber() {
    NotImplemented("EndOfNumber");
}
void KE1Channel::OnMfcReceived(uint8_t) {
    NotImplemented("OnMfcReceived");
}

int KE1Channel::CmdDialMfc(const KChannelRef& channel, VX9_COMMAND* command) {
    const char* digits = static_cast<const char*>(command->Params);
    if (!digits)
        return ksInvalidParams;
    KMixerChannel& target = *channel;
    for (unsigned i = 0; i < MaxMfcDigits && digits[i] != '\0'; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return ksInvalidParams;
        target.GetDevice()->GetMessageHandler().SendMfc(channel, MfcSignalOf(digits[i]));
    }
    return ksSuccess;
}

int KE1Channel::CmdSendFail(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KE1Channel> e1{KChannelRef(channel)};
    return e1->SendFail(command->Code);
}

int KE1Channel::CmdEndOfNumber(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KE1Channel> e1{KChannelRef(channel)};
    return e1->EndOfNumber();
}
