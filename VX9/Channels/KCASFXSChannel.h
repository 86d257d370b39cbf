#pragma once
// An FXS line carried on the signalling bits of an E1 time slot of an FXS
// board: received 0001 is off hook, 1001 on hook; sent 0001 rings the
// line, 1001 is idle. A hook flash is a long pulse on bit A.

#include <cstdint>

#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KCASChannel.h"
#include "VX9/FXS/FxsCallerIdInterface.h"
#include "VX9/FXS/FxsRingInterface.h"

enum KCASFXSState : int32_t {
    kcasfxsOnHook = 0,
    kcasfxsOffHook = 1,
    kcasfxsRinging = 2,
    kcasfxsFailed = 3,
};
const char* KCASFXSStateName(KCASFXSState state);

class KCASFXSChannel : public KCASChannel, public FxsCallerIdInterface, public FxsRingInterface {
public:
    static constexpr uint8_t LineOffHook = 0x1;
    static constexpr uint8_t LineOnHook = 0x9;
    static constexpr uint8_t LineRing = 0x1;
    static constexpr uint8_t LineIdle = 0x9;
    // A long pulse on bit A alone.
    static constexpr uint8_t FlashBits = 0x8;

    explicit KCASFXSChannel(KChannelGroup* group);

    KLogger* GetLogger() const override { return &FxsRingInterface::LoggerCallControl; }
    // The caller-ID generator of the line's profile.
    ChannelCIdGenerator* GetCallerIdGenerator() override { return &generator; }
    void ReloadConfCallerId() override { BindLineCallerId(*this, generator); }
    KMixerChannel* getFxsChannel() override { return this; }
    // The DSP channel of the line on an FXS board.
    uint32_t GetTimeSlot() const override;

    int32_t MakeCall(KMakeCallParams* params) override;
    // Without parameters (the answer timer ran out): no answer.
    int32_t Disconnect(KDisconnectParams* params) override;
    void Reset() override {}
    void StartUpDelayed() override;
    void OnLineReceived(uint8_t bits) override;
    void OnCASPulseDetected(uint8_t longBits, uint8_t shortBits) override;
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    void GetStatus(VX9_CHANNEL_STATUS* status) override;

    void RingOn() override { SetLine(LineRing); }
    void RingOff() override { SetLine(LineIdle); }
    bool IsRingingState() override { return state == kcasfxsRinging; }
    void TimeOutForConnection() override;

    KCASFXSState GetLineState() const { return state; }
    bool IsLineUsable() const { return usable; }

protected:
    int LogDevice() const override;
    int LogChannel() const override { return static_cast<int>(GetNumber()); }

private:
    // Leaving the ringing state stops the line's ring cadence.
    void SetState(KCASFXSState next);
    void PulseDetectionOn();
    void IndSeizureStart();
    void IndConnect();
    void IndChannelRelease();
    void IndNoAnswer();
    void IndFlash();
    void IndLineSignalFail();

    KCASFXSState state = kcasfxsOnHook;
    bool usable = false;
};
