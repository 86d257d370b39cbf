#pragma once
// Plays a tone cadence on a channel: through the channel's tone generator
// when it plays whole cadences, otherwise step by step, switching the tone
// on and off on one-shot timers.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "VX9/Channels/Behaviours/KBehaviorChannel.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"

class KCadenceParams;

class KCadenceBehavior {
public:
    static constexpr uint32_t MaxTimes = 16;
    static constexpr uint32_t MinTimeMs = 1;
    static constexpr uint32_t MaxTimeMs = 10000;
    // The tone that the software cadence switches on.
    static constexpr uint32_t CadenceTone = 8;

    explicit KCadenceBehavior(KBehaviorChannel& owner) : channel(owner) {}
    KCadenceBehavior(const KCadenceBehavior&) = delete;
    KCadenceBehavior& operator=(const KCadenceBehavior&) = delete;

    // 7 while blocked, 3 while playing, 5 for an odd count or a time outside
    // 1 to 10000 ms, 12 when the channel cannot generate tones.
    int Start(KCadenceParams* params);
    // 7 while blocked or when nothing plays; 12 when the tone cannot be
    // cleared.
    int Stop();

    bool IsPlaying() const { return playing.load(); }
    void SetBlocked(bool on) { blocked.store(on); }
    bool IsBlocked() const { return blocked.load(); }
    uint32_t GetMixerTrack() const { return mixerTrack; }

    // The timer of a step: the channel of the timeslot takes it.
    static void CadenceTimer(KBehaviorChannel& channel, uint64_t ticket);

private:
    int StartBySoftware(KCadenceParams* params);
    // One step: arms the next one (unless continuous) and switches the tone.
    void Step();
    void OnTimer(uint64_t ticket);

    std::atomic<bool> blocked{false};
    uint32_t times[MaxTimes] = {};
    uint32_t position = 0;
    uint32_t count = 0;
    uint32_t mixerTrack = 0;
    std::atomic<bool> playing{false};
    KBehaviorChannel& channel;
    // Guards the fields above and the timer: Start and Stop come from API
    // threads, steps from the timer thread.
    std::recursive_mutex lock;
    KBehaviorTimer timer;
};
