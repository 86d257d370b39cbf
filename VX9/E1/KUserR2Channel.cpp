/*
 * Runs the calls of an E1 channel whose number travels as DTMF while the board handles the line
 * signalling. An outgoing call stores its destination, seizes the line and dials once a seize
 * result reports success, whether the board or call progress brings it. An incoming call gathers
 * digits from the seizure start until the digit count, the time-out or the end of number announces
 * it. The dialPending flag guards the outgoing number, while collecting and newCallRaised keep
 * later digits and ticks from announcing the same call again.
 */
#include "VX9/E1/KUserR2Channel.h"

#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "callprogress/KCallProgress.h"

KLogger KUserR2Channel::Logger(klsVX9, klVX9CallControl, "USER_R2", "r2", 16);

namespace {
// Call-progress results that the channel handles itself.
constexpr uint32_t kcpConnect = 3;
constexpr uint32_t kcpSeizeSuccess = 9;
constexpr uint32_t kcpSeizeFail = 10;
}  // namespace

void KUserR2Channel::Initialize(KDevice* owner, uint32_t channelNumber) {
    CheckMixerDevice(owner, "KUserR2Channel");
    KR2FwBaseChannel::Initialize(owner, channelNumber);
}

// The result stays false unless the slot runs the callback that reads the dial stage. The
// comparison is strict, so a channel still in WaitConnect is not past the phase.
bool KUserR2Channel::PastSeizedPhase() {
    bool past = false;
    analyzerSlot.With([&](IAnalyzer&) {
        past = callProgress->dialStage > KCallProgress::WaitConnect;
    });
    return past;
}

// ---- Outgoing calls ----------------------------------------------------------------

int32_t KUserR2Channel::MakeCall(KMakeCallParams* params) {
    const char* dest = params ? params->ValueOf("dest_addr") : nullptr;
    // A number of exactly MaxDigits passes. The strcpy below relies on this check, since
    // dialledNumber has room for those digits and the terminator.
    if (dest && strlen(dest) > KR2CallRules::MaxDigits) {
        Log(klWarning, "Destination of %u digits exceeds the %u digits the channel keeps",
            static_cast<unsigned>(strlen(dest)), static_cast<unsigned>(KR2CallRules::MaxDigits));
        return ksInvalidParams;
    }
    // The number is stored before the seizure because DialPendingNumber reads it when the result
    // arrives. Without a destination it is empty, yet still pending.
    dialPending = true;
    strcpy(dialledNumber, dest ? dest : "");
    const char* orig = params ? params->ValueOf("orig_addr") : nullptr;
    return KChannelCommands::Seize(Binding(), orig ? orig : "");
}

void KUserR2Channel::InternalSeize(const char* calling) {
    ClearDisconnectFlags();
    SetCallProgressStage(KCallProgress::WaitDialTone);
    SendSeizure(calling ? calling : "", callerCategory);
}

void KUserR2Channel::DialPendingNumber() {
    if (!dialPending)
        return;
    // Clearing the flag before dialling makes a second success report for the same call dial
    // nothing.
    dialPending = false;
    KChannelCommands::DialDtmf(Binding(), dialledNumber);
}

void KUserR2Channel::IndSeizeResult(uint8_t* event) {
    const bool success = IsSeizeSuccess(event[0]);
    NotifySeizeResult(success, success ? 0 : SeizeFailReason(event[0]));
    if (success)
        DialPendingNumber();
    else
        dialPending = false;  // the number belongs to the call that failed
}

void KUserR2Channel::OnCallProgress(uint32_t event, int32_t info) {
    switch (event) {
        case kcpSeizeSuccess:
        case kcpSeizeFail:
            NotifySeizeResult(event == kcpSeizeSuccess, info);
            if (event == kcpSeizeSuccess)
                DialPendingNumber();
            break;
        case kcpConnect:
            NotifyConnect("", 0, 0);
            break;
        default:
            CreateAndEnqueueEvent(static_cast<int>(event), static_cast<KChannel*>(this), info,
                                  nullptr, 0);
            break;
    }
}

// ---- Answer and release ---------------------------------------------------------------

int32_t KUserR2Channel::Connect(KConnectParams*) {
    SendToChannel(kbcAnswer);
    SetCallProgressStage(KCallProgress::Connected);
    NotifyConnect("", 0, 0);
    KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior();
    if (callStatus == kcsIncoming && doubleAnswer && doubleAnswer->IsEnabled())
        doubleAnswer->Start();
    return ksSuccess;
}

int32_t KUserR2Channel::PreConnect(KPreConnectParams*) {
    return SendToChannel(kbcPreConnect);
}

int32_t KUserR2Channel::Disconnect(KDisconnectParams*) {
    // Dropping both flags keeps a late seize result from dialling and the tick from announcing a
    // call that has ended.
    dialPending = false;
    collecting = false;
    if (ConfirmPendingDisconnect())
        return ksSuccess;
    if (R2Profile().ForcedDisconnection) {
        // E1 and conference boards count their timeslots from 1.
        const int type = Board().GetDeviceType();
        // Timeslot 4 goes out as 5 on these boards and as 4 on the others.
        const bool fromOne = Board().HasE1() || type == 2 || type == 8;
        const uint8_t command[] = {kbcForcedDisconnect,
                                   static_cast<uint8_t>(GetTimeSlot() + (fromOne ? 1 : 0))};
        SendBoard(command, sizeof command);
    } else {
        SendFirmwareMapped(KDevice::CmDisconnect);
    }
    return ksSuccess;
}

int32_t KUserR2Channel::SendFail(int code) {
    SendFirmwareMapped(code);
    return ksSuccess;
}

// ---- Incoming calls ------------------------------------------------------------------

void KUserR2Channel::IndSeizureStart() {
    receivedCount = 0;
    receivedDigits[0] = '\0';
    newCallRaised = false;
    collecting = true;
    // The time-out runs from the seizure until a first digit comes, so a caller who sends none can
    // still be announced, with an empty number.
    lastDigitTick = KHostSystem::GetTick();
    NotifySeizureStart(0, 0);
}

void KUserR2Channel::OnDtmfDetected(char digit) {
    if (callStatus == kcsOutgoing || newCallRaised)
        return;
    if (receivedCount >= KR2CallRules::MaxDigits) {
        Trace("Digit '%c' past the %u digits of the number ignored", digit,
              static_cast<unsigned>(KR2CallRules::MaxDigits));
        return;
    }
    receivedDigits[receivedCount++] = digit;
    receivedDigits[receivedCount] = '\0';
    lastDigitTick = KHostSystem::GetTick();
    KLink* link = device ? device->GetLinkFromChannel(number) : nullptr;
    // The digit is already counted here: with a link count of 4 the fourth digit announces the
    // call. A link count of 0 never matches, which leaves the time-out or EndOfNumber.
    if (link && receivedCount == link->GetIncomingDigitsCount() && !PastSeizedPhase())
        IndNewCallEvent();
}

void KUserR2Channel::SoftTickTimer(uint32_t tick) {
    KR2FwBaseChannel::SoftTickTimer(tick);
    if (!collecting || callStatus == kcsOutgoing || newCallRaised)
        return;
    // The unsigned difference survives a wrap of the tick: from 0xFFFFFFF0 to 0x00000010 it gives
    // 32.
    if (tick - lastDigitTick >= Binding().GetSeizeBehavior().GetTimeout() && !PastSeizedPhase())
        IndNewCallEvent();
}

int32_t KUserR2Channel::EndOfNumber() {
    IndNewCallEvent();
    return ksSuccess;
}

void KUserR2Channel::IndNewCallEvent() {
    // Both flags change before the notification, so digits and ticks that follow it find the call
    // raised.
    newCallRaised = true;
    collecting = false;
    NotifyNewCall(receivedDigits, "", "", 0, 0);
}
