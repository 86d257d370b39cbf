// The compelled MFC register signalling of the host-run R2 channel: the
// outgoing register sends groups I and II and acts on groups A and B, the
// incoming register receives them and answers. Each forward tone stays on
// until the backward tone starts, each backward tone until the forward tone
// has ended (ITU-T Q.441/Q.442).

#include <cstring>

#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/E1/KSoftR2Channel.h"
#include "VX9/KEventCreation.h"

namespace {

// Not a received tone: 42 lies outside the 4-bit signal range and makes FSMRegisterA start sending
// the dialled number.
constexpr uint8_t kStartInput = 42;
constexpr uint32_t kVenezuela = KR2Country::Venezuela;
constexpr uint32_t kMexico = KR2Country::Mexico;
constexpr uint32_t kBrazil = KR2Country::Brazil;
constexpr uint32_t kChile = KR2Country::Chile;

constexpr int32_t kEvDialedDigit = 16;

bool IsDigitSignal(uint8_t signal) {
    return signal >= 1 && signal <= 10;
}

// '1'-'9' are signals 1-9 and '0' is 10; '#' and '*' have no signal.
uint8_t DigitSignal(char digit) {
    if (digit == '0')
        return 10;
    if (digit >= '1' && digit <= '9')
        return static_cast<uint8_t>(digit - '0');
    return 0;
}

// Inverse of DigitSignal: 7 gives '7' and 10 gives '0'. Callers test IsDigitSignal first, since 11
// would come out as ';'.
char SignalDigit(uint8_t signal) {
    return signal == 10 ? '0' : static_cast<char>('0' + signal);
}

}  // namespace

// Returns the register to rest. With registerFinished set, HandleMfcReceived drops further tones,
// though a tone end in state 0 still silences what is being sent. Timers and collected numbers are
// left alone.
void KSoftR2Channel::ResetRegFSM() {
    registerState = 0;
    lastBackwardSignal = 0;
    dialledIndex = 0;
    callingIndex = 0;
    identityFlag = false;
    toneOffWait = false;
    connectPending = false;
    registerFinished = true;
}

void KSoftR2Channel::OnMfcReceived(uint8_t signal) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Trace("RX_MFC: [%d]", signal);
    Trace("OnMfcReceived( code=%d )", signal);
    if (HandleMfcReceived(signal) == 0)
        Trace("OnMfcReceived: MFC ignored.");
}

// Returns 1 when the signal was used and 0 when it was ignored or refused. The two register
// machines count the other way round: 0 is success, and a nonzero result starts the failure
// handling here.
int KSoftR2Channel::HandleMfcReceived(uint8_t signal) {
    // At rest, the end of the other side's tone must still end ours, or the last tone of an
    // exchange would stay on. The registerFinished test below would drop the signal, so this comes
    // first.
    if (registerState == 0 && signal == 0) {
        if (lastMfcSent == 0)
            return 0;
        SendMfc(0);
        return 1;
    }
    if (registerFinished || side == LineSide::None)
        return 0;
    TraceMfc(signal, KR2Country::kReceived);
    if (side == LineSide::Outgoing) {
        if (FSMRegisterA(signal) == 0)
            return 1;
        Log(klNotice, "FSMRegisterA(%d) PANIC!", signal);
        InternalSendFail(2, false);
        StartTimer(slRecovery, tmFailRecover, &KSoftR2Channel::FailRecoverTimer);
        return 0;
    }
    if (FSMRegisterB(signal) == 0)
        return 1;
    Log(klNotice, "FSMRegisterB(%d) PANIC!", signal);
    // States 5 to 8 still collect digits, identity or category, so the caller can be told by a
    // congestion tone. In other states the line itself is failed.
    if (registerState >= 5 && registerState <= 8) {
        SendCongestion();
        return 0;
    }
    InternalSendFail(2, false);
    StartTimer(slRecovery, tmFailRecover, &KSoftR2Channel::FailRecoverTimer);
    return 0;
}

// ---- Outgoing register

int KSoftR2Channel::SendDialNumber() {
    // Returns 0 when a digit went out and 1 when the number is used up, so callers arm the
    // presence timer only for a digit. For "305" successive calls send 3, 10 and 5, and the fourth
    // takes the end-of-number path.
    if (dialledIndex < strlen(dialledNumber)) {
        registerState = 1;
        SendMfc(DigitSignal(dialledNumber[dialledIndex++]));
        return 0;
    }
    switch (Profile().DestEoNStandard) {
    case 1:
        SendMfc(15);
        break;
    case 2:
        SendMfc(12);
        break;
    default:
        // No end tone is sent here; a timer bounds the wait instead. It has its own slot, so
        // re-arming or stopping slPresence does not disturb it.
        StartTimer(slEndOfNumber, tmPresence, &KSoftR2Channel::SendNumberTimer);
        break;
    }
    toneOffWait = false;
    return 1;
}

void KSoftR2Channel::SendMyNumber() {
    // State 2 lasts while calling digits are sent; the call after the last one sends the end tone
    // and enters state 4, where A-1 resumes the dialled number.
    if (callingIndex < strlen(callingNumber)) {
        registerState = 2;
        SendMfc(DigitSignal(callingNumber[callingIndex++]));
        return;
    }
    registerState = 4;
    SendMfc(Profile().OrigEoNStandard ? 15 : 12);
}

void KSoftR2Channel::SendGroupB() {
    StopTimer(slEndOfNumber, tmPresence);
    SendMfc(callerCategory);
    // From state 9 on, FSMRegisterA hands signals to OutgoingGroupB, where the same numbers have
    // other meanings.
    registerState = 9;
}

void KSoftR2Channel::OnCongestion() {
    Trace("OnCongestion()");
    IncStatistic(13);
    NotifyCallFail(4, 0);
    OnIdle();
}

// Handles a backward tone in two steps: its start silences the forward tone, its end (signal 0)
// makes OutgoingBackward send the next one. A nonzero result means the signal does not fit the
// state, and HandleMfcReceived then fails the line.
int KSoftR2Channel::FSMRegisterA(uint8_t signal) {
    Trace("FSMRegisterA( mfc=%d, state=%d )", signal, registerState);
    if (lineState != LineStates::Register && lineState != LineStates::Answered)
        return 7;
    if (signal == kStartInput) {
        registerState = 0;
        if (SendDialNumber() == 0)
            StartTimer(slPresence, tmPresence, &KSoftR2Channel::PresenceTimer);
        return 0;
    }
    if (registerState == 9)
        return OutgoingGroupB(signal);
    if (registerState < 1 || registerState > 4)
        return 1;
    if (!toneOffWait) {
        // A backward tone starts: end the forward tone and wait for its end.
        StopTimer(slPresence, tmPresence);
        StopTimer(slAbsence, tmAbsence);
        SendMfc(0);
        // The report of the tone's end carries 0, so the number has to be kept from its start.
        lastBackwardSignal = signal;
        toneOffWait = true;
        StartTimer(slAbsence, tmAbsence, &KSoftR2Channel::AbsenceTimer);
        return 0;
    }
    if (signal != 0)
        return 1;
    return OutgoingBackward(lastBackwardSignal & 0x0F);
}

// The backward tone `a` has ended: the answer by register state.
int KSoftR2Channel::OutgoingBackward(uint8_t a) {
    // The tone has ended: the wait for its end is over.
    StopTimer(slAbsence, tmAbsence);
    const uint32_t state = registerState;
    bool presence = true;
    if (a == 4) {
        OnCongestion();
        return 0;
    }
    if (a == 3) {
        if (state == 1)
            StopTimer(slMfcReceive, tmMfcReceive);
        SendGroupB();
    } else if (a == 1) {
        // Which number A-1 asks for depends on state and country. In state 3, after the category,
        // Mexico expects the first calling digit, while the other countries return to the dialled
        // number.
        if (state == 1 || state == 4 || (state == 2 && country == kBrazil) ||
            (state == 3 && country != kMexico)) {
            presence = SendDialNumber() == 0;
        } else if (country == kMexico && (state == 2 || state == 3)) {
            SendMyNumber();
        } else {
            return 1;
        }
    } else if (a == 5) {
        // The first A-5 sends the category and enters state 3; later ones fetch calling digits.
        // For the identity "12" the replies are category, 1, 2 and the end tone. If A-5 comes
        // again in state 1, identityFlag skips the category, except in Venezuela.
        if (state == 1) {
            StopTimer(slEndOfNumber, tmPresence);
            if (identityFlag && country != kVenezuela) {
                registerState = 2;
                SendMyNumber();
            } else {
                registerState = 3;
                identityFlag = true;
                SendMfc(callerCategory);
            }
        } else if (state == 2 || state == 3) {
            SendMyNumber();
        } else {
            return 1;
        }
    } else if (a == 6) {
        if (state != 1)
            return 1;
        StopTimer(slEndOfNumber, tmPresence);
        if (country == kMexico) {
            identityFlag = true;
            SendMfc(callerCategory);
            registerState = 3;
        } else if (country != kBrazil) {
            // A-6 in AR, CL, UY and VE: the call is complete, no group B.
            StopTimer(slPresence, tmPresence);
            StopTimer(slAbsence, tmAbsence);
            SendMfc(0);
            NotifyCallSuccess("", 6);
            SetMfcMode(0);
            toneOffWait = true;
            registerState = 9;
            StartTimer(slConnect, tmConnect, &KSoftR2Channel::ConnectTimer);
            return 0;
        }
    } else if (a == 9) {
        // Venezuela fetches calling digits with A-9. Elsewhere state 3 takes it without sending a
        // new tone and state 2 refuses it.
        if (state == 2 || state == 3) {
            if (country == kVenezuela)
                SendMyNumber();
            else if (state == 2)
                return 1;
        } else {
            return 1;
        }
    } else {
        return 1;
    }
    toneOffWait = false;
    if (presence)
        StartTimer(slPresence, tmPresence, &KSoftR2Channel::PresenceTimer);
    return 0;
}

// Runs at the start of the group-B tone, which decides the call, and again at its end, which
// resets the register.
int KSoftR2Channel::OutgoingGroupB(uint8_t signal) {
    if (toneOffWait) {
        if (signal != 0)
            return 1;
        // The group-B tone ended: the exchange is over.
        SetMfcMode(0);
        ResetRegFSM();
        return 0;
    }
    StopTimer(slPresence, tmPresence);
    StopTimer(slAbsence, tmAbsence);
    SendMfc(0);
    toneOffWait = true;
    if (IsFree(signal)) {
        NotifyCallSuccess("", signal);
        StartTimer(slConnect, tmConnect, &KSoftR2Channel::ConnectTimer);
        return 0;
    }
    // National signals are mapped to a common set to pick the statistic: generic 3 counts in 10,
    // values without a case in 15. NotifyCallFail still gets the national signal.
    const uint32_t generic = KR2Country::gbIntlToGeneric(signal, country);
    if (generic == 1 || generic == 5 || generic == 6)
        return 0;
    unsigned counter = 15;
    switch (generic) {
    case 2:
        counter = 7;
        break;
    case 3:
        counter = 10;
        break;
    case 7:
        counter = 11;
        break;
    case 8:
        counter = 12;
        break;
    case 4:
        counter = 13;
        break;
    default:
        break;
    }
    IncStatistic(counter);
    NotifyCallFail(signal, 0);
    OnIdle();
    return 0;
}

// ---- Incoming register

int KSoftR2Channel::FSMRegisterB(uint8_t signal) {
    Trace("FSMRegisterB( mfc=%d, state=%d )", signal, registerState);
    if (lineState != LineStates::Register && lineState != LineStates::Releasing)
        return 7;
    // The end of the caller's tone ends our reply, which completes one compelled step.
    if (signal == 0) {
        if (registerState >= 5 && registerState <= 8) {
            SendMfc(0);
            return 0;
        }
        if (registerState == 10) {
            SendMfc(0);
            StartTimer(slFinalize, tmMfcFinalize, &KSoftR2Channel::MfcFinalizeTimer);
            return 0;
        }
        return 1;
    }
    // The timer bounds the wait for the caller's next tone. A new tone stops it, and the branches
    // that expect another one arm it again.
    StopTimer(slMfcReceive, tmMfcReceive);
    switch (registerState) {
    case 0:
        registerState = 5;
        return IncomingDigit(signal);
    case 5:
        return IncomingDigit(signal);
    case 6:
        return IncomingIdentity(signal);
    case 7:
        // The category that precedes the identity is not kept. The identity
        // is asked for digit by digit with the signal that asks each next
        // digit (state 6): in VE that is there asking the category
        // again, which would arrive as the identity's first digit.
        SendMfc(country == kMexico ? 1 : country == kVenezuela ? 9 : 5);
        identityFlag = true;
        registerState = 6;
        break;
    case 8:
        IncomingCategory(signal);
        return 0;
    case 10:
        return 0;
    default:
        return 1;
    }
    StartTimer(slMfcReceive, tmMfcReceive, &KSoftR2Channel::MfcRecvTimer);
    return 0;
}

int KSoftR2Channel::IncomingDigit(uint8_t signal) {
    if (!IsDigitSignal(signal)) {
        const uint8_t standard = Profile().DestEoNStandard;
        // Standard 1 takes 15 or 12 as the end mark, standard 2 only 12. Other non-digits are
        // refused, which in state 5 leads to SendCongestion.
        if ((standard == 1 && (signal == 15 || signal == 12)) || (standard == 2 && signal == 12)) {
            EndOfNumber();
            return 0;
        }
        return 1;
    }
    // When the buffer is full the digit is dropped but its tone is still answered. Twenty digits
    // fill indexes 0 to 19 and the terminator takes index 20.
    if (dialledIndex < MaxDigits) {
        dialledNumber[dialledIndex++] = SignalDigit(signal);
        dialledNumber[dialledIndex] = '\0';
    } else {
        Log(klNotice, "Dialled number longer than %u digits, digit dropped", MaxDigits);
    }
    // Zero means no fixed length: dialledIndex is at least 1 here and cannot match it, so an end
    // mark, the receive timer or an outside EndOfNumber closes the number.
    const uint32_t wanted = IncomingDigitsCount();
    if (wanted == 0)
        CreateAndEnqueueEvent(kEvDialedDigit, this, SignalDigit(signal), nullptr, 0);
    uint32_t position = 1;
    if (KChannelGroup* owner = GetGroup()) {
        try {
            position = owner->GetConfig().GetIdentityRequestPosition();
        } catch (const std::exception&) {
        }
    }
    // Position 0 could never equal dialledIndex, so it counts as 1. With position 4 and 8 digits
    // wanted, digits 1 to 3 get A-1, the 4th asks for the identity, 5 to 7 get A-1 and the 8th
    // ends the number.
    identityPosition = position == 0 ? 1 : position;
    if (!identityFlag && dialledIndex == identityPosition) {
        registerState = 7;
        SendMfc(country == kMexico ? 6 : 5);
    } else if (dialledIndex == wanted) {
        registerState = 8;
        EndOfNumber();
    } else {
        registerState = 5;
        SendMfc(1);
    }
    StartTimer(slMfcReceive, tmMfcReceive, &KSoftR2Channel::MfcRecvTimer);
    return 0;
}

// Collects the calling number with the country's request signal. Signal 12 or 15 closes it, and
// A-1 then returns to the dialled digits in state 5.
int KSoftR2Channel::IncomingIdentity(uint8_t signal) {
    if (IsDigitSignal(signal)) {
        SendMfc(country == kVenezuela ? 9 : country == kMexico ? 1 : 5);
        if (callingIndex < MaxDigits) {
            callingNumber[callingIndex++] = SignalDigit(signal);
            callingNumber[callingIndex] = '\0';
        } else {
            Log(klNotice, "Calling number longer than %u digits, digit dropped", MaxDigits);
        }
    } else if (signal == 12 || signal == 15) {
        SendMfc(1);
        registerState = 5;
    } else {
        return 1;
    }
    StartTimer(slMfcReceive, tmMfcReceive, &KSoftR2Channel::MfcRecvTimer);
    return 0;
}

void KSoftR2Channel::IncomingCategory(uint8_t category) {
    rozozi::kstring extra;
    extra.Format("r2_categ_a=%d", category);
    NotifyNewCall(dialledNumber, callingNumber, extra, category, 0);
    registerState = 10;
    const bool collect = (country == kBrazil && category == 8) || (country == kChile && category == 4);
    if (collect && blockCollectCalls) {
        // Tells FinalCadence to judge the block response instead of groupBCondition.
        collectCallRefused = true;
        SendMfc(static_cast<uint8_t>(blockCollectResponse));
        return;
    }
    // No reply is chosen yet, so the caller's tone is left unanswered. If the timer expires first,
    // MfcRecvTimer sends congestion, because the state is 10 and not 5.
    if (groupBCondition == NoSignal) {
        StartTimer(slMfcReceive, tmMfcReceive, &KSoftR2Channel::MfcRecvTimer);
        return;
    }
    SendMfc(groupBCondition);
}

void KSoftR2Channel::PulseMfc(uint8_t signal) {
    SendMfc(signal);
    StartTimer(slPulse, tmPulseDuration, &KSoftR2Channel::PulseEndTimer);
}

void KSoftR2Channel::SendCongestion() {
    Trace("SendCongestion()");
    // A tone still on must end before signal 4 can start, so the pulse then waits for the
    // congestion timer. With nothing on, it goes out at once.
    if (lastMfcSent != 0) {
        SendMfc(0);
        StartTimer(slCongestion, tmCongestion, &KSoftR2Channel::CongestFinalizeTimer);
    } else {
        PulseMfc(4);
    }
    ResetRegFSM();
}

void KSoftR2Channel::MfcRecvTimer() {
    Trace("MfcRecvTimer()");
    // Silence while dialled digits are expected is taken as a complete number: A-3 asks for the
    // category, which state 8 awaits. In other states it ends in congestion.
    if (registerState == 5) {
        PulseMfc(3);
        registerState = 8;
        return;
    }
    SendCongestion();
}

void KSoftR2Channel::PulseEndTimer() {
    Trace("PulseEndTimer()");
    SendMfc(0);
}

void KSoftR2Channel::CongestFinalizeTimer() {
    Trace("CongestFinalizeTimer()");
    PulseMfc(4);
}

void KSoftR2Channel::MfcFinalizeTimer() {
    Trace("MfcFinalizeTimer()");
    SetMfcMode(0);
    // FinalCadence reads sentCondition, and ResetRegFSM clears connectPending, so the cadence and
    // the pending connect are handled before those fields are wiped.
    FinalCadence();
    sentCondition = NoSignal;
    if (connectPending)
        InternalConnect();
    ResetRegFSM();
}

// The cadence the caller hears once the exchange is over.
void KSoftR2Channel::FinalCadence() {
    // -1 means no cadence; 0 is ring, 2 busy and 3 unreachable.
    int cadence = -1;
    uint8_t signal = NoSignal;
    if (collectCallRefused) {
        signal = static_cast<uint8_t>(blockCollectResponse);
        if (!IsFree(signal))
            cadence = KR2Country::IsUnreachableSignal(signal, country) ? 3 : 2;
    } else {
        // The preset group-B condition wins and sentCondition is the fallback; with neither set
        // there is no cadence.
        signal = groupBCondition != NoSignal ? groupBCondition : sentCondition;
        if (signal == NoSignal)
            return;
        if (IsFree(signal)) {
            if (int result = StartCadence(0); result != ksSuccess)
                Log(klNotice, "ERROR(%d) Starting ring cadence.", result);
            return;
        }
        if (signal == 4) {
            cadence = 2;
            StartTimer(slRecovery, tmDisconnect, &KSoftR2Channel::FailRecoverTimer);
        } else {
            cadence = KR2Country::IsUnreachableSignal(signal, country) ? 3 : 2;
        }
    }
    if (cadence < 0)
        return;
    if (int result = StartCadence(cadence); result != ksSuccess)
        Log(klNotice, "ERROR(%d) Starting %s cadence.", result,
            cadence == 3 ? "unreachable" : "busy");
}
