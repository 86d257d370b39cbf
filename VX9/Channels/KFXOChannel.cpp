#include "VX9/Channels/KFXOChannel.h"

#include <algorithm>
#include <cstring>

#include "ROzozi/KClock.h"
#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/Commands/KEventText.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "callprogress/KCallProgress.h"

KLogger KFXOChannel::Logger(klsVX9, klVX9CallControl, "FXO", "call_control", 16);

namespace {

// Ticks of the process clock; 0 stands for "not set", so a tick of 0 is 1.
uint32_t NowMs() {
    const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
    return now != 0 ? now : 1;
}

// The call-progress events the line acts on itself.
enum KProgressEvent : uint32_t {
    kpeConnect = 3,
    kpeDisconnect = 4,
    kpeNoAnswer = 7,
    kpeSeizeSuccess = 9,
    kpeSeizeFail = 10,
};

// Device types and models whose lines have a fixed circuit.
constexpr int kFxoBoardType = 1;
constexpr int kFxoModuleType = 19;
constexpr int kModularModuleType = 22;
constexpr int kHighImpedanceModuleType = 23;
constexpr int kHighImpedanceBoardModel = 3;

constexpr int kMakeCallDestSlot = 0;
constexpr int kMakeCallOrigSlot = 1;

}  // namespace

const char* KFXODaughterTypeName(KFXODaughterType type) {
    switch (type) {
        case kfdtNone:
            return "none";
        case kfdtHighImpedance:
            return "high impedance";
        case kfdtLineInterface:
            return "line interface";
    }
    return "invalid";
}

KFXOChannel::KFXOChannel(KChannelGroup* group) : KMixerChannel(group) {
    SetCallStatus(kcsFail);
}

KFXOChannel::~KFXOChannel() {
    StopRingTimer();
}

const KFxoProfile& KFXOChannel::Profile() {
    return GetGroup()->GetConfig().GetSignalingConfig<KFxoProfile>();
}

void KFXOChannel::SetHook(KHook::Options option) {
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().SetHook(Self(), option);
}

void KFXOChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KMixerChannel::GetStatus(status);
    if (IsUsable()) {
        status->AddInfo = 1;
        return;
    }
    status->AddInfo = 0;
    status->CallStatus = kcsFail;
}

// ---- Circuit and configuration ----------------------------------------------

void KFXOChannel::SetDaughterType(uint32_t reported) {
    switch (reported) {
        case kfdtLineInterface:
            daughterType = kfdtLineInterface;
            EnableCallProgress(true);
            break;
        case kfdtHighImpedance:
            daughterType = kfdtHighImpedance;
            break;
        default:
            daughterType = kfdtNone;
            break;
    }
}

void KFXOChannel::StartUp() {
    KMixerChannel::StartUp();
    ReloadConfCallerId();
}

void KFXOChannel::ReloadConfCallerId() {
    KMixerChannel::ReloadConfCallerId();
    if (KDevice* owner = GetDevice()) {
        const int type = owner->GetDeviceType();
        if ((type == kFxoBoardType && owner->GetDeviceSubtype() == kHighImpedanceBoardModel) ||
            type == kHighImpedanceModuleType)
            SetDaughterType(kfdtHighImpedance);
        else if (type == kFxoModuleType || type == kModularModuleType)
            SetDaughterType(kfdtLineInterface);
    }
    BindLineCallerId(*this, callerId);
}

void KFXOChannel::SetChannelResources(const KChannelGroupProfile& profile) {
    const auto& fxo = profile.GetSignalingConfig<KFxoProfile>();
    analyzerSlot.With(
        [&](IAnalyzer&) { callProgress->recognizer.seizeTimeout = fxo.SeizeTimeout; });
    Binding().GetSeizeBehavior().SetTimeout(fxo.SeizeTimeout);
    if (KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior())
        doubleAnswer->Configure();
    KMixerChannel::SetChannelResources(profile);
}

// ---- Commands -----------------------------------------------------------------

int32_t KFXOChannel::MakeCall(KMakeCallParams* params) {
    if (!IsUsable() || dialPending || callStatus != kcsFree)
        return ksInvalidState;
    if (IsHighImpedance())
        return ksNotAvailable;
    const char* dest = params ? params->Value(kMakeCallDestSlot) : nullptr;
    if (KChannelCommands::TestDtmf(dest) != ksSuccess)
        return ksInvalidParams;
    // The dial buffer holds 20 digits: a longer number is refused rather
    // than dialled cut short.
    if (strlen(dest) > DialBufferDigits) {
        Log(klWarning, "Destination of %u digits exceeds the %u-digit dial buffer",
            static_cast<unsigned>(strlen(dest)), static_cast<unsigned>(DialBufferDigits));
        return ksInvalidParams;
    }
    dialPending = true;
    strcpy(dialBuffer, dest);
    const char* origin = params->Value(kMakeCallOrigSlot);
    KChannelCommands::Seize(Binding(), origin ? origin : "");
    return ksSuccess;
}

void KFXOChannel::InternalSeize(const char*) {
    analyzerSlot.With([&](IAnalyzer&) {
        callProgress->Reset();
        callProgress->dialStage = KCallProgress::WaitDialTone;
    });
    lastActionTick = NowMs();
    SetHook(KHook::OffHook);
}

int32_t KFXOChannel::Connect(KConnectParams*) {
    if (!IsUsable() || (callStatus != kcsIncoming && callStatus != kcsOutgoing))
        return ksInvalidState;
    SetHook(KHook::OffHook);
    seizureTick = 0;
    incoming = false;
    if (!connected) {
        connected = true;
        NotifyConnect("", 0, 0);
    }
    analyzerSlot.With([&](IAnalyzer&) {
        callProgress->Reset();
        callProgress->dialStage = KCallProgress::Connected;
    });
    lastActionTick = NowMs();
    KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior();
    if (callStatus == kcsIncoming && doubleAnswer && doubleAnswer->IsEnabled())
        doubleAnswer->Start();
    return ksSuccess;
}

int32_t KFXOChannel::Disconnect(KDisconnectParams*) {
    if (!IsUsable() || callStatus == kcsFail)
        return ksInvalidState;
    if (IsHighImpedance())
        return ksNotAvailable;
    SetHook(KHook::OnHook);
    // An unanswered incoming call keeps ringing at the exchange: its
    // time-out ends it.
    if (incoming)
        return ksSuccess;
    if (callStatus != kcsFree) {
        if (dialling)
            releaseAfterDial = true;
        else
            NotifyRelease(0, 0);
    }
    ResetCallProgress();
    ResetParams();
    EnableEchoCanceller(false);
    return ksSuccess;
}

int32_t KFXOChannel::Flash() {
    if (!IsUsable() || (callStatus != kcsIncoming && callStatus != kcsOutgoing))
        return ksInvalidState;
    dialBuffer[0] = '\0';
    dialPending = false;
    lastActionTick = NowMs();
    const uint32_t flashTime = Profile().FlashTime;
    OnCallBegin(kcsOutgoing);
    analyzerSlot.With([&](IAnalyzer&) { callProgress->OnFlash(); });
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().Flash(Self(), flashTime);
    return ksSuccess;
}

int KFXOChannel::CmdHighImpedanceEvents(const KChannelRef& channel, VX9_COMMAND* command) {
    auto* line = dynamic_cast<KFXOChannel*>(channel.Channel());
    if (!line)
        throw KChannelRefException("Invalid channel conversion to %s.", "KFXOChannel");
    const bool on = command->Code == CmEnableHighImpEvents;
    line->SetEnabledFeature(kcfHighImpedanceEvents, on);
    if (KDevice* owner = line->GetDevice())
        owner->GetMessageHandler().EnableHighImpedanceEvents(channel, on);
    return ksSuccess;
}

// ---- Outgoing calls -------------------------------------------------------------

void KFXOChannel::OnCallProgress(uint32_t type, int32_t info) {
    switch (type) {
        case kpeConnect:
            connected = true;
            NotifyConnect("", 0, 0);
            break;
        case kpeDisconnect:
            NotifyDisconnect("", info, 0);
            break;
        case kpeNoAnswer:
            NotifyNoAnswer();
            Disconnect(nullptr);
            break;
        case kpeSeizeSuccess:
            IndSeizeResult(true, info);
            break;
        case kpeSeizeFail:
            IndSeizeResult(false, info);
            break;
        default:
            CreateAndEnqueueEvent(static_cast<int>(type), static_cast<KChannel*>(this), info,
                                  nullptr, 0);
            break;
    }
}

// The result goes to the seize behaviour itself: the mixer channel's seize
// notification would reset call progress and lose the dial stage.
void KFXOChannel::IndSeizeResult(bool ok, int32_t info) {
    if (ok && dialPending) {
        if (KChannelCommands::DialDtmf(Binding(), dialBuffer) == ksSuccess)
            dialling = true;
        dialPending = false;
    }
    Binding().GetSeizeBehavior().OnSeizeResult(ok, info);
}

void KFXOChannel::OnDtmfSent() {
    dialling = false;
    if (releaseAfterDial) {
        releaseAfterDial = false;
        NotifyRelease(0, 0);
    }
    KMixerChannel::OnDtmfSent();
}

void KFXOChannel::OnPulseDetected(char, bool& report) {
    if (lastActionTick != 0 && NowMs() - lastActionTick <= PulseSuppressionMs)
        report = false;
    lastActionTick = 0;
}

// ---- Incoming calls ---------------------------------------------------------------

void KFXOChannel::HandleRingVariation(bool on) {
    callerId.onRing(on);
    if (!on) {
        IndRing();
        return;
    }
    if (!incoming && !connected) {
        IndSeizureStart();
        rings = 0;
    } else {
        StopRingTimer();
    }
}

void KFXOChannel::IndSeizureStart() {
    if (IsLineInterface()) {
        ResetCallProgress();
        NotifySeizureStart(0, 0);
    }
    newCallSent = false;
    incoming = true;
    seizureTick = NowMs();
}

void KFXOChannel::IndRing() {
    if (!IsUsable() || !incoming)
        return;
    if (!lineSensed)
        Log(klNotice, "OnRing with physical line down");
    ++rings;
    seizureTick = NowMs();
    if (IsHighImpedance()) {
        CreateAndEnqueueEvent(kceRingDetected, static_cast<KChannel*>(this), 0, nullptr, 0);
        seizureTick = 0;
        return;
    }
    ArmRingTimer();
}

void KFXOChannel::ArmRingTimer() {
    std::lock_guard<std::mutex> hold(ringLock);
    ringTimer.Arm(Binding(), RingTimerMs, &KFXOChannel::RingTimerFired);
}

void KFXOChannel::StopRingTimer() {
    std::lock_guard<std::mutex> hold(ringLock);
    ringTimer.Disarm();
}

// The timer finds the line of its timeslot again: a line disposed or
// replaced meanwhile is not touched.
void KFXOChannel::RingTimerFired(KBehaviorChannel& channel, uint64_t ticket) {
    KChannelRef now = channel.Ref();
    auto* line = dynamic_cast<KFXOChannel*>(now.Channel());
    if (!line)
        return;
    {
        std::lock_guard<std::mutex> hold(line->ringLock);
        if (!line->ringTimer.TakeFired(ticket))
            return;
    }
    line->RingTimer();
}

uint32_t KFXOChannel::GetRingsToNotify() {
    const uint32_t configured = Profile().RingsToNotify;
    if (!callerId.isEnabled() || callerId.isBeforeRing())
        return configured;
    const int32_t withCallerId = callerId.getNumOfSkippedRings() + 2;
    return static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(configured), withCallerId));
}

void KFXOChannel::RingTimer() {
    if (rings < GetRingsToNotify() || newCallSent)
        return;
    newCallSent = true;
    AnnounceCall();
}

void KFXOChannel::AnnounceCall() {
    unsigned category = 0;
    rozozi::kstring number;
    rozozi::kstring name;
    if (callerId.getCallerId(category, number, name) != 0) {
        NotifyNewCall("", "", "fxo_categ_a=1", 1, 0);
        return;
    }
    rozozi::kstring parameters = rozozi::fstring("fxo_categ_a=%u", category);
    if (!name.empty())
        parameters += " orig_name=\"" + KEventText::Escape(name.c_str()) + "\"";
    NotifyNewCall("", number, parameters, static_cast<int32_t>(category), 0);
}

// Caller ID that comes before the ring starts the call too.
void KFXOChannel::OnFskDetected(char byte) {
    const bool complete = callerId.onData(static_cast<unsigned char>(byte));
    if (complete && !incoming && !connected)
        IndSeizureStart();
}

void KFXOChannel::OnDtmfDetected(char digit) {
    callerId.onData(static_cast<unsigned char>(digit));
    char header = 0;
    if (callerId.getCallerIdHeader(header) && digit == header && !incoming && !connected)
        IndSeizureStart();
}

void KFXOChannel::AssureHookOnAndIndRelease() {
    SetHook(KHook::OnHook);
    NotifyRelease(0, 0);
}

void KFXOChannel::SoftTickTimer(uint32_t tick) {
    KMixerChannel::SoftTickTimer(tick);
    // Signed: a tick taken just before the stamp is no time-out.
    if (seizureTick != 0 &&
        static_cast<int32_t>(tick - seizureTick) > static_cast<int32_t>(AbandonedCallMs)) {
        AssureHookOnAndIndRelease();
        ResetCallProgress();
        ResetParams();
        newCallSent = false;
        seizureTick = 0;
    }
    if (monitorReleaseTick != 0 && static_cast<int32_t>(tick - monitorReleaseTick) >
                                       static_cast<int32_t>(Profile().FlashValidationTime)) {
        NotifyRelease(0, 0);
        ResetCallProgress();
        monitorReleaseTick = 0;
    }
}

void KFXOChannel::ResetParams() {
    StopRingTimer();
    rings = 0;
    incoming = false;
    connected = false;
    dialPending = false;
    seizureTick = 0;
    callerId.reset();
}

// ---- Line health ----------------------------------------------------------------

void KFXOChannel::OnPhysicalOk() {
    if (!lineReady) {
        lineReady = true;
        if (KDevice* owner = GetDevice())
            owner->EnableChannel(GetNumber());
    }
    if (!lineSensed)
        Log(klNotice, "OnRelease with physical line down");
    KDevice* owner = GetDevice();
    if (owner && owner->GetDeviceSubtype() == kHighImpedanceBoardModel && callStatus == kcsFree)
        return;
    if (IsHighImpedance() && monitorReleaseTick == 0 && callStatus != kcsFail) {
        monitorReleaseTick = NowMs();
        return;
    }
    NotifyRelease(0, 0);
    ResetCallProgress();
    ResetParams();
    EnableEchoCanceller(false);
}

void KFXOChannel::HandleLineSenseVariation(bool sensed) {
    lineSensed = sensed;
    if (sensed) {
        Trace("Physical ok");
        OnPhysicalOk();
    } else {
        HandlePhysicalFail(1);
    }
}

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

void KFXOChannel::OnPhysicalFail(int32_t& cause) {
    KMixerChannel::OnPhysicalFail(cause);
    newCallSent = false;
    connected = false;
    ResetParams();
}

void KFXOChannel::HandleHookOff() {
    if (!lineSensed)
        Log(klNotice, "OnHookOff with physical line down");
    if (monitorReleaseTick != 0) {
        // Back off hook within the flash validation time: a flash.
        monitorReleaseTick = 0;
        CreateAndEnqueueEvent(kceFlash, static_cast<KChannel*>(this), 0, nullptr, 0);
        return;
    }
    if (IsHighImpedance()) {
        EnableAutoFeatures();
        NotifySeizureStart(0, 0);
        return;
    }
    Log(klNotice, "OnHookOff received in KDAA interface");
}

void KFXOChannel::HandlePolarityReversal() {
    if (connected && Profile().DisconnectOnPolarityReversal) {
        Trace("EV_DISCONNECT by polarity reversal");
        NotifyDisconnect("", 0, 0);
    }
    CreateAndEnqueueEvent(kcePolarityReversal, static_cast<KChannel*>(this), 0, nullptr, 0);
}
