#include "VX9/CallerId/ChannelCIdGenerator.h"

#include "VX9/vx9api.h"

bool ChannelCIdGenerator::isCallerIdentified() {
    Hold hold(lock);
    return profile && profile->isCallerIdentified();
}

bool ChannelCIdGenerator::isBeforeRing() {
    Hold hold(lock);
    return profile ? profile->isBeforeRing() : true;
}

int16_t ChannelCIdGenerator::getNumOfSkippedRings() {
    Hold hold(lock);
    return profile ? profile->getNumOfSkippedRings() : 0;
}

uint32_t ChannelCIdGenerator::getCallerIdDuration() {
    Hold hold(lock);
    return profile ? profile->getCallerIdDuration() : 0;
}

uint32_t ChannelCIdGenerator::getGuardTime() {
    Hold hold(lock);
    return profile ? profile->getGuardTime() : 0;
}

int ChannelCIdGenerator::setParameters(KMakeCallParams* params) {
    Hold hold(lock);
    return profile ? profile->setParameters(params) : ksFail;
}

int ChannelCIdGenerator::sendCallerId() {
    Hold hold(lock);
    if (!isCallerIdentified())
        return ksFail;
    return profile->sendCallerId();
}

void ChannelCIdGenerator::updateConfig(const config::CallerIdGeneratorProfile* configured) {
    const auto made = configured ? CallerIdGenerator::Make(*configured) : nullptr;
    updateConfig(made.get());
}
