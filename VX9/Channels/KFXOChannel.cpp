#include "VX9/Channels/KFXOChannel.h"

#include "VX9/CallerId/KLineCallerId.h"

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
