#include "VX9/Channels/KFXOChannel.h"

#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/KEventCreation.h"

const char* KFXODaughterTypeName(KFXODaughterType type) {
    switch (type) {
        case kfdtUnknown:
            return "unknown";
        case kfdtStandard:
            return "standard";
        case kfdtCallProgress:
            return "call progress";
    }
    return "invalid";
}

void KFXOChannel::SetDaughterType(uint32_t reported) {
    const bool known = reported == kfdtStandard || reported == kfdtCallProgress;
    daughterType = known ? static_cast<KFXODaughterType>(reported) : kfdtUnknown;
}

void KFXOChannel::ReloadConfCallerId() {
    BindLineCallerId(*this, callerId);
}

// ---- Line events -----------------------------------------------------------------

void KFXOChannel::HandleLineStateChanged(uint32_t state) {
    Trace("Branch state: %u", state);
    switch (state) {
        case 0:
            Trace("Physical ok");
            OnPhysicalOk();
            break;
        case 1:
            lineReady = true;
            break;
        case 2:
            lineReady = true;
            HandlePhysicalFail(2);
            break;
        case 4:
            lineReady = false;
            HandlePhysicalFail(2);
            break;
        case 5:
            lineReady = false;
            HandlePhysicalFail(6);
            break;
        default:
            Log(klWarning, "Unhandled branch state: %d", static_cast<int>(state));
            break;
    }
}

void KFXOChannel::HandleHookOff() {
    if (!lineSensed)
        Log(klNotice, "OnHookOff with physical line down");
    if (monitorReleaseTick != 0) {
        // Back off hook within the flash time: the release was a flash.
        monitorReleaseTick = 0;
        CreateAndEnqueueEvent(kceFlash, static_cast<KChannel*>(this), 0, nullptr, 0);
        return;
    }
    if (daughterType == kfdtStandard) {
        EnableAutoFeatures();
        NotifySeizureStart(0, 0);
        return;
    }
    Log(klNotice, "OnHookOff received in KDAA interface");
}

// The incoming-call path of a line (ring counting, caller ID, new call)
// belongs to the FXO call control, which is not built yet.
void KFXOChannel::HandleRingVariation(bool) {
    Refuse("KFXOChannel::HandleRingVariation");
}

void KFXOChannel::HandlePolarityReversal() {
    KChannelGroup* group = GetGroup();
    if (connected && group &&
        group->GetConfig().GetSignalingConfig<KFxoProfile>().DisconnectOnPolarityReversal) {
        Trace("EV_DISCONNECT by polarity reversal");
        NotifyDisconnect("", 0, 0);
    }
    CreateAndEnqueueEvent(kcePolarityReversal, static_cast<KChannel*>(this), 0, nullptr, 0);
}
