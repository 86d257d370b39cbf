/*
 * Runs the EL7 line signalling of a timeslot as a table-driven state machine. Line patterns,
 * commands, timer expiries and call-progress results become events; a byte string for each state
 * says which conditions, actions and timer steps an event brings and which state follows. A
 * further table holds the events that are handled alike across states. The channel class feeds the
 * machine, and the machine's actions report back through the channel.
 */
#include "VX9/E1/KEL7Channel.h"

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/KDevice.h"
#include "callprogress/KCallProgress.h"

namespace {

KLogger channelLogger(klsVX9, klVX9CallControl, "EL7", "call_control", 16);

using F = KEL7Fsm;

using namespace kcas;

// clang-format off
enum Actions : unsigned char {
    // Events and states count from 0, conditions from 64 and actions from 128, so the value ranges
    // keep the codes apart. The order must match the actions array in the constructor: aEnableCp
    // is 129 and stands for entry 1, EnableCallProgr.
    aSeizureStart = 128, aEnableCp, aDisableCp, aResetCp, aWaitDialTone, aWaitConnect, aRelease,
    aSeizeResult, aConnect, aDisconnect, aRemoteBlock, aLineSigFail, aSeizeFail, aOnHook,
    aOffHook, aBlock,
};
// Ordered like the conditions array in the constructor: 64 is ifLineFree and 65 is ifChanNOTFail.
enum Conditions : unsigned char { cLineFree = 64, cChanNotFail };

// An entry is an event, then its conditions and actions, then the next state or Stay. A timer step
// is followed by its timer number: CmSeize puts the line off hook, starts timer SeizeConfirm and
// enters OffHook.
const unsigned char kOnHook[] = {
    F::Abcd0001, aRelease, Stay,
    F::Abcd0100, aSeizureStart, F::InternalRing,
    F::Abcd0011, aSeizureStart, F::ExternalRing,
    F::CmSeize, aOffHook, pStartT, F::SeizeConfirm, F::OffHook,
    End};
// A change from internal to external ring runs no action, so the call is not announced twice. A
// disconnect keeps the state, and the idle pattern is what ends the ring with a release.
const unsigned char kInternalRing[] = {
    F::Abcd0011, F::ExternalRing,
    F::Abcd0001, aRelease, F::OnHook,
    F::CmDisconnect, Stay,
    F::CmConnect, aOffHook, aConnect, F::Connected,
    End};
const unsigned char kExternalRing[] = {
    F::Abcd0001, aRelease, F::OnHook,
    F::CmDisconnect, Stay,
    F::CmConnect, aOffHook, aConnect, F::Connected,
    End};
// The entries here that leave the state first stop the confirmation timer, which would otherwise
// still run in the next state. Its expiry reports a failed seizure but stays here, with the line
// still off hook until another event clears it.
const unsigned char kOffHook[] = {
    F::Abcd0010, pStopT, F::SeizeConfirm, aSeizeResult, aEnableCp, aWaitConnect, F::Dialing,
    F::CPConnect, pStopT, F::SeizeConfirm, aDisableCp, F::Connected,
    F::CmFlash, pStopT, F::SeizeConfirm, aEnableCp, aWaitDialTone, aOnHook, pStartT, F::FlashTimer,
    F::Flashing,
    F::TOSeizeConfirm, aSeizeFail, Stay,
    End};
const unsigned char kDialing[] = {
    F::CPConnect, aDisableCp, F::Connected,
    F::CmFlash, aEnableCp, aWaitDialTone, aOnHook, pStartT, F::FlashTimer, F::Flashing,
    End};
const unsigned char kConnected[] = {
    F::CmFlash, aEnableCp, aWaitDialTone, aOnHook, pStartT, F::FlashTimer, F::Flashing, End};
// The flash is an on-hook pulse: the state is entered with the line on hook and FlashTimer
// running, and the expiry takes the line off hook again.
const unsigned char kFlashing[] = {F::TOFlash, aOffHook, F::OffHook, End};
const unsigned char kRemoteBlock[] = {
    F::Abcd0001, cChanNotFail, aRelease, F::OnHook,
    F::CmBlock, F::BothBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
// The order of the two CmUnblock entries matters: the first needs a free line and releases the
// channel, the second takes the remaining cases and goes on hook without a release.
const unsigned char kLocalBlock[] = {
    F::CmUnblock, cLineFree, aOnHook, aRelease, F::OnHook,
    F::CmUnblock, aOnHook, F::OnHook,
    F::Abcd0101, aRemoteBlock, F::BothBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
// Each side lifts its own block, in either order; the state left behind is the block of the other
// side.
const unsigned char kBothBlock[] = {
    F::Abcd0001, F::LocalBlock,
    F::CmUnblock, F::RemoteBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
const unsigned char kFail[] = {
    F::Abcd0001, aRelease, F::OnHook,
    F::OnLinkRelease, cLineFree, aRelease, F::OnHook,
    F::OnLinkRelease, aOnHook, Stay,
    F::CmDisconnect, aResetCp, aOnHook, Stay,
    End};
// clang-format on

// Idle, rings, off hook, dialling, connected, flashing, the blocks, fail.
constexpr int16_t D = -1;  // by the call's direction
// Indexed by state, so a new state needs its entry at the same place. The value for both blocks
// joins the two single ones: 0x80 | 0x50 = 0xD0.
constexpr int16_t kStatusBits[F::StateCount] = {0, 5, 5, 3, 3, D, 3, 0x80, 0x50, 0xD0, 0x20};

// A pattern not listed here, such as 0110, counts as AbcdInvalid, which the defaults turn into a
// line signalling failure.
constexpr KCASLineEvent kReceived[] = {
    {KEL7Channel::LineIdle, F::Abcd0001},         {KEL7Channel::LineInternalRing, F::Abcd0100},
    {KEL7Channel::LineExternalRing, F::Abcd0011}, {KEL7Channel::LineSeizeConfirm, F::Abcd0010},
    {KEL7Channel::LineFarEndClear, F::Abcd0111},  {KEL7Channel::LineBlocked, F::Abcd0101}};

// Both name lists follow the order of the enums and must change along with them.
const char* const kStateNames[F::StateCount] = {
    "OnHook",   "InternalRing", "ExternalRing", "OffHook",   "Dialing", "Connected",
    "Flashing", "RemoteBlock",  "LocalBlock",   "BothBlock", "Fail"};
const char* const kEventNames[F::EventCount] = {
    "Abcd0001",     "Abcd0100",      "Abcd0011",       "Abcd0010",  "Abcd0111",
    "Abcd0101",     "AbcdInvalid",   "TOSeizeConfirm", "TOFlash",   "OnDtmfSent",
    "OnFail",       "OnLinkRelease", "CPConnect",      "CmSeize",   "CmConnect",
    "CmDisconnect", "CmFlash",       "CmBlock",        "CmUnblock", "CmReset"};

}  // namespace

// The tables are static and shared by all EL7 channels, so they hold nothing about a single call.
// Among the defaults, a disconnect with a free line releases at once; otherwise the machine goes
// to OnHook without a release, and the idle pattern arriving there brings it.
KEL7Fsm::KEL7Fsm(KTableCASChannel& owner)
    : KCASFsm(owner, {kStateNames, StateCount, kEventNames, EventCount},
              {KEL7Channel::LineIdle, KEL7Channel::LineSeizeConfirm, KEL7Channel::LineBlocked},
              true) {
    // clang-format off
    static const unsigned char defaults[] = {
        Abcd0001, aDisableCp, aDisconnect, Stay,
        Abcd0111, aDisableCp, aDisconnect, Stay,
        Abcd0101, aDisableCp, aOnHook, aRemoteBlock, RemoteBlock,
        AbcdInvalid, aResetCp, aOnHook, aLineSigFail, Fail,
        OnFail, aResetCp, aOnHook, Fail,
        CmBlock, cLineFree, aDisableCp, aBlock, LocalBlock,
        CmDisconnect, cLineFree, aDisableCp, aOnHook, aRelease, OnHook,
        CmDisconnect, aDisableCp, aOnHook, OnHook,
        CmReset, aOnHook, Fail,
        End};
    // clang-format on
    static const unsigned char* const states[StateCount] = {
        kOnHook,   kInternalRing, kExternalRing, kOffHook,   kDialing, kConnected,
        kFlashing, kRemoteBlock,  kLocalBlock,   kBothBlock, kFail};
    // Entry n belongs to action code 128 + n.
    static const Action actions[] = {
        KFsmAction(&KEL7Fsm::OnSeizureStart),  KFsmAction(&KEL7Fsm::EnableCallProgr),
        KFsmAction(&KEL7Fsm::DisableCallProg), KFsmAction(&KEL7Fsm::ResetCallProgr),
        KFsmAction(&KEL7Fsm::WaitingDialTone), KFsmAction(&KEL7Fsm::WaitingConnect),
        KFsmAction(&KEL7Fsm::OnChanRelease),   KFsmAction(&KEL7Fsm::OnSeizeResult),
        KFsmAction(&KEL7Fsm::OnConnect),       KFsmAction(&KEL7Fsm::OnDisconnect),
        KFsmAction(&KEL7Fsm::OnRemoteBlock),   KFsmAction(&KEL7Fsm::OnLineSigFail),
        KFsmAction(&KEL7Fsm::OnSeizeFail),     KFsmAction(&KEL7Fsm::SetLineOnHook),
        KFsmAction(&KEL7Fsm::SetLineOffHook),  KFsmAction(&KEL7Fsm::SetLineBlock),
    };
    static const Condition conditions[] = {KFsmCondition(&KEL7Fsm::ifLineFree),
                                           KFsmCondition(&KEL7Fsm::ifChanNOTFail)};
    // By timer number: the profile's seize time-out and flash time.
    static const TimerField durations[] = {&KCasPbxProfile::SeizeTimeout,
                                           &KCasPbxProfile::FlashTime};
    Install(states, actions, conditions, defaults, durations, "EL7", OnHook, Fail);
}

// The ring is all the notice the line gives, so the seizure and the new call are reported
// together, in this order.
void KEL7Fsm::OnSeizureStart() {
    channel.NotifySeizureStart(0, 0);
    channel.NotifyNewCall("", 0, 0);
}

void KEL7Fsm::OnSeizeFail() {
    channel.IndSeizeResult(false, KEL7Channel::NoDialTone);
}
void KEL7Fsm::WaitingConnect() {
    channel.WaitFor(KCallProgress::WaitConnect);
}
// The far end's block fails the channel itself: its idle pattern must
// still end the block, or the line would stay blocked for good.
bool KEL7Fsm::ifChanNOTFail() {
    // The downcast relies on the machine being owned by a KEL7Channel, whose stored cause it
    // needs.
    return !static_cast<KEL7Channel&>(channel).IsFailedOtherwise();
}

// ---- The channel ----------------------------------------------------------------

KEL7Channel::KEL7Channel(KChannelGroup* group)
    : KTableCASChannelOf(group, ksigCASEL7, channelLogger,
                         {LineIdle, LineSeizeConfirm, LineBlocked},
                         {0xFF, kReceived, F::AbcdInvalid},
                         {F::CmSeize, F::CmConnect, F::CmDisconnect, F::CmFlash, F::CmReset,
                          F::OnFail, F::OnLinkRelease, F::CmBlock, F::CmUnblock},
                         {kStatusBits, F::StateCount}) {}

// The machine has an event for a connect found by the call analysis but none for a failed call,
// hence NoEvent.
void KEL7Channel::OnCallProgress(uint32_t code, int32_t addInfo) {
    OnSeizureCallProgress(code, addInfo, F::CPConnect, NoEvent);
}

// The seizure waits the channel's own seize time-out, the one its seize
// behaviour has.
void KEL7Channel::SoftTickTimer(uint32_t tick) {
    KCASChannel::SoftTickTimer(tick);
    if (machine.TimedOut(F::FlashTimer, tick))
        Event(F::TOFlash);
    if (machine.Expired(F::SeizeConfirm, tick, Binding().GetSeizeBehavior().GetTimeout()))
        Event(F::TOSeizeConfirm);
}

void KEL7Channel::NotifyChannelFail(int32_t cause) {
    // Stored first, so that whatever the base call sets off already sees the new cause.
    failCause = cause;
    KTableCASChannel::NotifyChannelFail(cause);
}

bool KEL7Channel::IsFailedOtherwise() const {
    // The cause is not cleared when a failure ends, so the call status must be tested too;
    // otherwise an old cause would count as a present failure.
    return GetCurrentCallStatus() == kcsFail && failCause != FailRemoteLock;
}
