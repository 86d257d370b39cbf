/*
 * Offers the whole time list to the channel's generator and, when that raises
 * KNotImplementedException, plays it as a chain of one-shot timers. Each Step of the chain arms
 * the next timer and switches the tone; the firing comes back through CadenceTimer to OnTimer,
 * which steps on only for the pending ticket. Start, Stop and OnTimer take the lock, so
 * StartBySoftware and Step run with it held.
 */
#include "VX9/Channels/Behaviours/KCadenceBehavior.h"

#include <cstdlib>

#include "ROzozi/KBaseException.h"
#include "VX9/KCommandParams.h"
#include "VX9/vx9api.h"

namespace {

constexpr int MixerTrackSlot = 1;  // "mixer_track" of KCadenceParams

}  // namespace

int KCadenceBehavior::Start(KCadenceParams* params) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (blocked.load())
        return ksInvalidState;
    if (playing.load())
        return ksBusy;
    // Stop leaves the timer alone when ClearCadence succeeds, so a step of an earlier run could
    // still be pending here.
    timer.Disarm();
    // Times come in on/off pairs: 0, 2 and so on up to 16 entries pass, 3 is refused.
    if (params->count < 0 || params->count > static_cast<int>(MaxTimes) || params->count % 2 != 0)
        return ksInvalidParams;
    for (int i = 0; i < params->count; ++i)
        if (params->times[i] < static_cast<int>(MinTimeMs) ||
            params->times[i] > static_cast<int>(MaxTimeMs))
            return ksInvalidParams;
    count = static_cast<uint32_t>(params->count);
    for (uint32_t i = 0; i < count; ++i)
        times[i] = static_cast<uint32_t>(params->times[i]);

    try {
        channel.DspHandler(KBehaviorFeature::ToneGeneration)
            .GenerateCadence(channel.Ref(), times, count, 0);
    } catch (const KNotImplementedException&) {
        return StartBySoftware(params);
    }
    playing.store(true);
    position = 0;
    return ksSuccess;
}

int KCadenceBehavior::StartBySoftware(KCadenceParams* params) {
    if (channel.Place().boardDevice) {
        if (const char* track = params->Value(MixerTrackSlot)) {
            // Text without digits parses as 0. With a capacity of 4, tracks 0 to 3 pass and 4 is
            // refused.
            mixerTrack = static_cast<uint32_t>(strtoul(track, nullptr, 10));
            if (mixerTrack >= channel.MixerCapacity())
                return ksInvalidParams;
        }
    }
    // Set before Step, which returns at once while playing is false.
    playing.store(true);
    position = 0;
    try {
        Step();
    } catch (const KNotImplementedException& e) {
        playing.store(false);
        timer.Disarm();
        channel.Log(klTrace, "%s %s", "Start", e.what());
        return ksNotAvailable;
    }
    return ksSuccess;
}

void KCadenceBehavior::Step() {
    if (blocked.load() || !playing.load() || channel.IsApiStopping())
        return;
    // Even positions sound, odd ones are silent. With times 400 and 200, the tone starts with a
    // 400 ms timer, silence follows with a 200 ms timer, and position wraps to 0. With count 0 no
    // timer is armed and the tone holds.
    if (count != 0)
        timer.Arm(channel, times[position], &KCadenceBehavior::CadenceTimer);
    KDspHandler& generator = channel.DspHandler(KBehaviorFeature::ToneGeneration);
    if (position % 2 == 1)
        generator.ClearFrequencies(channel.Ref());
    else
        generator.GenerateFrequency(channel.Ref(),
                                    static_cast<KGeneratingFrequency::Frequency>(CadenceTone), 0);
    if (++position >= count)
        position = 0;
}

void KCadenceBehavior::CadenceTimer(KBehaviorChannel& channel, uint64_t ticket) {
    if (KCadenceBehavior* behavior = channel.GetCadenceBehavior())
        behavior->OnTimer(ticket);
}

void KCadenceBehavior::OnTimer(uint64_t ticket) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (timer.TakeFired(ticket))
        Step();
}

int KCadenceBehavior::Stop() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (blocked.load() || !playing.load())
        return ksInvalidState;
    playing.store(false);
    try {
        channel.DspHandler(KBehaviorFeature::ToneGeneration).ClearCadence(channel.Ref());
        return ksSuccess;
    } catch (const KNotImplementedException&) {
    }
    timer.Disarm();
    try {
        channel.DspHandler(KBehaviorFeature::ToneGeneration).ClearFrequencies(channel.Ref());
    } catch (const KNotImplementedException&) {
        return ksNotAvailable;
    }
    return ksSuccess;
}
