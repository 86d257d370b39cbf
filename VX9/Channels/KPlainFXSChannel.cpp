#include "VX9/Channels/KPlainFXSChannel.h"

#include "ROzozi/KClock.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"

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
    const auto& profile = GetGroup()->GetConfig().GetSignalingConfig<KFxsProfile>();
    if (stamp != 0 && NowMs() - stamp > profile.FlashThresholdTime)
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
    const auto& profile = GetGroup()->GetConfig().GetSignalingConfig<KFxsProfile>();
    // Signed: a tick taken just before the stamp is not a long on-hook.
    if (static_cast<int32_t>(tick - onHookStamp) > static_cast<int32_t>(profile.FlashValidationTime)) {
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
    lineStatus = kfxsFailed;
    onHookStamp = 0;
    RingOff();
}

void KPlainFXSChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KMixerChannel::GetStatus(status);
    status->AddInfo = lineStatus;
}

void KPlainFXSChannel::SetLineStatus(KFXSChannelStatus next) {
    if (next == lineStatus)
        return;
    if (lineStatus == kfxsRinging)
        RingOff();
    lineStatus = next;
}

void KPlainFXSChannel::RingOff() {
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().SetRing(Self(), KRing::RingOff);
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

void KPlainFXSChannel::IndFlash() {
    Trace("IndFlash");
    CreateAndEnqueueEvent(kceFlash, static_cast<KChannel*>(this), 0, nullptr, 0);
}
