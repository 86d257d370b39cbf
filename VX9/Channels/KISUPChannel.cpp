#include "VX9/Channels/KISUPChannel.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/Commands/KEventText.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"

namespace {

constexpr int32_t kLockIncoming = 16, kUnlockIncoming = 17;
constexpr unsigned char kNormalCallClearing = 16;
constexpr int kRecoveryOnTimerExpiry = 102;        // Q.850
constexpr int kRequestedChannelNotAvailable = 44;  // Q.850
constexpr unsigned char kAlerting = 1, kInbandInformation = 3;
constexpr size_t kMaxDigits = 20;
constexpr uint32_t kChannelsPerLink = 30;

const rozozi::kstring kLocal;

bool IsNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '#';
}

// Absent or empty counts as not given; a given number holds at most 20
// digits, * and #.
bool IsValidNumber(const char* number) {
    size_t length = 0;
    for (const char* p = number; *p; ++p, ++length)
        if (!IsNumberCharacter(*p) || length >= kMaxDigits)
            return false;
    return true;
}

template <typename Params>
const char* IsupParam(const Params* params) {
    return params ? params->ValueOf("isup_param") : nullptr;
}

}  // namespace

KISUPChannel::KISUPChannel(KChannelGroup* group, KSignaling signaling)
    : KE1Channel(group), signaling(signaling) {
    // The library without an SS7 manager still builds its ISUP channels;
    // they refuse every request (Manager()). Otherwise the first channel
    // has the manager created.
    if (KSS7CircuitControl::Provider provide = KSS7CircuitControl::GetProvider())
        provide();
    SetCallStatus(IsPassive() ? kcsFree : kcsFail);
}

KISUPChannel::~KISUPChannel() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    StopWaiting();
}

// ---- Waiting for the far end --------------------------------------------------------

struct KISUPChannel::KWaitToken {
    KChannelId channel;
    KIsupWait wait;
    uint64_t generation;
};

namespace {
std::atomic<uint64_t> waitSequence{0};
}  // namespace

void KISUPChannel::Wait(KIsupWait wait) {
    StopWaiting();
    KSS7CircuitControl* manager = KSS7CircuitControl::Current();
    const unsigned ms = manager ? manager->WaitLimitMs(wait) : 0;
    if (ms == 0)
        return;
    waiting = wait;
    waitGeneration = ++waitSequence;
    auto token = std::make_unique<KWaitToken>(KWaitToken{KChannelId(this), wait, waitGeneration});
    waitTimer = TimerManager::instance()->startTimer(ms, token.get(), &KISUPChannel::WaitExpired);
    if (waitTimer != TimerManager::INVALID_TIMER_ID)
        token.release();
    else
        Log(klWarning, "No timer service: the wait for the far end has no limit");
}

void KISUPChannel::StopWaiting() {
    if (waitTimer == 0)
        return;
    // A token the timer thread has taken already is freed by its callback.
    delete static_cast<KWaitToken*>(TimerManager::instance()->stopTimer(waitTimer));
    waitTimer = 0;
    waitGeneration = 0;
}

void KISUPChannel::WaitExpired(void* data) {
    std::unique_ptr<KWaitToken> token(static_cast<KWaitToken*>(data));
    try {
        KTChannelRef<KISUPChannel> channel(token->channel.Ref());
        channel->GiveUp(token->wait, token->generation);
    } catch (const std::exception&) {
        // The timeslot has another channel now: nothing waits any more.
    }
}

// The far end never answered: the channel ends its call and is free. ISUP
// goes on with the circuit (its own release or reset); what it reports
// later for this call confirms nothing.
void KISUPChannel::GiveUp(KIsupWait wait, uint64_t generation) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (waitTimer == 0 || generation != waitGeneration)
        return;
    waitTimer = 0;
    waitGeneration = 0;
    static constexpr const char* kNames[] = {"AddressComplete", "Answer", "ReleaseComplete"};
    Log(klNotice, "No %s from the far end: the call is given up", kNames[static_cast<int>(wait)]);
    if (outgoingPending) {
        NotifyCallFail("", kRecoveryOnTimerExpiry, 0);
        outgoingPending = false;
    } else if (wait == KIsupWait::Answer) {
        NotifyNoAnswer();
    }
    lateConfirmation = true;
    IndRelease(0);
    if (blocked)
        IndChannelFail();
}

KLogger* KISUPChannel::GetLogger() const {
    static KLogger logger(klsVX9, klVX9CallControl, "ISUP_VX9", "ss7_vx9", 16);
    return &logger;
}

KSS7CircuitControl& KISUPChannel::Manager() const {
    KSS7CircuitControl* manager = KSS7CircuitControl::Current();
    if (!manager)
        throw KNotImplementedException("Function %s not implemented",
                                       "KISUPChannel requests (no SS7 manager in this library)");
    return *manager;
}

int KISUPChannel::Dev() const {
    KDevice* owner = GetDevice();
    return owner ? owner->GetSerial() : 0;
}

bool KISUPChannel::IsBound() {
    return !Manager().GetChannels(Dev(), Chn()).IsEmpty();
}

rozozi::kstring KISUPChannel::NumberFromLine(const rozozi::kstring& digits) {
    rozozi::kstring kept;
    for (char c : digits)
        if (IsNumberCharacter(c))
            kept += c;
    return kept;
}

void KISUPChannel::OnCallBegin(KCallStatus status) {
    Trace("OnCallBegin(%s)", KCallStatusWord(status));
    connected = false;
    KMixerChannel::OnCallBegin(status);
}

void KISUPChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KChannel::GetStatus(status);
    status->AddInfo = KCallStatusAddInfo(GetCurrentCallStatus());
}

void KISUPChannel::OnPhysicalOk() {
    throw KNotImplementedException("Function %s not implemented", "OnPhysicalOk");
}

void KISUPChannel::OnPhysicalFail(int32_t&) {
    throw KNotImplementedException("Function %s not implemented", "OnPhysicalFail");
}

// ---- Commands ----------------------------------------------------------------------

int32_t KISUPChannel::MakeCall(KMakeCallParams* params) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (GetCurrentCallStatus() != kcsFree)
        return ksBusy;
    const char* dest = params ? params->ValueOf("dest_addr") : nullptr;
    const char* orig = params ? params->ValueOf("orig_addr") : nullptr;
    if (!dest || !*dest || !IsValidNumber(dest)) {
        Log(klNotice, "MakeCall: invalid dest_addr [%s]", dest ? dest : "");
        return ksInvalidParams;
    }
    if (orig && *orig && !IsValidNumber(orig)) {
        Log(klNotice, "MakeCall: invalid orig_addr [%s]", orig);
        return ksInvalidParams;
    }
    if (IsBound())
        return ksBusy;
    if (!Manager().SetChannels(Dev(), Chn(), KChannelId(this))) {
        Log(klNotice, "MakeCall: (Manager->SetChannels FAILED)");
        return ksFail;
    }
    OnCallBegin(kcsOutgoing);
    outgoingPending = true;
    callData = KIsupIAMRequest();
    callData.calledNumber = dest;
    callData.callingNumber = orig ? orig : "";
    const rozozi::kstring& prefix =
        GetDevice()->GetLinkFromChannel(GetNumber())->GetCentralOfficePrefix();
    if (!prefix.empty() && prefix[0] != '@')
        callData.callingNumber = prefix + callData.callingNumber;
    callData.category = params->IntOf("isup_orig_category", 10);
    callData.presentation = params->IntOf("isup_orig_presentation", 0);
    callData.screening = params->IntOf("isup_orig_screening", 0);
    callData.callingNature = params->IntOf("isup_orig_nature", 3);
    callData.calledNature = params->IntOf("isup_dest_nature", 3);
    lateConfirmation = false;
    Manager().SetupRequest(Dev(), Chn(), callData, kLocal, IsupParam(params));
    Wait(KIsupWait::AddressComplete);
    return ksSuccess;
}

int32_t KISUPChannel::RingBack(KRingBackParams* params) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (!IsBound() || GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    EnableAudio();
    Manager().AlertingRequest(Dev(), Chn(), kAlerting, kLocal, IsupParam(params));
    ringbackSent = true;
    if (!preConnected)
        SetAlerting(true);
    return ksSuccess;
}

int32_t KISUPChannel::PreConnect(KPreConnectParams* params) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (!IsBound() || GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    preConnected = true;
    if (ringbackSent)
        SetAlerting(false);
    else
        EnableAudio();
    Manager().AlertingRequest(Dev(), Chn(), kInbandInformation, kLocal, IsupParam(params));
    return ksSuccess;
}

int32_t KISUPChannel::Connect(KConnectParams* params) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (connected || !IsBound())
        return ksInvalidState;
    Manager().SetupResponse(Dev(), Chn(), kLocal, IsupParam(params));
    NotifyConnect("", 0, 0);
    outgoingPending = false;
    connected = true;
    EnableAudio();
    return ksSuccess;
}

int32_t KISUPChannel::Disconnect(KDisconnectParams* params) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    return Release(IsupParam(params));
}

// REL with normal call clearing, whatever cause the application gave; the
// call ends at the release complete. After the far end's release: RLC, and
// the channel is free (or failed on a blocked circuit) at once.
int KISUPChannel::Release(const char* isupParam) {
    if (releaseToSend) {
        Manager().ReleaseRequest(Dev(), Chn(), kNormalCallClearing, kLocal, isupParam);
        Wait(KIsupWait::ReleaseComplete);
        return ksSuccess;
    }
    Manager().ReleaseResponse(Dev(), Chn(), 0, kLocal, isupParam);
    IndRelease(0);
    if (blocked)
        IndChannelFail();
    return ksSuccess;
}

int32_t KISUPChannel::Lock(int32_t command) {
    if (command != kLockIncoming)
        return ksNotAvailable;
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Manager().BlockingRequest(Dev(), Chn(), kLocal);
    return ksSuccess;
}

int32_t KISUPChannel::Unlock(int32_t command) {
    if (command != kUnlockIncoming)
        return ksNotAvailable;
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Manager().UnblockingRequest(Dev(), Chn(), kLocal);
    return ksSuccess;
}

int KISUPChannel::CmdResetCircuit(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KISUPChannel> isup(channel);
    return isup->ResetCircuit();
}

int KISUPChannel::ResetCircuit() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Manager().ResetCircuitRequest(Dev(), Chn(), kLocal);
    return ksSuccess;
}

// ---- Indications ---------------------------------------------------------------------

int KISUPChannel::EvInitialAddress(const KIsupIAMRequest& iam) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (outgoingPending && GetCurrentCallStatus() == kcsOutgoing && IsBound())
        GiveWayToTheFarEnd();
    if (!Manager().SetChannelsReceive(Dev(), Chn(), *this))
        return ksInvalidState;
    // Numbers from the line enter the event text only as numbers.
    callData = iam;
    callData.calledNumber = NumberFromLine(iam.calledNumber);
    callData.callingNumber = NumberFromLine(iam.callingNumber);
    Trace("<Initial Address-Origin[%s]-Destiny[%s]-Category[0x%X]", callData.callingNumber.c_str(),
          callData.calledNumber.c_str(), static_cast<unsigned>(callData.category));
    ringbackSent = false;
    SetCallStatus(kcsIncoming);
    rozozi::kstring extra;
    extra.Format(
        "isup_orig_category=\"%d\" isup_orig_nature=\"%d\" isup_orig_presentation=\"%d\" "
        "isup_orig_screening=\"%d\" isup_dest_nature=\"%d\"",
        callData.category, callData.callingNature, callData.presentation, callData.screening,
        callData.calledNature);
    NotifyNewCall(KEventText::Escape(callData.calledNumber.c_str()),
                  KEventText::Escape(callData.callingNumber.c_str()), extra, 0, 0);
    if (!IsPassive())
        Manager().AddressCompResponse(Dev(), Chn(), kLocal);
    return ksSuccess;
}

// Q.764 2.9.1.4: ISUP hands up the far end's IAM on a circuit that this
// channel seized only when the far end controls the circuit and our attempt
// backed off. The attempt fails at once (the circuit asked for is not
// available) and the channel is free for the far end's call.
void KISUPChannel::GiveWayToTheFarEnd() {
    Log(klNotice, "Dual seizure: the far end controls the circuit, the outgoing call gives way");
    NotifyCallFail("", kRequestedChannelNotAvailable, 0);
    outgoingPending = false;
    IndRelease(0);
}

int KISUPChannel::EvAddressCompInd() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (!IsBound())
        return ksInvalidState;
    Trace("<AddressCompleteIndication");
    if (waitTimer != 0 && waiting == KIsupWait::AddressComplete)
        Wait(KIsupWait::Answer);
    return ksSuccess;
}

int KISUPChannel::EvAlertingInd() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (!IsBound())
        return ksInvalidState;
    Trace("<AlertingIndication");
    if (waitTimer != 0 && waiting == KIsupWait::AddressComplete)
        Wait(KIsupWait::Answer);
    EnableAudio();
    if (outgoingPending) {
        NotifyCallSuccess("", 0);
        outgoingPending = false;
    }
    return ksSuccess;
}

int KISUPChannel::EvProgressInd() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<ProgressIndication");
    EnableAudio();
    CreateAndEnqueueEvent(EvIsupProgressIndicator, this, 0, nullptr, 0);
    return ksSuccess;
}

int KISUPChannel::EvConnectedInd() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    if (!IsBound())
        return ksInvalidState;
    Trace("<ConnectedIndication");
    if (waitTimer != 0 && waiting != KIsupWait::ReleaseComplete)
        StopWaiting();
    EnableAudio();
    if (outgoingPending) {
        NotifyCallSuccess("", 0);
        outgoingPending = false;
    }
    connected = true;
    NotifyConnect("", 0, 0);
    return ksSuccess;
}

int KISUPChannel::EvDiscInd(int cause) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<DisconnectIndication-Cause[%03d]", cause);
    StopWaiting();
    if (!IsBound() && !IsPassive())
        Manager().ReleaseResponse(Dev(), Chn(), 0, kLocal, nullptr);
    if (outgoingPending) {
        NotifyCallFail("", cause, 0);
        outgoingPending = false;
    } else {
        NotifyDisconnect("", 0, 0);
    }
    releaseToSend = false;
    if (!IsPassive())
        Release(nullptr);
    return ksSuccess;
}

int KISUPChannel::EvDiscConf(int cause) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<DisconnectConfirmation-Cause[%03d]", cause);
    if (lateConfirmation && GetCurrentCallStatus() == kcsFree && !IsBound()) {
        lateConfirmation = false;
        return ksSuccess;
    }
    if (outgoingPending) {
        NotifyCallFail("", cause, 0);
        outgoingPending = false;
        IndRelease(0);
    } else if (!connected && GetCurrentCallStatus() == kcsOutgoing) {
        NotifyNoAnswer();
        IndRelease(0);
    } else {
        IndRelease(cause);
    }
    if (blocked)
        IndChannelFail();
    return ksSuccess;
}

int KISUPChannel::EvResetInd() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<ResetIndication");
    blocked = false;
    IndRelease(0);
    return ksSuccess;
}

int KISUPChannel::EvResetConf(unsigned char status) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<ResetConfirmation-Status[%d]", status);
    if (status == 0) {
        blocked = false;
        IndRelease(0);
    } else if (status == 1) {
        blocked = true;
        IndChannelFail();
    }
    return ksSuccess;
}

int KISUPChannel::EvBlockingInd(bool mtpPause, bool mtpPauseTimer) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<BlockingIndication-MTPPause[%d]-MTPPauseTimer[%d]", mtpPause, mtpPauseTimer);
    if (!mtpPause && !mtpPauseTimer)
        blocked = true;
    // A call in progress survives a blocking and an MTP pause, not the
    // expiry of the pause timer.
    const KCallStatus status = GetCurrentCallStatus();
    if ((status != kcsIncoming && status != kcsOutgoing) || mtpPauseTimer)
        IndChannelFail();
    return ksSuccess;
}

int KISUPChannel::EvUnblockingInd() {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    Trace("<UnblockingIndication");
    blocked = false;
    const KCallStatus status = GetCurrentCallStatus();
    if (status != kcsIncoming && status != kcsOutgoing)
        IndRelease(0);
    return ksSuccess;
}

void KISUPChannel::ClearCallFlags() {
    outgoingPending = false;
    ringbackSent = false;
    preConnected = false;
    connected = false;
    releaseToSend = true;
}

void KISUPChannel::IndRelease(int cause) {
    StopWaiting();
    if (KSS7CircuitControl* manager = KSS7CircuitControl::Current())
        manager->ReleaseChannels(Dev(), Chn());
    StopAudio();
    ClearCallFlags();
    callData.callingNumber.clear();
    callData.calledNumber.clear();
    NotifyRelease(cause, 0);
}

void KISUPChannel::IndChannelFail() {
    StopWaiting();
    ClearCallFlags();
    NotifyChannelFail(0);
}

// ---- Audio ---------------------------------------------------------------------------

namespace {
// The SS7_TEST_EQUIPMENT values whose detector listens for the check tone.
constexpr uint8_t kTransceiver = 1, kReceiver = 3;
}  // namespace

void KISUPChannel::ConnectTestEquipment(uint8_t equipment) {
    Log(klTrace, "ConnectTestEquipment[%u]", unsigned(equipment));
    testEquipment = equipment;
    DspHandlers()[KDspFeatures::FrequencyGeneration].ConnectTestEquipment(Self(), equipment);
}

void KISUPChannel::OnFrequencyDetected(KFreqDetectedData& data) {
    const uint8_t equipment = testEquipment;
    if (data.frequency0 != kCheckToneHz || data.frequency1 != 0 ||
        (equipment != kTransceiver && equipment != kReceiver))
        return;
    Manager().CheckToneReport(Dev(), Chn(), data.begin);
}

void KISUPChannel::EnableAudio() {
    SwitchAudio(true);
}

void KISUPChannel::StopAudio() {
    SwitchAudio(false);
}

void KISUPChannel::SwitchAudio(bool on) {
    KDevice* owner = GetDevice();
    if (!owner)
        return;
    KMessageHandler& board = owner->GetMessageHandler();
    board.SetAudioCCS(KChannelId(this).Ref(), on ? static_cast<int16_t>(GetNumber()) : -1, on);
    // A monitor on link 0 also follows the other direction of the pair,
    // on the same position of link 1.
    if (IsPassive() && GetNumber() < kChannelsPerLink) {
        const uint32_t twin = GetNumber() + kChannelsPerLink;
        KTChannelRef<KISUPChannel> other(owner->GetChannelList().GetChannel(twin));
        board.SetAudioCCS(other.Ref(), on ? static_cast<int16_t>(twin) : -1, on);
    }
}
