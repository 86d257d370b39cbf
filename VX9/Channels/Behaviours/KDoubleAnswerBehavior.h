#pragma once
// Refuses collect calls by answering, dropping and answering again: a
// collect call is charged only when the first answer is held. The steps are
// one-shot timers of the configured delay.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "VX9/Channels/Behaviours/KBehaviorChannel.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"

class KDoubleAnswerBehavior {
public:
    enum Stage : int32_t { Answered = 0, Dropped = 1, Done = 2, Idle = 3 };
    static constexpr int32_t CmDisconnect = 5;
    static constexpr int32_t CmConnect = 6;

    explicit KDoubleAnswerBehavior(KBehaviorChannel& owner) : channel(owner) {}
    KDoubleAnswerBehavior(const KDoubleAnswerBehavior&) = delete;
    KDoubleAnswerBehavior& operator=(const KDoubleAnswerBehavior&) = delete;

    // Reads the channel's collect-call settings ("DropCollectCalls").
    void Configure();
    void Start();
    // Back to idle; a pending step does not run any more.
    void Stop();
    bool IsValidStart() const { return stage.load() == Idle; }
    bool IsEnabled() const { return enabled.load(); }
    uint32_t GetDelay() const { return delay.load(); }
    Stage GetStage() const { return static_cast<Stage>(stage.load()); }
    // The signallings that answer and drop as the behaviour needs.
    static bool IsSupported(KSignaling signaling);
    static bool IsSupported(const KChannelRef& channel);
    static const char* StageName(Stage stage);

    // The timer of a step: the channel of the timeslot takes it.
    static void DoubleAnswerTimer(KBehaviorChannel& channel, uint64_t ticket);

private:
    void OnTimer(uint64_t ticket);
    void Drop(const KChannelPlace& place);
    void AnswerAgain(const KChannelPlace& place);

    std::atomic<int32_t> stage{Idle};
    KBehaviorChannel& channel;
    std::atomic<uint32_t> delay{500};
    std::atomic<bool> enabled{false};
    std::atomic<bool> answering{false};
    // Guards the timer: Start and Stop come from API threads, steps from the
    // timer thread.
    std::recursive_mutex lock;
    KBehaviorTimer timer;
};
