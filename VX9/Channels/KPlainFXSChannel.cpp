#include "VX9/Channels/KPlainFXSChannel.h"

#include "ROzozi/KClock.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/vx9api.h"

namespace {

uint32_t NowMs() {
    return static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
}

}  // namespace

const char* KFXSChannelStatusName(KFXSChannelStatus status) {
    switch (status) {
        case kfxsOnHook:
            return "ON_HOOK";
        case kfxsOffHook:
            return "OFF_HOOK";
        case kfxsRinging:
            return "RINGING";
        case kfxsFailed:
            return "FAILED";
    }
    return "unknown";
}

const KFxsProfile& FxsProfileOf(KMixerChannel& line) {
    static const KFxsProfile fallback;
    KChannelGroup* group = line.GetGroup();
    return group ? group->GetConfig().GetSignalingConfig<KFxsProfile>() : fallback;
}

KPlainFXSChannel::KPlainFXSChannel(KChannelGroup* group)
    : KBasicChannel(group, ksigAnalogFXS, "FXS"),
      FxsCallerIdInterface(this),
      FxsRingInterface(FxsCallerIdInterface::generator) {
    // Failed until the module reports the line usable.
    SetCallStatus(kcsFail);
}

int KPlainFXSChannel::LogDevice() const {
    return GetDevice() ? GetDevice()->GetSerial() : 0;
}

void KPlainFXSChannel::StartUp() {
    KMixerChannel::StartUp();
    BindLineCallerId(*this, generator);
}

void KPlainFXSChannel::ReloadConfCallerId() {
    KMixerChannel::ReloadConfCallerId();
    BindLineCallerId(*this, generator);
}

int32_t KPlainFXSChannel::MakeCall(KMakeCallParams* params) {
    const int result =
        AcceptCall(*this, lineStatus == kfxsOnHook, params, FxsProfileOf(*this), "MakeCall");
    if (result != ksSuccess)
        return result;
    SetLineStatus(kfxsRinging);
    OnCallBegin(kcsOutgoing);
    return ksSuccess;
}

int32_t KPlainFXSChannel::Disconnect(KDisconnectParams* params) {
    if (!params) {
        TimeOutForConnection();
        return ksSuccess;
    }
    Trace("Disconnect status=%s", KFXSChannelStatusName(lineStatus));
    SetRing(KRing::RingOff);
    switch (lineStatus) {
        case kfxsRinging:
            SetLineStatus(kfxsOnHook);
            NotifyRelease(0, 0);
            return ksSuccess;
        case kfxsFailed:
            return ksInvalidState;
        default:
            // An off-hook telephone stays in the call until it is hung up.
            return ksSuccess;
    }
}

void KPlainFXSChannel::TimeOutForConnection() {
    Trace("TimeOutForConnection status=%s", KFXSChannelStatusName(lineStatus));
    // The telephone may have answered just as the answer timer ran out.
    if (lineStatus == kfxsRinging)
        IndNoAnswer();
}

void KPlainFXSChannel::HandleHookChanged(KHook::Options option) {
    Trace("HandleHookChanged(%s) status=%s", KHook::NameOf(option),
          KFXSChannelStatusName(lineStatus));
    hook = option;
    if (lineStatus == kfxsFailed)
        return;
    if (option == KHook::OnHook) {
        // A stamp of 0 means none: an on-hook at tick 0 counts from 1.
        const uint32_t now = NowMs();
        onHookStamp = now != 0 ? now : 1;
        return;
    }
    if (option != KHook::OffHook)
        return;
    const uint32_t stamp = onHookStamp;
    onHookStamp = 0;
    if (stamp != 0 && NowMs() - stamp > FxsProfileOf(*this).FlashThresholdTime)
        IndFlash();
    else if (lineStatus == kfxsRinging)
        IndConnect();
    else if (stamp == 0)
        IndSeizureStart();
    // Otherwise an on-hook within the flash threshold: a bounce.
}

void KPlainFXSChannel::SoftTickTimer(uint32_t tick) {
    KMixerChannel::SoftTickTimer(tick);
    if (onHookStamp == 0 || !GetGroup())
        return;
    // Signed: a tick taken just before the stamp is not a long on-hook.
    if (static_cast<int32_t>(tick - onHookStamp) >
        static_cast<int32_t>(FxsProfileOf(*this).FlashValidationTime)) {
        onHookStamp = 0;
        IndChannelRelease();
    }
}

void KPlainFXSChannel::OnPhysicalOk() {
    Trace("OnPhysicalOk hook=%s", KHook::NameOf(hook));
    if (hook == KHook::OffHook) {
        IndChannelRelease();
        IndSeizureStart();
    } else if (hook == KHook::OnHook) {
        IndChannelRelease();
    }
}

void KPlainFXSChannel::OnPhysicalFail(int32_t&) {
    Trace("OnPhysicalFail");
    SetLineStatus(kfxsFailed);
    onHookStamp = 0;
    SetRing(KRing::RingOff);
}

void KPlainFXSChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KMixerChannel::GetStatus(status);
    status->AddInfo = lineStatus;
}

void KPlainFXSChannel::SetLineStatus(KFXSChannelStatus next) {
    if (next == lineStatus)
        return;
    const KFXSChannelStatus previous = lineStatus;
    lineStatus = next;
    if (previous == kfxsRinging) {
        stopRing();
        SetRing(KRing::RingOff);
    }
    if (next == kfxsRinging)
        startRing(true);
}

void KPlainFXSChannel::RingOn() {
    SetRing(KRing::RingOn);
}

void KPlainFXSChannel::RingOff() {
    SetRing(KRing::RingOff);
}

void KPlainFXSChannel::SetRing(KRing::Options option) {
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().SetRing(Self(), option);
}

void KPlainFXSChannel::IndConnect() {
    Trace("IndConnect");
    SetLineStatus(kfxsOffHook);
    NotifyConnect("", 0, 0);
}

void KPlainFXSChannel::IndSeizureStart() {
    Trace("IndSeizureStart");
    SetLineStatus(kfxsOffHook);
    NotifySeizureStart(0, 0);
    EnableAutoFeatures();
}

void KPlainFXSChannel::IndChannelRelease() {
    Trace("IndChannelRelease");
    SetLineStatus(kfxsOnHook);
    NotifyRelease(0, 0);
}

void KPlainFXSChannel::IndNoAnswer() {
    Trace("IndNoAnswer");
    NotifyNoAnswer();
    SetLineStatus(kfxsOnHook);
    IndChannelRelease();
}

void KPlainFXSChannel::IndFlash() {
    Trace("IndFlash");
    CreateAndEnqueueEvent(kceFlash, static_cast<KChannel*>(this), 0, nullptr, 0);
}
