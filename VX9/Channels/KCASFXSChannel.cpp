/*
 * Runs an analog telephone line over CAS bits as a small state machine: on hook, off hook, ringing
 * or failed. Received bits arrive in OnLineReceived, which picks one of the Ind methods; these set
 * the state, switch pulse detection and notify the application. MakeCall starts the ringing, and
 * answer, disconnect, time-out or frame failure ends it through SetState. Line changes are ignored
 * until usable is set by the delayed start-up or by OnPhysicalOk.
 */
#include "VX9/Channels/KCASFXSChannel.h"

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/FXS/KFXSDevice.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/vx9api.h"

const char* KCASFXSStateName(KCASFXSState state) {
    switch (state) {
        case kcasfxsOnHook:
            return "ON_HOOK";
        case kcasfxsOffHook:
            return "OFF_HOOK";
        case kcasfxsRinging:
            return "RINGING";
        case kcasfxsFailed:
            return "FAILED";
    }
    return "unknown";
}

KCASFXSChannel::KCASFXSChannel(KChannelGroup* group)
    : KCASChannel(group, ksigAnalogFXS),
      FxsCallerIdInterface(this),
      FxsRingInterface(FxsCallerIdInterface::generator) {
    // Failed until the first release.
    SetCallStatus(kcsFail);
}

int KCASFXSChannel::LogDevice() const {
    return GetDevice() ? GetDevice()->GetSerial() : 0;
}

uint32_t KCASFXSChannel::GetTimeSlot() const {
    if (dynamic_cast<const KFXSDevice*>(GetDevice())) {
        // Boards of this kind number their DSP slots differently; a negative translation falls
        // back to the channel's own number.
        const int dsp = KFXSDevice::TranslateChannelNumberToDsp(static_cast<int>(GetNumber()));
        if (dsp >= 0)
            return static_cast<uint32_t>(dsp);
    }
    return GetNumber();
}

void KCASFXSChannel::SetState(KCASFXSState next) {
    if (next == state)
        return;
    const KCASFXSState previous = state;
    state = next;
    // Every way out of ringing that uses SetState stops the ring here, so assigning state directly
    // would leave the telephone ringing.
    if (previous == kcasfxsRinging)
        stopRing();
}

int32_t KCASFXSChannel::MakeCall(KMakeCallParams* params) {
    const int result = AcceptCall(*this, state == kcasfxsOnHook, params, FxsProfileOf(*this),
                                  "RINGING: make_call");
    // A refused call leaves state and ring untouched.
    if (result != ksSuccess)
        return result;
    // Set before the ring starts, so that an off-hook report from then on is taken as an answer
    // and not as a new seizure.
    state = kcasfxsRinging;
    OnCallBegin(kcsOutgoing);
    // The line rings through the scheduler like a module's line.
    startRing(true);
    return ksSuccess;
}

int32_t KCASFXSChannel::Disconnect(KDisconnectParams* params) {
    // Null parameters stand for the expired answer timer and lead to the no-answer path instead of
    // a hang-up.
    if (!params) {
        TimeOutForConnection();
        return ksSuccess;
    }
    SetLine(LineIdle);
    if (GetCurrentCallStatus() != kcsOutgoing || state != kcasfxsRinging)
        return ksSuccess;
    // The telephone may have changed during the ringing, so the received bits choose the next
    // state. Off hook sends no release yet; that follows when the handset goes down and
    // OnLineReceived gets the on-hook bits.
    switch (GetReceivedBits()) {
        case LineOffHook:
            SetState(kcasfxsOffHook);
            Trace("OFF_HOOK: disconnect while ringing");
            break;
        case LineOnHook:
            SetState(kcasfxsOnHook);
            Trace("ON_HOOK: disconnect while ringing");
            NotifyRelease(0, 0);
            break;
        default:
            SetState(kcasfxsFailed);
            SetCallStatus(kcsFail);
            Trace("FALHA: CM_DISCONNECT with unknow state line");
            break;
    }
    return ksSuccess;
}

void KCASFXSChannel::TimeOutForConnection() {
    // The telephone may have answered just as the answer timer ran out.
    if (state == kcasfxsRinging)
        IndNoAnswer();
}

void KCASFXSChannel::StartUpDelayed() {
    KCASChannel::StartUpDelayed();
    SetLine(LineIdle);
    EnableAudio();
    auto* board = dynamic_cast<KMixerDevice*>(GetDevice());
    // If the board is not operating, usable keeps its value and OnPhysicalOk can set it later.
    if (board && board->IsOperating()) {
        KLink* link = board->GetLinkFromChannel(GetNumber());
        usable = link && link->GetStatus() == 0;
    }
}

void KCASFXSChannel::OnLineReceived(uint8_t bits) {
    if (!usable)
        return;
    if (bits == LineOffHook) {
        if (state == kcasfxsRinging)
            IndConnect();
        else
            IndSeizureStart();
    } else if (bits == LineOnHook) {
        IndChannelRelease();
    } else {
        IndLineSignalFail();
    }
}

void KCASFXSChannel::OnCASPulseDetected(uint8_t longBits, uint8_t) {
    // Needs an exact match: a pulse that includes further bits is not a flash.
    if (longBits == FlashBits)
        IndFlash();
}

void KCASFXSChannel::OnPhysicalOk() {
    usable = true;
    Trace("ON_FRMW: release from dsp");
    if (GetReceivedBits() == LineOffHook) {
        // The release comes first to leave the failed state; the seizure then announces the
        // handset that is already up and leaves the channel off hook.
        IndChannelRelease();
        IndSeizureStart();
    } else if (GetReceivedBits() == LineOnHook) {
        IndChannelRelease();
    }
}

// Leaves the reason as it was passed in, where the base class would overwrite it.
void KCASFXSChannel::OnPhysicalFail(int32_t&) {
    usable = false;
    Trace("ON_FRMW: block from dsp");
    SetState(kcasfxsFailed);
    SetLine(LineIdle);
    // OnCASPulseDetected does not look at usable, so switching detection off is what keeps flashes
    // from being reported on a failed line.
    SetPulseDetectDuration(0, 0);
}

void KCASFXSChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KMixerChannel::GetStatus(status);
    // Replaces the line byte that KCASChannel would report with the state.
    status->AddInfo = static_cast<uint32_t>(state);
}

void KCASFXSChannel::PulseDetectionOn() {
    const KFxsProfile& profile = FxsProfileOf(*this);
    // The validation time is the long limit, the threshold the short one. With 600 and 100, a 300
    // ms pulse can be a flash, while a change held for 700 ms reaches OnLineReceived.
    SetPulseDetectDuration(profile.FlashValidationTime, profile.FlashThresholdTime);
}

void KCASFXSChannel::IndSeizureStart() {
    if (state == kcasfxsRinging)
        SetLine(LineIdle);
    SetState(kcasfxsOffHook);
    PulseDetectionOn();
    NotifySeizureStart(0, 0);
    EnableAutoFeatures();
}

void KCASFXSChannel::IndConnect() {
    // Has to be tested before SetState, which ends the ringing state.
    if (state == kcasfxsRinging)
        SetLine(LineIdle);
    SetState(kcasfxsOffHook);
    PulseDetectionOn();
    NotifyConnect("", 0, 0);
}

void KCASFXSChannel::IndChannelRelease() {
    SetState(kcasfxsOnHook);
    // With detection off on hook, the next lift of the handset is reported at once instead of
    // after the validation time.
    SetPulseDetectDuration(0, 0);
    NotifyRelease(0, 0);
}

void KCASFXSChannel::IndNoAnswer() {
    // The application hears of the missing answer before the release that IndChannelRelease sends.
    NotifyNoAnswer();
    Trace("ON_HOOK: no_answer");
    SetState(kcasfxsOnHook);
    IndChannelRelease();
}

void KCASFXSChannel::IndFlash() {
    Trace("EV_FLASH");
    CreateAndEnqueueEvent(kceFlash, static_cast<KChannel*>(this), 0, nullptr, 0);
}

void KCASFXSChannel::IndLineSignalFail() {
    Trace("FAIL: OnLineSignalFail");
    Log(klNotice, "Invalid signalization received on FXS channel");
    // The state stays as it is; only the received bits go back.
    RestorePreviousBits();
}
