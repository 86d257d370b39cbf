#pragma once
// What call analysis sees of the channel whose calls it follows: the
// channel's identity in log lines, its call and audio state, the one-byte
// codes of its detector's reports, and the way its results reach the
// application (API events) and the channel's signalling. The channel owns
// its analysers and outlives them; a timer of an analyser, which may fire
// after the channel has gone, finds it again through a KLocator.

#include <cstdint>
#include <functional>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "callprogress/KCallStatus.h"

class KAnalyzerSlot;
struct KFreqDetectedData;

class KAnalysisTarget {
public:
    // Finds the channel again from a timer's callback.
    class KLocator {
    public:
        virtual ~KLocator() = default;
        // Runs `work` with the channel held meanwhile; throws a
        // std::exception when the channel has gone.
        virtual void With(const std::function<void(KAnalysisTarget&)>& work) const = 0;
    };

    // ---- Identity
    // The device number of the channel's log lines (its device's serial, 0
    // without a device) and its number on the device.
    virtual uint32_t AnalysisDevice() const = 0;
    virtual uint32_t AnalysisChannel() const = 0;
    virtual std::unique_ptr<KLocator> LocateForAnalysis() const = 0;
    // A line of the channel's own log.
    virtual void AnalysisNote(KLogLevel level, const char* text) const = 0;

    // ---- State
    virtual KCallStatus AnalysedCallStatus() const = 0;
    // The KDetectionTone that the detector reported last.
    virtual int32_t AnalysedAudioStatus() = 0;
    virtual bool IsCallProgressOn() const = 0;
    virtual bool IsGsmSignaling() const = 0;
    // Whether the line leaves the no-answer signal to call progress.
    virtual bool IsNoAnswerByCallProgress() = 0;
    // The detector's validation time of a voice (ms), from the DSP
    // detection settings of the channel.
    virtual uint32_t VoiceValidationTime() = 0;
    virtual KAnalyzerSlot& AnalysisSlot() = 0;

    // ---- The tone feed
    // The one-byte code of a detection (0xFF silence, 0xEE voice ...);
    // throws for a frequency the detector does not know.
    virtual int ToneCode(const KFreqDetectedData& data) const = 0;

    // ---- Results
    // An API event of the channel, with a text parameter when not empty.
    virtual void SendAnalysisEvent(uint32_t code, int32_t info) = 0;
    virtual void SendAnalysisEvent(uint32_t code, const rozozi::kstring& text, int32_t info) = 0;
    // Whether EV_CADENCE_RECOGNIZED reaches the application.
    virtual bool AreCadenceEventsOn() const = 0;
    // A call-progress event for the channel's signalling.
    virtual void ReportCallProgress(uint32_t code, int32_t info) = 0;
    virtual void CountCallStatistic(unsigned counter) = 0;
    // The API name of an event of the channel's device, empty when it has
    // none.
    virtual rozozi::kstring AnalysisEventName(uint32_t code) const = 0;
    // Ends the call; a failure is logged on the channel.
    virtual void DisconnectAnalysedCall() = 0;

protected:
    ~KAnalysisTarget() = default;
};
