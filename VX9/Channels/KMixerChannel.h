#pragma once
// The base of every concrete channel class: a channel of a device whose
// audio the board's mixer (or the media server) carries. It adds the DSP
// features (DTMF suppression, call progress, pulse detection, tone events,
// echo canceller, gain control, answer analysis and analytics, volume,
// beeps, cadences, double answer), the features a channel switches on by
// itself from the configuration, and the detections that feed its analyses,
// which see the channel as their KAnalysisTarget.

#include <cstdint>
#include <memory>
#include <optional>

#include "VX9/Channels/KChannel.h"
#include "VX9/Channels/MixerFeatures/KMixerBehaviours.h"
#include "VX9/Handlers/KFeatureLocation.h"
#include "VX9/KChannelFeatures.h"
#include "callprogress/KAnalysisTarget.h"
#include "callprogress/KAnalyzerSlot.h"
#include "callprogress/KSystemLocale.h"

class ChannelCIdDetector;
class ChannelCIdGenerator;
class KCallProgress;
class KChannelGroupProfile;

class KMixerChannel : public KChannel, public KAnalysisTarget {
public:
    // One row of the table that EnableFeatures walks.
    struct FuncPair {
        KChannelFeatures bit;
        const char* name;
        int (KMixerChannel::*operation)(bool on);  // null: the bit alone
    };
    static const FuncPair MyFeatures[11];
    // Board tone classes of a frequency report.
    enum KMixerTone : int32_t { kmtToneOneEnd = 5, kmtBusyTone = 6, kmtIgnored = 7 };
    static constexpr uint32_t PulseDetectionDelayMs = 500;
    static constexpr int32_t MinVolume = -10;
    static constexpr int32_t MaxVolume = 10;

    explicit KMixerChannel(KChannelGroup* group);
    ~KMixerChannel() override;

    // ---- Operations of the channel base
    using KChannel::NotifyCallFail;
    using KChannel::NotifyNewCall;
    void OnCallBegin(KCallStatus status) override;
    int32_t GetAudioStatus() override { return static_cast<int32_t>(audioStatus); }
    bool IsPlayingCadence() const override;
    KMixer* GetMixer() override;
    void NotifySeizeResult(bool success, int32_t cause) override;
    void NotifyConnect(rozozi::kstring text, int32_t info, int32_t objectInfo) override;
    void NotifyDisconnect(rozozi::kstring text, int32_t info, int32_t objectInfo) override;
    void NotifyRelease(int32_t info, int32_t objectInfo) override;
    void NotifyCallSuccess(rozozi::kstring text, int32_t info) override;
    void NotifyCallFail(rozozi::kstring text, int32_t info, int32_t objectInfo) override;
    void OnPhysicalFail(int32_t& cause) override;
    void OnDtmfSent() override;
    void SoftTickTimer(uint32_t tick) override;
    void StartUp() override;
    void ReloadConfCallerId() override {}
    void Initialize(KDevice* owner, uint32_t channelNumber) override;
    void Initialize(const KChannelRef& old) override;

    // ---- Operations of the mixer channel classes
    virtual void SetChannelResources(const KChannelGroupProfile& profile);
    virtual void OnPulseDetected(char, bool&) {}
    virtual void OnDtmfDetected(char) {}
    virtual void OnFskDetected(char) {}
    virtual void OnFrequencyDetected(KFreqDetectedData&) {}
    virtual int EnableCallProgress(bool on);
    virtual int EnableCallAnswerInfo(bool on);
    virtual int EnableHMPAnalytics(bool on, KSystemLocale locale);
    virtual int EnableAudioEvents(bool on);
    virtual int EnablePulseDetection(bool on);
    virtual int EnableDtmfSuppression(bool on);
    virtual int EnableAGC(KFeatureLocation::Location location, bool on);
    virtual int SetVolume(KFeatureLocation::Location location, int step);
    virtual int Mute(KFeatureLocation::Location location, bool on);
    virtual int SendBeep();
    virtual int EnableEchoCanceller(bool on);
    virtual int Cadence(bool start, KCadenceParams* params);
    virtual int DoubleAnswer();
    virtual uint32_t GetAutoEnableFeatures() { return autoFeatures; }
    // The caller-ID binding of an analog line; none on other channels.
    virtual ChannelCIdDetector* GetCallerIdDetector() { return nullptr; }
    virtual ChannelCIdGenerator* GetCallerIdGenerator() { return nullptr; }

    // ---- Features
    void EnableFeatures(uint32_t mask);
    void EnableAutoFeatures();
    void DisableAutoFeatures();
    void SetAutoEnableAudioEvents();
    void SetAutoCallAnalyzer();
    void AnalyzerStop();
    bool GetFeatureConfig(const rozozi::kstring& key);
    int EnableCallFeature(KChannelFeatures feature, bool on);
    void InternalEnableAudioEvents();
    void DisableInternalPulseDetection();
    int AutoEnableHMPDetectionToAnalytics(bool on, KSystemLocale locale);
    // Features that the board brings to every channel of its own accord.
    void AddEnabledFeatures(uint32_t mask) { enabledFeatures |= mask; }
    // A feature the board's configuration switches on at every call.
    void SetAutoEnabled(uint32_t bit, bool on) { SetAutoFeature(bit, on); }
    // The gain the DSP takes for a volume step: 256 x sqrt(2)^step.
    static uint16_t GainOf(int step);

    // ---- Call notifications and detections of the signalling classes
    void NotifyNewCall(rozozi::kstring dest, rozozi::kstring orig, rozozi::kstring extra,
                       int32_t info, int32_t objectInfo);
    void NotifyCallFail(int32_t info, int32_t objectInfo) { NotifyCallFail({}, info, objectInfo); }
    int HandleDtmfDetection(char digit, bool fromMediaServer, int32_t objectInfo);
    void HandlePulseDetection(char value);
    void HandleFskDetection(char character);
    void HandleFrequencyDetection(KFreqDetectedData& data, bool fromMediaServer);
    void HandleFrequencyDetection(uint32_t frequency, uint32_t tick);
    void ResetCallProgress();

    // ---- Command handlers of the device rows
    static int CmdDtmfSuppression(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdAudioEvents(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdCallProgress(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdPulseDetection(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdEchoCanceller(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdAutoGainControl(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdCallAnswerInfo(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdHMPAnalytics(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdVolumeStep(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdAutoGainControlPlayer(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendBeep(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSetVolume(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdCadence(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdDoubleAnswer(const KChannelRef& channel, VX9_COMMAND* command);

    // ---- What tests and queries read
    int32_t GetVolume() const { return volume; }
    uint32_t GetDetectionMask() const { return detectionMask; }
    bool IsAnalyticsDetection() const { return analyticsDetection; }
    IAnalyzer& GetAnalyzer() const { return analyzerSlot.Current(); }
    // The answer analyser's place, with the lock of every use and swap.
    KAnalyzerSlot& GetAnalyzerSlot() { return analyzerSlot; }
    KCallProgress& GetCallProgress() const { return *callProgress; }
    KMixerBehaviours& GetBehaviours() const { return *behaviours; }

    // ---- What call analysis sees of the channel
    uint32_t AnalysisDevice() const override;
    uint32_t AnalysisChannel() const override { return GetNumber(); }
    std::unique_ptr<KLocator> LocateForAnalysis() const override;
    void AnalysisNote(KLogLevel level, const char* text) const override;
    KCallStatus AnalysedCallStatus() const override { return GetCurrentCallStatus(); }
    int32_t AnalysedAudioStatus() override { return GetAudioStatus(); }
    bool IsCallProgressOn() const override;
    bool IsGsmSignaling() const override;
    bool IsNoAnswerByCallProgress() override;
    uint32_t VoiceValidationTime() override;
    KAnalyzerSlot& AnalysisSlot() override { return analyzerSlot; }
    int ToneCode(const KFreqDetectedData& data) const override;
    void SendAnalysisEvent(uint32_t code, int32_t info) override;
    void SendAnalysisEvent(uint32_t code, const rozozi::kstring& text, int32_t info) override;
    bool AreCadenceEventsOn() const override;
    void ReportCallProgress(uint32_t code, int32_t info) override { OnCallProgress(code, info); }
    void CountCallStatistic(unsigned counter) override { IncStatistic(counter); }
    rozozi::kstring AnalysisEventName(uint32_t code) const override;
    void DisconnectAnalysedCall() override;

protected:
    void SetEnabledFeature(uint32_t bit, bool on);
    void SetAutoFeature(uint32_t bit, bool on);
    bool IsAnalytics();
    bool IsMediaServerSignaling() const;
    // The channel of the other direction on a passive-recording board.
    std::optional<KChannelRef> PairedChannel();
    KChannelRef Self();
    void ReplaceAnalyzer(std::unique_ptr<IAnalyzer> next);
    template <typename Action>
    void Guarded(Action action);
    void SendToneRecord(uint32_t frequency, int32_t tone, uint32_t duration, bool begin);

    uint32_t audioStatus = 0;
    int32_t volume = 0;
    bool analyticsDetection = false;
    uint32_t pulseDetectionTick = 0;
    std::unique_ptr<KMixerBehaviours> behaviours;  // cadence and double answer
    uint32_t lastTone = 0;
    uint32_t lastFrequency = 0;
    uint32_t lastToneTick;
    uint32_t toneStartTick = 0;
    uint32_t autoFeatures = 0;
    std::unique_ptr<KCallProgress> callProgress;
    KAnalyzerSlot analyzerSlot;
};
