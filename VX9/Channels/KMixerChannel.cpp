/*
 * Switches a channel's audio features on and off through the DSP handlers and the call analysers,
 * and keeps a record of them. enabledFeatures holds what is on, autoFeatures what the
 * configuration asks for, and detectionMask the tones to detect, shared by audio events and pulse
 * detection. SetChannelResources fills autoFeatures, which EnableAutoFeatures and
 * DisableAutoFeatures later apply. One analyser slot holds either a KCallAnalyzer or a
 * ZARUAnalytics, so call answer info and HMP analytics exclude each other. The int setters turn a
 * handler's KNotImplementedException into ksNotAvailable.
 */
#include "VX9/Channels/KMixerChannel.h"

#include <cmath>

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KParser.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"
#include "VX9/Config/KCollectCallParams.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KDevice.h"
#include "VX9/KReporterMsg.h"
#include "callprogress/KCallAnalyzer.h"
#include "callprogress/KCallProgress.h"
#include "callprogress/ZARUAnalytics.h"

namespace {

bool IsISDNSignaling(KSignaling signaling) {
    return signaling == ksigISDNUser || signaling == ksigISDNNetwork ||
           signaling == ksigISDNPassive;
}

// A feature bit set when on, cleared when off.
void Assign(uint32_t& bits, uint32_t bit, bool on) {
    // Other bits are kept: 0x06 with bit 0x04 switched off gives 0x02.
    bits = on ? (bits | bit) : (bits & ~bit);
}

config::FeaturesConfig& Features() {
    return *config::KConfig<config::FeaturesConfig>::instance();
}

}  // namespace

// Each row holds the feature bit, a short label and the setter. A null setter means EnableFeatures
// only records the bit. The array size is fixed, so a new row needs the bound changed here and in
// the declaration.
const KMixerChannel::FuncPair KMixerChannel::MyFeatures[11] = {
    {kcfDtmfSuppression, "DTMFsup", &KMixerChannel::EnableDtmfSuppression},
    {kcfCallProgress, "CallPro", &KMixerChannel::EnableCallProgress},
    {kcfPulseDetection, "PulsDet", &KMixerChannel::EnablePulseDetection},
    {kcfAudioEvents, "AudioEv", &KMixerChannel::EnableAudioEvents},
    {kcfEchoCanceller, "EchoCan", &KMixerChannel::EnableEchoCanceller},
    {kcfAutoGainControl, "AGC", nullptr},
    {kcfHighImpedanceEvents, "HI Evt", nullptr},
    {kcfCallAnswerInfo, "CallAna", &KMixerChannel::EnableCallAnswerInfo},
    {kcfHmpAnalytics, "HMPAnly", nullptr},
    {kcfHmpDetection, "HMPDete", nullptr},
    {kcfPlayerAutoGainControl, "PlayAGC", nullptr},
};

// The helpers receive a reference to a channel still under construction, so their constructors
// must not count on members initialised after them. The slot starts with a KCallAnalyzer, so
// IsAnalytics is false at first.
KMixerChannel::KMixerChannel(KChannelGroup* group)
    : KChannel(group),
      behaviours(KMixerChannelServices::Get().CreateBehaviours(*this)),
      lastToneTick(KHostSystem::GetTick()),
      callProgress(std::make_unique<KCallProgress>(*this)),
      analyzerSlot(std::make_unique<KCallAnalyzer>(*this)) {}

// Defined here, where the helper types are complete, which std::unique_ptr requires to delete
// them.
KMixerChannel::~KMixerChannel() = default;

KChannelRef KMixerChannel::Self() {
    return KChannelId(this).Ref();
}

void KMixerChannel::SetEnabledFeature(uint32_t bit, bool on) {
    Assign(enabledFeatures, bit, on);
}

void KMixerChannel::SetAutoFeature(uint32_t bit, bool on) {
    Assign(autoFeatures, bit, on);
}

// Asks the object itself instead of a flag. It stays true after EnableHMPAnalytics(false), which
// clears the feature but leaves the ZARUAnalytics in the slot.
bool KMixerChannel::IsAnalytics() {
    return analyzerSlot.With(
        [](IAnalyzer& analyzer) { return dynamic_cast<ZARUAnalytics*>(&analyzer) != nullptr; });
}

bool KMixerChannel::IsMediaServerSignaling() const {
    const KSignaling signaling = GetSignaling();
    return signaling == ksigSIP || signaling == ksigInterconnection;
}

bool KMixerChannel::IsPlayingCadence() const {
    return behaviours->IsPlayingCadence();
}

// Two steps double the gain, and fractions are cut off: step 0 gives 256, step 1 gives 362, step 2
// gives 512. The result must fit 16 bits, which step 16 (65536) no longer does.
uint16_t KMixerChannel::GainOf(int step) {
    return static_cast<uint16_t>(256.0 * std::pow(std::sqrt(2.0), step));
}

// ---- Features switched together

void KMixerChannel::EnableFeatures(uint32_t mask) {
    // The mask is the complete wanted state, not a set of changes: a feature whose bit is missing
    // is switched off.
    for (const FuncPair& row : MyFeatures) {
        const bool on = (mask & row.bit) != 0;
        if (row.operation) {
            try {
                // A refused feature keeps its recorded bit, and the remaining rows are still
                // processed.
                if ((this->*row.operation)(on) != ksSuccess)
                    continue;
            } catch (const KNotImplementedException& e) {
                Trace("%s", e.what());
                continue;
            }
        }
        SetEnabledFeature(row.bit, on);
    }
}

void KMixerChannel::SetChannelResources(const KChannelGroupProfile&) {
    // Audio events and the call analyser are switched at once when their setting changed. DTMF
    // suppression and AGC are only noted in autoFeatures here and wait for EnableAutoFeatures.
    SetAutoEnableAudioEvents();
    KCollectCallParams params;
    const unsigned serial = static_cast<unsigned>(device->GetSerial());
    const unsigned groupIndex = group ? group->GetGroupIndex() : 0;
    Features().GetValue("DropCollectCalls", params, serial, groupIndex, GetTech(), number);
    analyzerSlot.With(
        [&](IAnalyzer& analyzer) { analyzer.ActivateDropCollectCalls(params.DropCallAnalyzer); });
    // Collect call blocking is taken over for R2 digital and ISDN only; with other signalling both
    // fields keep their values.
    if (GetSignaling() == ksigR2Digital || IsISDNSignaling(GetSignaling())) {
        blockCollectCalls = params.AutoBlock;
        blockCollectResponse = TranslateBlockCollectCallResponse(params.BlockResponse);
    }
    SetAutoCallAnalyzer();
    SetAutoFeature(kcfDtmfSuppression, GetFeatureConfig("AutoDtmfSuppression"));
    // On a recording device AutoAGC is not read, so the automatic bit stays as it was.
    if (!OnRecordingDevice())
        SetAutoFeature(kcfAutoGainControl, GetFeatureConfig("AutoAGC"));
}

bool KMixerChannel::GetFeatureConfig(const rozozi::kstring& key) {
    const unsigned serial = static_cast<unsigned>(device->GetSerial());
    const unsigned groupIndex = group ? group->GetGroupIndex() : 0;
    return Features().IsSwitchOn(key, serial, groupIndex, GetTech(), number);
}

void KMixerChannel::SetAutoEnableAudioEvents() {
    const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
    // Without a loaded system configuration the feature counts as off.
    const bool on = values && values->EnableAudioEvents;
    const bool before = (autoFeatures & kcfAudioEvents) != 0;
    SetAutoFeature(kcfAudioEvents, on);
    // Acting only on a change protects a manual choice: if the setting was on, the application
    // switched the events off, and the setting is read as on again, they stay off.
    if (on != before)
        EnableAudioEvents(on);
}

void KMixerChannel::SetAutoCallAnalyzer() {
    const bool on = GetFeatureConfig("AutoCallAnalyzer");
    const bool before = (autoFeatures & kcfCallAnswerInfo) != 0;
    SetAutoFeature(kcfCallAnswerInfo, on);
    // Follows the same change-only rule as the audio events.
    if (on != before)
        EnableCallAnswerInfo(on);
}

// The setters' results are ignored, so one unavailable feature does not stop the next. The call
// status must already be kcsIncoming or kcsOutgoing, or EnableEchoCanceller refuses.
void KMixerChannel::EnableAutoFeatures() {
    Trace("Habilitando recursos automaticamente...");
    if (autoFeatures & kcfAudioEvents)
        EnableAudioEvents(true);
    // Only the time is noted here; the detection itself is not switched on at this point.
    if (autoFeatures & kcfPulseDetection)
        pulseDetectionTick = KHostSystem::GetTick();
    if (autoFeatures & kcfDtmfSuppression)
        EnableDtmfSuppression(true);
    if ((autoFeatures & kcfEchoCanceller) && device->HasEchoCanceller())
        EnableEchoCanceller(true);
    if (autoFeatures & kcfAutoGainControl)
        EnableAGC(KFeatureLocation::Input, true);
    if (autoFeatures & kcfPlayerAutoGainControl)
        EnableAGC(KFeatureLocation::Player, true);
}

// Audio events are not touched here, unlike in EnableAutoFeatures, so they stay on from one call
// to the next.
void KMixerChannel::DisableAutoFeatures() {
    if (autoFeatures & kcfPulseDetection)
        EnablePulseDetection(false);
    if (autoFeatures & kcfDtmfSuppression)
        EnableDtmfSuppression(false);
    // Also tests enabledFeatures, so a canceller that was refused or never started gets no
    // switch-off command.
    if ((autoFeatures & kcfEchoCanceller) && (enabledFeatures & kcfEchoCanceller))
        EnableEchoCanceller(false);
    if (autoFeatures & kcfAutoGainControl)
        EnableAGC(KFeatureLocation::Input, false);
    if (autoFeatures & kcfPlayerAutoGainControl)
        EnableAGC(KFeatureLocation::Player, false);
}

// ---- One feature each

std::optional<KChannelRef> KMixerChannel::PairedChannel() {
    // On a recording device, channels 0 to 29 pair with group 1, and on device type 24 channels 60
    // to 89 pair with group 3. The mapping runs one way: numbers 30 to 59 have no pair, so a
    // setter forwarded to such a channel goes no further.
    if (!OnRecordingDevice())
        return std::nullopt;
    uint32_t link = 0;
    if (number < 30)
        link = 1;
    else if (device->GetDeviceType() == 24 && number >= 60 && number < 90)
        link = 3;
    else
        return std::nullopt;
    const KChannelList& channels = device->GetChannelList();
    // A device with fewer groups, or a shorter group, yields no pair instead of an index out of
    // range.
    if (link >= channels.GetGroupCount())
        return std::nullopt;
    KChannelGroup* other = channels.GetGroup(link);
    const uint32_t index = GetLinkChannelNumber();
    if (index >= other->GetCount())
        return std::nullopt;
    return other->GetChannel(index);
}

int KMixerChannel::EnableDtmfSuppression(bool on) {
    try {
        // The handler goes first: if it throws, neither the feature bit nor the paired channel
        // changes.
        dspHandlers[KDspFeatures::DtmfSuppression].ActivateDtmfSuppression(Self(), on);
        SetEnabledFeature(kcfDtmfSuppression, on);
        // The paired channel's result is dropped; the return value speaks for this channel alone.
        if (auto paired = PairedChannel())
            (*paired)->EnableDtmfSuppression(on);
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    return ksSuccess;
}

int KMixerChannel::EnableEchoCanceller(bool on) {
    if (!device->HasEchoCanceller())
        return ksNotAvailable;
    // Switching on needs a call in progress, but switching off is allowed in each state, so
    // cleanup after a call still works.
    if (on && callStatus != kcsIncoming && callStatus != kcsOutgoing)
        return ksInvalidState;
    try {
        dspHandlers[KDspFeatures::EchoCanceller].ActivateEchoCanceller(Self(), on);
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    SetEnabledFeature(kcfEchoCanceller, on);
    return ksSuccess;
}

int KMixerChannel::EnableAGC(KFeatureLocation::Location location, bool on) {
    try {
        dspHandlers[KDspFeatures::Agc].ActivateAgc(Self(), location, on);
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    // Input and player AGC have separate bits because both can be on together. A location other
    // than Player is recorded as input.
    const bool player = location == KFeatureLocation::Player;
    SetEnabledFeature(player ? kcfPlayerAutoGainControl : kcfAutoGainControl, on);
    return ksSuccess;
}

int KMixerChannel::EnableAudioEvents(bool on) {
    // Only switching on sends a mask from here. Switching off clears 0x02 in detectionMask, which
    // then shapes the next mask sent.
    if (on) {
        try {
            dspHandlers[KDspFeatures::AudioEventDetection].SetDetectionTones(Self(),
                                                                             detectionMask | 0x02);
        } catch (const KNotImplementedException& e) {
            Trace("%s", e.what());
            return ksNotAvailable;
        }
    }
    SetEnabledFeature(kcfAudioEvents, on);
    Assign(detectionMask, 0x02, on);
    if (auto paired = PairedChannel())
        (*paired)->EnableAudioEvents(on);
    return ksSuccess;
}

void KMixerChannel::InternalEnableAudioEvents() {
    // Starts tone detection for the analysers without setting kcfAudioEvents, so the feature is
    // not recorded as enabled. An exception goes to the caller and leaves detectionMask unchanged.
    dspHandlers[KDspFeatures::AudioEventDetection].SetDetectionTones(Self(), detectionMask | 0x02);
    detectionMask |= 0x02;
}

int KMixerChannel::EnablePulseDetection(bool on) {
    if (GetSignaling() == ksigAnalogFXS)
        return ksNotAvailable;
    try {
        // The new mask is computed apart and stored only after the DSP took it. With 0x02 set,
        // switching on sends 0x06 and switching off sends 0x02, so the audio event bit survives.
        const uint32_t mask = on ? (detectionMask | 0x04) : (detectionMask & ~0x04u);
        dspHandlers[KDspFeatures::PulseDetection].SetDetectionTones(Self(), mask);
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    Trace(on ? "RES_ON: Pulse Det" : "RES_OFF: Pulse Det");
    SetEnabledFeature(kcfPulseDetection, on);
    Assign(detectionMask, 0x04, on);
    if (auto paired = PairedChannel())
        (*paired)->EnablePulseDetection(on);
    return ksSuccess;
}

// Stops the detection in the DSP but leaves the kcfPulseDetection bit and the paired channel
// alone, unlike EnablePulseDetection(false).
void KMixerChannel::DisableInternalPulseDetection() {
    try {
        dspHandlers[KDspFeatures::PulseDetection].SetDetectionTones(Self(), detectionMask & ~0x04u);
    } catch (const KNotImplementedException&) {
        return;  // no pulse detection to switch off
    }
    Trace("Pulse detection disabled (internal)");
    detectionMask &= ~0x04u;
}

int KMixerChannel::EnableCallFeature(KChannelFeatures feature, bool on) {
    const bool known =
        feature == kcfCallProgress || feature == kcfCallAnswerInfo || feature == kcfHmpAnalytics;
    try {
        // With SIP or interconnection signalling, tone detection must already be on. Switching off
        // skips this test.
        if (on && IsMediaServerSignaling() && !(enabledFeatures & kcfHmpDetection)) {
            if (!known) {
                Log(klNotice, "Invalid feature");
            } else {
                const char* name = feature == kcfCallProgress     ? "progress"
                                   : feature == kcfCallAnswerInfo ? "call answer"
                                                                  : "hmp analytics";
                Log(klNotice, "Failed to enable call %s, tone detection must be enabled", name);
            }
            return ksInvalidState;
        }
        // Comes before the bit is set: if tone detection is not implemented, the exception leaves
        // enabledFeatures unchanged.
        if (on)
            InternalEnableAudioEvents();
        SetEnabledFeature(feature, on);
        if (!known) {
            Log(klNotice, "Invalid feature");
            return ksSuccess;
        }
        return analyzerSlot.With([&](IAnalyzer& analyzer) {
            // Call progress has its own analyser, independent of the slot; call answer info and
            // HMP analytics act on whichever analyser the slot holds now.
            IAnalyzer& target = feature == kcfCallProgress ? *callProgress : analyzer;
            return target.SetEnable(on);
        });
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
}

int KMixerChannel::EnableCallProgress(bool on) {
    return EnableCallFeature(kcfCallProgress, on);
}

// Takes ownership of the new analyser. A reference obtained through With must not be kept beyond
// its callback, since the object behind it can be replaced here.
void KMixerChannel::ReplaceAnalyzer(std::unique_ptr<IAnalyzer> next) {
    analyzerSlot.Replace(std::move(next));
}

int KMixerChannel::EnableCallAnswerInfo(bool on) {
    if (IsAnalytics()) {
        // While HMP analytics is on, the slot belongs to it, so both enabling and disabling are
        // refused.
        if (enabledFeatures & kcfHmpAnalytics) {
            Log(klNotice, "Failed to %s call answer info, hmp analytics is enabled",
                on ? "enable" : "disable");
            return ksInvalidState;
        }
        auto fresh = std::make_unique<KCallAnalyzer>(*this);
        // Initialised before it enters the slot, so users of the slot never meet an unprepared
        // analyser.
        fresh->Initialize();
        ReplaceAnalyzer(std::move(fresh));
    }
    return EnableCallFeature(kcfCallAnswerInfo, on);
}

// If analytics is already in the slot, enabling only updates the locale before the common steps
// below. Disabling without it is ksInvalidState.
int KMixerChannel::EnableHMPAnalytics(bool on, KSystemLocale locale) {
    if (IsAnalytics()) {
        if (on)
            analyzerSlot.With([&](IAnalyzer& analytics) { analytics.locale = locale; });
    } else {
        if (!on)
            return ksInvalidState;
        std::unique_ptr<ZARUAnalytics> created;
        try {
            created = std::make_unique<ZARUAnalytics>(*this);
        } catch (const std::exception& e) {
            // A pattern file that does not load: the channel keeps its analyser.
            Log(klWarning, "%s exception: %s", "EnableHMPAnalytics", e.what());
            return ksFail;
        }
        // Must run while the old analyser is still in the slot, because EnableCallFeature disables
        // whatever it finds there.
        if (enabledFeatures & kcfCallAnswerInfo)
            EnableCallFeature(kcfCallAnswerInfo, false);
        created->locale = locale;
        ReplaceAnalyzer(std::move(created));
    }
    // Tone detection comes first: with media server signalling, EnableCallFeature refuses to
    // enable analytics without the kcfHmpDetection bit.
    const int result = AutoEnableHMPDetectionToAnalytics(on, locale);
    if (result != ksSuccess)
        return result;
    return EnableCallFeature(kcfHmpAnalytics, on);
}

int KMixerChannel::AutoEnableHMPDetectionToAnalytics(bool on, KSystemLocale locale) {
    // analyticsDetection records that analytics itself started the detection. If the detection was
    // already on, the flag stays false, so a later switch-off leaves it running for whoever
    // started it.
    if (on ? (enabledFeatures & kcfHmpDetection) != 0 : !analyticsDetection)
        return ksSuccess;
    const int result = KMixerChannelServices::Get().DetectionTones(*this, on, locale);
    if (result == ksSuccess) {
        SetEnabledFeature(kcfHmpDetection, on);
        analyticsDetection = on;
    }
    return result;
}

void KMixerChannel::AnalyzerStop() {
    // The state goes back to idle in each case, but the analyser is disabled only for an incoming
    // call without AutoCallAnalyzer.
    const bool disable = callStatus == kcsIncoming && !GetFeatureConfig("AutoCallAnalyzer");
    analyzerSlot.With([&](IAnalyzer& analyzer) {
        analyzer.SetCurrentState(kzasIdle);
        if (disable)
            analyzer.SetEnable(false);
    });
}

int KMixerChannel::SetVolume(KFeatureLocation::Location location, int step) {
    if (step < MinVolume || step > MaxVolume)
        return ksInvalidParams;
    try {
        dspHandlers[KDspFeatures::Volume].SetVolume(Self(), location, GainOf(step));
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    // Stored only once the DSP accepted it, because Mute uses this step to restore the gain.
    volume = step;
    return ksSuccess;
}

int KMixerChannel::Mute(KFeatureLocation::Location location, bool on) {
    try {
        // Muting sends gain 0 and leaves volume alone. With step 2 stored, unmuting sends 512
        // again.
        dspHandlers[KDspFeatures::Volume].SetVolume(Self(), location, on ? 0 : GainOf(volume));
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    return ksSuccess;
}

int KMixerChannel::SendBeep() {
    KDSPGenerationConfig generation;
    const unsigned serial = static_cast<unsigned>(device->GetSerial());
    const unsigned groupIndex = group ? group->GetGroupIndex() : 0;
    // Read for each beep, so a changed frequency or duration applies from the next one without
    // reopening the channel.
    config::KConfig<config::DSPConfig>::instance()->GetValue("Generation", generation, serial,
                                                             groupIndex, GetTech(), number);
    try {
        dspHandlers[KDspFeatures::Beep].Beep(Self(), generation.BeepFrequency,
                                             generation.BeepDuration);
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
        return ksNotAvailable;
    }
    return ksSuccess;
}

int KMixerChannel::Cadence(bool start, KCadenceParams* params) {
    // Stopping needs no parameters; null is refused only for a start.
    if (!start)
        return behaviours->StopCadence();
    if (!params)
        return ksInvalidParams;
    try {
        return behaviours->StartCadence(params);
    } catch (const KTemplateException<KParser>& e) {
        // A parser error becomes ksFail here; other exception types pass on to the caller.
        Log(klWarning, "StartCadence fail with msg: %s", e.what());
        return ksFail;
    }
}

int KMixerChannel::DoubleAnswer() {
    if (!KMixerBehaviours::IsDoubleAnswerSupported(GetSignaling())) {
        Log(klWarning, "Double answer not allowed on %s signaling ",
            KReporterMsg::GetString(GetSignaling()).c_str());
        return ksNotAvailable;
    }
    behaviours->StartDoubleAnswer();
    // Reports that the double answer was started; its outcome is not part of this result.
    return ksSuccess;
}
