#pragma once
// An analog trunk line towards an exchange, attached as a telephone would
// be. It announces the exchange's rings with their caller ID, answers by
// going off hook, seizes and dials for outgoing calls under call progress
// (which tells it of dial tone and of the far end's answer), flashes, and
// follows polarity reversals and the line's health. A high-impedance
// monitor line only reports what happens on a line someone else uses.

#include <cstdint>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "VX9/CallerId/ChannelCIdDetector.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"
#include "VX9/Channels/KMixerChannel.h"

class KFxoProfile;

// The circuit that serves the line, which decides what the channel can do.
enum KFXODaughterType : uint32_t {
    kfdtNone = 0,            // the line cannot be used
    kfdtHighImpedance = 6,   // a passive monitor of someone else's line
    kfdtLineInterface = 15,  // a full trunk interface (DAA)
};
const char* KFXODaughterTypeName(KFXODaughterType type);

class KFXOChannel : public KMixerChannel {
public:
    static KLogger Logger;
    static constexpr uint32_t RingTimerMs = 200;
    static constexpr uint32_t AbandonedCallMs = 10000;
    // A pulse digit this soon after the line's own seize, answer or flash
    // is the line's own doing and is not reported.
    static constexpr uint32_t PulseSuppressionMs = 4999;
    static constexpr size_t DialBufferDigits = 20;
    static constexpr int CmEnableHighImpEvents = 61;
    static constexpr int CmDisableHighImpEvents = 62;

    explicit KFXOChannel(KChannelGroup* group);
    ~KFXOChannel() override;

    // ---- Channel operations
    void InternalSeize(const char* origin) override;
    KLogger* GetLogger() const override { return &Logger; }
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    bool IsCallProgressDependent(KCPDependenceType) override { return true; }
    KSignaling GetSignaling() const override { return ksigAnalogFXO; }
    rozozi::kstring GetTech() const override { return "FXO"; }
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t Flash() override;
    void OnPhysicalOk() override;
    void OnCallProgress(uint32_t type, int32_t info) override;
    void OnPhysicalFail(int32_t& cause) override;
    void OnDtmfSent() override;
    void SoftTickTimer(uint32_t tick) override;
    void StartUp() override;
    void ReloadConfCallerId() override;
    void SetChannelResources(const KChannelGroupProfile& profile) override;
    void OnPulseDetected(char digit, bool& report) override;
    void OnDtmfDetected(char digit) override;
    void OnFskDetected(char byte) override;
    ChannelCIdDetector* GetCallerIdDetector() override { return &callerId; }

    // Only the known circuits are kept; any other value stores 0. A line
    // interface turns call progress on.
    void SetDaughterType(uint32_t reported);
    KFXODaughterType GetDaughterType() const { return daughterType; }
    bool IsLineInterface() const { return daughterType == kfdtLineInterface; }
    bool IsHighImpedance() const { return daughterType == kfdtHighImpedance; }

    // ---- Line events of the board and module decoders
    // Ring start (true) and end (false): the call is announced (EV_NEW_CALL
    // with its caller ID) 200 ms after the ring end that makes enough rings,
    // and released more than 10 s after the last ring end unanswered.
    void HandleRingVariation(bool on);
    // The monitored telephone went off hook.
    void HandleHookOff();
    void HandleLineSenseVariation(bool sensed);
    // The line interface's branch state: 0 sound, 1 ready, 2 ready but
    // failing, 4 and 5 down; any other is only logged.
    void HandleLineStateChanged(uint32_t state);
    void HandlePolarityReversal();

    // CM_ENABLE_HIGH_IMP_EVENTS and CM_DISABLE_HIGH_IMP_EVENTS.
    static int CmdHighImpedanceEvents(const KChannelRef& channel, VX9_COMMAND* command);

    // ---- What tests and queries read
    bool IsLineReady() const { return lineReady; }
    bool IsConnected() const { return connected; }
    bool IsIncoming() const { return incoming; }
    bool IsDialPending() const { return dialPending; }
    bool IsDialling() const { return dialling; }
    uint32_t GetRings() const { return rings; }

private:
    bool IsUsable() const { return lineReady && daughterType != kfdtNone; }
    void IndSeizureStart();
    void IndRing();
    void IndSeizeResult(bool ok, int32_t info);
    void ArmRingTimer();
    void StopRingTimer();
    static void RingTimerFired(KBehaviorChannel& channel, uint64_t ticket);
    void RingTimer();
    uint32_t GetRingsToNotify();
    void AnnounceCall();
    void AssureHookOnAndIndRelease();
    void ResetParams();
    void SetHook(KHook::Options option);
    const KFxoProfile& Profile();

    bool dialPending = false;
    bool lineSensed = true;
    bool lineReady = false;
    bool connected = false;
    KFXODaughterType daughterType = kfdtNone;
    uint32_t rings = 0;
    bool incoming = false;
    bool newCallSent = false;
    // The line's own last seize, answer or flash; 0 none.
    uint32_t lastActionTick = 0;
    // The last incoming-call activity (start or ring end); 0 not timing.
    uint32_t seizureTick = 0;
    // On a monitor line, when the monitored telephone went on hook; 0 none.
    uint32_t monitorReleaseTick = 0;
    ChannelCIdDetector callerId{this};
    char dialBuffer[DialBufferDigits + 1] = {};
    bool releaseAfterDial = false;
    bool dialling = false;
    // The ring events and the timer thread both reach the ring timer.
    std::mutex ringLock;
    KBehaviorTimer ringTimer;
};
