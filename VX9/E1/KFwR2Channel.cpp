/*
 * Handles R2 channels whose signalling is run by the module: operations are checked here and sent
 * to it as commands, and its messages come back through static handlers that find the channel and
 * report the event. Success from an operation such as Connect means that the command was passed
 * on; the outcome arrives later as a message. Call status, locks, line condition and pending
 * answer link the two directions, with a recursive lock around the operations that decide on them.
 * An incoming call is announced, answered with a ring-back signal, then connected, and its release
 * clears the pending answer.
 */
#include "VX9/E1/KFwR2Channel.h"

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/E1/KR2Country.h"
#include "VX9/KCommandParams.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "VX9/RIViZ/KRivizMessageHandler.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "callprogress/KCallProgress.h"

KLogger KFwR2Channel::Logger(klsR2, -1, "FWR2", "r2", 16);
KLogger KFwR2Channel::SignalLogger(klsR2, klR2Signaling, "R2_SIG", "r2", 16, true);
KLogger KFwR2Channel::DebugLogger(klsR2, klR2State, "R2_DBG", "r2", 16, true);

namespace {

using Cmd = KRiviz::Cmd::Codes;
using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int CmLockIncoming = 16;
constexpr int CmUnlockIncoming = 17;
constexpr int CmLockOutgoing = 18;
constexpr int CmUnlockOutgoing = 19;

// The direction that the channel's R2 profile gives a channel of its link.
constexpr uint32_t kIncomingOnly = 1;
constexpr uint32_t kLinkChannels = 30;

KTChannelRef<KFwR2Channel> ChannelOf(KRivizDevice& device, const comm::KEnvelope& envelope) {
    return KTChannelRef<KFwR2Channel>(device.GetLinkChannel(envelope));
}

template <typename Record>
Record Read(const comm::KEnvelope& envelope) {
    Record record;
    envelope.GetPayload(record);
    return record;
}

template <typename T>
T ReadPlain(const comm::KEnvelope& envelope) {
    return Read<rozozi::KPlainData<T>>(envelope).value;
}

// "A:", "B:" or "X:" by the trace byte's side bits; none for 0x40-0x7F.
const char* SideOf(uint8_t code, char& side) {
    // The highest range is tested first, because a code such as 0xC5 would also pass the test for
    // 0x80.
    if (code >= 0xC0)
        side = 'B';
    else if (code >= 0x80)
        side = 'A';
    else if (code < 0x40)
        side = 'X';
    else
        side = '\0';
    return side == 'B' ? "B:" : side == 'A' ? "A:" : side == 'X' ? "X:" : "";
}

bool Received(uint8_t code) {
    // Bit 4 gives the direction in both line and register traces: 0x95 was received, 0x85 was
    // sent.
    return (code & 0x10) != 0;
}

// Indexed by the text number in the module's record, so the order is part of the protocol: a text
// inserted in the middle would shift the meaning of the later numbers. Texts with %d are filled in
// by IndDebugLog when the record carries a value.
const char* const kDebugTexts[] = {
    "Unable to start '%d' timer!",
    "Already stopped '%d' timer!",
    "Stopping '%d' timer already expired!",
    "GeneralReset() on active R2 channel",
    "OnPhysicalOk",
    "OnPhysicalFail",
    "FSMRegA(%d) PANIC!",
    "FSMRegB(%d) PANIC!",
    "OnMfcReceived: MFC ignored.",
    "Setting MFC mode to %d",
    "SendEndOfNumber() ignored",
    "SendCongestion",
    "Long pulse [%d]",
    "Short pulse [%d]",
    "FSMLineA(%d) PANIC!",
    "FSMLineB(%d) PANIC!",
    "OnLineReceived(%d) - no action taken",
    "Connect()",
    "Connect: not B",
    "Connect: bad time",
    "ForceDisconnect: bad time",
    "Disconnect()",
    "Disconnect: StartTimer failed",
    "Disconnect: without call",
    "SeizureTimer",
    "FailRecoverTimer",
    "ConnectTimer",
    "DisconnectTimer",
    "PresenceTimer",
    "AbsenceTimer",
    "SendNumberTimer",
    "PulseEndTimer",
    "MfcRecvTimer",
    "CongestFinalizeTimer",
    "MfcFinalizeTimer",
    "ERROR(%d) Starting busy cadence.",
    "ERROR(%d) Starting unreachable cadence.",
    "ERROR(%d) Starting ring cadence.",
    "SendBlockTimer",
    "OnBlock",
    "OnSeizureAck",
    "OnAnswered",
    "Connected on channel.",
    "OnClearBack",
    "OnForceClearBack",
    "OnCongestion",
    "OnSeized",
    "OnClearFwd",
    "OnFail",
    "OnIdle",
    "FSMLineA(code=%d)",
    "FSMLineB(code=%d)",
    "Invalid state (SEIZED), releasing circuit...",
    "FSMRegA(state=%d)",
    "FSMRegB(state=%d)",
    "FSMReg INIT (Country=%d)",
    "Abnormal situation - check Q.422, T3, note %d",
    "Faulty situation - check Q.422, T4, note %d",
    "ShortPulseDuration(%d) > LongPulseDuration",
    "LineState = %d",
};

// The variant of the System section; a section that cannot be read leaves
// the channel with the generic (Brazilian) values.
uint32_t ConfiguredCountry() {
    try {
        return KR2Country::Current();
    } catch (const std::exception& e) {
        KFwR2Channel::Logger.Warning("R2 variant unknown, using BR: %s", e.what());
        return KR2Country::Brazil;
    }
}

}  // namespace

// Both starting values are the generic value 1 put into the signal of the configured country. As
// long as the line condition holds a signal and not NoCondition, IndNewCall answers new calls with
// it by itself.
KFwR2Channel::KFwR2Channel(KChannelGroup* group)
    : KE1Channel(group),
      callerCategory(static_cast<uint8_t>(KR2Country::g2GenericToIntl(1, ConfiguredCountry()))),
      lineCondition(static_cast<uint8_t>(KR2Country::gbGenericToIntl(1, ConfiguredCountry()))) {}

KFwR2Channel::~KFwR2Channel() = default;

int32_t KFwR2Channel::TranslateBlockCollectCallResponse(const rozozi::kstring& response) {
    return KR2CallRules::CollectCallRefusal(*this, response);
}

void KFwR2Channel::Initialize(KDevice* owner, uint32_t channelNumber) {
    KE1Channel::Initialize(owner, channelNumber);
    // Commands are addressed by module, link and link channel, so these are all set before the
    // first Send below.
    module = &KRivizMessageHandler::GetRivizDevice(owner);
    link = module->GetLinkFromChannel(channelNumber)->GetIndex();
    linkChannel = GetLinkChannelNumber();
    // The module reports the channel's line, register and debug traces.
    Send(Cmd::R2_ENABLE_SIGLOG_CHANNEL);
    Send(Cmd::R2_ENABLE_DBGLOG_CHANNEL);
}

void KFwR2Channel::SetChannelResources(const KChannelGroupProfile& profile) {
    ApplyR2Resources(profile);
    KE1Channel::SetChannelResources(profile);
}

// Without a module, as before Initialize, the command is dropped and the caller is not told.
void KFwR2Channel::Send(uint16_t code) {
    if (module)
        module->SendToClient(static_cast<Cmd>(code), link, linkChannel);
}

void KFwR2Channel::Send(uint16_t code, rozozi::KSerializable& payload) {
    if (module)
        module->SendToClient(static_cast<Cmd>(code), link, linkChannel, payload);
}

// ---- API operations -----------------------------------------------------------------

int32_t KFwR2Channel::MakeCall(KMakeCallParams* params) {
    // Held until the call has begun, so that IndNewCall, which takes the same lock, cannot start
    // an incoming call between the test for a free channel and OnCallBegin.
    Guard hold(lock);
    const KR2Profile& profile = KR2CallRules::ProfileOf(group);
    // A channel kept for incoming calls refuses through events: the application gets a failed
    // seize result with cause 2 and a release, while the return value is success. The profile is
    // indexed within the link, so channel 35 reads entry 5.
    if (profile.Channels[number % kLinkChannels] == kIncomingOnly) {
        NotifySeizeResult(false, 2);
        IndRelease();
        return ksSuccess;
    }
    // The status is tested before the outgoing lock, so a busy channel that is also locked returns
    // ksBusy.
    if (callStatus == kcsFail)
        return ksFail;
    if (callStatus != kcsFree)
        return ksBusy;
    if (outgoingLocked)
        return ksLocked;
    // Cleared before the parameters are checked, so that a call refused for them leaves no number
    // of an earlier call behind.
    callingNumber[0] = '\0';
    calledNumber[0] = '\0';
    const char* dest = params ? params->ValueOf("dest_addr") : nullptr;
    if (!dest || !KR2CallRules::IsDialable(dest))
        return ksInvalidParams;
    strcpy(calledNumber, dest);
    // The link's prefix goes in front of the caller's number: prefix 48 and orig_addr 1234 give
    // 481234, and the joined number is what gets checked. Without orig_addr the prefix is sent
    // alone, and just its length is tested.
    rozozi::kstring calling;
    if (KLink* own = device ? device->GetLinkFromChannel(number) : nullptr)
        calling = own->GetCentralOfficePrefix();
    if (const char* orig = params->ValueOf("orig_addr")) {
        calling += orig;
        if (!KR2CallRules::IsDialable(calling.c_str()))
            return ksInvalidParams;
    } else if (calling.size() > KR2CallRules::MaxDigits) {
        return ksInvalidParams;
    }
    strcpy(callingNumber, calling.c_str());
    // r2_categ_a replaces the channel's category for this call alone. The default of 255 lies
    // outside 1 to 15 and so ends in the refusal below.
    int category = callerCategory;
    if (params->ValueOf("r2_categ_a")) {
        category = params->IntOf("r2_categ_a", 255);
        if (category < 1 || category > 15)
            return ksInvalidParams;
    }
    KRiviz::KR2MakeCall call;
    call.calling = callingNumber;
    call.called = calledNumber;
    call.category = static_cast<uint8_t>(category);
    Send(Cmd::R2_MAKE_CALL, call);
    // The status changes only here, past the last check, so a refused call leaves the channel
    // free.
    OnCallBegin(kcsOutgoing);
    return ksSuccess;
}

int32_t KFwR2Channel::Connect(KConnectParams*) {
    Guard hold(lock);
    Trace("Connect");
    // Only an incoming call can be answered. The status stays as it is here; the connect event
    // follows when the module reports it.
    if (callStatus != kcsIncoming)
        return ksInvalidState;
    Send(Cmd::R2_CONNECT);
    return ksSuccess;
}

int32_t KFwR2Channel::PreConnect(KPreConnectParams*) {
    Send(Cmd::R2_PRE_CONNECT);
    return ksSuccess;
}

int32_t KFwR2Channel::Disconnect(KDisconnectParams* params) {
    Guard hold(lock);
    Trace("Disconnect");
    // Only a free channel is refused, so a failed one can still be sent a disconnect.
    if (callStatus == kcsFree)
        return ksInvalidState;
    // An incoming call that names no type is dropped with "force" if the profile asks for forced
    // disconnection. A type given by the caller wins, and outgoing calls keep "none".
    rozozi::kstring type = params ? params->GetR2Type() : "none";
    if (callStatus == kcsIncoming && KR2CallRules::ProfileOf(group).ForcedDisconnection && type == "none")
        type = "force";
    rozozi::KPlainData<rozozi::kstring> payload(type);
    Send(Cmd::R2_DISCONNECT, payload);
    return ksSuccess;
}

int32_t KFwR2Channel::RingBack(KRingBackParams* params) {
    Guard hold(lock);
    // Text that is not a number becomes 0, which Answer refuses. Without r2_cond_b, the generic
    // condition 1 is used in the signal of the country.
    const char* given = params ? params->ValueOf("r2_cond_b") : nullptr;
    const int signal = given ? static_cast<uint8_t>(atoi(given))
                             : static_cast<int>(KR2Country::gbGenericToIntl(1));
    // Answer takes the same lock again, which works because the mutex is recursive.
    return Answer(signal);
}

int32_t KFwR2Channel::Answer(int signal) {
    Guard hold(lock);
    // A ring-back signal goes out once per call. With a preset line condition IndNewCall has
    // already sent it, and after a first answer the pending flag is down, so both cases return
    // ksInvalidState.
    if (callStatus != kcsIncoming || lineCondition != NoCondition || !answerPending)
        return ksInvalidState;
    // A signal out of range leaves the answer pending, so the caller can try again with another
    // one.
    if (signal < 1 || signal > 15)
        return ksInvalidParams;
    rozozi::KPlainData<unsigned char> payload(static_cast<unsigned char>(signal));
    Send(Cmd::R2_RINGBACK, payload);
    answerPending = false;
    return ksSuccess;
}

int32_t KFwR2Channel::Lock(int32_t command) {
    Guard hold(lock);
    switch (command) {
        case CmLockIncoming:
            // A free channel turns to failed at once, which makes MakeCall refuse it. A call in
            // progress keeps its status, and just the flag and the module's lock are set.
            if (callStatus == kcsFree)
                callStatus = kcsFail;
            incomingLocked = true;
            Send(Cmd::R2_LOCK);
            return ksSuccess;
        case CmLockOutgoing:
            // This lock lives in the flag alone: the module is not told, and MakeCall is what
            // enforces it.
            outgoingLocked = true;
            return ksSuccess;
        default:
            return ksFail;
    }
}

int32_t KFwR2Channel::Unlock(int32_t command) {
    Guard hold(lock);
    if (command == CmUnlockIncoming) {
        incomingLocked = false;
        Send(Cmd::R2_UNLOCK);
    } else if (command == CmUnlockOutgoing) {
        outgoingLocked = false;
    }
    return ksSuccess;
}

int32_t KFwR2Channel::SendFail(int code) {
    Guard hold(lock);
    if (code == KFwR2Channel::CmStartSendFail)
        Send(Cmd::R2_SEND_FAIL);
    else if (code == KFwR2Channel::CmStopSendFail)
        Send(Cmd::R2_REMOVE_FAIL);
    else
        return ksInvalidParams;
    return ksSuccess;
}

int32_t KFwR2Channel::EndOfNumber() {
    Send(Cmd::R2_SEND_END_OF_NUMBER);
    return ksSuccess;
}

void KFwR2Channel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KE1Channel::GetStatus(status);
    uint32_t bits = 0;
    switch (callStatus) {
        case kcsOutgoing:
            bits = 0x03;
            break;
        case kcsIncoming:
            bits = 0x05;
            break;
        case kcsFail:
            // A fault reported by the module hides a lock, and a lock hides other causes.
            bits = channelFailed ? 0x87 : incomingLocked ? 0x07 : 0x27;
            break;
        default:
            bits = 0;
            break;
    }
    // The lock bits are added to those of the call: a free channel locked for incoming calls has
    // become failed and shows 0x07 | 0x40 = 0x47, and an outgoing call on a channel then locked
    // for outgoing ones shows 0x03 | 0x10 = 0x13.
    if (incomingLocked)
        bits |= 0x40;
    if (outgoingLocked)
        bits |= 0x10;
    status->AddInfo = bits;
}

// ---- Command handlers ------------------------------------------------------------------

int KFwR2Channel::CmdSetCallerCategory(const KChannelRef& channel, VX9_COMMAND* command) {
    // The handler receives a general channel reference, so a channel of another class is turned
    // away before any R2 member is touched.
    auto* r2 = dynamic_cast<KFwR2Channel*>(channel.Channel());
    if (!r2)
        return ksNotAvailable;
    const int category = KR2CallRules::FirstParamByte(command->Params);
    if (category < 0 || category > 15)
        return ksInvalidParams;
    Guard hold(r2->lock);
    r2->callerCategory = static_cast<uint8_t>(category);
    return ksSuccess;
}

int KFwR2Channel::CmdSendLineCond(const KChannelRef& channel, VX9_COMMAND* command) {
    auto* r2 = dynamic_cast<KFwR2Channel*>(channel.Channel());
    if (!r2)
        return ksNotAvailable;
    const int signal = KR2CallRules::FirstParamByte(command->Params);
    // NoCondition is let through beside the signals 1 to 15, because storing it is how the
    // application takes over the ring-back of new calls.
    if (signal < 1 || (signal > 15 && signal != NoCondition))
        return ksInvalidParams;
    Guard hold(r2->lock);
    // One handler serves two commands: CmSendLineCondition answers the call that is waiting now,
    // the other stores the condition for the calls to come.
    if (command->Code == CmSendLineCondition)
        r2->Answer(signal);
    else
        r2->lineCondition = static_cast<uint8_t>(signal);
    return ksSuccess;
}

// ---- Module events -----------------------------------------------------------------------

void KFwR2Channel::IndRelease() {
    {
        // The inner scope frees the lock before the release is reported. When MakeCall refuses a
        // channel it holds the lock itself, so there the events go out under it.
        Guard hold(lock);
        answerPending = false;
        channelFailed = false;
    }
    NotifyRelease(0, 0);
    // A double-answer sequence begun by IndConnect must not run on after its call has ended.
    if (KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior())
        doubleAnswer->Stop();
}

void KFwR2Channel::IndNewCall(comm::KEnvelope& envelope) {
    const auto call = Read<KRiviz::KR2NotifyNewCall>(envelope);
    // Blocking of collect calls comes before the channel's own condition: such a call gets the
    // refusal signal even if the application has taken over the ring-back with NoCondition.
    uint8_t signal = lineCondition;
    if (call.value == KR2CallRules::CollectCallCategory && blockCollectCalls)
        signal = static_cast<uint8_t>(blockCollectResponse);
    {
        Guard hold(lock);
        // A channel already marked as incoming is not begun a second time.
        if (callStatus != kcsIncoming)
            OnCallBegin(kcsIncoming);
        // Either the answer is left to the application and marked as pending, or the signal goes
        // out here and a later RingBack is refused.
        if (signal == NoCondition) {
            answerPending = true;
        } else {
            rozozi::KPlainData<unsigned char> payload(signal);
            Send(Cmd::R2_RINGBACK, payload);
        }
    }
    rozozi::kstring extra;
    // The category goes out under the key that MakeCall reads, so category 1 reads r2_categ_a=1.
    extra.Format("r2_categ_a=%d", static_cast<int>(call.value));
    NotifyNewCall(call.called, call.calling, extra, 0, 0);
}

void KFwR2Channel::IndCallFail(uint32_t signal) {
    // The line-free signals end no call.
    if (!KR2CallRules::CountFailure(*this, signal))
        return;
    NotifyCallFail(static_cast<int32_t>(signal), 0);
}

void KFwR2Channel::IndConnect() {
    // The double-answer sequence concerns incoming calls alone, and a channel may have no such
    // behaviour. It is started before the connect event goes out.
    KDoubleAnswerBehavior* doubleAnswer = Binding().GetDoubleAnswerBehavior();
    if (callStatus == kcsIncoming && doubleAnswer && doubleAnswer->IsEnabled() &&
        doubleAnswer->IsValidStart())
        doubleAnswer->Start();
    NotifyConnect("", 0, 0);
}

void KFwR2Channel::IndDebugLog(comm::KEnvelope& envelope) {
    const auto record = Read<KRiviz::KR2DbgLog>(envelope);
    // Levels 0 to 4 are taken as they come; a higher one, such as 7, is logged as an error, so
    // that the message is not lost.
    const KLogLevel level = record.level < 5 ? static_cast<KLogLevel>(record.level) : klError;
    const char* text = DebugText(record.text);
    // The table text serves as a format only if there is a value for it; otherwise it is logged as
    // plain text through "%s", so a %d in it reads no missing argument.
    if (record.hasValue) {
        rozozi::kstring line;
        line.Format(text, record.value);
        Log(&DebugLogger, level, "%s", line.c_str());
    } else {
        Log(&DebugLogger, level, "%s", text);
    }
}

const char* KFwR2Channel::DebugText(uint8_t number) {
    // The number comes from the module, so it is checked against the table before it is used as an
    // index.
    if (number < sizeof kDebugTexts / sizeof kDebugTexts[0])
        return kDebugTexts[number];
    return "This should never appear on the log.";
}

// The upper bits give side and direction, the lower four the line bits from high to low: 0x95
// reads "A:LIN <- 0101" and 0x05 reads "X:LIN -> 0101".
rozozi::kstring KFwR2Channel::LineTraceText(uint8_t code) {
    char side = '\0';
    rozozi::kstring text;
    if (*SideOf(code, side))
        text.Format("%c:LIN ", side);
    text += Received(code) ? "<- " : "-> ";
    text.AppendFormat("%c%c%c%c", code & 0x08 ? '1' : '0', code & 0x04 ? '1' : '0',
                      code & 0x02 ? '1' : '0', code & 0x01 ? '1' : '0');
    return text;
}

rozozi::kstring KFwR2Channel::MfcTraceText(uint8_t code) {
    char side = '\0';
    rozozi::kstring text;
    if (*SideOf(code, side))
        text.Format("%c:MFC ", side);
    const bool received = Received(code);
    text += received ? "<- " : "-> ";
    const unsigned signal = code & 0x0F;
    // Signal 0 belongs to no group, so it is printed without a group letter.
    if (signal == 0) {
        text += "0";
        return text;
    }
    const bool backward = (code & 0x20) != 0;
    const char* form = "%d";
    if (side == 'A')
        form = backward ? (received ? "B%d" : "II%d") : (received ? "A%d" : "I%d");
    else if (side == 'B')
        form = backward ? (received ? "II%d" : "B%d") : (received ? "I%d" : "A%d");
    text.AppendFormat(form, signal);
    return text;
}

void KFwR2Channel::OnR2_RELEASE(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->IndRelease();
}

void KFwR2Channel::OnR2_SEIZURE_START(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->NotifySeizureStart(0, 0);
}

void KFwR2Channel::OnR2_NEW_CALL(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->IndNewCall(envelope);
}

void KFwR2Channel::OnR2_SEIZE_RESULT(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const auto result = Read<KRiviz::KR2Notify>(envelope);
    // The flag tells success from failure, and the value goes along in both cases.
    channel->NotifySeizeResult(result.flag != 0, static_cast<int32_t>(result.value));
}

void KFwR2Channel::OnR2_CALL_SUCCESS(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const auto result = Read<KRiviz::KR2Notify>(envelope);
    channel->NotifyCallSuccess("", static_cast<int32_t>(result.value));
}

void KFwR2Channel::OnR2_CALL_FAIL(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const auto result = Read<KRiviz::KR2Notify>(envelope);
    // Just the low byte is the signal: a value of 0x0103 is handled as 3.
    channel->IndCallFail(result.value & 0xFF);
}

void KFwR2Channel::OnR2_NO_ANSWER(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->NotifyNoAnswer();
}

void KFwR2Channel::OnR2_CONGESTION(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    channel->Trace("OnCongestion()");
    // Congestion has a counter of its own and is reported as a call failure with cause 4, without
    // passing through IndCallFail and its counting.
    channel->IncStatistic(CongestionCounter);
    channel->NotifyCallFail(4, 0);
}

void KFwR2Channel::OnR2_CONNECT(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->IndConnect();
}

void KFwR2Channel::OnR2_DISCONNECT(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->NotifyDisconnect("", 0, 0);
}

void KFwR2Channel::OnR2_CHANNEL_FAIL(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const auto result = Read<KRiviz::KR2Notify>(envelope);
    // Set before the event goes out, so that a status query made in answer to it already shows
    // 0x87. IndRelease takes the flag down again.
    if (result.value == FailedChannel)
        channel->channelFailed = true;
    channel->NotifyChannelFail(static_cast<int32_t>(result.value));
}

void KFwR2Channel::OnR2_BILLING_PULSE(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    channel->Trace("OnBillingPulse()");
    // A billing pulse changes no call state, so the event is queued directly.
    CreateAndEnqueueEvent(EvBillingPulse, static_cast<KChannel*>(channel.operator->()), 0, nullptr,
                          0);
}

void KFwR2Channel::OnR2_DIALED_DIGIT(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const char digit = ReadPlain<char>(envelope);
    // The cast by way of unsigned char keeps a code above 127 positive where char is signed.
    CreateAndEnqueueEvent(EvDialedDigit, static_cast<KChannel*>(channel.operator->()),
                          static_cast<unsigned char>(digit), nullptr, 0);
}

void KFwR2Channel::OnR2_MFC_LOG(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const auto code = ReadPlain<unsigned char>(envelope);
    // The text is a temporary that lives until the call returns, long enough for the trace to
    // format it.
    channel->Trace(&SignalLogger, "%s", MfcTraceText(code).c_str());
}

void KFwR2Channel::OnR2_LINE_LOG(KRivizDevice& device, comm::KEnvelope& envelope) {
    auto channel = ChannelOf(device, envelope);
    const auto code = ReadPlain<unsigned char>(envelope);
    channel->Trace(&SignalLogger, "%s", LineTraceText(code).c_str());
}

void KFwR2Channel::OnR2_DBG_LOG(KRivizDevice& device, comm::KEnvelope& envelope) {
    ChannelOf(device, envelope)->IndDebugLog(envelope);
}
