#pragma once
// An analog line towards a central office.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "VX9/CallerId/ChannelCIdDetector.h"
#include "VX9/Channels/KBasicChannel.h"

class KFxoProfile;

// The line interface that the board's daughter board gives a group of lines.
enum KFXODaughterType : uint32_t {
    kfdtUnknown = 0,
    kfdtStandard = 6,
    kfdtCallProgress = 15,
};
const char* KFXODaughterTypeName(KFXODaughterType type);

class KFXOChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KFXOChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXO, "FXO") {}

    // Only the known line interfaces are kept; any other value stores 0.
    void SetDaughterType(uint32_t reported);
    KFXODaughterType GetDaughterType() const { return daughterType; }
    // The line interface that detects call progress by itself.
    bool DetectsCallProgress() const { return daughterType == kfdtCallProgress; }

    // ---- Line events of the board and module decoders
    // The line interface's branch state: 0 sound, 1 ready, 2 ready but
    // failing, 4 and 5 down; any other is only logged.
    void HandleLineStateChanged(uint32_t state);
    // The monitored telephone went off hook.
    void HandleHookOff();
    // Ring start (true) and end (false): an incoming call is announced
    // (EV_NEW_CALL with its caller ID) 200 ms after the ring end that makes
    // enough rings, and released 10 s after the last ring end unanswered.
    void HandleRingVariation(bool on);
    void SoftTickTimer(uint32_t tick) override;
    void OnPhysicalFail(int32_t& cause) override;
    ~KFXOChannel() override;
    static constexpr uint32_t RingTimerMs = 200;
    static constexpr uint32_t AbandonedCallMs = 10000;
    void HandlePolarityReversal();
    bool IsLineReady() const { return lineReady; }
    bool IsConnected() const { return connected; }
    bool IsIncoming() const { return incoming; }
    uint32_t GetRings() const { return rings; }

    // The caller-ID detector of the line's profile.
    ChannelCIdDetector* GetCallerIdDetector() override { return &callerId; }
    void ReloadConfCallerId() override;

private:
    void IndSeizureStart();
    void IndRing();
    void RingTimer(uint64_t generation);
    static void RingTimerCallback(void* data);
    void StopRingTimer();
    uint32_t GetRingsToNotify();
    void ResetParams();
    const KFxoProfile& Profile();

    KFXODaughterType daughterType = kfdtUnknown;
    bool lineSensed = true;
    bool lineReady = false;
    bool connected = false;
    // On a monitor line, when the monitored telephone went on hook; 0 none.
    uint32_t monitorReleaseTick = 0;
    bool incoming = false;
    bool newCallSent = false;
    uint32_t rings = 0;
    // The last incoming-call activity (start or ring end); 0 not timing.
    uint32_t seizureTick = 0;
    // The pending ring timer and the generation that its token carries:
    // a stopped or replaced timer finds another generation and does nothing.
    std::mutex ringLock;
    unsigned ringTimer = 0;
    uint64_t ringGeneration = 0;
    ChannelCIdDetector callerId{this};
};
