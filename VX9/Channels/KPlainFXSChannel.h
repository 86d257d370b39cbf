#pragma once
// An analog line towards a phone, on a module. The module reports the
// telephone's hook changes; the line reports them as a call from the
// telephone (seizure start), an answer, a flash or a release. Ringing and
// the make-call of the line are not built yet.

#include <cstdint>

#include "VX9/CallerId/ChannelCIdGenerator.h"
#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/Handlers/KHook.h"

// The line status, reported as the AddInfo of the channel status.
enum KFXSChannelStatus : int32_t {
    kfxsOnHook = 0,
    kfxsOffHook = 1,
    kfxsRinging = 2,
    kfxsFailed = 3,
};
const char* KFXSChannelStatusName(KFXSChannelStatus status);

class KPlainFXSChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KPlainFXSChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXS, "FXS") {}

    // The caller-ID generator of the line's profile.
    ChannelCIdGenerator* GetCallerIdGenerator() override { return &callerId; }
    void ReloadConfCallerId() override { BindLineCallerId(*this, callerId); }

    // The module's hook report. An on-hook is held until it outlasts the
    // flash validation time (a release) or the telephone is lifted again
    // (a flash, or a bounce when within the flash threshold).
    void HandleHookChanged(KHook::Options option);
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    void SoftTickTimer(uint32_t tick) override;
    void GetStatus(VX9_CHANNEL_STATUS* status) override;

    KFXSChannelStatus GetLineStatus() const { return lineStatus; }

private:
    void SetLineStatus(KFXSChannelStatus next);
    void RingOff();
    void IndConnect();
    void IndSeizureStart();
    void IndChannelRelease();
    void IndFlash();

    ChannelCIdGenerator callerId{this};
    KFXSChannelStatus lineStatus = kfxsFailed;
    KHook::Options hook = KHook::OnHook;
    // Milliseconds of the last on-hook; 0 when none is pending.
    uint32_t onHookStamp = 0;
};
