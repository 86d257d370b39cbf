#include "VX9/Channels/KFXOChannel.h"

#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KChannelRef.h"
#include <algorithm>
#include <memory>

const char* KFXODaughterTypeName(KFXODaughterType type) {
    switch (type) {
        case kfdtUnknown:
            return "unknown";
        case kfdtStandard:
            return "standard";
        case kfdtCallProgress:
            return "call progress";
    }
    return "invalid";
}

void KFXOChannel::SetDaughterType(uint32_t reported) {
    const bool known = reported == kfdtStandard || reported == kfdtCallProgress;
    daughterType = known ? static_cast<KFXODaughterType>(reported) : kfdtUnknown;
}

void KFXOChannel::ReloadConfCallerId() {
    BindLineCallerId(*this, callerId);
}

// ---- Line events -----------------------------------------------------------------

void KFXOChannel::HandleLineStateChanged(uint32_t state) {
    Trace("Branch state: %u", state);
    switch (state) {
        case 0:
            Trace("Physical ok");
            OnPhysicalOk();
            break;
        case 1:
            lineReady = true;
            break;
        case 2:
            lineReady = true;
            HandlePhysicalFail(2);
            break;
        case 4:
            lineReady = false;
            HandlePhysicalFail(2);
            break;
        case 5:
            lineReady = false;
            HandlePhysicalFail(6);
            break;
        default:
            Log(klWarning, "Unhandled branch state: %d", static_cast<int>(state));
            break;
    }
}

void KFXOChannel::HandleHookOff() {
    if (!lineSensed)
        Log(klNotice, "OnHookOff with physical line down");
    if (monitorReleaseTick != 0) {
        // Back off hook within the flash time: the release was a flash.
        monitorReleaseTick = 0;
        CreateAndEnqueueEvent(kceFlash, static_cast<KChannel*>(this), 0, nullptr, 0);
        return;
    }
    if (daughterType == kfdtStandard) {
        EnableAutoFeatures();
        NotifySeizureStart(0, 0);
        return;
    }
    Log(klNotice, "OnHookOff received in KDAA interface");
}

// ---- Incoming calls ------------------------------------------------------------

namespace {

uint32_t NowMs() {
    const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
    return now != 0 ? now : 1;  // 0 stands for "not timing"
}

struct KRingTimerToken {
    KChannelId channel;
    uint64_t generation;
};

std::atomic<uint64_t> ringTimerSequence{0};

}  // namespace

KFXOChannel::~KFXOChannel() {
    StopRingTimer();
}

const KFxoProfile& KFXOChannel::Profile() {
    return GetGroup()->GetConfig().GetSignalingConfig<KFxoProfile>();
}

void KFXOChannel::HandleRingVariation(bool on) {
    callerId.onRing(on);
    if (on) {
        if (!incoming && !connected) {
            IndSeizureStart();
            rings = 0;
        } else {
            StopRingTimer();
        }
        return;
    }
    IndRing();
}

void KFXOChannel::IndSeizureStart() {
    if (daughterType == kfdtCallProgress) {
        ResetCallProgress();
        NotifySeizureStart(0, 0);
    }
    newCallSent = false;
    incoming = true;
    seizureTick = NowMs();
}

void KFXOChannel::IndRing() {
    if (!lineReady || daughterType == kfdtUnknown || !incoming)
        return;
    if (!lineSensed)
        Log(klNotice, "OnRing with physical line down");
    ++rings;
    seizureTick = NowMs();
    if (daughterType == kfdtStandard) {
        CreateAndEnqueueEvent(kceRingDetected, static_cast<KChannel*>(this), 0, nullptr, 0);
        seizureTick = 0;
        return;
    }
    std::lock_guard<std::mutex> hold(ringLock);
    if (ringTimer != 0)
        delete static_cast<KRingTimerToken*>(TimerManager::instance()->stopTimer(ringTimer));
    ringGeneration = ++ringTimerSequence;
    auto token = std::make_unique<KRingTimerToken>(
        KRingTimerToken{KChannelId(static_cast<KMixerChannel*>(this)), ringGeneration});
    ringTimer = TimerManager::instance()->startTimer(RingTimerMs, token.get(), &RingTimerCallback);
    if (ringTimer != TimerManager::INVALID_TIMER_ID)
        token.release();
}

void KFXOChannel::StopRingTimer() {
    std::lock_guard<std::mutex> hold(ringLock);
    if (ringTimer == 0)
        return;
    // A token the timer thread took already is freed by its callback.
    delete static_cast<KRingTimerToken*>(TimerManager::instance()->stopTimer(ringTimer));
    ringTimer = 0;
    ringGeneration = 0;
}

void KFXOChannel::RingTimerCallback(void* data) {
    std::unique_ptr<KRingTimerToken> token(static_cast<KRingTimerToken*>(data));
    try {
        // The slot's channel now: a replaced line finds another generation
        // or another class there, a disposed one no channel at all.
        KChannelRef channel = token->channel.Ref();
        if (auto* line = dynamic_cast<KFXOChannel*>(channel.Channel()))
            line->RingTimer(token->generation);
    } catch (const KChannelRefException&) {
    }
}

uint32_t KFXOChannel::GetRingsToNotify() {
    const uint32_t configured = Profile().RingsToNotify;
    if (!callerId.isEnabled() || callerId.isBeforeRing())
        return configured;
    const int32_t withCallerId = callerId.getNumOfSkippedRings() + 2;
    return std::max<int32_t>(static_cast<int32_t>(configured), withCallerId);
}

void KFXOChannel::RingTimer(uint64_t generation) {
    {
        std::lock_guard<std::mutex> hold(ringLock);
        if (ringTimer == 0 || generation != ringGeneration)
            return;
        ringTimer = 0;
    }
    if (rings < GetRingsToNotify() || newCallSent)
        return;
    newCallSent = true;
    unsigned category = 0;
    rozozi::kstring number;
    rozozi::kstring name;
    if (callerId.getCallerId(category, number, name) != 0) {
        NotifyNewCall("", "", "fxo_categ_a=1", 1, 0);
        return;
    }
    rozozi::kstring parameters = rozozi::fstring("fxo_categ_a=%u", category);
    if (!name.empty())
        parameters += " orig_name=\"" + name + "\"";
    NotifyNewCall("", number, parameters, static_cast<int32_t>(category), 0);
}

// An incoming call that stopped ringing unanswered ends 10 s after its last
// ring.
void KFXOChannel::SoftTickTimer(uint32_t tick) {
    KMixerChannel::SoftTickTimer(tick);
    if (seizureTick == 0 || static_cast<int32_t>(tick - seizureTick) <= static_cast<int32_t>(AbandonedCallMs))
        return;
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().SetHook(Self(), KHook::OnHook);
    NotifyRelease(0, 0);
    ResetCallProgress();
    ResetParams();
    newCallSent = false;
}

void KFXOChannel::OnPhysicalFail(int32_t& cause) {
    KMixerChannel::OnPhysicalFail(cause);
    newCallSent = false;
    connected = false;
    ResetParams();
}

void KFXOChannel::ResetParams() {
    StopRingTimer();
    rings = 0;
    incoming = false;
    connected = false;
    seizureTick = 0;
    callerId.reset();
}

void KFXOChannel::HandlePolarityReversal() {
    KChannelGroup* group = GetGroup();
    if (connected && group &&
        group->GetConfig().GetSignalingConfig<KFxoProfile>().DisconnectOnPolarityReversal) {
        Trace("EV_DISCONNECT by polarity reversal");
        NotifyDisconnect("", 0, 0);
    }
    CreateAndEnqueueEvent(kcePolarityReversal, static_cast<KChannel*>(this), 0, nullptr, 0);
}
