#pragma once
// The dead-man switch of one E1 link pair's by-pass relay: the host puts the
// pair on the line interface with a time-out and keeps it there by
// signalling; when the signals stop, the relay falls back to its loop by
// itself, so the E1 traffic passes straight through the module again.

#include <cstdint>

class TrunkByPassSupervisor {
public:
    // Relay positions reported by GetStatus.
    static constexpr uint32_t NotPresent = 0, OnLoop = 1, OnLiu = 2;

    // Reads whether the pair (its first link) has a relay, and its position.
    explicit TrunkByPassSupervisor(uint32_t pair);
    ~TrunkByPassSupervisor();
    TrunkByPassSupervisor(const TrunkByPassSupervisor&) = delete;
    TrunkByPassSupervisor& operator=(const TrunkByPassSupervisor&) = delete;

    uint32_t GetStatus() const;
    // Relay to loop; supervision ends.
    void Enable();
    // Relay to the line interface; with seconds above 0 back to loop after
    // that time unless Signal comes first.
    void Disable(uint32_t seconds);
    // The host's keep-alive: restarts the time-out, or leaves the loop again
    // when the time-out already struck.
    void Signal();

    static void TimeOutCallBack(void* supervisor);

    uint32_t Pair() const { return pair; }
    uint32_t TimeOut() const { return timeOut; }

private:
    void SetRelay(bool loop) const;
    void StartTimer();
    void StopTimer();

    uint32_t pair;
    bool present = false;
    uint32_t timeOut = 0;
    unsigned int timer = 0;
};
