#include "VX9/E1/KEL7Channel.h"

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/KDevice.h"
#include "callprogress/KCallProgress.h"

KLogger KEL7Channel::Logger(klsVX9, klVX9CallControl, "EL7", "call_control", 16);

namespace {

using F = KEL7Fsm;

// The byte code of the tables: actions 128 + index, conditions 64 + index,
// actions with a parameter 241 + index and their parameter, a next state
// (63 stays), 255 ends a list.
// clang-format off
enum Actions : unsigned char {
    aSeizureStart = 128, aEnableCp, aDisableCp, aResetCp, aWaitDialTone, aWaitConnect, aRelease,
    aSeizeResult, aConnect, aDisconnect, aRemoteBlock, aLineSigFail, aSeizeFail, aOnHook,
    aOffHook, aBlock,
};
enum Conditions : unsigned char { cLineFree = 64, cChanNotFail };
enum ParamActions : unsigned char { pStartT = 241, pStopT };
constexpr unsigned char Stay = KFsmManager::SameState;
constexpr unsigned char End = KFsmManager::EndOfList;

const unsigned char kOnHook[] = {
    F::Abcd0001, aRelease, Stay,
    F::Abcd0100, aSeizureStart, F::InternalRing,
    F::Abcd0011, aSeizureStart, F::ExternalRing,
    F::CmSeize, aOffHook, pStartT, F::SeizeConfirm, F::OffHook,
    End};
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
const unsigned char kFlashing[] = {F::TOFlash, aOffHook, F::OffHook, End};
const unsigned char kRemoteBlock[] = {
    F::Abcd0001, cChanNotFail, aRelease, F::OnHook,
    F::CmBlock, F::BothBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
const unsigned char kLocalBlock[] = {
    F::CmUnblock, cLineFree, aOnHook, aRelease, F::OnHook,
    F::CmUnblock, aOnHook, F::OnHook,
    F::Abcd0101, aRemoteBlock, F::BothBlock,
    F::CmDisconnect, aDisableCp, aOnHook, Stay,
    End};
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

// Idle, rings, off hook, dialling, connected, flashing, the blocks, fail.
constexpr int16_t D = -1;  // by the call's direction
constexpr int16_t kStatusBits[F::StateCount] = {0, 5, 5, 3, 3, D, 3, 0x80, 0x50, 0xD0, 0x20};

}  // namespace

const unsigned char KEL7Fsm::DefaultTrTable[] = {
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

const unsigned char* const KEL7Fsm::sTable[StateCount] = {
    kOnHook,   kInternalRing, kExternalRing, kOffHook,   kDialing, kConnected,
    kFlashing, kRemoteBlock,  kLocalBlock,   kBothBlock, kFail};

const KFsmManager::Action KEL7Fsm::aTable[16] = {
    KFsmAction(&KEL7Fsm::OnSeizureStart),  KFsmAction(&KEL7Fsm::EnableCallProgr),
    KFsmAction(&KEL7Fsm::DisableCallProg), KFsmAction(&KEL7Fsm::ResetCallProgr),
    KFsmAction(&KEL7Fsm::WaitingDialTone), KFsmAction(&KEL7Fsm::WaitingConnect),
    KFsmAction(&KEL7Fsm::OnChanRelease),   KFsmAction(&KEL7Fsm::OnSeizeResult),
    KFsmAction(&KEL7Fsm::OnConnect),       KFsmAction(&KEL7Fsm::OnDisconnect),
    KFsmAction(&KEL7Fsm::OnRemoteBlock),   KFsmAction(&KEL7Fsm::OnLineSigFail),
    KFsmAction(&KEL7Fsm::OnSeizeFail),     KFsmAction(&KEL7Fsm::SetLineOnHook),
    KFsmAction(&KEL7Fsm::SetLineOffHook),  KFsmAction(&KEL7Fsm::SetLineBlock),
};
const KFsmManager::ParamAction KEL7Fsm::awpTable[2] = {KFsmParamAction(&KEL7Fsm::StartT),
                                                       KFsmParamAction(&KEL7Fsm::StopT)};
const KFsmManager::Condition KEL7Fsm::cTable[2] = {KFsmCondition(&KEL7Fsm::ifLineFree),
                                                   KFsmCondition(&KEL7Fsm::ifChanNOTFail)};

const char* const KEL7Fsm::KEL7StateName[StateCount] = {
    "OnHook",   "InternalRing", "ExternalRing", "OffHook",   "Dialing", "Connected",
    "Flashing", "RemoteBlock",  "LocalBlock",   "BothBlock", "Fail"};
const char* const KEL7Fsm::KEL7EventName[EventCount] = {
    "Abcd0001",     "Abcd0100",      "Abcd0011",       "Abcd0010",  "Abcd0111",
    "Abcd0101",     "AbcdInvalid",   "TOSeizeConfirm", "TOFlash",   "OnDtmfSent",
    "OnFail",       "OnLinkRelease", "CPConnect",      "CmSeize",   "CmConnect",
    "CmDisconnect", "CmFlash",       "CmBlock",        "CmUnblock", "CmReset"};

KEL7Fsm::KEL7Fsm(KTableCASChannel& owner)
    : KCASFsm(owner, {KEL7StateName, StateCount, KEL7EventName, EventCount},
              {KEL7Channel::LineIdle, KEL7Channel::LineSeizeConfirm, KEL7Channel::LineBlocked},
              true) {
    Install(sTable, aTable, awpTable, cTable, DefaultTrTable, OnHook);
}

uint32_t KEL7Fsm::TimerValues(int timer) {
    switch (timer) {
        case SeizeConfirm:
            return channel.Profile().SeizeTimeout;
        case FlashTimer:
            return channel.Profile().FlashTime;
        default:
            InvalidTimer(timer, "EL7");
    }
}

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
    return !static_cast<KEL7Channel&>(channel).IsFailedOtherwise();
}

// ---- The channel ----------------------------------------------------------------

KEL7Channel::KEL7Channel(KChannelGroup* group)
    : KTableCASChannel(group, ksigCASEL7, {LineIdle, LineSeizeConfirm, LineBlocked},
                       {F::CmSeize, F::CmConnect, F::CmDisconnect, F::CmFlash, F::CmReset,
                        F::OnFail, F::OnLinkRelease, F::CmBlock, F::CmUnblock},
                       {kStatusBits, F::StateCount}) {}

void KEL7Channel::OnLineReceived(uint8_t bits) {
    switch (bits) {
        case LineIdle:
            Event(F::Abcd0001);
            break;
        case LineInternalRing:
            Event(F::Abcd0100);
            break;
        case LineExternalRing:
            Event(F::Abcd0011);
            break;
        case LineSeizeConfirm:
            Event(F::Abcd0010);
            break;
        case LineFarEndClear:
            Event(F::Abcd0111);
            break;
        case LineBlocked:
            Event(F::Abcd0101);
            break;
        default:
            Event(F::AbcdInvalid);
            break;
    }
}

void KEL7Channel::OnCallProgress(uint32_t code, int32_t addInfo) {
    switch (code) {
        case EvDisconnect:
            NotifyDisconnect("", 0, 0);
            break;
        case EvSeizeSuccess:
            IndSeizeResult(true, addInfo);
            break;
        case EvConnect:
            Event(F::CPConnect);
            NotifyConnect("", 0, 0);
            break;
        default:
            QueueCallProgress(code, addInfo);
            break;
    }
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

void KEL7Channel::StartUp() {
    KCASChannel::StartUp();
    SetPulseDetectDuration(0, 0);
    DecideInitialState(F::OnHook, F::Fail);
    EnableAudio();
}

void KEL7Channel::NotifyChannelFail(int32_t cause) {
    failCause = cause;
    KTableCASChannel::NotifyChannelFail(cause);
}

bool KEL7Channel::IsFailedOtherwise() const {
    return GetCurrentCallStatus() == kcsFail && failCause != FailRemoteLock;
}
