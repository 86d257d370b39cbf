#include "VX9/CallerId/ChannelCIdDetector.h"

#include "VX9/vx9api.h"

bool ChannelCIdDetector::isCallerIdentified() {
    Hold hold(lock);
    return profile && profile->isCallerIdentified();
}

bool ChannelCIdDetector::isBeforeRing() {
    Hold hold(lock);
    return profile ? profile->isBeforeRing() : true;
}

int16_t ChannelCIdDetector::getNumOfSkippedRings() {
    Hold hold(lock);
    return profile ? profile->getNumOfSkippedRings() : 0;
}

void ChannelCIdDetector::reset() {
    Hold hold(lock);
    if (profile)
        profile->reset();
}

void ChannelCIdDetector::onRing(bool ringOn) {
    Hold hold(lock);
    if (profile)
        profile->onRing(ringOn);
}

bool ChannelCIdDetector::onData(unsigned char data) {
    Hold hold(lock);
    return profile && profile->onData(data);
}

int ChannelCIdDetector::getCallerId(unsigned& category, rozozi::kstring& number,
                                    rozozi::kstring& name) {
    Hold hold(lock);
    return profile ? profile->getCallerId(category, number, name) : ksFail;
}

bool ChannelCIdDetector::getCallerIdHeader(char& header) {
    Hold hold(lock);
    return profile && profile->getCallerIdHeader(header);
}

void ChannelCIdDetector::updateConfig(const config::CallerIdDetectorProfile* configured) {
    const auto made = configured ? CallerIdDetector::Make(*configured) : nullptr;
    updateConfig(made.get());
}

void ChannelCIdDetector::onTimer(uint64_t copy, unsigned slot, uint64_t ticket) {
    Hold hold(lock);
    if (profile && profile->Identity() == copy)
        profile->TimerFired(slot, ticket);
}
