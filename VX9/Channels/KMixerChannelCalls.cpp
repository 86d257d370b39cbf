// The call notifications and detections of a mixer channel: every call
// start, answer, failure and release also drives its DSP features and its
// analyses; what the DSP or the media server detects becomes a notification
// and input for the analyses.

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "callprogress/KCallProgress.h"
#include "callprogress/ZARUAnalytics.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/E1/KE1Channel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/Commands/KEventText.h"
#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KApi.h"
#include "VX9/KDevice.h"

namespace {

// The detected tone of a board tone class; false for a class without one.
bool DetectedToneOf(int32_t mixerTone, int32_t& tone) {
    struct Row {
        int32_t mixerTone;
        int32_t tone;
    };
    static constexpr Row rows[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {6, 2}};
    for (const Row& row : rows)
        if (row.mixerTone == mixerTone) {
            tone = row.tone;
            return true;
        }
    return false;
}

}  // namespace

// Errors of the frequency paths are logged and leave the channel usable.
template <typename Action>
void KMixerChannel::Guarded(Action action) {
    try {
        action();
    } catch (const KTemplateException<KApi>& e) {
        Log(klWarning, "%s error: %s", "HandleFrequencyDetection", e.what());
    } catch (const KBaseException& e) {
        Log(klWarning, "%s exception: %s", "HandleFrequencyDetection", e.what());
    }
}

void KMixerChannel::OnCallBegin(KCallStatus status) {
    KChannel::OnCallBegin(status);
    const bool enable =
        status == kcsIncoming && (!IsMediaServerSignaling() || (enabledFeatures & kcfHmpDetection));
    analyzerSlot.With([&](IAnalyzer& analyzer) {
        if (enable)
            analyzer.SetEnable(true);
        analyzer.SetCurrentState(kzasRinging);
        callProgress->SetCurrentState(kzasRinging);
    });
}

void KMixerChannel::NotifySeizeResult(bool success, int32_t cause) {
    analyzerSlot.With([&](IAnalyzer&) {
        callProgress->Reset();
        callProgress->dialStage = success ? KCallProgress::WaitConnect : KCallProgress::Idle;
    });
    KChannel::NotifySeizeResult(success, cause);
}

void KMixerChannel::NotifyNewCall(rozozi::kstring dest, rozozi::kstring orig, rozozi::kstring extra,
                                  int32_t info, int32_t objectInfo) {
    rozozi::kstring prefix;
    if (!dest.empty() && dynamic_cast<KE1Channel*>(this))
        prefix = KMixerChannelServices::Get().IncomingPrefix(*this);
    destinationAddress = prefix + dest;
    originAddress = orig;
    if (OnRecordingDevice()) {
        KChannelRef complement = getComplementChannel();
        complement->destinationAddress = destinationAddress;
        complement->originAddress = originAddress;
    }
    rozozi::kstring text;
    // The numbers came from the line or the network: escaped, they stay
    // inside their quotes.
    text.Format("dest_addr=\"%s\" orig_addr=\"%s\" %s",
                KEventText::Escape(destinationAddress.c_str()).c_str(),
                KEventText::Escape(orig.c_str()).c_str(), extra.c_str());
    KChannel::NotifyNewCall(text, info, objectInfo);
}

void KMixerChannel::NotifyConnect(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    EnableAutoFeatures();
    KChannel::NotifyConnect(text, info, objectInfo);
    analyzerSlot.With([&](IAnalyzer& analyzer) {
        callProgress->SetCurrentState(kzasConnected);
        analyzer.SetCurrentState(kzasConnected);
    });
}

void KMixerChannel::NotifyCallSuccess(rozozi::kstring text, int32_t info) {
    KChannel::NotifyCallSuccess(text, info);
    analyzerSlot.With([](IAnalyzer& analyzer) { analyzer.NotifyCallSuccess(); });
}

void KMixerChannel::NotifyCallFail(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    AnalyzerStop();
    KChannel::NotifyCallFail(text, info, objectInfo);
}

void KMixerChannel::NotifyDisconnect(rozozi::kstring text, int32_t info, int32_t objectInfo) {
    AnalyzerStop();
    KChannel::NotifyDisconnect(text, info, objectInfo);
}

void KMixerChannel::NotifyRelease(int32_t info, int32_t objectInfo) {
    KChannel::NotifyRelease(info, objectInfo);
    audioStatus = 0;
    analyzerSlot.With([&](IAnalyzer&) { callProgress->OnRelease(); });
    DisableAutoFeatures();
    AnalyzerStop();
}

void KMixerChannel::OnPhysicalFail(int32_t&) {
    DisableAutoFeatures();
}

void KMixerChannel::OnDtmfSent() {
    analyzerSlot.With([&](IAnalyzer&) { callProgress->OnDtmfSent(); });
}

void KMixerChannel::StartUp() {
    analyzerSlot.With([&](IAnalyzer&) { callProgress->Reset(); });
    volume = 0;
    Trace("AutoEnableFeatures: %02X", autoFeatures);
    EnableFeatures(autoFeatures);
}

void KMixerChannel::Initialize(KDevice* owner, uint32_t channelNumber) {
    KChannel::Initialize(owner, channelNumber);
    analyzerSlot.With([&](IAnalyzer& analyzer) {
        analyzer.Initialize();
        callProgress->Initialize();
    });
}

void KMixerChannel::Initialize(const KChannelRef& old) {
    KChannel::Initialize(old);
    const uint32_t features = old->GetEnabledFeatures();
    Trace("Initialize: %02X", features);
    EnableFeatures(features);
}

void KMixerChannel::SoftTickTimer(uint32_t tick) {
    if (pulseDetectionTick != 0 && tick >= pulseDetectionTick + PulseDetectionDelayMs) {
        EnablePulseDetection(true);
        pulseDetectionTick = 0;
    }
    analyzerSlot.With([&](IAnalyzer& analyzer) {
        analyzer.Tick();
        callProgress->Tick();
    });
}

KMixer* KMixerChannel::GetMixer() {
    KMixer* mixer = device && device->IsMixerDevice()
                        ? KMixerChannelServices::Get().MixerOf(*device, number)
                        : nullptr;
    if (!mixer)
        throw KBaseException("Mixer required but not available (dev=%u ch=%d)",
                             device ? static_cast<unsigned>(device->GetSerial()) : 0u,
                             static_cast<int>(number));
    return mixer;
}

void KMixerChannel::ResetCallProgress() {
    analyzerSlot.With([&](IAnalyzer&) { callProgress->Reset(); });
}

// ---- Detections

int KMixerChannel::HandleDtmfDetection(char digit, bool fromMediaServer, int32_t objectInfo) {
    if (autoFeatures & kcfPulseDetection)
        DisableInternalPulseDetection();
    OnDtmfDetected(digit);
    NotifyDtmfDetected(digit, fromMediaServer, objectInfo);
    return ksSuccess;
}

void KMixerChannel::HandlePulseDetection(char value) {
    const char digit = static_cast<char>('0' + value);
    bool report = true;
    OnPulseDetected(digit, report);
    if (report)
        NotifyPulseDetected(digit);
}

void KMixerChannel::HandleFskDetection(char character) {
    OnFskDetected(character);
}

void KMixerChannel::HandleFrequencyDetection(KFreqDetectedData& data, bool fromMediaServer) {
    Guarded([&] {
        KFreqDetectedData received = data;
        const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
        if (data.tone == 6) {
            data.tone = 4;
            data.frequency0 = 0;
            data.frequency1 = 0;
        }
        const bool report =
            (enabledFeatures & (fromMediaServer ? kcfHmpDetection : kcfAudioEvents)) != 0;
        const bool mediaServerChannel = IsMediaServerSignaling();
        analyzerSlot.With([&](IAnalyzer& analyzer) {
            if (dynamic_cast<ZARUAnalytics*>(&analyzer)) {
                // The analytics take the media server's report as it came.
                if (fromMediaServer) {
                    analyzer.AnalyzeTone(received);
                    if (mediaServerChannel)
                        callProgress->AnalyzeTone(data);
                } else {
                    callProgress->AnalyzeTone(data);
                }
            } else {
                analyzer.AnalyzeTone(data);
                if (!fromMediaServer || mediaServerChannel)
                    callProgress->AnalyzeTone(data);
            }
        });
        if (data.begin)
            audioStatus = static_cast<uint32_t>(data.tone);
        OnFrequencyDetected(data);
        if (report || data.tone == 3) {
            const bool any = !values || values->ReportAnySingleFrequency;
            NotifyFrequencyDetection(any ? received : data, fromMediaServer, 0);
        }
    });
}

void KMixerChannel::SendToneRecord(uint32_t frequency, int32_t tone, uint32_t duration,
                                   bool begin) {
    KFreqDetectedData record;
    uint32_t second = 0;
    KMixerChannelServices::Get().RetrieveFrequencies(frequency, record.frequency0, second);
    record.frequency1 = static_cast<int32_t>(second);
    record.tone = tone;
    record.duration = duration;
    record.begin = begin;
    HandleFrequencyDetection(record, false);
}

void KMixerChannel::HandleFrequencyDetection(uint32_t frequency, uint32_t tick) {
    Guarded([&] {
        const int32_t mixerTone = KMixerChannelServices::Get().TranslateFrequency(frequency);
        if (mixerTone == kmtToneOneEnd) {
            KFreqDetectedData end{0, 0, 1, tick - toneStartTick, false};
            HandleFrequencyDetection(end, false);
            return;
        }
        if (mixerTone == kmtIgnored)
            return;
        int32_t tone = 0;
        if (!DetectedToneOf(mixerTone, tone))
            throw KBaseException("MixerTone=%d has no DetectionTone equivalent", mixerTone);
        if (mixerTone == 1)
            toneStartTick = tick;
        if (lastTone != 1)
            SendToneRecord(lastFrequency, static_cast<int32_t>(lastTone), tick - lastToneTick,
                           false);
        SendToneRecord(frequency, tone, 0, true);
        lastTone = static_cast<uint32_t>(tone);
        lastToneTick = tick;
        lastFrequency = frequency;
    });
}
