#pragma once
// The base of every channel object: its place on the device, its DSP
// feature handlers, its call status, statistics and answer timer, the
// notifications through which the signalling classes report call progress
// (each raises one API event), and the prefixed log lines of a channel.

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/KDspHandlerList.h"
#include "VX9/KEventBlock.h"
#include "VX9/KSignaling.h"
#include "VX9/vx9api.h"
#include "callprogress/KCallStatus.h"
#include "callprogress/KFreqDetectedData.h"

class KChannelBinding;
class KChannelGroup;
class KChannelRef;
class KDevice;
class KMixer;
class KConnectParams;
class KMakeCallParams;
class KDisconnectParams;
class KRingBackParams;
class KPreConnectParams;
enum KFaxResult : int32_t;
enum KCPDependenceType : int32_t;

class KChannel {
public:
    static constexpr unsigned StatisticCount = 16;
    // Statistics the base counts.
    enum Statistic : uint32_t {
        kstIncoming = 0,
        kstOutgoing = 1,
        kstAnswered = 2,
        kstOutgoingFailed = 3,
        kstDisconnections = 4,
        kstAppDisconnections = 5,
        kstChannelFailures = 6,
        kstNoAnswer = 8,
    };
    static KLogger GenericCCLogger;

    explicit KChannel(KChannelGroup* group);
    KChannel(const KChannel&) = delete;
    KChannel& operator=(const KChannel&) = delete;

    virtual void InternalSeize(const char* data);
    virtual ~KChannel();
    virtual int32_t TranslateBlockCollectCallResponse(const rozozi::kstring& response);
    virtual void OnCallStart();
    virtual void OnCallBegin(KCallStatus status);
    virtual KCallStatus GetCurrentCallStatus() const { return callStatus; }
    virtual KLogger* GetLogger() const = 0;
    virtual void GetStatus(VX9_CHANNEL_STATUS* status);
    virtual bool IsCallProgressDependent(KCPDependenceType type) = 0;
    virtual KSignaling GetSignaling() const = 0;
    virtual int32_t GetAudioStatus() = 0;
    virtual bool IsPlayingCadence() const = 0;
    virtual KMixer* GetMixer();
    virtual rozozi::kstring GetTech() const = 0;
    virtual uint32_t GetTimeSlot() const { return number; }
    virtual void IncGeneralCallStat(const VX9_EVENT* event);
    virtual void IndFaxChannelFree(KFaxResult result);
    virtual int32_t HmpDetection(bool on);
    virtual int32_t StartFaxTx(rozozi::kstring file);
    virtual int32_t StartFaxRx(rozozi::kstring file);
    virtual int32_t StopFaxTx();
    virtual int32_t StopFaxRx();
    virtual int32_t AddFaxFile(rozozi::kstring file);
    virtual int32_t Connect(KConnectParams* params) = 0;
    virtual int32_t MakeCall(KMakeCallParams* params) = 0;
    virtual int32_t Disconnect(KDisconnectParams* params) = 0;
    virtual int32_t RingBack(KRingBackParams* params);
    virtual int32_t PreConnect(KPreConnectParams* params);
    virtual int32_t Flash();
    virtual int32_t Lock(int32_t command);
    virtual int32_t Unlock(int32_t command);
    virtual void NotifySeizeResult(bool success, int32_t cause);
    virtual void NotifySeizureStart(int32_t info, int32_t objectInfo);
    virtual void NotifyNewCall(rozozi::kstring text, int32_t info, int32_t objectInfo);
    virtual void NotifyConnect(rozozi::kstring text, int32_t info, int32_t objectInfo);
    virtual void NotifyDisconnect(rozozi::kstring text, int32_t info, int32_t objectInfo);
    virtual void NotifyRelease(int32_t info, int32_t objectInfo);
    virtual void NotifyCallSuccess(rozozi::kstring text, int32_t info);
    virtual void NotifyCallFail(rozozi::kstring text, int32_t info, int32_t objectInfo);
    virtual void NotifyNoAnswer();
    virtual void NotifyChannelFail(int32_t cause);
    virtual void NotifyDtmfSendFinish();
    virtual void NotifyFskSendFinish();
    virtual void NotifyFrequencyDetection(KFreqDetectedData& data, bool fromMediaServer,
                                          int32_t objectInfo);
    virtual void NotifyDtmfDetected(char digit, bool fromMediaServer, int32_t objectInfo);
    virtual void NotifyPulseDetected(char digit);
    virtual void NotifyFaxChannelFree(KFaxResult result);
    virtual void OnPhysicalOk() {}
    virtual void OnCallProgress(uint32_t, int32_t) {}
    virtual void OnPhysicalFail(int32_t&) {}
    virtual void OnDtmfSent() {}
    virtual void SoftTickTimer(uint32_t) {}
    virtual void StartUp() {}
    virtual void ReloadConfCallerId() {}
    virtual void Initialize(KDevice* owner, uint32_t channelNumber);
    // A replacing channel takes over the device, number and DSP handlers of
    // the channel it replaces.
    virtual void Initialize(const KChannelRef& old);

    // Takes the event, stamps it as this channel's and queues it on the
    // device; nothing while the library is stopping.
    void PutEvent(KEventBlock event);

    void Log(KLogLevel level, const char* format, ...) const KPRINTF_FORMAT(3, 4);
    void vLog(KLogLevel level, const char* format, va_list args) const KPRINTF_FORMAT(3, 0);
    void Trace(const char* format, ...) const KPRINTF_FORMAT(2, 3);
    void vTrace(const char* format, va_list args) const KPRINTF_FORMAT(2, 0);
    void Trace(KLogger* logger, const char* format, ...) const KPRINTF_FORMAT(3, 4);
    void Log(KLogger* logger, KLogLevel level, const char* format, ...) const KPRINTF_FORMAT(4, 5);

    // The answer timer: its expiry releases the call.
    void StartTimer(uint32_t ms);
    void StopTimer();
    bool GetDisconnectConfirm() const;
    KChannelRef getComplementChannel();
    uint32_t GetGroupChannelNumber() const;
    // The channel's number on its device.
    uint32_t GetNumber() const { return number; }
    uint32_t GetLinkChannelNumber() const;

    // Entry points of the device's event decoders.
    void HandlePhysicalFail(int32_t cause);
    void HandleDtmfSent();
    void HandleFskSent();

    // Its behaviours and the entry points of the channel commands.
    KChannelBinding& Binding() const { return *binding; }
    KDevice* GetDevice() const { return device; }
    KChannelGroup* GetGroup() const { return group; }
    KDspHandlerList& DspHandlers() { return dspHandlers; }
    const KDspHandlerList& DspHandlers() const { return dspHandlers; }
    uint32_t GetStatistic(unsigned index) const { return statistics.at(index); }
    void IncStatistic(unsigned index) { ++statistics.at(index); }
    uint64_t GetTotalCallTime() const { return totalCallTime; }
    uint32_t GetEnabledFeatures() const { return enabledFeatures; }
    // Features the board switches on by itself, such as its echo cancellers
    // on the CT bus.
    void MarkFeaturesEnabled(uint32_t bits) { enabledFeatures |= bits; }
    bool HasAnswerTimer() const { return answerTimer != 0; }
    // Set and cleared by the device's media and TDD commands.
    bool IsRecording() const { return recording; }
    void SetRecording(bool on) { recording = on; }
    bool IsTddDetectionOn() const { return tddDetectionOn; }
    void SetTddDetection(bool on) { tddDetectionOn = on; }
    const rozozi::kstring& GetDestinationAddress() const { return destinationAddress; }
    const rozozi::kstring& GetOriginAddress() const { return originAddress; }

protected:
    friend class KChannelBinding;
    void SetCallStatus(KCallStatus status) { callStatus = status; }
    bool OnRecordingDevice() const;
    void ClearAddresses();

    uint32_t number = 0;
    KDevice* device;
    KDspHandlerList dspHandlers;
    bool blockCollectCalls = false;
    int32_t blockCollectResponse = 0;
    KCallStatus callStatus = kcsFree;
    uint32_t enabledFeatures = 0;
    bool recording = false;
    uint32_t detectionMask = 9;
    rozozi::kstring destinationAddress;
    rozozi::kstring originAddress;
    uint32_t callStartTick = 0;
    uint64_t totalCallTime = 0;
    KChannelGroup* group;
    std::array<uint32_t, StatisticCount> statistics{};
    uint32_t answerTimer = 0;
    bool tddDetectionOn = false;
    bool faxTxOn = false;
    bool faxRxOn = false;

private:
    struct KAnswerTimerToken;
    static void TimerCallback(void* token);
    void Timeout(uint64_t generation);
    void DisarmTimer();
    void Release();
    void ResetTdd();
    void WriteLine(KLogger* logger, KLogLevel level, const char* format, va_list args) const
        KPRINTF_FORMAT(4, 0);

    // Guards the answer timer, which the timer thread ends.
    std::mutex timerLock;
    // Ties a firing answer timer to the one this channel started last.
    uint64_t answerGeneration = 0;
    std::unique_ptr<KChannelBinding> binding;
};
