#include "VX9/Channels/KChannel.h"

#include <memory>

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelMediaServer.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"

namespace {

// The process-wide sequence of answer timers: a token that fires compares
// its number with the one its channel started last.
std::atomic<uint64_t> answerTimerSequence{0};

[[noreturn]] void NotImplemented(const char* operation) {
    throw KNotImplementedException("Function %s not implemented", operation);
}

}  // namespace

KLogger KChannel::GenericCCLogger(klsVX9, klVX9CallControl, "VX9_CC", "call_control", 16);

struct KChannel::KAnswerTimerToken {
    KChannelId channel;
    uint64_t generation;
};

KChannel::KChannel(KChannelGroup* owner)
    : device(owner ? owner->GetDevice() : nullptr),
      group(owner),
      binding(std::make_unique<KChannelBinding>(*this)) {}

KChannel::~KChannel() {
    // A timer never fires into a freed channel: stop ours first (without a
    // log line: the logger of the derived class is gone already).
    std::lock_guard<std::mutex> hold(timerLock);
    if (answerTimer != 0)
        DisarmTimer();
}

void KChannel::InternalSeize(const char*) {
    NotImplemented("InternalSeize");
}

int32_t KChannel::TranslateBlockCollectCallResponse(const rozozi::kstring&) {
    Log(klWarning, "Block collect call response is meaningless to channel (sign=%d)",
        static_cast<int>(GetSignaling()));
    return 0;
}

void KChannel::OnCallStart() {
    callStartTick = KHostSystem::GetTick();
}

void KChannel::OnCallBegin(KCallStatus status) {
    callStatus = status;
    if (status == kcsIncoming)
        IncStatistic(kstIncoming);
    else if (status == kcsOutgoing)
        IncStatistic(kstOutgoing);
    else
        Log(klWarning, "Call to OnCallBegin(%d)???", static_cast<int>(status));
}

void KChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    status->CallStatus = static_cast<uint32_t>(callStatus);
    status->AudioStatus = static_cast<uint32_t>(GetAudioStatus());
    status->AddInfo = 0xFFFFFFFFu;
    status->EnabledFeatures = enabledFeatures;
}

KMixer* KChannel::GetMixer() {
    NotImplemented("GetMixer");
}

bool KChannel::OnRecordingDevice() const {
    return device && (device->GetDeviceType() == 3 || device->GetDeviceType() == 24);
}

void KChannel::IncGeneralCallStat(const VX9_EVENT* event) {
    switch (event->Code) {
        case kceConnect:
            if (callStatus == kcsOutgoing)
                IncStatistic(kstAnswered);
            break;
        case kceDisconnect:
            if (OnRecordingDevice())
                getComplementChannel()->IncStatistic(kstAnswered);
            IncStatistic(kstDisconnections);
            break;
        case kceCallFail:
            if (callStatus == kcsOutgoing)
                IncStatistic(kstOutgoingFailed);
            break;
        case kceNoAnswer:
            IncStatistic(kstNoAnswer);
            break;
        default:
            break;
    }
}

void KChannel::IndFaxChannelFree(KFaxResult result) {
    NotifyFaxChannelFree(result);
}

// The fax and media-server detection operations are requests to the media
// server; the SIP channel class does them its own way.
int32_t KChannel::HmpDetection(bool on) {
    return KChannelMediaServer::HmpDetection(*binding, on);
}
int32_t KChannel::StartFaxTx(rozozi::kstring params) {
    return KChannelMediaServer::StartFaxTx(*binding, params);
}
int32_t KChannel::StartFaxRx(rozozi::kstring params) {
    return KChannelMediaServer::StartFaxRx(*binding, params);
}
int32_t KChannel::StopFaxTx() {
    return KChannelMediaServer::StopFaxTx(*binding);
}
int32_t KChannel::StopFaxRx() {
    return KChannelMediaServer::StopFaxRx(*binding);
}
int32_t KChannel::AddFaxFile(rozozi::kstring params) {
    return KChannelMediaServer::AddFaxFile(*binding, params);
}
int32_t KChannel::RingBack(KRingBackParams*) {
    NotImplemented("RingBack");
}
int32_t KChannel::PreConnect(KPreConnectParams*) {
    NotImplemented("PreConnect");
}
int32_t KChannel::Flash() {
    NotImplemented("Flash");
}
int32_t KChannel::Lock(int32_t) {
    NotImplemented("Lock");
}
int32_t KChannel::Unlock(int32_t) {
    NotImplemented("Unlock");
}

void KChannel::NotifySeizeResult(bool success, int32_t cause) {
    binding->GetSeizeBehavior().OnSeizeResult(success, cause);
}

// ---- Notifications: each raises one event.

void KChannel::NotifySeizureStart(int32_t info, int32_t objectInfo) {
    StopTimer();
    OnCallBegin(kcsIncoming);
    CreateAndEnqueueEvent(kceSeizureStart, this, rozozi::kstring(), info, objectInfo);
    OnCallStart();
}

void KChannel::NotifyNewCall(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    CreateAndEnqueueEvent(kceNewCall, this, text, info, objectInfo);
}

void KChannel::NotifyConnect(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    StopTimer();
    CreateAndEnqueueEvent(kceConnect, this, text, info, objectInfo);
    OnCallStart();
}

void KChannel::NotifyCallSuccess(rozozi::kstring text, int32_t info) {
    CreateAndEnqueueEvent(kceCallSuccess, this, text, info, 0);
}

void KChannel::NotifyCallFail(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    CreateAndEnqueueEvent(kceCallFail, this, text, info, objectInfo);
}

void KChannel::NotifyNoAnswer() {
    CreateAndEnqueueEvent(kceNoAnswer, this, 0, nullptr, 0);
}

void KChannel::NotifyDisconnect(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    CreateAndEnqueueEvent(kceDisconnect, this, text, info, objectInfo);
}

void KChannel::NotifyRelease(int32_t info, int32_t objectInfo) {
    Release();
    CreateAndEnqueueEvent(kceChannelFree, this, rozozi::kstring(), info, objectInfo);
}

void KChannel::Release() {
    StopTimer();
    if (faxTxOn) {
        StopFaxTx();
        faxTxOn = false;
    } else if (faxRxOn) {
        StopFaxRx();
        faxRxOn = false;
    }
    callStatus = kcsFree;
    ClearAddresses();
    if (callStartTick != 0)
        totalCallTime += (KHostSystem::GetTick() - callStartTick) / 1000;
    callStartTick = 0;
    if (tddDetectionOn)
        ResetTdd();
}

void KChannel::ResetTdd() {
    // The handler works on a counted reference to this channel: the one its
    // timeslot gives, unless a replacement took the timeslot meanwhile.
    const KChannelRef self = KChannelId(static_cast<KMixerChannel*>(this)).Ref();
    if (self.Channel() != this)
        return;
    try {
        dspHandlers[KDspFeatures::Tdd].TddReset(self);
    } catch (const KNotImplementedException&) {
        // No TDD handler, or one without TDD: nothing to reset.
    }
}

void KChannel::ClearAddresses() {
    destinationAddress.clear();
    originAddress.clear();
}

void KChannel::NotifyChannelFail(int32_t cause) {
    IncStatistic(kstChannelFailures);
    callStatus = kcsFail;
    ClearAddresses();
    CreateAndEnqueueEvent(kceChannelFail, this, cause, nullptr, 0);
}

void KChannel::NotifyDtmfSendFinish() {
    CreateAndEnqueueEvent(kceDtmfSendFinish, this, 0, nullptr, 0);
}

void KChannel::NotifyFskSendFinish() {
    CreateAndEnqueueEvent(kceFskSendFinish, this, 0, nullptr, 0);
}

void KChannel::NotifyPulseDetected(char digit) {
    CreateAndEnqueueEvent(kcePulseDetected, this, static_cast<unsigned char>(digit), nullptr, 0);
}

void KChannel::NotifyFaxChannelFree(KFaxResult result) {
    if (faxTxOn)
        faxTxOn = false;
    else if (faxRxOn)
        faxRxOn = false;
    CreateAndEnqueueEvent(kceFaxChannelFree, this, static_cast<int>(result), nullptr, 0);
}

void KChannel::NotifyDtmfDetected(char digit, bool fromMediaServer, int32_t objectInfo) {
    const int code = fromMediaServer ? kceHmpDtmfDetected : kceDtmfDetected;
    const int value = static_cast<unsigned char>(digit);
    if (OnRecordingDevice())
        CreateAndEnqueueEvent(code, this, rozozi::kstring(), value, objectInfo);
    else
        CreateAndEnqueueEvent(code, this, value, nullptr, 0);
}

void KChannel::NotifyFrequencyDetection(KFreqDetectedData& data, bool fromMediaServer,
                                        int32_t objectInfo) {
    rozozi::kstring text;
    int code = 0;
    if (data.begin) {
        code = fromMediaServer ? kceHmpToneBegin : kceToneBegin;
        text.Format("freq0=\"%u\"", data.frequency0);
        if (data.frequency1 != 0)
            text.AppendFormat(" freq1=\"%d\"", data.frequency1);
    } else {
        code = fromMediaServer ? kceHmpToneEnd : kceToneEnd;
        text.Format("duration=\"%u\"", data.duration);
    }
    CreateAndEnqueueEvent(code, this, text, data.tone, OnRecordingDevice() ? objectInfo : 0);
}

// ---- Place on the device

void KChannel::Initialize(KDevice* owner, uint32_t channelNumber) {
    device = owner;
    number = channelNumber;
}

void KChannel::Initialize(const KChannelRef& old) {
    const KMixerChannel& previous = *old;
    Initialize(previous.GetDevice(), previous.GetTimeSlot());
    // A feature without handler stays without one (and refuses when used):
    // a replacement stopped half-way would leave the group with channels of
    // both signallings and old ones that nobody frees.
    for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
        dspHandlers.Set(feature, previous.DspHandlers().Get(feature));
}

void KChannel::PutEvent(KEventBlock event) {
    if (!event || (Monitor && Monitor->IsStopping()))
        return;
    event->ObjectType = 1;
    IncGeneralCallStat(event.get());
    device->EnqueueEvent(static_cast<int>(number), std::move(event));
}

// ---- Log lines

void KChannel::WriteLine(KLogger* logger, KLogLevel level, const char* format, va_list args) const {
    if (level > klTrace)
        level = klError;
    if (!logger || !logger->IsActive(level))
        return;
    rozozi::kstring line;
    line.Format("|D%0*d C%0*d| ", KLogger::LOG_DEVICE_WIDTH, device ? device->GetSerial() : 0,
                KLogger::LOG_CHANNEL_WIDTH, static_cast<int>(number));
    line.vAppendFormat(format, args);
    logger->Log(level, line);
}

void KChannel::vLog(KLogLevel level, const char* format, va_list args) const {
    WriteLine(GetLogger(), level, format, args);
}

void KChannel::Log(KLogLevel level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteLine(GetLogger(), level, format, args);
    va_end(args);
}

void KChannel::vTrace(const char* format, va_list args) const {
    WriteLine(GetLogger(), klTrace, format, args);
}

void KChannel::Trace(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteLine(GetLogger(), klTrace, format, args);
    va_end(args);
}

void KChannel::Log(KLogger* logger, KLogLevel level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteLine(logger, level, format, args);
    va_end(args);
}

void KChannel::Trace(KLogger* logger, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteLine(logger, klTrace, format, args);
    va_end(args);
}

// ---- Answer timer

void KChannel::StartTimer(uint32_t ms) {
    std::lock_guard<std::mutex> hold(timerLock);
    if (answerTimer != 0) {
        Trace("New answer timer overwrites the existing one");
        DisarmTimer();
    } else {
        Trace("New answer timer");
    }
    answerGeneration = ++answerTimerSequence;
    auto token = std::make_unique<KAnswerTimerToken>(
        KAnswerTimerToken{KChannelId(static_cast<KMixerChannel*>(this)), answerGeneration});
    answerTimer = TimerManager::instance()->startTimer(ms, token.get(), &KChannel::TimerCallback);
    if (answerTimer != TimerManager::INVALID_TIMER_ID)
        token.release();
}

void KChannel::StopTimer() {
    std::lock_guard<std::mutex> hold(timerLock);
    if (answerTimer == 0)
        return;
    Trace("Answer timer stopped");
    DisarmTimer();
}

void KChannel::DisarmTimer() {
    // A token the timer thread has taken already is freed by its callback.
    delete static_cast<KAnswerTimerToken*>(TimerManager::instance()->stopTimer(answerTimer));
    answerTimer = 0;
    answerGeneration = 0;
}

void KChannel::TimerCallback(void* data) {
    std::unique_ptr<KAnswerTimerToken> token(static_cast<KAnswerTimerToken*>(data));
    // The timeslot's channel now: a replaced or stopped timer finds another
    // generation there and does nothing.
    KChannelRef channel = token->channel.Ref();
    channel->Timeout(token->generation);
}

void KChannel::Timeout(uint64_t generation) {
    {
        std::lock_guard<std::mutex> hold(timerLock);
        if (answerTimer == 0 || generation != answerGeneration)
            return;
        answerTimer = 0;
        answerGeneration = 0;
    }
    Trace("Answer timer timeout");
    Disconnect(nullptr);
}

bool KChannel::GetDisconnectConfirm() const {
    const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
    const uint32_t setting = values ? values->DisconnectConfirmation : 0;
    return ((setting == 1 || setting == 3) && callStatus == kcsIncoming) ||
           ((setting == 2 || setting == 3) && callStatus == kcsOutgoing);
}

KChannelRef KChannel::getComplementChannel() {
    const uint32_t complement = number / 60 * 60 + (number + 30) % 60;
    return device->GetChannelList().GetChannel(complement);
}

uint32_t KChannel::GetGroupChannelNumber() const {
    return group ? number - group->GetFirstChannel() : number;
}

uint32_t KChannel::GetLinkChannelNumber() const {
    // Every link carries one group of its own.
    return device && device->GetLinkCount() > 0 ? GetGroupChannelNumber() : 0;
}

// ---- Entry points of the event decoders

void KChannel::HandlePhysicalFail(int32_t cause) {
    Trace("Physical fail(%d)", cause);
    OnPhysicalFail(cause);
    if (device && !device->IsReady())
        cause |= VX9_CHANNEL_DEVICE_NOT_READY;
    NotifyChannelFail(cause);
}

void KChannel::HandleDtmfSent() {
    if (!binding->DtmfSent())
        return;  // the next digit of the string is on its way
    OnDtmfSent();
    NotifyDtmfSendFinish();
}

void KChannel::HandleFskSent() {
    NotifyFskSendFinish();
}
