/*
 * Copies the string into digits and offers it whole to the generator; when that is refused, sends
 * the first digit and leaves next on the second. Each later digit goes out when OnDtmfSent is
 * called, normally after the digit timer has reached the channel's HandleDtmfSent. A null next, or
 * one on the terminator, means free, so a string taken by the generator never makes the behaviour
 * busy. The lock is recursive because the public methods call CallMsgHandler, which takes it
 * again.
 */
#include "VX9/Channels/Behaviours/KDtmfBehavior.h"

#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/vx9api.h"

namespace {

// The device classes whose FXO lines show that they are dialling.
bool FlagsFxoDialling(const KChannelPlace& place) {
    return place.deviceType == 19 || (place.deviceType == 22 && place.signaling == ksigAnalogFXO);
}

}  // namespace

int KDtmfBehavior::DialDtmf(const char* text) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (blocked.load())
        return ksInvalidState;
    // A null text becomes length 0: Dial then copies nothing and passes on its own zeroed buffer.
    return Dial(text, text ? strlen(text) : 0, nullptr);
}

int KDtmfBehavior::DialDtmf(const rozozi::kstring& text, uint32_t toneMs, uint32_t pauseMs) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Timing given{toneMs, pauseMs};
    return Dial(text.c_str(), text.length(), &given);
}

int KDtmfBehavior::Dial(const char* text, size_t length, const Timing* given) {
    if (!IsFreeLocked())
        return ksBusy;
    // The buffer holds 21 bytes, so after 20 digits the last zero from memset still ends the
    // string.
    if (length > MaxDigits)
        return ksOverflow;
    memset(digits, 0, sizeof(digits));
    if (length > 0)
        memcpy(digits, text, length);
    next = nullptr;
    if (DialByGenerator(digits, length, given))
        return ksSuccess;

    Timing timing = given ? *given : ConfiguredTiming();
    toneTime = timing.tone;
    pauseTime = timing.pause;
    if (digits[0] == '\0')
        return ksSuccess;
    // A first digit that cannot be sent leaves nothing pending, so that the
    // channel does not stay busy with a string that never advances.
    if (CallMsgHandler(digits[0]) == ksNotAvailable)
        return ksNotAvailable;
    // The lock is still held, so a timer of the first digit that fires early waits in OnDtmfSent
    // until next is set.
    next = &digits[1];
    return ksSuccess;
}

bool KDtmfBehavior::DialByGenerator(const char* text, size_t length, const Timing* given) {
    try {
        KDspHandler& generator = channel.DspHandler(KBehaviorFeature::DtmfGeneration);
        if (given)
            generator.SendDtmfBuffer(channel.Ref(), rozozi::kstring(text), given->tone,
                                     given->pause);
        else
            generator.SendDtmfBuffer(channel.Ref(), text, static_cast<uint32_t>(length));
    } catch (const KNotImplementedException&) {
        return false;
    }
    // Type 19 counts with every signalling, type 22 only with analog FXO.
    if (FlagsFxoDialling(channel.Place()))
        channel.SetFxoDialling(true);
    return true;
}

KDtmfBehavior::Timing KDtmfBehavior::ConfiguredTiming() const {
    KChannelPlace place = channel.Place();
    KDSPGenerationConfig generation;
    config::KConfig<config::DSPConfig>::instance()->GetValue(
        "Generation", generation, place.deviceSerial, place.groupIndex, place.tech, place.channel);
    // Only the pause is replaced for SIP: a configured tone of 100 ms gives 250 ms per digit
    // there.
    uint32_t pause = place.deviceType == SipDeviceType ? SipPauseMs : generation.SilenceGenTimeDtmf;
    return Timing{generation.DtmfGenTime, pause};
}

int KDtmfBehavior::SendDtmf(char digit) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (blocked.load())
        return ksInvalidState;
    if (!IsFreeLocked())
        return ksBusy;
    return CallMsgHandler(digit);
}

int KDtmfBehavior::CallMsgHandler(char digit) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    try {
        int result = ksSuccess;
        // The mixer's answer is logged and returned, but does not keep the digit from being sent.
        if (channel.Place().boardDevice)
            result = channel.MixerOnSendDtmf();
        bool timerWanted = false;
        channel.DspHandler(KBehaviorFeature::DtmfGeneration)
            .SendDtmf(channel.Ref(), digit, timerWanted);
        channel.Log(klTrace, "TX_DTMF: %c (ret=%d)", digit, result);
        if (timerWanted) {
            uint64_t ticket = 0;
            // The lock spans arming and recording, so Forget cannot look for the ticket before it
            // is in the list.
            unsigned id = KBehaviorTimers::StartFor(channel, toneTime + pauseTime,
                                                    &KDtmfBehavior::DtmfSentTimer, ticket);
            if (id != 0)
                digitTimers.emplace_back(ticket, id);
        }
        return result;
    } catch (const KNotImplementedException& e) {
        channel.Log(klTrace, "%s", e.what());
        return ksNotAvailable;
    }
}

void KDtmfBehavior::DtmfSentTimer(KBehaviorChannel& channel, uint64_t ticket) {
    // Forget releases the lock before the channel is called, and HandleDtmfSent may then arm the
    // timer of the next digit.
    channel.GetDtmfBehavior().Forget(ticket);
    channel.HandleDtmfSent();
}

void KDtmfBehavior::Forget(uint64_t ticket) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    std::erase_if(digitTimers, [ticket](const auto& timer) { return timer.first == ticket; });
}

KDtmfBehavior::~KDtmfBehavior() {
    // DtmfSentTimer calls HandleDtmfSent whatever the ticket, so a timer left armed could advance
    // a string on the channel that serves the timeslot next.
    for (const auto& timer : digitTimers)
        KBehaviorTimers::StopFor(timer.second);
}

bool KDtmfBehavior::OnDtmfSent() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (IsFreeLocked())
        return true;
    // For "12", the first call sends 2 and sets next to null, returning false; the second finds
    // nothing left and returns true. The behaviour therefore counts as free while the last digit
    // is still sounding.
    char digit = *next;
    ++next;
    if (*next == '\0')
        next = nullptr;
    CallMsgHandler(digit);
    return false;
}

bool KDtmfBehavior::IsFree() const {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return IsFreeLocked();
}
