/*
 * Models the far side of an analog line: setters change its condition, and getters work out what a
 * chip on it would measure. At queues steps by time, and Advance moves the line's own clock and
 * runs those that are due.
 */
#include "platform/obxsim/KObxFxoLine.h"

namespace obxsim {

namespace {
constexpr int8_t kIdleVolts = 48, kLoopVolts = 6;
constexpr int16_t kLoopMilliamps = 25;
}  // namespace

using Lock = std::lock_guard<std::recursive_mutex>;

void KObxFxoLine::SetFeed(bool present) {
    Lock hold(lock);
    feed = present;
}

void KObxFxoLine::SetRinging(bool on) {
    Lock hold(lock);
    ringing = on;
}

void KObxFxoLine::ReversePolarity() {
    Lock hold(lock);
    reversed = !reversed;
    ++reversals;
}

void KObxFxoLine::SetInUse(bool value) {
    Lock hold(lock);
    inUse = value;
}

void KObxFxoLine::SetLoop(int8_t volts, int16_t milliamps) {
    Lock hold(lock);
    forced = std::make_pair(volts, milliamps);
}

void KObxFxoLine::ClearLoop() {
    Lock hold(lock);
    forced.reset();
}

void KObxFxoLine::At(uint32_t ms, std::function<void(KObxFxoLine&)> step) {
    Lock hold(lock);
    script.emplace(ms, std::move(step));
}

void KObxFxoLine::Advance(uint32_t ms) {
    Lock hold(lock);
    now += ms;
    while (!script.empty() && script.begin()->first <= now) {
        // Taken out of the script before it runs, as the step may add others; one that is already
        // due runs in this same call. The recursive lock lets the step call the line's methods.
        auto step = std::move(script.begin()->second);
        script.erase(script.begin());
        step(*this);
    }
}

bool KObxFxoLine::Feed() {
    Lock hold(lock);
    return feed;
}

bool KObxFxoLine::Ringing() {
    Lock hold(lock);
    return feed && ringing;
}

bool KObxFxoLine::Reversed() {
    Lock hold(lock);
    return reversed;
}

bool KObxFxoLine::InUse() {
    Lock hold(lock);
    return inUse;
}

uint32_t KObxFxoLine::Reversals() {
    Lock hold(lock);
    return reversals;
}

int8_t KObxFxoLine::Voltage(bool offHook) {
    Lock hold(lock);
    // Values from SetLoop override feed, hook and polarity until ClearLoop.
    if (forced)
        return forced->first;
    if (!feed)
        return 0;
    // Use by another phone lowers the voltage just as going off hook does: 6 instead of 48, or -6
    // when reversed.
    const int8_t volts = offHook || inUse ? kLoopVolts : kIdleVolts;
    return reversed ? int8_t(-volts) : volts;
}

int16_t KObxFxoLine::Current(bool offHook) {
    Lock hold(lock);
    if (forced)
        return forced->second;
    // Unlike the voltage, the current ignores inUse and polarity.
    return feed && offHook ? kLoopMilliamps : 0;
}

}  // namespace obxsim
