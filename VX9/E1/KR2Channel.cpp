/*
 * Runs R2 calls on a channel whose board does the signalling: API operations become board
 * commands, and board events become notifications. MakeCall stores the destination and asks for a
 * seizure, and IndSeizeResult dials it once the board reports success; the called party's group-B
 * answer then becomes call success or failure. For an incoming call IndSeizure resets the answer
 * flags, and the answer goes out when both Connect and the board's permission have come, in either
 * order. callerCategory and lineCondition outlast a call and apply to later ones until changed.
 */
#include "VX9/E1/KR2Channel.h"

#include <cstdlib>
#include <cstring>

#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/E1/KR2Country.h"
#include "VX9/Interface/KInterface.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "callprogress/KCallProgress.h"

KLogger KR2Channel::Logger(klsVX9, klVX9CallControl, "R2D_VX9", "r2", 16);

namespace {

// The board's incoming-seizure event: dialled number, category, calling number.
constexpr size_t kDialledAt = 2;
// The offset leaves ten bytes for the dialled number from offset 2, room for 20 digits at one per
// nibble.
constexpr size_t kCategoryAt = 12;
constexpr size_t kCallingAt = 13;
constexpr size_t kNumberBytes = KR2FwBaseChannel::CallingNumberBytes;

// The board codes of the called party's group-B answers.
constexpr uint8_t kFreeBase = 144;
// Subtracting the base gives the signal: 178 becomes 2. The congestion code 173 lies below the
// base, so it has to be handled before the subtraction.
constexpr uint8_t kUnavailableBase = 176;
constexpr uint8_t kCongestionCode = 173;
constexpr uint8_t kCongestionSignal = 4;

// The end-of-number marker that the profile's DestEoNStandard appends.
char EndOfNumberMarker(uint8_t standard) {
    // The markers are the characters that lie 15 and 12 places after '0' in ASCII, so MfcSignalOf
    // turns them into their signals with the same subtraction as for digits. A result of '\0'
    // means no marker.
    switch (standard) {
        case 1:
            return '?';  // signal 15
        case 2:
            return '<';  // signal 12
        default:
            return '\0';
    }
}

// R2 sends the digit 0 as signal 10; '7' gives 7 and the marker '?' gives 15.
uint8_t MfcSignalOf(char digit) {
    return digit == '0' ? 10 : static_cast<uint8_t>(digit - '0');
}

}  // namespace

void KR2Channel::Initialize(KDevice* owner, uint32_t channelNumber) {
    CheckMixerDevice(owner, "KR2Channel");
    KR2FwBaseChannel::Initialize(owner, channelNumber);
}

void KR2Channel::StartUp() {
    KR2FwBaseChannel::StartUp();
    // The board plays the ring-back tone itself.
    SetRingBackEnabled(false);
    // Both defaults are generic value 1 translated to the country's variant. A start-up therefore
    // replaces whatever category or condition was set before.
    callerCategory = static_cast<uint8_t>(KR2Country::g2GenericToIntl(1));
    lineCondition = static_cast<uint8_t>(KR2Country::gbGenericToIntl(1));
}

int32_t KR2Channel::TranslateBlockCollectCallResponse(const rozozi::kstring& response) {
    return KR2CallRules::CollectCallRefusal(*this, response);
}

// ---- Outgoing calls ----------------------------------------------------------------

int32_t KR2Channel::MakeCall(KMakeCallParams* params) {
    const char* dest = params ? params->ValueOf("dest_addr") : nullptr;
    if (!dest || *dest == '\0' || !KR2CallRules::IsDialable(dest))
        return ksInvalidParams;
    // IsDialable has limited the number to 20 characters, and the marker is added just below that
    // length, so the stored text never grows past 20. With standard 1, "1234" becomes "1234?",
    // while a full 20-digit number goes out without a marker.
    strcpy(dialledNumber, dest);
    const size_t length = strlen(dialledNumber);
    if (const char marker = EndOfNumberMarker(R2Profile().DestEoNStandard);
        marker && length < KR2CallRules::MaxDigits) {
        dialledNumber[length] = marker;
        dialledNumber[length + 1] = '\0';
    }
    // The calling number is optional: missing or empty, it is passed on as an empty text.
    const char* orig = params->ValueOf("orig_addr");
    if (orig && *orig != '\0' && !KR2CallRules::IsDialable(orig))
        return ksInvalidParams;
    // Without this parameter the stored category is used. A given one must be 1-15 and stays in
    // force for later calls. The default 255 turns into -1 as an int8_t and is refused.
    if (params->ValueOf("r2_categ_a")) {
        const auto category = static_cast<int8_t>(params->IntOf("r2_categ_a", 255));
        if (category < 1 || category > 15)
            return ksInvalidParams;
        callerCategory = static_cast<uint8_t>(category);
    }
    // Set before the seizure is requested, so that IndSeizeResult finds it and knows that a number
    // is waiting.
    dialPending = true;
    Trace("Seizing channel to make call (orig=%s, dest=%s categ=%d)", orig ? orig : "",
          dialledNumber, callerCategory);
    return KChannelCommands::Seize(Binding(), orig ? orig : "");
}

// The seizure carries the calling number and category but not the destination, which is dialled
// after the board confirms.
void KR2Channel::InternalSeize(const char* calling) {
    ClearDisconnectFlags();
    SetCallProgressStage(KCallProgress::WaitDialTone);
    SendSeizure(calling ? calling : "", callerCategory);
}

void KR2Channel::IndSeizeResult(uint8_t* event) {
    const uint8_t code = event[0];
    Trace("Seize result received (%d)", code);
    const bool success = IsSeizeSuccess(code);
    const int32_t reason = success ? 0 : SeizeFailReason(code);
    // Requests and permission left from an earlier call must not answer this one.
    connectRequested = false;
    preConnectRequested = false;
    answerPermitted = false;
    NotifySeizeResult(success, reason);
    // Set for calls from MakeCall. For a plain seizure, neither dialling nor the release
    // notification happens here.
    if (dialPending) {
        if (success)
            DialMfc(dialledNumber);
        // A busy channel carries a call of its own: it is not free.
        else if (reason != 3)
            NotifyRelease(0, 0);
    }
    dialPending = false;
}

// Sends one command per signal, in order: "105?" goes out as 1, 10, 5, 15.
void KR2Channel::DialMfc(const char* digits) {
    Trace("Dialing MFC %s", digits);
    for (const char* digit = digits; *digit; ++digit)
        SendToChannel(kbcDialMfc, MfcSignalOf(*digit));
}

// Board code 145 is reported as signal 1, since 145 - 144 = 1.
void KR2Channel::IndCalledPartyFree(uint8_t code) {
    if (enabledFeatures & kcfCallProgress)
        SetCallProgressStage(KCallProgress::WaitConnect);
    NotifyCallSuccess("", code - kFreeBase);
}

// Code 178 is reported as signal 2. Codes 173 and 180 both give signal 4, but 173 also passes
// CongestionObjectInfo. The failure is notified even for a line-free signal, which CountFailure
// leaves out of the statistics.
void KR2Channel::IndCalledPartyUnavailable(uint8_t code) {
    const bool congestion = code == kCongestionCode;
    const uint32_t signal = congestion ? kCongestionSignal : code - kUnavailableBase;
    KR2CallRules::CountFailure(*this, signal);
    NotifyCallFail(static_cast<int32_t>(signal), congestion ? CongestionObjectInfo : 0);
}

// ---- Incoming calls ----------------------------------------------------------------

void KR2Channel::IndSeizureStart() {
    NotifySeizureStart(0, 0);
}

void KR2Channel::IndSeizure(uint8_t* event) {
    const rozozi::kstring dialled = KInterface::BreakNibbles(event + kDialledAt, kNumberBytes);
    const uint8_t category = event[kCategoryAt];
    const rozozi::kstring calling = KInterface::BreakNibbles(event + kCallingAt, kNumberBytes);
    Trace("Channel seized");
    // The flags describe one call, so they are cleared before the application hears of this one
    // and can act on it.
    disconnectRequested = false;
    connectRequested = false;
    preConnectRequested = false;
    answerPermitted = false;
    // A blocked collect call gets the configured refusal in place of the stored condition, yet is
    // still announced below. With NoCondition nothing is sent, and the application gives the
    // answer through RingBack or the line-condition command.
    if (category == KR2CallRules::CollectCallCategory && blockCollectCalls)
        SendToChannel(kbcLineCondition, blockCollectResponse);
    else if (lineCondition != NoCondition)
        SendToChannel(kbcLineCondition, lineCondition);
    rozozi::kstring extra;
    extra.Format("r2_categ_a=%d", category);
    NotifyNewCall(dialled, calling, extra, category, 0);
}

int32_t KR2Channel::RingBack(KRingBackParams* params) {
    const char* given = params ? params->ValueOf("r2_cond_b") : nullptr;
    // Used when the application names no signal: generic 1 in the country's variant.
    int signal = static_cast<int>(KR2Country::gbGenericToIntl(1));
    if (given) {
        signal = KR2CallRules::ReadSignal(given);
        if (signal < 0)
            return ksInvalidParams;
    }
    return ChangeLineCondition(static_cast<uint8_t>(signal), false);
}

// Accepts 0-15 and NoCondition. With storeOnly the value waits for IndSeizure to send it on coming
// calls; otherwise it goes to the board now and the stored one stays unchanged.
int32_t KR2Channel::ChangeLineCondition(uint8_t signal, bool storeOnly) {
    if (signal >= 16 && signal != NoCondition)
        return ksInvalidParams;
    if (storeOnly)
        lineCondition = signal;
    else
        SendToChannel(kbcLineCondition, signal);
    return ksSuccess;
}

int32_t KR2Channel::PreConnect(KPreConnectParams*) {
    if (callStatus == kcsOutgoing)
        return ksInvalidState;
    // The request is remembered even when it cannot be sent yet; IndAnswerPermitted sends it
    // later.
    preConnectRequested = true;
    if (answerPermitted && callStatus == kcsIncoming)
        SendToChannel(kbcPreConnect);
    return ksSuccess;
}

int32_t KR2Channel::Connect(KConnectParams*) {
    // If permission is still missing, the flag makes IndAnswerPermitted answer and notify.
    // Otherwise the connection is notified right after the command, without waiting for a board
    // event.
    connectRequested = true;
    if (answerPermitted) {
        SendToChannel(kbcAnswer);
        NotifyConnect("", 0, 0);
    }
    StartDoubleAnswer();
    return ksSuccess;
}

// Does nothing for outgoing calls, or where the behavior is absent or disabled.
void KR2Channel::StartDoubleAnswer() {
    KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior();
    if (callStatus == kcsIncoming && doubleAnswer && doubleAnswer->IsEnabled())
        doubleAnswer->Start();
}

void KR2Channel::IndAnswerPermitted() {
    answerPermitted = true;
    // A pending pre-connect goes out before the answer, so the board gets the two in call order
    // when both were requested early.
    if (preConnectRequested)
        SendToChannel(kbcPreConnect);
    if (connectRequested) {
        SendToChannel(kbcAnswer);
        NotifyConnect("", 0, 0);
    }
}

void KR2Channel::OnMfcReceived(uint8_t signal) {
    KLink* link = device ? device->GetLinkFromChannel(number) : nullptr;
    // When the link has an incoming digit count set, digits are not reported one by one.
    if (link && link->GetIncomingDigitsCount() != 0)
        return;
    if (signal > 10)
        return;
    // Signal 10 is the digit 0; higher signals have been dropped above, as they stand for no
    // digit.
    const char digit = signal == 10 ? '0' : static_cast<char>('0' + signal);
    CreateAndEnqueueEvent(EvDialedDigit, static_cast<KChannel*>(this), digit, nullptr, 0);
}

int32_t KR2Channel::EndOfNumber() {
    Trace("Sending end of number");
    SendToTimeslot(kbcEndOfNumber);
    return ksSuccess;
}

// ---- Release, locks, line ------------------------------------------------------------

int32_t KR2Channel::Disconnect(KDisconnectParams* params) {
    // A disconnect still awaiting confirmation is settled here, and then no new command goes out.
    if (ConfirmPendingDisconnect())
        return ksSuccess;
    const rozozi::kstring type = params ? params->GetR2Type() : "none";
    // Tested first, so an explicit "release" wins over the profile's ForcedDisconnection. Without
    // parameters the type is "none", which forces nothing by itself.
    if (type == "release") {
        SendDisconnectConfirmation();
    } else if (R2Profile().ForcedDisconnection || type == "force") {
        SendToTimeslot(kbcForcedDisconnect);
    } else {
        // A channel the firmware already holds idle is free at once.
        uint8_t status = 0xFF;
        if (Board().GetChannelStatusByte(number, status) && status == 0)
            callStatus = kcsFree;
        // Sent even when the channel was just marked free.
        SendFirmwareMapped(KDevice::CmDisconnect);
    }
    return ksSuccess;
}

int32_t KR2Channel::Lock(int32_t command) {
    SendFirmwareMapped(command);
    return ksSuccess;
}

int32_t KR2Channel::Unlock(int32_t command) {
    SendFirmwareMapped(command);
    return ksSuccess;
}

int32_t KR2Channel::SendFail(int code) {
    SendFirmwareMapped(code);
    return ksSuccess;
}

void KR2Channel::OnPhysicalOk() {
    // A number still waiting is dropped, so a later seizure result cannot dial it.
    dialPending = false;
    ClearDisconnectFlags();
    NotifyRelease(0, 0);
}

void KR2Channel::OnPhysicalFail(int32_t& cause) {
    // The board's failure codes 161-165 are the API's reasons 1-5.
    if (cause >= 161 && cause <= 165)
        cause -= 160;
    // The base class receives the converted cause, for example 3 for 163; values outside the range
    // pass unchanged. As cause is a reference, the caller sees the conversion too.
    KR2FwBaseChannel::OnPhysicalFail(cause);
}

// ---- Command handlers ---------------------------------------------------------------

int KR2Channel::CmdSendLineCond(const KChannelRef& channel, VX9_COMMAND* command) {
    // Any other kind of channel makes the cast null and is answered with ksNotAvailable.
    auto* r2 = dynamic_cast<KR2Channel*>(channel.Channel());
    if (!r2)
        return ksNotAvailable;
    const int signal = KR2CallRules::FirstParamByte(command->Params);
    if (signal < 0)
        return ksInvalidParams;
    // One handler serves two commands: CmSetLineCondition stores the signal for coming calls, and
    // the other sends it at once.
    return r2->ChangeLineCondition(static_cast<uint8_t>(signal),
                                   command->Code == CmSetLineCondition);
}

int KR2Channel::CmdSetCallerCategory(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KR2Channel> r2(channel);
    const int category = KR2CallRules::FirstParamByte(command->Params);
    // Missing parameters read as -1 and are refused here. Unlike in MakeCall, category 0 is
    // accepted.
    if (category < 0 || category > 15)
        return ksInvalidParams;
    r2->callerCategory = static_cast<uint8_t>(category);
    return ksSuccess;
}

// ---- Board-event handlers ------------------------------------------------------------

int KR2Channel::OnCLH_OCUPACAO(KChannelRef* channel, uint8_t* event) {
    // IndSeizure gets the whole event because it reads the numbers and category at their offsets;
    // the called-party handlers below pass just the code in the first byte.
    KTChannelRef<KR2Channel>(*channel)->IndSeizure(event);
    return 0;
}

int KR2Channel::OnCLH_PERMIS_ATENDIMENTO(KChannelRef* channel, uint8_t*) {
    KTChannelRef<KR2Channel>(*channel)->IndAnswerPermitted();
    return 0;
}

int KR2Channel::OnCLH_TERM_REM_DISP(KChannelRef* channel, uint8_t* event) {
    KTChannelRef<KR2Channel>(*channel)->IndCalledPartyFree(event[0]);
    return 0;
}

int KR2Channel::OnCLH_TERM_REM_INDISP(KChannelRef* channel, uint8_t* event) {
    KTChannelRef<KR2Channel>(*channel)->IndCalledPartyUnavailable(event[0]);
    return 0;
}
