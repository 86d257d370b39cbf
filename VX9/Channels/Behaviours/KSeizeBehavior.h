#pragma once
// Seizes a channel for an outgoing call: asynchronously, the result then
// arriving as EV_SEIZE_SUCCESS or EV_SEIZE_FAIL, or synchronously, the
// caller waiting for the result at most the seize time-out.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "VX9/Channels/Behaviours/KBehaviorChannel.h"

class KSeizeBehavior {
public:
    enum Mode : uint32_t { Synchronous = 0, Asynchronous = 1 };
    enum State : uint32_t { Waiting = 0, Seized = 1, Failed = 2 };
    static constexpr uint32_t DefaultTimeoutMs = 7000;
    static constexpr uint32_t MaxTimeoutMs = 60000;
    static constexpr int32_t EvSeizeSuccess = 9;
    static constexpr int32_t EvSeizeFail = 10;

    explicit KSeizeBehavior(KBehaviorChannel& owner) : channel(owner) {}
    ~KSeizeBehavior();
    KSeizeBehavior(const KSeizeBehavior&) = delete;
    KSeizeBehavior& operator=(const KSeizeBehavior&) = delete;

    void Seize(const char* params);
    // 0 seized; 2 no result within the time-out; 4, 7, 3 or 1 by the
    // failure reason.
    int SyncSeize(const char* params);
    // Above 60 s the default is kept, with a warning.
    void SetTimeout(uint32_t ms);
    uint32_t GetTimeout() const { return timeout.load(); }
    // The channel's signalling reports the seize result.
    void OnSeizeResult(bool seized, int reason);

    static const char* StateName(State state);

private:
    void OpenEvent();
    // Clears the handle under the lock before closing it: a result that
    // comes later finds no handle to signal.
    void CloseEvent();
    int FailureResult() const;

    std::atomic<int32_t> reason{0};
    std::mutex eventLock;
    void* event = nullptr;
    std::atomic<uint32_t> mode{Asynchronous};
    KBehaviorChannel& channel;
    std::atomic<uint32_t> state{Waiting};
    std::atomic<uint32_t> timeout{DefaultTimeoutMs};
};
