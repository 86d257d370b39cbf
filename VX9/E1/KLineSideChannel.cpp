/*
 * Drives the line side of a CAS timeslot from byte tables, one per state, plus a default table for
 * events that concern several states. Received AB bits, long pulses, call-progress results, timer
 * expiries and API commands reach the machine as events; a table row then names the conditions,
 * the actions and the next state. The channel turns its inputs into those events, and the actions
 * report back through the channel's notifications. Both share ringCounter, which the machine sets
 * at a seizure and advances with the rings.
 */
#include "VX9/E1/KLineSideChannel.h"

#include "ROzozi/KClock.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/KDevice.h"
#include "callprogress/KCallProgress.h"

namespace {

KLogger channelLogger(klsVX9, klVX9CallControl, "E1LS", "call_control", 16);

using F = KLineSideFsm;

using namespace kcas;

// clang-format off
enum Actions : unsigned char {
    // Row bytes are told apart by range: events, states and timers count from 0, conditions from
    // 64, actions from 128. The order must match the actions array in the constructor: aRing is
    // 129 and OnRing is the second entry.
    aSeizureStart = 128, aRing, aEnableCp, aDisableCp, aResetCp, aWaitDialTone, aRelease,
    aSeizeResult, aConnect, aDisconnect, aLineSigFail, aOnHook, aOffHook,
};
// The conditions array follows this order in the same way: cFarEndDiscon is 66, its third entry.
enum Conditions : unsigned char { cAddrSignaling = 64, cAnswerSupervis, cFarEndDiscon, cLineFree };

// A row reads event, optional conditions, actions, then the next state or Stay. aSeizureStart has
// to precede aRing, because it sets the counter that aRing reads. TORelease is handled here
// because a disconnect returns to OnHook at once and reports the release when the Release timer
// runs out.
const unsigned char kOnHook[] = {
    F::Ab_00, aSeizureStart, aRing, F::RingMake,
    F::Ab_11, aOnHook, Stay,
    F::CmSeize, aOffHook, aEnableCp, aWaitDialTone, F::OffHook,
    F::TORelease, aRelease, Stay,
    End};
const unsigned char kRingMake[] = {
    F::Ab_01, pStartT, F::Abandon, F::RingBreak,
    F::CmSeize, aOffHook, aEnableCp, aConnect, F::Connected,
    F::CmConnect, aOffHook, aEnableCp, aConnect, F::Connected,
    End};
// A pause between rings and a caller who gave up look alike at first, so the Abandon timer
// decides. Another 00 in time stops it and counts as a further ring; its expiry reports the
// release.
const unsigned char kRingBreak[] = {
    F::Ab_00, pStopT, F::Abandon, aRing, F::RingMake,
    F::CmSeize, aOffHook, aEnableCp, aConnect, F::Connected,
    F::CmConnect, pStopT, F::Abandon, aOffHook, aEnableCp, aConnect, F::Connected,
    F::TOAbandon, aRelease, F::OnHook,
    End};
// A B pulse acknowledges the seizure in this state but is the answer in Dialing, so the state
// alone tells the two apart. Each meaning also needs its own profile flag.
const unsigned char kOffHook[] = {
    F::CPSeizeSuccess, F::Dialing,
    F::CPConnect, F::Connected,
    F::CmFlash, aOnHook, pStartT, F::FlashTimer, F::Flashing,
    F::B_Pulse, cAddrSignaling, aSeizeResult, F::Dialing,
    End};
const unsigned char kDialing[] = {
    F::CPConnect, F::Connected,
    F::B_Pulse, cAnswerSupervis, aConnect, F::Connected,
    F::CmFlash, aOnHook, pStartT, F::FlashTimer, F::Flashing,
    End};
const unsigned char kConnected[] = {F::CmFlash, aOnHook, pStartT, F::FlashTimer, F::Flashing, End};
// A flash ends in OffHook even when it began in Connected, so call progress or pulses must lead
// the machine forward again.
const unsigned char kFlashing[] = {F::TOFlash, aOffHook, F::OffHook, End};
// Leaving Fail takes the line state 01. If OnRelease finds it already present, the release is
// reported at once; otherwise the line is put on hook again and the Ab_01 row finishes later.
// CmDisconnect has its own row, which keeps the default's Release timer out of this state.
const unsigned char kFail[] = {
    F::Ab_01, aRelease, F::OnHook,
    F::OnRelease, cLineFree, aRelease, F::OnHook,
    F::OnRelease, aOnHook, Stay,
    F::CmDisconnect, aOnHook, Stay,
    End};
// clang-format on

constexpr int16_t D = -1;  // by the call's direction
// OnHook, RingMake, RingBreak, OffHook, Dialing, Connected, Flashing, Fail.
constexpr int16_t kStatusBits[F::StateCount] = {0, 5, 5, 3, 3, D, 3, 0x20};

// Only bits A and B count.
constexpr KCASLineEvent kReceived[] = {
    {0, F::Ab_00}, {KLineSideChannel::BitB, F::Ab_01}, {KLineSideChannel::BitsAB, F::Ab_11}};

// Indexed by state number, so the order must follow States. A state added without a name would
// leave a null pointer at the end.
const char* const kStateNames[F::StateCount] = {"OnHook",  "RingMake",  "RingBreak", "OffHook",
                                                "Dialing", "Connected", "Flashing",  "Fail"};
const char* const kEventNames[F::EventCount] = {
    "Ab_00",   "Ab_01",      "Ab_11",          "Ab_Invalid", "B_Pulse",
    "A_Pulse", "OnDtmfSent", "OnRelease",      "OnFail",     "TOAbandon",
    "TOFlash", "TORelease",  "CPSeizeSuccess", "CPConnect",  "CPDisconnect",
    "CmSeize", "CmConnect",  "CmDisconnect",   "CmFlash",    "CmReset"};

}  // namespace

// The default rows serve states without a matching row of their own: 11 just repeats on hook in
// OnHook, but elsewhere it is reported as a disconnect if the profile has UseFarEndDisconnect.
KLineSideFsm::KLineSideFsm(KTableCASChannel& owner)
    : KCASFsm(owner, {kStateNames, StateCount, kEventNames, EventCount},
              {KLineSideChannel::LineOnHook, KLineSideChannel::LineOffHook,
               KLineSideChannel::LineOnHook},
              false) {
    // clang-format off
    static const unsigned char defaults[] = {
        Ab_Invalid, aResetCp, aOnHook, aLineSigFail, Fail,
        OnFail, aResetCp, aOnHook, Fail,
        Ab_11, cFarEndDiscon, aDisableCp, aDisconnect, Stay,
        CmDisconnect, aOnHook, pStartT, Release, OnHook,
        CmReset, aOnHook, Fail,
        End};
    // clang-format on
    static const unsigned char* const states[StateCount] = {
        kOnHook, kRingMake, kRingBreak, kOffHook, kDialing, kConnected, kFlashing, kFail};
    static const Action actions[] = {
        KFsmAction(&KLineSideFsm::OnSeizureStart),  KFsmAction(&KLineSideFsm::OnRing),
        KFsmAction(&KLineSideFsm::EnableCallProgr), KFsmAction(&KLineSideFsm::DisableCallProg),
        KFsmAction(&KLineSideFsm::ResetCallProgr),  KFsmAction(&KLineSideFsm::WaitingDialTone),
        KFsmAction(&KLineSideFsm::OnChanRelease),   KFsmAction(&KLineSideFsm::OnSeizeResult),
        KFsmAction(&KLineSideFsm::OnConnect),       KFsmAction(&KLineSideFsm::OnDisconnect),
        KFsmAction(&KLineSideFsm::OnLineSigFail),   KFsmAction(&KLineSideFsm::SetLineOnHook),
        KFsmAction(&KLineSideFsm::SetLineOffHook),
    };
    static const Condition conditions[] = {KFsmCondition(&KLineSideFsm::ifAddrSignaling),
                                           KFsmCondition(&KLineSideFsm::ifAnswerSupervis),
                                           KFsmCondition(&KLineSideFsm::ifFarEndDiscon),
                                           KFsmCondition(&KLineSideFsm::ifLineFree)};
    // By timer number: the profile's abandon, flash and release times.
    static const TimerField durations[] = {&KCasPbxProfile::AbandonTime, &KCasPbxProfile::FlashTime,
                                           &KCasPbxProfile::ReleaseTime};
    Install(states, actions, conditions, defaults, durations, "LineSide", OnHook, Fail);
}

// The count starts at 1, not 0, because the ring that opens the seizure is itself the first one.
void KLineSideFsm::OnSeizureStart() {
    static_cast<KLineSideChannel&>(channel).ringCounter = 1;
    channel.NotifySeizureStart(0, 0);
}

// The call is announced once, on the ring the profile names.
void KLineSideFsm::OnRing() {
    auto& line = static_cast<KLineSideChannel&>(channel);
    line.Step("OnRing()");
    const int ring = line.ringCounter++;
    // The counter is compared before its increment takes effect. With RingsToNotify 2, the first
    // ring reads 1 and stays silent, and the second reads 2 and announces the call. The sign is
    // checked first because a negative count would turn into a huge unsigned number.
    if (ring >= 0 && static_cast<uint32_t>(ring) == channel.Profile().RingsToNotify)
        channel.NotifyNewCall("", 0, 0);
}

bool KLineSideFsm::ifAddrSignaling() {
    return channel.Profile().UseAddressSignaling;
}
bool KLineSideFsm::ifAnswerSupervis() {
    return channel.Profile().UseAnswerSupervision;
}
bool KLineSideFsm::ifFarEndDiscon() {
    return channel.Profile().UseFarEndDisconnect;
}

// ---- The channel ----------------------------------------------------------------

KLineSideChannel::KLineSideChannel(KChannelGroup* group)
    : KTableCASChannelOf(group, ksigLineSide, channelLogger, {LineOnHook, LineOffHook, LineOnHook},
                         {BitsAB, kReceived, F::Ab_Invalid},
                         {F::CmSeize, F::CmConnect, F::CmDisconnect, F::CmFlash, F::CmReset,
                          F::OnFail, F::OnRelease, NoEvent, NoEvent},
                         {kStatusBits, F::StateCount}) {}

// The pulse must show exactly one of the two bits; both together, or neither, raise no event.
void KLineSideChannel::OnCASPulseDetected(uint8_t longBits, uint8_t) {
    if ((longBits & BitsAB) == BitB)
        Event(F::B_Pulse);
    else if ((longBits & BitsAB) == BitA)
        Event(F::A_Pulse);
}

void KLineSideChannel::OnCallProgress(uint32_t code, int32_t addInfo) {
    OnSeizureCallProgress(code, addInfo, F::CPConnect, F::CPSeizeSuccess);
}

// Fail is the one state with rows for OnRelease, so this is what lets a failed channel recover.
void KLineSideChannel::OnPhysicalOk() {
    Step("OnPhysicalOk()");
    Event(F::OnRelease);
    number.clear();
}

void KLineSideChannel::SetChannelResources(const KChannelGroupProfile& profile) {
    const auto& pbx = profile.GetSignalingConfig<KCasPbxProfile>();
    // The recognizer and the seize behavior get the same limit, so that they agree on when a
    // seizure has failed.
    analyzerSlot.With(
        [&](IAnalyzer&) { callProgress->recognizer.seizeTimeout = pbx.SeizeTimeout; });
    Binding().GetSeizeBehavior().SetTimeout(pbx.SeizeTimeout);
    SetPulseDetectDuration(pbx.LongSignalingTime, pbx.ShortSignalingTime);
    KMixerChannel::SetChannelResources(profile);
}

void KLineSideChannel::SoftTickTimer(uint32_t) {
    // Cut to 32 bits, the clock wraps about every 49.7 days. One reading serves the base class and
    // the three checks below.
    const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
    KCASChannel::SoftTickTimer(now);
    // An expiry matters just in the state that has a row for it: TOAbandon in RingBreak, TOFlash
    // in Flashing, TORelease in OnHook.
    if (machine.TimedOut(F::Abandon, now))
        Event(F::TOAbandon);
    if (machine.TimedOut(F::FlashTimer, now))
        Event(F::TOFlash);
    if (machine.TimedOut(F::Release, now))
        Event(F::TORelease);
}

void KLineSideChannel::StartUp() {
    Step("StartUP()");
    KCASChannel::StartUp();
    DecideInitialState();
    // The class name is needed: the EnableCallProgress() declared in this class hides the
    // inherited overload that takes a bool.
    KMixerChannel::EnableCallProgress(true);
    EnableAudio();
}

void KLineSideChannel::EnableCallProgress() {
    Step("EnableCallProgress()");
    EnableAudio();
}

// Leaves call progress and audio as they are; the step is just traced.
void KLineSideChannel::DisableCallProgress() {
    Step("DisableCallProgress()");
}
