// The mixer channel as the target of its analysers.

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/KDSPDetectionConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/KSignaling.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "callprogress/IAnalyzer.h"
#include "callprogress/KAnalysisSections.h"
#include "callprogress/KFreqDetectedData.h"

// The analysers' results are the API's.
static_assert(int{KAnalyzerResult::Success} == int{ksSuccess});
static_assert(int{KAnalyzerResult::NotAvailable} == int{ksNotAvailable});

namespace {

// The line gives no answer signal of its own.
constexpr auto kNoAnswerSignal = static_cast<KCPDependenceType>(2);

// The channel that serves the timeslot when the timer fires, held while
// the analyser's check runs.
class KTimeslotOfAnalysis : public KAnalysisTarget::KLocator {
public:
    explicit KTimeslotOfAnalysis(const KMixerChannel* channel) : id(channel) {}

    void With(const std::function<void(KAnalysisTarget&)>& work) const override {
        KChannelRef ref = id.Ref();
        work(*ref.Channel());
    }

private:
    KChannelId id;
};

}  // namespace

uint32_t KMixerChannel::AnalysisDevice() const {
    KDevice* owner = GetDevice();
    return owner ? static_cast<uint32_t>(owner->GetSerial()) : 0;
}

std::unique_ptr<KAnalysisTarget::KLocator> KMixerChannel::LocateForAnalysis() const {
    return std::make_unique<KTimeslotOfAnalysis>(this);
}

void KMixerChannel::AnalysisNote(KLogLevel level, const char* text) const {
    Log(level, "%s", text);
}

bool KMixerChannel::IsCallProgressOn() const {
    return (GetEnabledFeatures() & kcfCallProgress) != 0;
}

bool KMixerChannel::IsGsmSignaling() const {
    return GetSignaling() == ksigGSM;
}

bool KMixerChannel::IsNoAnswerByCallProgress() {
    return IsCallProgressDependent(kNoAnswerSignal);
}

uint32_t KMixerChannel::VoiceValidationTime() {
    KDSPDetectionConfig detection;
    KChannelGroup* group = GetGroup();
    config::KConfig<config::DSPConfig>::instance()->GetValue(
        "Detection", detection, AnalysisDevice(), group ? group->GetGroupIndex() : 0u, GetTech(),
        GetNumber());
    return detection.VoiceDetecValidationTime;
}

int KMixerChannel::ToneCode(const KFreqDetectedData& data) const {
    return KMixerMessageHandler::TranslateFrequency(data);
}

void KMixerChannel::SendAnalysisEvent(uint32_t code, int32_t info) {
    CreateAndEnqueueEvent(static_cast<int>(code), this, info, nullptr, 0);
}

void KMixerChannel::SendAnalysisEvent(uint32_t code, const rozozi::kstring& text, int32_t info) {
    CreateAndEnqueueEvent(static_cast<int>(code), this, text, info, 0);
}

bool KMixerChannel::AreCadenceEventsOn() const {
    const auto system = SectionValues<config::SystemConfig>();
    return system && system->EnableCadenceEvents;
}

rozozi::kstring KMixerChannel::AnalysisEventName(uint32_t code) const {
    KDevice* owner = GetDevice();
    const VX9_CMD_DEF* definition =
        owner ? vx9GetEvtDescr(owner->GetDeviceType(), static_cast<int>(code)) : nullptr;
    return definition ? rozozi::kstring(definition->Name) : rozozi::kstring();
}

void KMixerChannel::DisconnectAnalysedCall() {
    try {
        KDisconnectParams params(nullptr);
        Disconnect(&params);
    } catch (const KBaseException& e) {
        Log(klWarning, "%s exception: %s", "Disconnect", e.what());
    }
}
