/*
 * Runs line signalling from a state table: received line bits, channel commands and call progress
 * results become event numbers, which KCASFsm looks up against its current state. The actions of
 * the machine call back into the channel to set the sent bits, report seizure, connection, release
 * or failure, and steer the call progress analysis. The channel carries the data of the variant,
 * such as bit patterns, event numbers and status values, while the machine keeps the state and the
 * timers. An outgoing call with a number takes two steps, linked by number and dialAfterSeizure:
 * the line is seized first, and the digits are dialled once success is reported.
 */
#include "VX9/E1/KTableCASChannel.h"

#include <cstdarg>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KClock.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "callprogress/KCallProgress.h"

namespace {

constexpr int kMakeCallDestSlot = 0;
constexpr int kMakeCallOrigSlot = 1;

// Cut to 32 bits, the clock wraps after about 49.7 days; Expired allows for that.
uint32_t NowMs() {
    return static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
}

}  // namespace

// ---- The machine ------------------------------------------------------------

const char* KCASFsm::StateName(unsigned value) const {
    return value < names.stateCount ? names.states[value] : "";
}

const char* KCASFsm::EventName(unsigned value) const {
    return value < names.eventCount ? names.events[value] : "";
}

int KCASFsm::Event(unsigned char event) {
    const unsigned char before = state;
    channel.Trace("FSM: %s / (%s)", EventName(event), StateName(before));
    const int result = KFsmManager::Event(event);
    if (result == NoTransition)
        channel.Log(klNotice, "FSM: (St: %s, Ev: \"%s\") Not handled%s", StateName(before),
                    EventName(event), notHandledStop ? "." : "");
    if (state != before)
        channel.Trace("FSM: (%s) => (%s)", StateName(before), StateName(state));
    return result;
}

void KCASFsm::Log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    channel.vLog(klNotice, fmt, args);
    va_end(args);
}

bool KCASFsm::Expired(unsigned timer, uint32_t tick, uint32_t ms) {
    // The unsigned difference stays right across a wrap: started at 0xFFFFFF00 and checked at
    // 0x100, the timer has run 512 ms.
    if (!IsRunning(timer) || tick - timers[timer] < ms)
        return false;
    // Clearing the timer makes an expiry count once; it must be started again to fire again.
    timers[timer] = 0;
    return true;
}

const KFsmManager::ParamAction KCASFsm::TimerActionTable[2] = {KFsmParamAction(&KCASFsm::StartT),
                                                               KFsmParamAction(&KCASFsm::StopT)};

// Looks up the duration in the profile field the variant assigns to this timer. An unknown index
// throws, since a made-up duration of 0 would expire at once.
uint32_t KCASFsm::TimerValues(int timer) {
    if (timer >= 0 && static_cast<unsigned>(timer) < timerFields.count)
        return channel.Profile().*timerFields.fields[timer];
    const KDevice* owner = channel.GetDevice();
    throw KBaseException("Invalid timer(%d) for %s (dev=%d,ch=%d)", timer, timerFields.variant,
                         owner ? owner->GetSerial() : -1,
                         static_cast<int>(channel.KChannel::GetNumber()));
}

void KCASFsm::StartT(unsigned char timer) {
    if (timer >= MaxTimers)
        return;
    const uint32_t now = NowMs();
    // Zero marks a stopped timer, so a clock reading of 0 is stored as 1.
    timers[timer] = now != 0 ? now : 1;
}

void KCASFsm::StopT(unsigned char timer) {
    if (timer < MaxTimers)
        timers[timer] = 0;
}

void KCASFsm::EnableCallProgr() {
    channel.EnableCallProgress();
}
void KCASFsm::DisableCallProg() {
    channel.DisableCallProgress();
}
void KCASFsm::ResetCallProgr() {
    channel.ResetCallProgress();
}
void KCASFsm::WaitingDialTone() {
    channel.WaitFor(KCallProgress::WaitDialTone);
}
void KCASFsm::OnChanRelease() {
    channel.NotifyRelease(0, 0);
}
// Goes through IndSeizeResult and not straight to the notification, because that is where the
// waiting number gets dialled.
void KCASFsm::OnSeizeResult() {
    channel.IndSeizeResult(true, 0);
}
void KCASFsm::OnConnect() {
    channel.NotifyConnect("", 0, 0);
}
void KCASFsm::OnDisconnect() {
    channel.NotifyDisconnect("", 0, 0);
}
void KCASFsm::OnRemoteBlock() {
    channel.NotifyChannelFail(KTableCASChannel::FailRemoteLock);
}
void KCASFsm::OnLineSigFail() {
    channel.NotifyChannelFail(KTableCASChannel::FailLineSignal);
}
void KCASFsm::SetLineOnHook() {
    channel.SetLine(bits.onHook);
}
void KCASFsm::SetLineOffHook() {
    channel.SetLine(bits.offHook);
}
void KCASFsm::SetLineBlock() {
    channel.SetLine(bits.block);
}
bool KCASFsm::ifLineFree() {
    return channel.IsLineFree();
}

// ---- The channel --------------------------------------------------------------

KTableCASChannel::KTableCASChannel(KChannelGroup* group, KSignaling signaling, KLogger& logger,
                                   KCASLineBits bits, KCASReceivedLine received, KGlueEvents events,
                                   KStatusTable status)
    : KCASChannel(group, signaling),
      logger(logger),
      bits(bits),
      received(received),
      events(events),
      status(status) {}

void KTableCASChannel::OnLineReceived(uint8_t line) {
    // Bits outside the mask are ignored: with a mask of 0xC, 0xD is compared as 0xC. The first
    // matching pattern wins, and a value with no match raises the invalid event.
    const uint8_t value = line & received.mask;
    for (unsigned i = 0; i < received.count; ++i) {
        if (received.patterns[i].bits == value) {
            Event(received.patterns[i].event);
            return;
        }
    }
    Event(received.invalid);
}

const KCasPbxProfile& KTableCASChannel::Profile() {
    try {
        if (KChannelGroup* owner = GetGroup())
            return owner->GetConfig().GetSignalingConfig<KCasPbxProfile>();
    } catch (const std::exception& e) {
        Log(klNotice, "%s", e.what());
    }
    // Stands in when there is no group or its configuration throws. Being static, it outlives the
    // returned reference.
    static const KCasPbxProfile defaults;
    return defaults;
}

void KTableCASChannel::InternalSeize(const char*) {
    // A plain seizure must not keep the number of an earlier call.
    if (!dialAfterSeizure)
        number.clear();
    Event(events.cmSeize);
}

int32_t KTableCASChannel::MakeCall(KMakeCallParams* params) {
    const char* dest = params ? params->Value(kMakeCallDestSlot) : nullptr;
    number = dest ? dest : "";
    if (!MayCall())
        return ksInvalidState;
    Step("MakeCall()");
    // Set before Seize, because InternalSeize drops the number while the flag is clear and
    // IndSeizeResult would not dial it.
    dialAfterSeizure = true;
    const char* origin = params ? params->Value(kMakeCallOrigSlot) : nullptr;
    return KChannelCommands::Seize(Binding(), origin ? origin : "");
}

int32_t KTableCASChannel::Connect(KConnectParams*) {
    Step("Connect()");
    Event(events.cmConnect);
    // Follows the event so that it replaces a stage set by an action of the transition.
    WaitFor(KCallProgress::Connected);
    return ksSuccess;
}

int32_t KTableCASChannel::Disconnect(KDisconnectParams*) {
    Step("Disconnect()");
    // A seizure result that arrives late must no longer start dialling.
    dialAfterSeizure = false;
    ResetCallProgress();
    Event(events.cmDisconnect);
    return ksSuccess;
}

int32_t KTableCASChannel::Flash() {
    dialAfterSeizure = false;
    BeforeFlash();
    OnCallBegin(kcsOutgoing);
    WaitFor(KCallProgress::WaitDialTone);
    Step("Flash()");
    Event(events.cmFlash);
    return ksSuccess;
}

int32_t KTableCASChannel::Lock(int32_t command) {
    // NoEvent means the variant's table has no blocking, so the base class decides. Otherwise only
    // the incoming lock is offered, and it runs as an event.
    if (events.cmBlock == NoEvent)
        return KCASChannel::Lock(command);
    if (command != LockIncoming)
        return ksNotAvailable;
    Event(events.cmBlock);
    return ksSuccess;
}

int32_t KTableCASChannel::Unlock(int32_t command) {
    if (events.cmUnblock == NoEvent)
        return KCASChannel::Unlock(command);
    if (command != UnlockIncoming)
        return ksNotAvailable;
    Event(events.cmUnblock);
    return ksSuccess;
}

void KTableCASChannel::StartUpDelayed() {
    KCASChannel::StartUpDelayed();
    SetLine(bits.onHook);
}

void KTableCASChannel::StartUp() {
    KCASChannel::StartUp();
    SetPulseDetectDuration(0, 0);
    DecideInitialState();
    EnableAudio();
}

void KTableCASChannel::DecideInitialState() {
    // While the device is still initializing, the on-hook pattern is assumed as received, and
    // IsLineFree below judges that.
    if (KDevice* owner = GetDevice(); owner && owner->IsInitializationPending())
        AssumeReceivedBits(bits.onHook);
    const bool free = IsLineFree();
    KCASFsm& machine = Machine();
    // The state is set directly, not reached through an event, and the call status is kept in step
    // with it.
    machine.SetState(free ? machine.IdleState() : machine.FailedState());
    SetCallStatus(free ? kcsFree : kcsFail);
}

void KTableCASChannel::GetStatus(VX9_CHANNEL_STATUS* out) {
    KCASChannel::GetStatus(out);
    const unsigned state = GetState();
    int16_t bitsOfState = state < status.count ? status.bits[state] : 0x20;
    // ByDirection is a marker, not a status: it becomes 5 for an incoming call, 3 for an outgoing
    // one and 1 otherwise. A state beyond the table reports 0x20.
    if (bitsOfState == ByDirection)
        bitsOfState = callStatus == kcsIncoming ? 5 : callStatus == kcsOutgoing ? 3 : 1;
    out->AddInfo = static_cast<uint32_t>(bitsOfState);
}

void KTableCASChannel::EnableCallProgress() {
    EnableAudio();
    KMixerChannel::EnableCallProgress(true);
}

// Stops only the analysis; the audio that EnableCallProgress turned on stays enabled.
void KTableCASChannel::DisableCallProgress() {
    KMixerChannel::EnableCallProgress(false);
}

void KTableCASChannel::WaitFor(KDialStage stage) {
    analyzerSlot.With([&](IAnalyzer&) {
        callProgress->Reset();
        // Set after Reset, so that the reset cannot undo the new stage.
        callProgress->dialStage = stage;
    });
}

int32_t KTableCASChannel::IndSeizeResult(bool ok, int32_t reason) {
    NotifySeizeResult(ok, reason);
    int32_t result = ksSuccess;
    // The number is dialled after the seizure has been reported, and the result of dialling is
    // returned. The flag is cleared on failure too, so a number is dialled at most once.
    if (ok && dialAfterSeizure)
        result = KChannelCommands::DialDtmf(Binding(), number.c_str());
    dialAfterSeizure = false;
    return result;
}

void KTableCASChannel::QueueCallProgress(uint32_t code, int32_t addInfo) {
    CreateAndEnqueueEvent(static_cast<int>(code), static_cast<KChannel*>(this), addInfo, nullptr,
                          0);
}

void KTableCASChannel::OnSeizureCallProgress(uint32_t code, int32_t addInfo,
                                             unsigned char cpConnect,
                                             unsigned char cpSeizeSuccess) {
    switch (code) {
        case EvDisconnect:
            NotifyDisconnect("", 0, 0);
            break;
        case EvSeizeSuccess:
            // Variants without such an event still report the seizure and dial, but their state
            // does not move.
            if (cpSeizeSuccess != NoEvent)
                Event(cpSeizeSuccess);
            IndSeizeResult(true, addInfo);
            break;
        case EvConnect:
            Event(cpConnect);
            NotifyConnect("", 0, 0);
            break;
        default:
            QueueCallProgress(code, addInfo);
            break;
    }
}
