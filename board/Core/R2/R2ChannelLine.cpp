// The line signalling of a board R2 channel: the digital line signals of
// ITU-T Q.421 in the CAS bits abcd of the channel's time slot (c and d
// always 0 and 1 when sent, ignored when received), the abnormal and faulty
// situations of ITU-T Q.422, billing pulses, and the host's blocking,
// failure and disconnect modes.
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/R2/KR2DebugCodes.h"
#include "board/Core/R2/KRemoteR2Profile.h"
#include "board/Core/R2/R2Channel.h"

using namespace KRiviz;
using Hold = std::lock_guard<std::recursive_mutex>;

namespace {

// Line signals sent (Q.421 digital version).
constexpr uint8_t kIdleBits = 0x9;       // 1001, also clear-forward
constexpr uint8_t kSeizeBits = 0x1;      // 0001
// Acknowledgement, clear-back, blocking and failure are all 1101 on the line. The receiver tells
// them apart by its own line state, which is why the machines below switch on the state before
// they look at the bits.
constexpr uint8_t kSeizeAckBits = 0xD;   // 1101
constexpr uint8_t kAnswerBits = 0x5;     // 0101
constexpr uint8_t kClearBackBits = 0xD;  // 1101
constexpr uint8_t kBlockingBits = 0xD;   // 1101
constexpr uint8_t kFailureBits = 0xD;    // 1101
// The same bits as a seizure, but sent backward: the outgoing side reads a and b as 00 and clears
// the call in OnForceClearBack.
constexpr uint8_t kForcedRelease = 0x1;  // 0001

// Received bits by a and b alone.
enum Ab : uint8_t { Ab00 = 0, Ab01 = 1, Ab10 = 2, Ab11 = 3 };
// Drops c and d: 1101 gives 11, 1001 gives 10, 0101 gives 01 and 0001 gives 00.
uint8_t AbOf(uint8_t bits) {
    return uint8_t((bits >> 2) & 3);
}

// The line send guard: a signal waits until two full ticks have passed
// since the previous one.
constexpr uint8_t kGuardTicks = 2;

}  // namespace

// ---- sending and receiving --------------------------------------------

void R2Channel::SendLine(uint8_t bits) {
    if (guardCounter == 0) {
        SendLineNow(bits);
        return;
    }
    // One signal can wait at a time. A later one replaces it, so the far end gets the latest
    // signal and not each step in between.
    linePending = true;
    pendingBits = bits;
}

void R2Channel::SendLineNow(uint8_t bits) {
    LineLog(bits, false);
    guardCounter = 1;
    Port().SetCasBits(link, position, bits);
}

// Drives both the send guard and the pulse timeouts. The argument must come from the same clock as
// KHostSystem::GetTick, whose values PulseDetect stores in changeTick.
void R2Channel::Tick(uint32_t now) {
    Hold hold(lock);
    // A send leaves the counter at 1; the first tick makes it 2 and the second 3, which either
    // opens the guard or sends the waiting signal. That send sets the counter back to 1, so the
    // guard starts again.
    if (guardCounter != 0 && ++guardCounter > kGuardTicks) {
        if (linePending)
            SendLineNow(pendingBits);
        else
            guardCounter = 0;
        linePending = false;
    }
    if (longLimit == 0)
        return;
    bool expired = false;
    // A change that outlasts the long limit is a real line signal. The unsigned difference stays
    // right when the tick counter wraps, and several bits expiring together give one call with the
    // current bits.
    for (uint32_t& tick : changeTick)
        if (tick != 0 && now - tick > longLimit) {
            tick = 0;
            expired = true;
        }
    if (expired)
        OnLineReceived(lastBits);
}

void R2Channel::OnLineState(uint8_t bits) {
    Hold hold(lock);
    bits &= 0x0F;
    LineLog(bits, true);
    // Stored even when the pulse detector holds the change back: Tick, OnIdle, LinkUp and
    // DisconnectTimer judge the far end by it.
    lastBits = bits;
    if (longLimit == 0)
        OnLineReceived(bits);
    else
        PulseDetect(bits);
}

// A long limit of 0 leaves detection off. The bits present now become the reference, so that a
// later change is timed against them.
void R2Channel::SetPulseLimits(uint32_t shortMs, uint32_t longMs) {
    if (longMs < shortMs) {
        Debug(R2Dbg::PulseLimitsRefused, shortMs);
        return;
    }
    shortLimit = shortMs;
    longLimit = longMs;
    referenceBits = lastBits;
}

void R2Channel::ClearPulseLimits() {
    shortLimit = longLimit = 0;
    for (uint32_t& tick : changeTick)
        tick = 0;
}

// A change of a bit that comes back within the long limit is a pulse and
// never reaches the line machine; one that stays longer reaches it from the
// tick.
void R2Channel::PulseDetect(uint8_t bits) {
    const uint32_t now = KHostSystem::GetTick();
    uint8_t longMask = 0, shortMask = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {  // d, c, b, a
        const uint8_t mask = uint8_t(1u << bit);
        if (!((bits ^ referenceBits) & mask))
            continue;
        uint32_t& tick = changeTick[bit];
        // The first change of a bit may be the start of a pulse, so it is timed and kept from the
        // line machine. A clock value of 0 is stored as 1 because 0 means that no change is
        // pending.
        if (tick == 0) {
            tick = now != 0 ? now : 1;
            continue;
        }
        const uint32_t elapsed = now - tick;
        // With limits 0 and 200, a change from 0101 to 1101 at tick 1000 and back at 1150 lasts
        // 150 and is a long pulse of bit a (mask 0x8). At or past the long limit the tick stays
        // set, and Tick hands the line state on.
        if (elapsed < shortLimit)
            shortMask |= mask;
        else if (elapsed < longLimit)
            longMask |= mask;
        else
            continue;
        tick = 0;
    }
    // The reference follows the line, so both the start and the end of a pulse show up as a
    // difference.
    referenceBits = bits;
    if (longMask)
        Debug(R2Dbg::LongPulse, longMask);
    if (shortMask)
        Debug(R2Dbg::ShortPulse, shortMask);
    // A billing pulse is a pulse of bit a alone (b steady).
    if (lineState == Answered && (longMask & 0x8) && !(longMask & 0x4))
        SendEvent(Evt::R2_BILLING_PULSE);
}

bool R2Channel::IncomingSeizureAllowed() const {
    return Profile().Channels[position] != KRemoteR2Profile::OutgoingOnly;
}

// The call side picks the machine. With no call, the line state decides here whether the bits are
// a seizure, a block, or the idle that ends a release or failure.
void R2Channel::OnLineReceived(uint8_t bits) {
    const uint8_t ab = AbOf(bits);
    if (callSide == Outgoing) {
        if (!FSMLineA(ab))
            Debug(R2Dbg::OutgoingLineRefused, bits);
        return;
    }
    if (callSide == Incoming) {
        FSMLineB(ab);
        return;
    }
    switch (lineState) {
        case Idle:
        case Releasing:
            if (ab == Ab00) {
                // A seizure on a channel the profile marks OutgoingOnly is dropped without an
                // answer or an event.
                if (!IncomingSeizureAllowed())
                    return;
                callSide = Incoming;
                FSMLineB(ab);
            } else if (lineState == Releasing) {
                if (ab == Ab10) {
                    // Set before the lock is looked at, because Lock blocks the line in the Idle
                    // state alone.
                    SetState(Idle);
                    if (locked)
                        Lock();
                    else
                        SendEvent(Evt::R2_RELEASE);
                }
            } else if (ab == Ab10) {
                SendLine(kIdleBits);
            } else if (ab == Ab11) {
                OnBlock();
            }
            return;
        case Blocked:
            if (ab == Ab10) {
                if (locked) {
                    // The far end is free again but the host's lock still holds, so the blocking
                    // bits are repeated and the host is told why the channel is not released.
                    SendLine(kBlockingBits);
                    SendNotify(Evt::R2_CHANNEL_FAIL, FailHostLocked);
                } else {
                    OnIdle();
                }
            } else if (ab == Ab11) {
                OnBlock();
            }
            return;
        case Failed:
            // A failure set by the host lasts until SetFail(false); the far end's idle must not
            // end it.
            if (failSent)
                return;
            if (ab == Ab10)
                OnIdle();
            else
                SendNotify(Evt::R2_CHANNEL_FAIL, ab == Ab11 ? FailBlocked : FailRemote);
            return;
        default:
            Debug(R2Dbg::LineBitsNoAction, bits);
    }
}

// ---- the line machines -------------------------------------------------

// The outgoing side (backward signals): 11 seizure acknowledgement, clear-
// back or blocking, 01 answer, 10 idle, 00 forced clear-back.
bool R2Channel::FSMLineA(uint8_t ab) {
    // The result is false just for Releasing, which has no rule on this side. Bits that a listed
    // state passes over still count as handled.
    Debug(R2Dbg::OutgoingLineEntered, ab);
    switch (lineState) {
        case Idle:
            if (ab == Ab00 || ab == Ab01)
                AbnormalSituation(1, true);
            else if (ab == Ab11)
                OnBlock();
            return true;
        case Seizing:
            // 10 has no branch: the far end shows idle until it acknowledges, and the seizure
            // timer limits the wait.
            if (ab == Ab00)
                OnForceClearBack();
            else if (ab == Ab01)
                AbnormalSituation(2, true);
            else if (ab == Ab11)
                OnSeizureAck();
            return true;
        case Seized:
            if (ab == Ab00)
                OnForceClearBack();
            else if (ab == Ab01)
                OnAnswered();
            else if (ab == Ab10)
                OnIdle();
            return true;
        case Answered:
        case ClearBack:
            // Answered and ClearBack lead into each other: 11 after an answer is a clear-back, and
            // 01 after a clear-back is a new answer. A repeat of the present state's own bits does
            // nothing.
            if (ab == Ab00)
                OnForceClearBack();
            else if (ab == Ab10) {
                AbnormalSituation(4, false);
            } else if (ab == Ab11 && lineState == Answered)
                OnClearBack();
            else if (ab == Ab01 && lineState == ClearBack)
                OnAnswered();
            return true;
        case ClearForward:
            // 01 and 11 are waited out, since the far end may not have reacted to the
            // clear-forward yet.
            if (ab == Ab00 || ab == Ab10)
                OnIdle();
            return true;
        case Blocked:
            if (ab == Ab00 || ab == Ab01)
                AbnormalSituation(1, true);
            else if (ab == Ab10)
                OnIdle();
            return true;
        case Failed:
            if (ab == Ab10)
                OnIdle();
            return true;
        default:
            return false;
    }
}

// The incoming side (forward signals): 00 seize, 10 idle or clear-forward.
void R2Channel::FSMLineB(uint8_t ab) {
    Debug(R2Dbg::IncomingLineEntered, ab);
    switch (lineState) {
        case Idle:
            if (ab == Ab00)
                OnSeized();
            else if (ab == Ab01)
                FaultySituation(1);
            else if (ab == Ab11)
                OnFail();
            return;
        case Seizing:
            Debug(R2Dbg::InvalidStateSeized);
            SendLine(kIdleBits);
            return;
        case Seized:
        case ClearBack:
            // 00 is the seizure still being held and needs no action.
            if (ab == Ab10)
                OnClearFwd();
            else if (ab != Ab00)
                FaultySituation(lineState == Seized ? 2 : 4);
            return;
        case Answered:
            if (ab == Ab01)
                FaultySituation(3);
            else if (ab == Ab10)
                OnClearFwd();
            else if (ab == Ab11)
                OnFail();
            return;
        case ClearForward:
            if (ab == Ab00)
                AbnormalSituation(7, true);
            else if (ab == Ab10)
                OnIdle();
            else
                FaultySituation(7);
            return;
        case Blocked:
            if (ab == Ab00)
                AbnormalSituation(5, true);
            else if (ab != Ab10)
                FaultySituation(6);
            return;
        case Failed:
            if (ab == Ab10)
                OnIdle();
            return;
        case Releasing:
            // ForceDisconnect leaves the channel here. 10 completes the release, while 00 means
            // the far end still holds its seizure and is waited out.
            if (ab == Ab10)
                OnIdle();
            else if (ab == Ab11)
                ReleaseWithFail(FailRemote, true);
            return;
    }
}

// Q.422 table T3.
void R2Channel::AbnormalSituation(uint8_t note, bool release) {
    // The call ends either way. With release true the channel goes to Failed and reports
    // FailLineProtocol; with false it takes the normal way through OnIdle. The note is just
    // logged.
    Debug(R2Dbg::AbnormalSituation, note);
    if (release)
        ReleaseWithFail(FailLineProtocol, true);
    else
        OnIdle();
}

// Q.422 table T4.
void R2Channel::FaultySituation(uint8_t note) {
    Debug(R2Dbg::FaultySituation, note);
    ReleaseWithFail(FailLineProtocol, true);
}

// ---- handlers ------------------------------------------------------------

void R2Channel::OnSeized() {
    Debug(R2Dbg::SeizedPoint);
    // Detection is on before the acknowledgement goes out, because the far end may start its first
    // register signal as soon as it sees it.
    ConfigureDsp(1);
    AudioOn();
    callSide = Incoming;
    SetState(Seized);
    SendLine(kSeizeAckBits);
    SendEvent(Evt::R2_SEIZURE_START);
    // The incoming register waits for the first forward signal.
    StartTimer(SlMfcReceive, TkMfcReceive, &R2Channel::MfcRecvTimer);
}

void R2Channel::OnSeizureAck() {
    Debug(R2Dbg::SeizureAcknowledged);
    StopTimer(SlSeize, TkSeize, true);
    SetState(Seized);
    ConfigureDsp(2);
    AudioOn();
    // The register start sends the first signal, so the detector for backward signals has to be
    // set up by now to catch the reply.
    if (OutgoingRegister(kRegisterStartRequest) != 0)
        Debug(R2Dbg::OutgoingRefused, kRegisterStartRequest);
    // Flag 1 reports a successful seizure; MakeCall and SeizureTimer send flag 0 for a refused or
    // failed one.
    SendNotify(Evt::R2_SEIZE_RESULT, 0, 1);
}

void R2Channel::OnAnswered() {
    Debug(R2Dbg::AnsweredPoint);
    StopTimer(SlConnect, TkConnect, true);
    // Runs when the call is answered again after a clear-back, and would otherwise expire and drop
    // it.
    StopTimer(SlDisconnect, TkDisconnect, false);
    StopTimer(SlPresence, TkPresence, false);
    const int32_t billing = Profile().BillingPulseMaxTime;
    // A short limit of 0 makes each pulse below the maximum count as long, which is what the
    // billing report tests. A profile value of 0 or less leaves detection off.
    SetPulseLimits(0, billing > 0 ? uint32_t(billing) : 0);
    ConfigureDsp(0);
    SendEvent(Evt::R2_CONNECT);
    SetState(Answered);
    Debug(R2Dbg::Connected);
}

void R2Channel::OnClearBack() {
    Debug(R2Dbg::ClearBackPoint);
    SetState(ClearBack);
    SendEvent(Evt::R2_DISCONNECT);
    // Until this expires the call is kept, and a 01 from the far end takes it back to Answered.
    StartTimer(SlDisconnect, TkDisconnect, &R2Channel::DisconnectTimer);
}

void R2Channel::OnForceClearBack() {
    Debug(R2Dbg::ForcedClearBack);
    SendEvent(Evt::R2_DISCONNECT);
    OnIdle();
}

void R2Channel::OnCongestion() {
    Debug(R2Dbg::CongestionPoint);
    SendEvent(Evt::R2_CONGESTION);
    OnIdle();
}

// The profile value is a bit mask: 1 applies to incoming calls, 2 to outgoing ones and 3 to both.
// It depends on callSide, so it has to be asked before a release clears the side.
bool R2Channel::DisconnectConfirmationApplies() const {
    const int32_t bit = callSide == Incoming ? 1 : 2;
    return (Profile().DisconnectConfirmation & bit) != 0;
}

void R2Channel::OnClearFwd() {
    Debug(R2Dbg::ClearForwardPoint);
    // The idle bits go out first and the blocking bits follow from SendBlockTimer after 90 ms.
    // Sent right behind each other, the blocking bits could replace idle bits still waiting in the
    // send guard.
    if (locked) {
        SendLine(kIdleBits);
        SendEvent(Evt::R2_DISCONNECT);
        StartTimer(SlDelayedBlock, TkDelayedBlock, &R2Channel::SendBlockTimer);
        return;
    }
    StopTimer(SlMfcReceive, TkMfcReceive, false);
    SendEvent(Evt::R2_DISCONNECT);
    StopToneCadence();
    registerFinished = true;
    StopTimer(SlFailRecover, TkFailRecover, false);
    // Without confirmation the channel is freed at once. After the host's own clear-back both ends
    // have hung up, so OnIdle finishes the call. Otherwise ClearForward holds the channel until
    // the host's Disconnect or the timer.
    if (!DisconnectConfirmationApplies())
        ReleaseToIdle();
    else if (lineState == ClearBack)
        OnIdle();
    else {
        SetState(ClearForward);
        StartTimer(SlDisconnect, TkDisconnect, &R2Channel::DisconnectTimer);
    }
}

void R2Channel::OnBlock() {
    Debug(R2Dbg::RemoteBlocked);
    // A failure outranks a block and is left in place.
    if (lineState == Failed)
        return;
    SetState(Blocked);
    AudioOff();
    SendNotify(Evt::R2_CHANNEL_FAIL, FailBlocked);
}

void R2Channel::OnFail() {
    Debug(R2Dbg::FailurePoint);
    if (lineState == Failed)
        return;
    // The channel was already out of use, so the state changes without new bits or a new event.
    if (lineState == Blocked) {
        SetState(Failed);
        return;
    }
    SendLine(kFailureBits);
    SetState(Failed);
    SendNotify(Evt::R2_CHANNEL_FAIL, callSide == Incoming ? FailRemote : FailLocal);
}

// The common way out of a call: it quiets tones, register and timers, then waits in Releasing
// until the far end is idle as well.
void R2Channel::OnIdle() {
    Debug(R2Dbg::IdlePoint);
    SendLine(kIdleBits);
    // A register signal still being sent is stopped before the flags and the side are reset.
    if (mfcSending)
        SendMfc(0, true);
    StopToneCadence();
    AudioOff();
    ResetRegisterFlags(false);
    callSide = NoCall;
    SetState(Releasing);
    ConfigureDsp(0);
    ClearNumbers();
    StopAllTimers();
    ClearPulseLimits();
    // With lastBits 1001 the channel becomes Idle in this same call. With 1101 it stays in
    // Releasing, and OnLineReceived completes the release when 10 arrives.
    if (AbOf(lastBits) != Ab10)
        return;  // finishes on the remote side's idle
    SetState(Idle);
    // A locked channel blocks again instead of sending R2_RELEASE, so the host is not told that it
    // is free. The nested locking works because the mutex is recursive.
    if (locked)
        Lock();
    else
        SendEvent(Evt::R2_RELEASE);
}

// Goes straight to Idle without a Releasing stage, since the far end's clear-forward has already
// been seen. Of the timers it stops just SlMfcFinalize; stopping others is up to the callers.
void R2Channel::ReleaseToIdle() {
    SendLine(kIdleBits);
    StopTimer(SlMfcFinalize, TkMfcFinalize, false);
    callSide = NoCall;
    SetState(Idle);
    ConfigureDsp(0);
    ClearNumbers();
    AudioOff();
    // All the register's flags: the next call asks for the identity again.
    ResetRegisterFlags(false);
    SendEvent(Evt::R2_RELEASE);
}

bool R2Channel::ReleaseWithFail(uint32_t reason, bool idleBits) {
    // A channel already in Failed is left as it is and reports nothing again; LinkDown uses the
    // false result to send the failure bits itself.
    if (lineState == Failed)
        return false;
    SendLine(idleBits ? kIdleBits : kFailureBits);
    if (mfcSending)
        SendMfc(0, true);
    ResetRegisterFlags(true);
    callSide = NoCall;
    SetState(Failed);
    ConfigureDsp(0);
    ClearNumbers();
    AudioOff();
    // The Send Number and Delayed Block timers keep running.
    for (Slot slot : {SlSeize, SlConnect, SlDisconnect, SlAbsence, SlMfcReceive, SlMfcFinalize,
                      SlSeizureAnswer, SlPulseDuration, SlCongestion, SlFailRecover, SlPresence})
        StopTimer(slot, TkReseize, false);
    SendNotify(Evt::R2_CHANNEL_FAIL, reason);
    return true;
}

void R2Channel::SendAnswer() {
    if (lineState == Seized)
        StopToneCadence();
    SendLine(kAnswerBits);
    SetState(Answered);
    SendEvent(Evt::R2_CONNECT);
}

// ---- host commands -------------------------------------------------------

void R2Channel::MakeCall(const std::string& b, const std::string& a, uint8_t cat) {
    Hold hold(lock);
    // Refusals are answered with R2_SEIZE_RESULT and flag 0: the value is FailBlocked here and 0
    // for numbers that are too long.
    if (lineState == Blocked) {
        SendNotify(Evt::R2_SEIZE_RESULT, FailBlocked, 0);
        return;
    }
    // A longer number would be cut and the call routed to the wrong party:
    // refused before the line is seized.
    if (b.size() > MaxDigits || a.size() > MaxDigits) {
        DeviceLogFormat(Monitor::Note,
                        "R2 channel %u: call refused, numbers hold at most %u digits "
                        "(B-number %zu, A-number %zu)",
                        index, MaxDigits, b.size(), a.size());
        SendNotify(Evt::R2_SEIZE_RESULT, 0, 0);
        return;
    }
    ClearNumbers();
    // ClearNumbers has zeroed all MaxDigits + 1 bytes, so a full 20-digit number copied by strncpy
    // is still terminated.
    std::strncpy(bNumber, b.c_str(), MaxDigits);
    std::strncpy(aNumber, a.c_str(), MaxDigits);
    category = cat;
    SendLine(kSeizeBits);
    SetState(Seizing);
    callSide = Outgoing;
    // OnSeizureAck stops this timer. Without it a seizure nobody acknowledges would hold the
    // channel in Seizing.
    StartTimer(SlSeize, TkSeize, &R2Channel::SeizureTimer);
}

void R2Channel::Connect() {
    Hold hold(lock);
    Debug(R2Dbg::ConnectRequested);
    if (callSide != Incoming) {
        Debug(R2Dbg::ConnectNotIncoming);
        return;
    }
    if (lineState != Seized && lineState != ClearBack) {
        Debug(R2Dbg::ConnectWrongState);
        return;
    }
    // The answer must not cut into the register exchange, so before its end the request is just
    // noted.
    if (registerFinished)
        SendAnswer();
    else
        answerPending = true;
}

void R2Channel::PreConnect() {
    Hold hold(lock);
    StopToneCadence();
    AudioOn();
}

void R2Channel::Disconnect(const std::string& mode) {
    Hold hold(lock);
    Debug(R2Dbg::DisconnectRequested);
    if (callSide == Outgoing) {
        if (mode == "release") {
            OnIdle();
        } else if (mode == "standard" || mode == "force" || mode == "none") {
            // Other mode strings do nothing on an outgoing call; on an incoming one they reach the
            // last branch below and act like "standard".
            if (!DisconnectConfirmationApplies()) {
                OnIdle();
                return;
            }
            SendLine(kIdleBits);
            SetState(ClearForward);
            if (!StartTimer(SlDisconnect, TkDisconnect, &R2Channel::DisconnectTimer))
                Debug(R2Dbg::DisconnectTimerFailed);
        }
        return;
    }
    if (callSide != Incoming) {
        Debug(R2Dbg::DisconnectWithoutCall);
        return;
    }
    if (mode == "release") {
        OnIdle();
    } else if (mode == "force" || (mode == "none" && lineState == Seized)) {
        // Mode "none" takes this way while the call is still unanswered; in later states it falls
        // through to the branch below.
        ForceDisconnect();
    } else if (lineState > Seizing) {
        // The test above relies on the numeric order of LineState. In ClearForward the caller has
        // already hung up, so the host's command is the confirmation the channel was waiting for.
        if (lineState == ClearForward) {
            StopTimer(SlDisconnect, TkDisconnect, false);
            ReleaseToIdle();
        } else {
            SendLine(kClearBackBits);
            SetState(ClearBack);
        }
    }
}

// Works from Seized, Answered and ClearForward; from ClearBack, for one, it just logs. A seized or
// answered call then waits in Releasing with its side still Incoming, until FSMLineB sees 10.
void R2Channel::ForceDisconnect() {
    if (callSide != Incoming || lineState == Idle)
        return;
    if (lineState != Seized && lineState != Answered && lineState != ClearForward) {
        Debug(R2Dbg::ForcedDisconnectWrongState);
        return;
    }
    SendLine(kForcedRelease);
    if (lineState == ClearForward)
        OnIdle();
    else
        SetState(Releasing);
}

void R2Channel::Lock() {
    Hold hold(lock);
    locked = true;
    // During a call just the flag is kept; OnClearFwd and OnIdle read it at the end.
    if (lineState != Idle)
        return;  // takes effect when the call ends
    SendLine(kBlockingBits);
    SetState(Blocked);
}

void R2Channel::Unlock() {
    Hold hold(lock);
    const bool wasLocked = locked;
    // Cleared first: the release below would block the channel again.
    locked = false;
    // Without wasLocked, the host's unlock would also release a channel that the far end has
    // blocked.
    if (lineState == Blocked && wasLocked)
        OnIdle();
}

void R2Channel::SetFail(bool on) {
    Hold hold(lock);
    // Repeats are ignored: a second SetFail(false) would otherwise run OnIdle and drop a call in
    // progress.
    if (on == failSent)
        return;
    failSent = on;
    if (on)
        ReleaseWithFail(FailLocal, false);
    else
        OnIdle();
}

// ---- link events -----------------------------------------------------------

void R2Channel::LinkUp() {
    Hold hold(lock);
    Debug(R2Dbg::LinkUp);
    // A call the link's return cuts short leaves no timer behind to fail
    // the channel later.
    StopAllTimers();
    AudioOff();
    if (locked) {
        SendLine(kBlockingBits);
        SetState(Blocked);
        SendNotify(Evt::R2_CHANNEL_FAIL, FailHostLocked);
        return;
    }
    SendLine(kIdleBits);
    ResetRegisterFlags(false);
    const uint8_t ab = AbOf(lastBits);
    if (ab == Ab10) {
        SendEvent(Evt::R2_RELEASE);
        callSide = NoCall;
        SetState(Idle);
        ConfigureDsp(0);
        ClearNumbers();
    } else {
        // The state is not changed here. After LinkDown it is Failed, and a later 10 brings the
        // channel back through OnIdle.
        SendNotify(Evt::R2_CHANNEL_FAIL, ab == Ab11 ? FailBlocked : FailRemote);
    }
}

void R2Channel::LinkDown() {
    Hold hold(lock);
    Debug(R2Dbg::LinkDown);
    // A channel that failed earlier may still be sending idle bits, as after a protocol failure,
    // so the failure bits are sent even when there is nothing left to release.
    if (!ReleaseWithFail(FailLocal, false))
        SendLine(kFailureBits);
}

// ---- timers ---------------------------------------------------------------

void R2Channel::SeizureTimer() {
    Debug(R2Dbg::SeizureTimerExpired);
    SendNotify(Evt::R2_SEIZE_RESULT, 0, 0);
    ReleaseWithFail(FailLineProtocol, false);
    // Has to follow ReleaseWithFail, which stops the SlFailRecover slot along with others. After
    // 2000 ms FailRecoverTimer takes the channel through OnIdle.
    StartTimer(SlFailRecover, TkFailRecover, &R2Channel::FailRecoverTimer);
}

// Gives up on the answer with a clear-forward; FSMLineA completes the release when 10 or 00 comes
// back.
void R2Channel::ConnectTimer() {
    Debug(R2Dbg::ConnectTimerExpired);
    SendLine(kIdleBits);
    SetState(ClearForward);
    SendEvent(Evt::R2_NO_ANSWER);
}

void R2Channel::DisconnectTimer() {
    Debug(R2Dbg::DisconnectTimerExpired);
    // 1101 still standing after the clear-forward is taken as blocking, so the channel is not
    // offered as free. On the outgoing side FSMLineA releases it when 10 arrives.
    if (lastBits == kBlockingBits && lineState == ClearForward) {
        SetState(Blocked);
        SendNotify(Evt::R2_CHANNEL_FAIL, FailBlocked);
        return;
    }
    OnIdle();
}

void R2Channel::FailRecoverTimer() {
    Debug(R2Dbg::FailRecoverExpired);
    // An idle channel has nothing to recover, and OnIdle would report a second R2_RELEASE.
    if (lineState != Idle)
        OnIdle();
}

// The second half of OnClearFwd for a locked channel, run once the idle bits have had their time
// on the line.
void R2Channel::SendBlockTimer() {
    Debug(R2Dbg::SendBlockExpired);
    SendLine(kBlockingBits);
    SetState(Blocked);
}
