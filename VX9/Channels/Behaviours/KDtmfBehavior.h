#pragma once
// Dials a DTMF string on a channel: through the channel's DTMF generator
// when it takes a whole string, otherwise digit by digit, each digit followed
// by its pause on a one-shot timer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/Channels/Behaviours/KBehaviorChannel.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"

class KDtmfBehavior {
public:
    static constexpr unsigned MaxDigits = 20;
    // The pause after a digit on the software SIP device, whatever the
    // generation settings say.
    static constexpr uint32_t SipPauseMs = 150;
    static constexpr int SipDeviceType = 17;

    explicit KDtmfBehavior(KBehaviorChannel& owner) : channel(owner) {}
    virtual ~KDtmfBehavior();
    KDtmfBehavior(const KDtmfBehavior&) = delete;
    KDtmfBehavior& operator=(const KDtmfBehavior&) = delete;

    // 7 while blocked, 3 while a string is being dialled, 9 above 20 digits.
    int DialDtmf(const char* digits);
    // With the digit and pause times given; the block is not checked.
    int DialDtmf(const rozozi::kstring& digits, uint32_t toneMs, uint32_t pauseMs);
    // One digit: 7 while blocked, 3 while a string is being dialled.
    int SendDtmf(char digit);
    // Sends one digit to the generator and times its end when it asks.
    int CallMsgHandler(char digit);
    // The end of a software digit: sends the next one; true when the string
    // had already been finished.
    bool OnDtmfSent();
    bool IsFree() const;

    // The software register signalling of R2 holds the tone generator.
    void SetBlocked(bool on) { blocked.store(on); }
    bool IsBlocked() const { return blocked.load(); }
    uint32_t GetToneTime() const { return toneTime; }
    uint32_t GetPauseTime() const { return pauseTime; }

    // The timer of a digit's end: the channel of the timeslot handles it.
    static void DtmfSentTimer(KBehaviorChannel& channel, uint64_t ticket);

private:
    struct Timing {
        uint32_t tone;
        uint32_t pause;
    };
    int Dial(const char* digits, size_t length, const Timing* given);
    // Hands the whole string to the generator; false when it cannot take it.
    bool DialByGenerator(const char* digits, size_t length, const Timing* given);
    Timing ConfiguredTiming() const;
    // A digit timer has fired.
    void Forget(uint64_t ticket);
    bool IsFreeLocked() const { return next == nullptr || *next == '\0'; }

    std::atomic<bool> blocked{false};
    KBehaviorChannel& channel;
    uint32_t toneTime = 0;
    uint32_t pauseTime = 0;
    mutable std::recursive_mutex lock;
    char digits[MaxDigits + 1] = {};
    char* next = nullptr;
    // The digit timers not fired yet (ticket, timer id): a channel object
    // that goes away takes them with it.
    std::vector<std::pair<uint64_t, unsigned>> digitTimers;
};
