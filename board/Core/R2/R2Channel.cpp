// What every board R2 channel has in common: its record and reset, its
// timers on the process timer service, its reports to the host (events and
// the line, MFC and debug logs) and the modes of its DSP channel.
#include "board/Core/R2/R2Channel.h"

#include <cstring>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/R2/KR2DebugCodes.h"
#include "board/Core/R2/KRemoteR2Profile.h"

using namespace KRiviz;
using Hold = std::lock_guard<std::recursive_mutex>;

// One armed timer: the callback finds its channel and slot through it, and
// acts only while the slot still holds this very arm (a stopped timer whose
// callback the timer thread had already taken does nothing).
struct R2Channel::TimerArm {
    R2Channel* channel;
    Slot slot;
    TimerKind kind;
    TimerHandler handler;
};

namespace {

constexpr uint32_t kTimeSlotsPerLink = 30;
constexpr uint16_t kNormalVolume = 256;

}  // namespace

// Channels are numbered straight through the links: index 47 gives link 1 (47 / 30) and position
// 17 (47 % 30). StateReset logs through Debug, which sends nothing here because debugLog is still
// false.
R2Channel::R2Channel(Owner& owner, uint32_t index)
    : owner(owner),
      index(index),
      link(index / kTimeSlotsPerLink),
      position(index % kTimeSlotsPerLink) {
    StateReset();
}

R2Channel::~R2Channel() {
    Hold hold(lock);
    StopAllTimers();
}

KRemoteR2Profile R2Channel::Profile() const {
    return owner.ProfileOf(link);
}

// The profile is read anew at each start, so a profile the host replaces affects the next timer
// and not one already running. A negative profile value becomes 0 instead of wrapping to a huge
// unsigned duration.
uint32_t R2Channel::KindDuration(TimerKind kind) const {
    const KRemoteR2Profile p = Profile();
    auto positive = [](int32_t ms) { return ms > 0 ? uint32_t(ms) : 0u; };
    switch (kind) {
        case TkSeize:
            return positive(p.SeizeConfirmationTimeout);
        case TkPresence:
            return positive(p.ForwardMfcSendingTimeout);
        case TkAbsence:
            return positive(p.ForwardMfcSilenceTimeout);
        case TkConnect:
            return positive(p.AnswerSignalReceptionTimeout);
        case TkDisconnect:
            return positive(p.DisconnectConfirmationTime);
        case TkMfcReceive:
            return positive(p.ForwardMfcReceptionTimeout);
        case TkSeizureAnswer:
            return positive(p.SeizeTimeout);
        case TkPulseDuration:
            return positive(p.MfcPulseTime);
        case TkCongestion:
            return 1000;
        case TkFailRecover:
            return 2000;
        case TkMfcFinalize:
            return 100;
        // A filler kind: StopAllTimers and ReleaseWithFail pass it to StopTimer with report false,
        // where the kind is not read.
        case TkReseize:
            return 0;
        case TkDelayedBlock:
            return 90;
    }
    return 0;
}

// Arms the slot in place of whatever was running there, so a slot holds at most one arm. If the
// timer service refuses, the arm is freed, the slot stays empty and the result is false.
bool R2Channel::StartTimer(Slot slot, TimerKind kind, TimerHandler handler) {
    Hold hold(lock);
    StopTimer(slot, kind, false);
    auto* arm = new TimerArm{this, slot, kind, handler};
    // The lock is held from before the start until the slot is filled. A timer that fires at once
    // waits for it in TimerFired; otherwise the callback would find the slot not yet its own,
    // delete the arm and lose the expiry.
    const unsigned id = TimerManager::instance()->startTimer(KindDuration(kind), arm, &TimerFired);
    if (id == TimerManager::INVALID_TIMER_ID) {
        delete arm;
        Debug(R2Dbg::TimerNotStarted, kind);
        return false;
    }
    arm->kind = kind;
    timers[slot] = arm;
    // The id is found again through the arm: keep it beside the arm.
    armIds[slot] = id;
    return true;
}

// The slot selects the timer; kind serves the debug report alone.
void R2Channel::StopTimer(Slot slot, TimerKind kind, bool report) {
    Hold hold(lock);
    TimerArm* arm = timers[slot];
    if (!arm) {
        if (report)
            Debug(R2Dbg::TimerAlreadyStopped, kind);
        return;
    }
    // Emptied before the service is asked, so that a callback already waiting for the lock sees
    // that its timer was stopped.
    timers[slot] = nullptr;
    // Getting the arm back means that its callback will not run, so it is freed here. In the other
    // case TimerFired still holds the pointer and must be the one to delete it.
    if (TimerManager::instance()->stopTimer(armIds[slot]) == arm)
        delete arm;
    else if (report)
        // Already fired: its callback finds the slot no longer its own and
        // frees the arm.
        Debug(R2Dbg::TimerExpiredOnStop, kind);
    armIds[slot] = 0;
}

void R2Channel::StopAllTimers() {
    for (uint8_t slot = 0; slot < SlotCount; ++slot)
        StopTimer(Slot(slot), TkReseize, false);
}

void R2Channel::TimerFired(void* data) {
    auto* arm = static_cast<TimerArm*>(data);
    R2Channel& channel = *arm->channel;
    Hold hold(channel.lock);
    if (channel.timers[arm->slot] != arm) {
        delete arm;
        return;
    }
    // The slot is cleared before the handler runs because a handler may start a timer in the same
    // slot, and StartTimer would then try to stop the arm that is just expiring. The handler
    // pointer is copied out since the arm is deleted before the call.
    channel.timers[arm->slot] = nullptr;
    channel.armIds[arm->slot] = 0;
    const TimerHandler handler = arm->handler;
    delete arm;
    (channel.*handler)();
}

bool R2Channel::TimerRunning(Slot slot) {
    Hold hold(lock);
    return timers[slot] != nullptr;
}

void R2Channel::SendEvent(uint16_t code) {
    Port().SendEvent(comm::KEnvelope(ControlModule, code, link, position));
}

void R2Channel::SendEvent(uint16_t code, const rozozi::KSerializable& payload) {
    Port().SendEvent(comm::KEnvelope(ControlModule, code, link, position, payload));
}

void R2Channel::SendNotify(uint16_t code, uint32_t value, uint8_t flag) {
    KR2Notify notify;
    notify.value = value;
    notify.flag = flag;
    SendEvent(code, notify);
}

void R2Channel::Debug(uint8_t code) {
    SendDebug(code, 0, false);
}

void R2Channel::Debug(uint8_t code, uint32_t value) {
    // The record has one byte for the value, so larger ones keep their low 8 bits: 300 is logged
    // as 44.
    SendDebug(code, uint8_t(value), true);
}

void R2Channel::SendDebug(uint8_t code, uint8_t value, bool hasValue) {
    if (!debugLog || !KLogger::IsOptionActive(klsR2, klR2State))
        return;
    KR2DbgLog record;
    record.level = uint8_t(R2Dbg::LevelOf(code));
    record.text = code;
    record.value = value;
    // Tells a logged value of 0 from a code that has no value.
    record.hasValue = hasValue ? 1 : 0;
    SendEvent(Evt::R2_DBG_LOG, record);
}

bool R2Channel::LogsSignaling() const {
    return signalingLog && KLogger::IsOptionActive(klsR2, klR2Signaling);
}

uint8_t R2Channel::SideBits() const {
    switch (callSide) {
        case Outgoing:
            return 0x80;
        case Incoming:
            return 0xC0;
        default:
            return 0;
    }
}

void R2Channel::LineLog(uint8_t bits, bool received) {
    if (!LogsSignaling())
        return;
    // Bits 0-3 hold abcd, bit 4 the direction and bits 6-7 the call side: 1001 received on an
    // incoming call gives 0x09 | 0x10 | 0xC0 = 0xD9.
    const uint8_t byte = uint8_t((bits & 0x0F) | (received ? 0x10 : 0) | SideBits());
    SendEvent(Evt::R2_LINE_LOG, rozozi::KPlainData<uint8_t>(byte));
}

void R2Channel::MfcLog(uint32_t signal, bool received) {
    if (!LogsSignaling())
        return;
    // Groups II and B set bit 5: which group a signal belongs to follows
    // from the register state it is sent or received in.
    bool secondGroup;
    if (callSide == Incoming) {
        switch (registerState) {
            case RegStart:
            case RegCollectingB:
            case RegCollectingA:
                secondGroup = false;
                break;
            case RegCategoryRequested:
            case RegAddressComplete:
                // In these two states the directions differ: the forward signal received is
                // already of group II, while the backward signal sent is still of group A.
                secondGroup = received;
                break;
            default:
                secondGroup = true;
        }
    } else {
        // RegCategorySent is mixed in the same way. Signal 5 sent there is logged as 0x05 | 0x20 |
        // 0x80 = 0xA5, and signal 5 received as 0x05 | 0x10 | 0x80 = 0x95.
        secondGroup = registerState == RegGroupB || (registerState == RegCategorySent && !received);
    }
    const uint8_t byte =
        uint8_t((signal & 0x0F) | (received ? 0x10 : 0) | (secondGroup ? 0x20 : 0) | SideBits());
    SendEvent(Evt::R2_MFC_LOG, rozozi::KPlainData<uint8_t>(byte));
}

// Mode 0 ends tone and detection and restores the host's volume, 1 listens for forward signals
// (incoming call), and other values listen for backward signals (outgoing call).
void R2Channel::ConfigureDsp(int mode) {
    Debug(R2Dbg::MfcModeSet, uint32_t(mode));
    // Limits the ResourceBusy writes to indexes below ChannelCount; the port calls are made for
    // each index.
    const bool known = index < DspHandler::ChannelCount;
    if (mode == 0) {
        Port().ClearTone(index);
        Port().SetMfcDetection(index, KR2Port::DetectNone);
        // The host's volume is a signed 16-bit value.
        Port().SetInputVolume(index, int16_t(inputVolume));
        if (known)
            DspHandler::ResourceBusy[index] = 0;
        return;
    }
    Port().SetMfcDetection(index, mode == 1 ? KR2Port::DetectForward : KR2Port::DetectBackward);
    // The register hears the line at the DSP's own level, not the host's.
    Port().SetInputVolume(index, 0);
    StopToneCadence();
    if (known)
        DspHandler::ResourceBusy[index] = 1;
}

void R2Channel::SetState(int32_t state) {
    lineState = state;
    Debug(R2Dbg::LineStateSet, uint32_t(state));
}

void R2Channel::ClearNumbers() {
    std::memset(bNumber, 0, sizeof bNumber);
    std::memset(aNumber, 0, sizeof aNumber);
    bCount = aCount = 0;
}

// Leaves the channel in Failed, not Idle, because the far end's state is not yet known; a received
// 10 then moves it on through OnLineReceived and OnIdle. The host's lock, failure and volume are
// dropped, but both log switches are kept. Timers are not touched: Reset stops them itself.
void R2Channel::StateReset() {
    ClearNumbers();
    callSide = NoCall;
    SetState(Failed);
    category = 1;
    // A cadence still playing would go on without its channel.
    StopToneCadence();
    ResetRegisterFlags(false);
    answeredB = 255;
    locked = false;
    failSent = false;
    inputVolume = kNormalVolume;
    ClearPulseLimits();
}

void R2Channel::Reset() {
    Hold hold(lock);
    if (owner.IsLinkEnabled(link))
        Debug(R2Dbg::ChannelReset);
    StateReset();
    StopAllTimers();
}

// The value is stored here and reaches the DSP when ConfigureDsp(0) next runs. Zero is ignored and
// keeps the previous volume.
void R2Channel::SetInputVolume(uint16_t volume) {
    Hold hold(lock);
    if (volume != 0)
        inputVolume = volume;
}

void R2Channel::SetSignalingLog(bool on) {
    Hold hold(lock);
    signalingLog = on;
}

void R2Channel::SetDebugLog(bool on) {
    Hold hold(lock);
    debugLog = on;
}

int32_t R2Channel::State() {
    Hold hold(lock);
    return lineState;
}

int32_t R2Channel::Register() {
    Hold hold(lock);
    return registerState;
}

int32_t R2Channel::Side() {
    Hold hold(lock);
    return callSide;
}

bool R2Channel::SignalingLog() {
    Hold hold(lock);
    return signalingLog;
}

bool R2Channel::DebugLog() {
    Hold hold(lock);
    return debugLog;
}

uint16_t R2Channel::InputVolume() {
    Hold hold(lock);
    return inputVolume;
}

void R2Channel::AudioOn() {
    Port().SwitchAudio(link, position, true);
}

void R2Channel::AudioOff() {
    Port().SwitchAudio(link, position, false);
}

// A cadence that is playing is not replaced: the result is then 3, and the caller has to use
// StopToneCadence first. 0 means started.
int R2Channel::StartToneCadence(Cadence cadence) {
    if (cadencePlaying)
        return 3;
    KGenerateCadenceMsg message;
    switch (cadence) {
        case CadenceRing:
            message.times = {1000, 4000};
            break;
        case CadenceBusy:
            message.times = {250, 250};
            break;
        case CadenceUnreachable:
            message.times = {750, 250, 250, 250};
            break;
    }
    Port().StartCadence(index, message);
    cadencePlaying = true;
    return 0;
}

// Does nothing when no cadence is playing, so release paths can call it without a check.
void R2Channel::StopToneCadence() {
    if (!cadencePlaying)
        return;
    Port().StopCadence(index);
    cadencePlaying = false;
}
