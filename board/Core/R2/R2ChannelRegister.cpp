// The register signalling of a board R2 channel: the compelled MFC signals
// of ITU-T Q.441 (forward groups I and II from the outgoing register,
// backward groups A and B from the incoming one) in the six country
// variants of the module.
#include <cstring>

#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "board/Common/RivizRecords/KR2Variant.h"
#include "board/Core/R2/KR2DebugCodes.h"
#include "board/Core/R2/KRemoteR2Profile.h"
#include "board/Core/R2/R2Channel.h"

using namespace KRiviz;
using Hold = std::lock_guard<std::recursive_mutex>;

namespace {

// Signal numbers of the groups (Q.441).
constexpr uint32_t A1 = 1, A3 = 3, A4 = 4, A5 = 5, A6 = 6, A9 = 9;
constexpr uint32_t I12 = 12, I15 = 15;
constexpr uint32_t B4 = 4;

// Signal 10 stands for the digit 0, so 1 to 10 are digits; 11 to 15 carry control meanings and
// must not reach StoreDigit.
bool IsDigitSignal(uint32_t signal) {
    return signal >= 1 && signal <= 10;
}

}  // namespace

bool R2Channel::MeansFree(int32_t country, uint32_t bSignal) {
    return R2MeansFree(R2VariantOf(uint32_t(country)), bSignal);
}

bool R2Channel::MeansUnreachable(int32_t country, uint32_t bSignal) {
    return R2MeansUnreachable(R2VariantOf(uint32_t(country)), bSignal);
}

// Maps '1' to '9' onto 1 to 9 and '0' onto 10. Other characters give 0, which SendMfc drops unless
// forced, so a stray character in a number puts no tone on the line.
uint32_t R2Channel::SignalOfDigit(char digit) {
    if (digit >= '1' && digit <= '9')
        return uint32_t(digit - '0');
    return digit == '0' ? 10 : 0;
}

char R2Channel::DigitOfSignal(uint32_t signal) {
    if (signal >= 1 && signal <= 9)
        return char('0' + signal);
    return signal == 10 ? '0' : '?';
}

// ---- sending -------------------------------------------------------------

void R2Channel::SendMfc(uint32_t signal, bool force) {
    // Recorded before the early return, so mfcSending follows the last request even when nothing
    // reaches the port. Signal 0 means silence and passes only with force; without a call side
    // there is no direction to send in.
    mfcSending = uint8_t(signal);
    if ((signal == 0 && !force) || callSide == NoCall)
        return;
    MfcLog(signal, false);
    Port().SendMfc(index, callSide == Outgoing, signal);
}

// The compelled cycle ends the channel's own signal when the other side's
// signal starts or ends: the generator is silenced explicitly, as the DSP
// has no compelled mode of its own.
void R2Channel::StopOwnSignal() {
    // Read before the field is cleared, so a second call in the same cycle sends nothing more to
    // the port.
    const bool wasSending = mfcSending != 0;
    mfcSending = 0;
    if (wasSending && callSide != NoCall)
        Port().SendMfc(index, callSide == Outgoing, 0);
}

// For signals sent outside the compelled cycle: no forward tone is there to end them, so
// PulseEndTimer silences the generator after a fixed time.
void R2Channel::SendMfcPulse(uint32_t signal) {
    SendMfc(signal, false);
    StartTimer(SlPulseDuration, TkPulseDuration, &R2Channel::PulseEndTimer);
}

void R2Channel::PulseEndTimer() {
    Debug(R2Dbg::PulseEndExpired);
    SendMfc(0, true);
}

// Returns the register to its start. The digit buffers, mfcSending and answeredB are left as they
// are; with finished set, OnMfcSignal then drops further signals, apart from a tone's end that
// still has to silence the channel's own signal.
void R2Channel::ResetRegisterFlags(bool finished) {
    registerState = RegStart;
    latchedSignal = 0;
    bCount = aCount = 0;
    categoryRequested = false;
    signalInProgress = false;
    answerPending = false;
    registerFinished = finished;
}

// ---- dispatch --------------------------------------------------------------

void R2Channel::OnMfcDigit(uint32_t signal) {
    Hold hold(lock);
    if (!OnMfcSignal(signal))
        Debug(R2Dbg::MfcIgnored, signal);
}

bool R2Channel::OnMfcSignal(uint32_t signal) {
    // A tone's end outside a register exchange. It is tested ahead of registerFinished so that a
    // signal still being sent, such as one left on when the register was reset, is silenced.
    if (signal == 0 && registerState == RegStart) {
        if (!mfcSending)
            return false;
        StopOwnSignal();
        return true;
    }
    if (registerFinished || callSide == NoCall)
        return false;
    MfcLog(signal, true);
    if (callSide == Outgoing) {
        if (OutgoingRegister(signal) == 0)
            return true;
        Debug(R2Dbg::OutgoingRefused, signal);
        ReleaseWithFail(FailRegister, false);
        StartTimer(SlFailRecover, TkFailRecover, &R2Channel::FailRecoverTimer);
        return false;
    }
    // Copied before the call because IncomingRegister moves RegStart on to RegCollectingB before
    // it judges the signal. The choice below thus rests on the state the signal arrived in:
    // congestion inside the exchange, release with failure elsewhere. The range test depends on
    // the order of the state values.
    const int32_t state = registerState;
    if (IncomingRegister(signal) == 0)
        return true;
    Debug(R2Dbg::IncomingRefused, signal);
    if (state >= RegCollectingB && state <= RegAddressComplete) {
        SendCongestion();
    } else {
        ReleaseWithFail(FailRegister, false);
        StartTimer(SlFailRecover, TkFailRecover, &R2Channel::FailRecoverTimer);
    }
    return false;
}

// ---- outgoing register -----------------------------------------------------

bool R2Channel::SendNextAddressDigit(uint32_t step) {
    // Sends the called digit at bCount, which is the index of the next unsent digit, and returns
    // true; with no digit left it returns false. Step 0 goes on, steps 1 to 3 go back. With four
    // digits sent, bCount is 4; step 1 gives 4 - 2 = 2, so the third digit goes out again and
    // bCount becomes 3.
    const uint32_t length = uint32_t(std::strlen(bNumber));
    if (step != 0) {
        // A repeat never steps back before the first digit.
        const uint32_t back = step + 1;
        bCount = uint8_t(bCount > back ? bCount - back : 0);
    }
    if (bCount < length) {
        registerState = RegSendingB;
        SendMfc(SignalOfDigit(bNumber[bCount]), false);
        ++bCount;
        return true;
    }
    // The number has run out. Profiles 1 and 2 say so with a signal; otherwise the line stays
    // silent and SendNumberTimer limits how long the other side may take to ask for something
    // else.
    switch (Profile().DestEoNStandard) {
        case 1:
            SendMfc(I15, false);
            break;
        case 2:
            SendMfc(I12, false);
            break;
        default:
            StartTimer(SlSendNumber, TkPresence, &R2Channel::SendNumberTimer);
    }
    // Cleared here because callers may return at once on false, and the next backward signal must
    // be seen as a new start.
    signalInProgress = false;
    return false;
}

// Sends the calling number digit by digit, then the end signal the profile selects. An empty
// number gives the end signal on the first request. In RegAComplete another A5 is refused, while
// A1 resumes the called number.
void R2Channel::SendNextIdentityDigit() {
    if (aCount >= std::strlen(aNumber)) {
        registerState = RegAComplete;
        SendMfc(Profile().OrigEoNStandard ? I15 : I12, false);
        return;
    }
    registerState = RegSendingA;
    SendMfc(SignalOfDigit(aNumber[aCount++]), false);
}

// Leaves registerState to the caller, which decides how the next backward signal is read:
// RegCategorySent keeps it in group A, RegGroupB takes it as the final answer. The wait for a
// request after the last digit ends here too.
void R2Channel::SendCategory() {
    StopTimer(SlSendNumber, TkPresence, false);
    categoryRequested = true;
    SendMfc(category, false);
}

// Takes one edge of a backward signal at a time: its number at the start, 0 at the end. Returns 0
// when the edge fits the state, and non-zero makes OnMfcSignal release the call with a failure.
int R2Channel::OutgoingRegister(uint32_t signal) {
    Debug(R2Dbg::OutgoingRegisterEntered, uint32_t(registerState));
    if (lineState != Seized && lineState != Answered)
        return 1;
    if (signal == kRegisterStartRequest)
        registerState = RegStart;
    switch (registerState) {
        case RegStart:
            Debug(R2Dbg::RegisterStart, uint32_t(CountryVariant()));
            // PresenceTimer is armed only if a digit went out, since only then is a backward
            // signal due in reply.
            if (SendNextAddressDigit(0))
                StartTimer(SlPresence, TkPresence, &R2Channel::PresenceTimer);
            return 0;
        case RegSendingB:
        case RegSendingA:
        case RegCategorySent:
        case RegAComplete:
            if (!signalInProgress) {
                // The backward signal starts: the forward one ends.
                StopTimer(SlPresence, TkPresence, false);
                StopTimer(SlAbsence, TkAbsence, false);
                StopOwnSignal();
                signalInProgress = true;
                // Only latched at the start; it is acted on when the tone ends, so the next
                // forward signal never overlaps the backward one. AbsenceTimer limits how long
                // that end may take.
                latchedSignal = uint8_t(signal);
                StartTimer(SlAbsence, TkAbsence, &R2Channel::AbsenceTimer);
                return 0;
            }
            // A new signal before the end of the latched one breaks the compelled sequence.
            if (signal != 0)
                return 1;
            StopTimer(SlAbsence, TkAbsence, false);
            return ActOnBackwardSignal(latchedSignal & 0x0F);
        case RegGroupB:
            // The end of the group B signal closes the register. The result was already reported
            // at its start, and ResetRegisterFlags(true) makes later signals be ignored.
            if (signalInProgress) {
                if (signal != 0)
                    return 1;
                ConfigureDsp(0);
                ResetRegisterFlags(true);
                return 0;
            }
            StopTimer(SlPresence, TkPresence, false);
            StopTimer(SlAbsence, TkAbsence, false);
            StopOwnSignal();
            signalInProgress = true;
            if (MeansFree(CountryVariant(), signal)) {
                SendNotify(Evt::R2_CALL_SUCCESS, signal);
                StartTimer(SlConnect, TkConnect, &R2Channel::ConnectTimer);
            } else {
                SendNotify(Evt::R2_CALL_FAIL, signal);
                OnIdle();
            }
            return 0;
        default:
            return 1;
    }
}

// The end of the backward signal: what it asked for. Returns non-zero when
// the signal is refused.
int R2Channel::ActOnBackwardSignal(uint32_t signal) {
    const KR2Variant& variant = R2VariantOf(uint32_t(CountryVariant()));
    // Kept from before the switch, as some cases change registerState while the later test on A1
    // needs the state in which the signal came.
    const int32_t state = registerState;
    enum Action { NextB, Repeat1, Repeat2, Repeat3, NextA, Category, Congestion, Refuse, Nothing };
    // The variant's steps that are sent as the next signal; the others are
    // acted on where they come up.
    auto sent = [](R2Step step) {
        switch (step) {
            case R2Step::NextB: return NextB;
            case R2Step::Repeat1: return Repeat1;
            case R2Step::NextA: return NextA;
            case R2Step::Ignore: return Nothing;
            default: return Refuse;
        }
    };
    Action action = Refuse;
    if (state == RegCategorySent)
        categoryRequested = true;
    switch (signal) {
        // Whether A1 asks for a called digit depends on what was last sent: during the calling
        // number or after the category the country's table decides, otherwise the called number
        // goes on from bCount.
        case A1:
            if (state == RegSendingA)
                action = sent(variant.a1SendingCalling);
            else if (state == RegCategorySent)
                action = sent(variant.a1AfterCategory);
            else
                action = NextB;
            break;
        case A3:
            action = Category;
            break;
        case A4:
            action = Congestion;
            break;
        case A5:
            // The first A5 during the called number is answered with the category, and the next,
            // now in RegCategorySent, with the first calling digit. If the category was already
            // asked for, a variant may go straight to the digits.
            if (state == RegSendingB) {
                StopTimer(SlSendNumber, TkPresence, false);
                if (categoryRequested && variant.a5AfterCategoryAsked == R2Step::NextA) {
                    registerState = RegSendingA;
                    action = NextA;
                } else {
                    registerState = RegCategorySent;
                    SendCategory();
                    action = Nothing;
                }
            } else {
                action = state == RegAComplete ? Refuse : NextA;
            }
            break;
        case A6:
            // Leaves action at Refuse: A6 is accepted only while the called number is being sent.
            if (state != RegSendingB)
                break;
            StopTimer(SlSendNumber, TkPresence, false);
            if (variant.a6SendingCalled == R2Step::SendCategory) {
                registerState = RegCategorySent;
                SendCategory();
                action = Nothing;
            } else if (variant.a6SendingCalled == R2Step::CalledFree) {
                // The called party is free without a group B signal.
                StopTimer(SlPresence, TkPresence, false);
                StopTimer(SlAbsence, TkAbsence, false);
                StopOwnSignal();
                SendNotify(Evt::R2_CALL_SUCCESS, A6);
                ConfigureDsp(0);
                // The call counts as answered by group B already: with this flag set in RegGroupB
                // a further signal is refused instead of being reported as a second result.
                signalInProgress = true;
                registerState = RegGroupB;
                StartTimer(SlConnect, TkConnect, &R2Channel::ConnectTimer);
                return 0;
            } else {
                action = sent(variant.a6SendingCalled);
            }
            break;
        case 7:
            action = Repeat2;
            break;
        case 8:
            action = Repeat3;
            break;
        case A9:
            if (state == RegSendingA)
                action = sent(variant.a9SendingCalling);
            else if (state == RegCategorySent)
                action = sent(variant.a9AfterCategory);
            else
                action = Repeat1;
            break;
        default:
            break;
    }
    switch (action) {
        case Refuse:
            return 1;
        case Congestion:
            OnCongestion();
            return 0;
        // From here the next backward signal is judged by MeansFree as a group B signal, no longer
        // as a group A request.
        case Category:
            // Logged as a group II signal.
            registerState = RegGroupB;
            SendCategory();
            break;
        case NextA:
            SendNextIdentityDigit();
            break;
        case NextB:
        case Repeat1:
        case Repeat2:
        case Repeat3: {
            // Relies on NextB, Repeat1, Repeat2 and Repeat3 being consecutive. Signal 8 gives
            // Repeat3 and step 3, so with five digits sent bCount goes from 5 to 1 and the second
            // digit is sent again.
            const uint32_t step = action == NextB ? 0 : uint32_t(action - NextB);
            // With no digit left PresenceTimer is not started, because the end of the number has
            // been dealt with in SendNextAddressDigit. A1 after the category is the exception and
            // arms it all the same.
            if (!SendNextAddressDigit(step) && !(signal == A1 && state == RegCategorySent))
                return 0;
            break;
        }
        case Nothing:
            break;
    }
    signalInProgress = false;
    StartTimer(SlPresence, TkPresence, &R2Channel::PresenceTimer);
    return 0;
}

// No backward signal came in reply to the forward one in time. The DSP is reset before the failure
// is reported, and FailRecoverTimer follows.
void R2Channel::PresenceTimer() {
    Debug(R2Dbg::PresenceTimerExpired);
    ConfigureDsp(0);
    SendNotify(Evt::R2_CHANNEL_FAIL, FailRegister);
    StartTimer(SlFailRecover, TkFailRecover, &R2Channel::FailRecoverTimer);
}

// The backward signal started but did not end in time, so its request was never acted on.
void R2Channel::AbsenceTimer() {
    Debug(R2Dbg::AbsenceTimerExpired);
    ConfigureDsp(0);
    SendNotify(Evt::R2_CHANNEL_FAIL, FailRegister);
    StartTimer(SlFailRecover, TkFailRecover, &R2Channel::FailRecoverTimer);
}

void R2Channel::SendNumberTimer() {
    Debug(R2Dbg::SendNumberExpired);
    ReleaseWithFail(FailRegister, false);
    StartTimer(SlFailRecover, TkFailRecover, &R2Channel::FailRecoverTimer);
}

// ---- incoming register -----------------------------------------------------

bool R2Channel::StoreDigit(char* number, uint8_t& count, uint32_t signal) {
    // Digits beyond the buffer are neither stored, counted nor reported.
    if (count >= MaxDigits)
        return false;
    // The text is terminated after each digit, so it can be read at any moment. The last accepted
    // digit puts the terminator at index MaxDigits, hence the buffer needs MaxDigits + 1
    // characters.
    number[count++] = DigitOfSignal(signal);
    number[count] = '\0';
    return true;
}

// After A3 the next forward signal is taken as the group II category, which IncomingRegister
// passes on in the new call event.
void R2Channel::SendAddressComplete() {
    SendMfc(A3, false);
    registerState = RegAddressComplete;
}

// Answers each forward signal with the backward one that asks for the next item, and ends that
// answer when the forward tone ends. Returns non-zero for a signal that does not fit the state.
int R2Channel::IncomingRegister(uint32_t signal) {
    Debug(R2Dbg::IncomingRegisterEntered, uint32_t(registerState));
    if (lineState != Seized && lineState != Releasing)
        return 1;
    const int32_t country = CountryVariant();
    const KR2Variant& variant = R2VariantOf(uint32_t(country));
    if (registerState == RegStart) {
        Debug(R2Dbg::RegisterStart, uint32_t(country));
        registerState = RegCollectingB;
    }
    const KRemoteR2Profile profile = Profile();
    switch (registerState) {
        case RegCollectingB:
        case RegCollectingA:
        case RegCategoryRequested:
        case RegAddressComplete:
            break;
        case RegNewCall:
            // The forward tone ended after the group B answer. The audible tone for the caller
            // waits for MfcFinalizeTimer, so that the register exchange is over first.
            if (signal == 0) {
                StopOwnSignal();
                StartTimer(SlMfcFinalize, TkMfcFinalize, &R2Channel::MfcFinalizeTimer);
            }
            return 0;
        default:
            return 1;
    }
    if (signal == 0) {
        StopOwnSignal();
        return 0;
    }
    StopTimer(SlMfcReceive, TkMfcReceive, false);
    // Stays true where another forward signal is due, which MfcRecvTimer then limits; the
    // end-of-number branch turns it off.
    bool restart = true;
    switch (registerState) {
        case RegCollectingB:
            if (IsDigitSignal(signal)) {
                if (StoreDigit(bNumber, bCount, signal) && profile.IncomingDigitsCount == 0)
                    SendEvent(Evt::R2_DIALED_DIGIT,
                              rozozi::KPlainData<uint8_t>(uint8_t(DigitOfSignal(signal))));
                identityPosition =
                    profile.IdentityRequestPosition > 0 ? profile.IdentityRequestPosition : 1;
                // With a request position of 3, digits one and two are answered with A1 and the
                // third with the category request. categoryRequested keeps it from being asked
                // twice.
                if (!categoryRequested && bCount == identityPosition) {
                    registerState = RegCategoryRequested;
                    SendMfc(variant.askCategory, false);
                } else if (bCount == profile.IncomingDigitsCount) {
                    SendAddressComplete();
                } else {
                    registerState = RegCollectingB;
                    SendMfc(A1, false);
                }
            } else if ((profile.DestEoNStandard == 1 && (signal == I15 || signal == I12)) ||
                       (profile.DestEoNStandard == 2 && signal == I12)) {
                SendAddressComplete();
                restart = false;
            } else {
                return 1;
            }
            break;
        case RegCollectingA:
            if (IsDigitSignal(signal)) {
                // Acknowledged even when StoreDigit drops it, so an overlong calling number is cut
                // while the exchange carries on.
                SendMfc(variant.ackCallingDigit, false);
                StoreDigit(aNumber, aCount, signal);
            } else if (signal == I12 || signal == I15) {
                // The calling number is over; A1 asks for the remaining called digits, which are
                // added after those already in bNumber.
                SendMfc(A1, false);
                registerState = RegCollectingB;
            } else {
                return 1;
            }
            break;
        case RegCategoryRequested:
            // The category's value is not kept: the group II signal at the
            // end of the address is the one the host hears of.
            SendMfc(variant.ackCategory, false);
            categoryRequested = true;
            registerState = RegCollectingA;
            break;
        case RegAddressComplete:
            // The caller's tone now stays up until Ringback answers it. The receive timer is
            // started below as well, so if no answer comes in time MfcRecvTimer sends congestion.
            SendNewCall(signal);
            registerState = RegNewCall;
            break;
    }
    if (restart)
        StartTimer(SlMfcReceive, TkMfcReceive, &R2Channel::MfcRecvTimer);
    return 0;
}

void R2Channel::SendNewCall(uint32_t categoryII) {
    KR2NotifyNewCall call;
    call.value = categoryII;
    call.called = bNumber;
    call.calling = aNumber;
    SendEvent(Evt::R2_NEW_CALL, call);
}

// Gives the group B answer to a reported call. The value is kept in answeredB, from which
// MfcFinalizeTimer later picks the tone the caller hears.
void R2Channel::Ringback(uint8_t bSignal) {
    Hold hold(lock);
    StopTimer(SlMfcReceive, TkMfcReceive, false);
    registerState = RegNewCall;
    SendMfc(bSignal, false);
    answeredB = bSignal;
}

void R2Channel::SendEndOfNumber() {
    Hold hold(lock);
    if (callSide != Incoming || registerState != RegCollectingB) {
        Debug(R2Dbg::EndOfNumberIgnored);
        return;
    }
    // Sent as a pulse, since the last forward tone may be over and would then not end the signal.
    SendMfcPulse(A3);
    registerState = RegAddressComplete;
}

void R2Channel::SendCongestion() {
    Debug(R2Dbg::CongestionSent);
    // A signal still on is silenced first and A4 follows from CongestFinalizeTimer, so the two do
    // not run into each other. With nothing on the line A4 goes out at once.
    if (mfcSending) {
        SendMfc(0, true);
        StartTimer(SlCongestion, TkCongestion, &R2Channel::CongestFinalizeTimer);
    } else {
        SendMfcPulse(A4);
    }
    ResetRegisterFlags(true);
}

void R2Channel::CongestFinalizeTimer() {
    Debug(R2Dbg::CongestFinalizeExpired);
    SendMfcPulse(A4);
}

void R2Channel::MfcRecvTimer() {
    Debug(R2Dbg::MfcReceiveExpired);
    // Silence while called digits are collected counts as the end of the number, which serves
    // callers that send no end signal. In other states the exchange has stalled and is ended with
    // congestion.
    if (registerState == RegCollectingB) {
        SendMfcPulse(A3);
        registerState = RegAddressComplete;
    } else {
        SendCongestion();
    }
}

void R2Channel::MfcFinalizeTimer() {
    Debug(R2Dbg::MfcFinalizeExpired);
    ConfigureDsp(0);
    const int32_t country = CountryVariant();
    // The country's table is asked before the fixed B4 test, so its meaning of free takes
    // precedence. An answer that matches no case gets the busy cadence.
    if (MeansFree(country, answeredB)) {
        if (const int result = StartToneCadence(CadenceRing))
            Debug(R2Dbg::RingCadenceFailed, uint32_t(result));
    } else if (answeredB == B4) {
        if (const int result = StartToneCadence(CadenceBusy))
            Debug(R2Dbg::BusyCadenceFailed, uint32_t(result));
        StartTimer(SlFailRecover, TkDisconnect, &R2Channel::FailRecoverTimer);
    } else if (MeansUnreachable(country, answeredB)) {
        if (const int result = StartToneCadence(CadenceUnreachable))
            Debug(R2Dbg::UnreachableCadenceFailed, uint32_t(result));
    } else if (const int result = StartToneCadence(CadenceBusy)) {
        Debug(R2Dbg::BusyCadenceFailed, uint32_t(result));
    }
    // Outside the signal range, so an old answer is not taken for that of the next call.
    answeredB = 255;
    // Must come before ResetRegisterFlags, which clears answerPending and would lose the answer.
    if (answerPending)
        SendAnswer();
    ResetRegisterFlags(true);
}
