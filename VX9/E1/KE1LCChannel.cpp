/*
 * Runs the call signalling of an E1 channel whose line takes three known values: idle, seized and
 * blocked. Line changes, call-progress results, application commands and the flash timeout become
 * events of one state machine, whose byte tables give the actions and the next state. A state's
 * own table comes first, and the default rows serve events it does not list. The actions set the
 * line and notify through the channel. The enums, name lists and pointer arrays depend on each
 * other's order.
 */
#include "VX9/E1/KE1LCChannel.h"

#include "ROzozi/KConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KDevice.h"

namespace {

KLogger channelLogger(klsVX9, klVX9CallControl, "E1LC", "call_control", 16);

using F = KE1LCFsm;

using namespace kcas;

// clang-format off
enum Actions : unsigned char {
    // Each value is a position in the constructor's actions array, counted from 128: aOnHook is
    // 140, and 140 - 128 = 12 picks SetLineOnHook. A new action needs its entry at the same place
    // there.
    aSeizureStart = 128, aRing, aEnableCp, aDisableCp, aResetCp, aWaitDialTone, aRelease,
    aSeizeResult, aConnect, aDisconnect, aRemoteBlock, aLineSigFail, aOnHook, aOffHook, aBlock,
};
// Counted from 64 in the same way, into the conditions array.
enum Conditions : unsigned char { cLineFree = 64, cDisconnectConfirm };

// A row holds an event, an optional condition, the actions in running order, and the next state or
// Stay. The bare CmDisconnect row keeps an idle line away from the default disconnect, which would
// release it again.
const unsigned char kIdle[] = {
    F::Ab00, aRelease, Stay,
    F::CmDisconnect, Stay,
    F::Ab01, aEnableCp, aSeizureStart, aRing, F::Ring,
    F::CmSeize, aOffHook, aEnableCp, aWaitDialTone, F::Seizure,
    End};
// Ab00 before the answer returns to Idle without aDisconnect, which the default rows would run.
const unsigned char kRing[] = {
    F::Ab00, aRelease, aDisableCp, F::Idle,
    F::CmConnect, aOffHook, aDisableCp, aConnect, F::Connected,
    End};
// Ab01 has no row here or in the defaults: an answer counts only once CPSeizeSuccess has led to
// Dialing.
const unsigned char kSeizure[] = {
    F::CPSeizeSuccess, aSeizeResult, F::Dialing,
    F::CmFlash, aOnHook, pStartT, 0, F::Flashing,
    End};
// A failed call waits off hook in ClearingIn for CmDisconnect, where the default CPCallFail rows
// would hang up at once.
const unsigned char kDialing[] = {
    F::Ab01, aDisableCp, aConnect, F::Connected,
    F::CPCallSuccess, aDisableCp, F::RingIntern,
    F::CPCallFail, aDisableCp, F::ClearingIn,
    F::CmFlash, aOnHook, pStartT, 0, F::Flashing,
    End};
// Call progress was already disabled on leaving Dialing.
const unsigned char kRingIntern[] = {F::Ab01, aConnect, F::Connected, End};
// Hanging up, from either side, is left to the default rows.
const unsigned char kConnected[] = {F::CmFlash, aOnHook, pStartT, 0, F::Flashing, End};
// A flash ends in Seizure, waiting for a new dial tone, even when it began in Connected.
const unsigned char kFlashing[] = {
    F::TOFlash, aOffHook, aEnableCp, aWaitDialTone, F::Seizure, End};
// The conditional row must precede the plain one for the same event. A free line is released at
// once; otherwise ClearingOut waits for Ab00.
const unsigned char kClearingIn[] = {
    F::CmDisconnect, cLineFree, aDisableCp, aOnHook, aRelease, F::Idle,
    F::CmDisconnect, aDisableCp, aOnHook, F::ClearingOut,
    End};
const unsigned char kClearingOut[] = {
    F::Ab00, aDisableCp, aRelease, F::Idle,
    F::CmDisconnect, Stay,
    End};
const unsigned char kRemoteBlock[] = {
    F::Ab00, aRelease, F::Idle,
    F::CmBlock, F::BothBlock,
    End};
// Unblocking a line that is not free reaches Idle without a release; the Ab00 row of Idle gives it
// later.
const unsigned char kLocalBlock[] = {
    F::CmUnblock, cLineFree, aOnHook, aRelease, F::Idle,
    F::CmUnblock, aOnHook, F::Idle,
    F::Ab11, aRemoteBlock, F::BothBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
const unsigned char kBothBlock[] = {
    F::Ab00, F::LocalBlock,
    F::CmUnblock, F::RemoteBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
// AbInvalid is absorbed here, so aLineSigFail does not run again for each bad value.
const unsigned char kFail[] = {
    F::Ab00, aRelease, aDisableCp, F::Idle,
    F::OnLinkRelease, cLineFree, aRelease, aDisableCp, F::Idle,
    F::OnLinkRelease, aOnHook, Stay,
    F::CmDisconnect, aOnHook, Stay,
    F::AbInvalid, Stay,
    End};
// clang-format on

const char* const kStateNames[F::StateCount] = {
    "Idle",       "Ring",        "Seizure",     "Dialing",    "RingIntern", "Connected", "Flashing",
    "ClearingIn", "ClearingOut", "RemoteBlock", "LocalBlock", "BothBlock",  "Fail"};
const char* const kEventNames[F::EventCount] = {
    "Ab00",          "Ab01",           "Ab11",          "AbInvalid",  "TOFlash", "OnFail",
    "OnLinkRelease", "CPSeizeSuccess", "CPCallSuccess", "CPCallFail", "CmSeize", "CmConnect",
    "CmDisconnect",  "CmFlash",        "CmBlock",       "CmUnblock",  "CmReset"};

}  // namespace

// With disconnect confirmation on, the default Ab00 row stays off hook in ClearingIn until
// CmDisconnect; otherwise Ab00 hangs up and releases at once. The default CmBlock row needs a free
// line and has no plain row after it, so a busy line is not blocked.
KE1LCFsm::KE1LCFsm(KTableCASChannel& owner)
    : KCASFsm(owner, {kStateNames, StateCount, kEventNames, EventCount},
              {KE1LCChannel::LineIdle, KE1LCChannel::LineSeized, KE1LCChannel::LineBlocked},
              false) {
    // clang-format off
    static const unsigned char defaults[] = {
        Ab00, cDisconnectConfirm, aDisableCp, aDisconnect, ClearingIn,
        Ab00, aDisableCp, aDisconnect, aOnHook, aRelease, Idle,
        CPCallFail, cLineFree, aDisableCp, aOnHook, aRelease, Idle,
        CPCallFail, aDisableCp, aOnHook, ClearingOut,
        Ab11, aDisableCp, aOnHook, aRemoteBlock, RemoteBlock,
        AbInvalid, aDisableCp, aOnHook, aLineSigFail, Fail,
        OnFail, aDisableCp, aOnHook, Fail,
        CmBlock, cLineFree, aDisableCp, aBlock, LocalBlock,
        CmDisconnect, cLineFree, aDisableCp, aOnHook, aRelease, Idle,
        CmDisconnect, aDisableCp, aOnHook, ClearingOut,
        OnLinkRelease, aDisableCp, aOnHook, aRelease, Idle,
        CmReset, aDisableCp, aOnHook, Fail,
        End};
    // clang-format on
    static const unsigned char* const states[StateCount] = {
        kIdle,       kRing,        kSeizure,     kDialing,    kRingIntern, kConnected, kFlashing,
        kClearingIn, kClearingOut, kRemoteBlock, kLocalBlock, kBothBlock,  kFail};
    static const Action actions[] = {
        KFsmAction(&KE1LCFsm::OnSeizureStart),  KFsmAction(&KE1LCFsm::OnRing),
        KFsmAction(&KE1LCFsm::EnableCallProgr), KFsmAction(&KE1LCFsm::DisableCallProg),
        KFsmAction(&KE1LCFsm::ResetCallProgr),  KFsmAction(&KE1LCFsm::WaitingDialTone),
        KFsmAction(&KE1LCFsm::OnChanRelease),   KFsmAction(&KE1LCFsm::OnSeizeResult),
        KFsmAction(&KE1LCFsm::OnConnect),       KFsmAction(&KE1LCFsm::OnDisconnect),
        KFsmAction(&KE1LCFsm::OnRemoteBlock),   KFsmAction(&KE1LCFsm::OnLineSigFail),
        KFsmAction(&KE1LCFsm::SetLineOnHook),   KFsmAction(&KE1LCFsm::SetLineOffHook),
        KFsmAction(&KE1LCFsm::SetLineBlock),
    };
    static const Condition conditions[] = {KFsmCondition(&KE1LCFsm::ifLineFree),
                                           KFsmCondition(&KE1LCFsm::ifDisconnectConfirm)};
    // Timer 0 is the flash timer.
    static const TimerField durations[] = {&KCasPbxProfile::FlashTime};
    Install(states, actions, conditions, defaults, durations, "LC", Idle, Fail);
}

void KE1LCFsm::OnSeizureStart() {
    channel.NotifySeizureStart(0, 0);
}
void KE1LCFsm::OnRing() {
    channel.NotifyNewCall("", 0, 0);
}

// The setting covers incoming calls: "Incoming", "Both" (or "All").
bool KE1LCFsm::ifDisconnectConfirm() {
    // The setting is read at each evaluation; with no configuration loaded it counts as 0.
    const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
    const uint32_t setting = values ? values->DisconnectConfirmation : 0;
    return setting == config::kdcIncoming || setting == config::kdcBoth;
}

// ---- The channel ----------------------------------------------------------------

namespace {

constexpr int16_t D = -1;  // by the call's direction
// Idle, Ring, Seizure, Dialing, RingIntern, Connected, Flashing, ClearingIn,
// ClearingOut, RemoteBlock, LocalBlock, BothBlock, Fail.
constexpr int16_t kStatusBits[F::StateCount] = {0, 5, 3,    3,    0x20, D,   3,
                                                D, D, 0x80, 0x50, 0xD0, 0x20};
// A line value outside this list becomes AbInvalid, the fallback named in the constructor.
constexpr KCASLineEvent kReceived[] = {{KE1LCChannel::LineIdle, F::Ab00},
                                       {KE1LCChannel::LineSeized, F::Ab01},
                                       {KE1LCChannel::LineBlocked, F::Ab11}};

}  // namespace

KE1LCChannel::KE1LCChannel(KChannelGroup* group)
    : KTableCASChannelOf(group, ksigE1LC, channelLogger, {LineIdle, LineSeized, LineBlocked},
                         {0xFF, kReceived, F::AbInvalid},
                         {F::CmSeize, F::CmConnect, F::CmDisconnect, F::CmFlash, F::CmReset,
                          F::OnFail, F::OnLinkRelease, F::CmBlock, F::CmUnblock},
                         {kStatusBits, F::StateCount}) {}

// The machine gets its event before the application is notified, so the state has already moved on
// by then. EvConnect only notifies: Connected is entered through Ab01 from the line.
// EvSeizeSuccess sends no notice here because the machine's aSeizeResult follows from it.
void KE1LCChannel::OnCallProgress(uint32_t code, int32_t addInfo) {
    switch (code) {
        case EvConnect:
            NotifyConnect("", 0, 0);
            break;
        case EvCallSuccess:
            Event(F::CPCallSuccess);
            NotifyCallSuccess("", addInfo);
            break;
        case EvCallFail:
            Event(F::CPCallFail);
            NotifyCallFail("", addInfo, 0);
            break;
        case EvSeizeSuccess:
            Event(F::CPSeizeSuccess);
            break;
        default:
            QueueCallProgress(code, addInfo);
            break;
    }
}

// Timer 0 is started by the CmFlash rows, and only Flashing has a row for TOFlash.
void KE1LCChannel::SoftTickTimer(uint32_t tick) {
    KCASChannel::SoftTickTimer(tick);
    if (machine.TimedOut(0, tick))
        Event(F::TOFlash);
}
