#pragma once
// An analog line towards a phone, on a module. The module reports the
// telephone's hook changes; the line reports them as a call from the
// telephone (seizure start), an answer, a flash or a release. A make-call
// rings the telephone through the ring scheduler, with the caller ID
// before the first ring or in the first pause.

#include <cstdint>

#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/FXS/FxsCallerIdInterface.h"
#include "VX9/FXS/FxsRingInterface.h"
#include "VX9/Handlers/KHook.h"
#include "VX9/Handlers/KRing.h"

class KFxsProfile;

// The line status, reported as the AddInfo of the channel status.
enum KFXSChannelStatus : int32_t {
    kfxsOnHook = 0,
    kfxsOffHook = 1,
    kfxsRinging = 2,
    kfxsFailed = 3,
};
const char* KFXSChannelStatusName(KFXSChannelStatus status);

// The FXS profile of a line's channel group.
const KFxsProfile& FxsProfileOf(KMixerChannel& line);

class KPlainFXSChannel : public KBasicChannel<KMixerChannel>,
                         public FxsCallerIdInterface,
                         public FxsRingInterface {
public:
    explicit KPlainFXSChannel(KChannelGroup* group);

    KLogger* GetLogger() const override { return &FxsRingInterface::LoggerCallControl; }
    // The caller-ID generator of the line's profile.
    ChannelCIdGenerator* GetCallerIdGenerator() override { return &generator; }
    void ReloadConfCallerId() override;
    void StartUp() override;
    KMixerChannel* getFxsChannel() override { return this; }

    int32_t MakeCall(KMakeCallParams* params) override;
    // Without parameters (the answer timer ran out): no answer.
    int32_t Disconnect(KDisconnectParams* params) override;

    // The module's hook report. An on-hook is held until it outlasts the
    // flash validation time (a release) or the telephone is lifted again
    // (a flash, or a bounce when within the flash threshold).
    void HandleHookChanged(KHook::Options option);
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    void SoftTickTimer(uint32_t tick) override;
    void GetStatus(VX9_CHANNEL_STATUS* status) override;

    void RingOn() override;
    void RingOff() override;
    bool IsRingingState() override { return lineStatus == kfxsRinging; }
    void TimeOutForConnection() override;

    KFXSChannelStatus GetLineStatus() const { return lineStatus; }

protected:
    int LogDevice() const override;
    int LogChannel() const override { return static_cast<int>(GetNumber()); }

private:
    void SetLineStatus(KFXSChannelStatus next);
    void SetRing(KRing::Options option);
    void IndConnect();
    void IndSeizureStart();
    void IndChannelRelease();
    void IndNoAnswer();
    void IndFlash();

    KFXSChannelStatus lineStatus = kfxsFailed;
    KHook::Options hook = KHook::OnHook;
    // Milliseconds of the last on-hook; 0 when none is pending.
    uint32_t onHookStamp = 0;
};
