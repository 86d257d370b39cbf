#pragma once
// The base of the caller-ID detector profiles of FXO lines. Each kind
// (DTMF, FSK) keeps its settings in the callerid.yaml record of its kind,
// which checks and prints them; the base adds the channel a copy is bound
// to and the copy's one-shot timers.
//
// A timer carries the channel's id and the identity of the copy that
// started it. When it fires it finds the channel again, takes the lock of
// the channel's detector binding and acts only while that same copy is
// still bound and the timer is still the one the copy armed last; a copy
// that is replaced or destroyed stops its timers first. So an expiry never
// reaches a deleted copy and never runs beside a channel call.

#include <array>
#include <atomic>
#include <list>
#include <memory>

#include "VX9/CallerId/InterfaceCallerId.h"
#include "VX9/Config/CallerIdDetectorProfiles.h"

class KMixerChannel;

class CallerIdDetector : public InterfaceCIdDetector {
public:
    // Class ids of instanceOf.
    enum Classes : int { kAnyCallerId = 0, kDtmfCallerId = 1, kFskCallerId = 2 };

    ~CallerIdDetector() override;

    bool isBeforeRing() override { return Settings().isBeforeRing(); }
    int16_t getNumOfSkippedRings() override { return Settings().getNumOfSkippedRings(); }

    virtual bool instanceOf(Classes id) const { return id == kAnyCallerId; }
    // True when the other is of this class and their compared settings agree.
    virtual bool operator==(const CallerIdDetector& other) const;
    virtual bool operator!=(const CallerIdDetector& other) const { return !(*this == other); }
    // The same settings, without a caller ID and without timers.
    virtual std::unique_ptr<CallerIdDetector> clone() const = 0;
    virtual void info(rozozi::kstring& text) const { Settings().info(text); }
    virtual bool validate(std::list<rozozi::kstring>& messages) {
        return Settings().validate(messages);
    }

    // The detector of a configured profile's kind; null for an unknown kind.
    static std::unique_ptr<CallerIdDetector> Make(const config::CallerIdDetectorProfile& profile);

    virtual const config::CallerIdDetectorProfile& Settings() const = 0;
    config::CallerIdDetectorProfile& Settings() {
        return const_cast<config::CallerIdDetectorProfile&>(std::as_const(*this).Settings());
    }

    // Names this object among all copies the process made.
    uint64_t Identity() const { return identity; }
    // One of this copy's timers fired; the binding calls it under its lock
    // while this copy is bound. A timer that was stopped or re-armed since
    // is ignored.
    void TimerFired(unsigned slot, uint64_t ticket);
    bool IsTimerRunning(unsigned slot) const { return timers.at(slot).id != 0; }

    // The channel the copy is bound to; null in a configuration profile.
    KMixerChannel* channel = nullptr;

protected:
    static constexpr unsigned TimerSlots = 2;

    CallerIdDetector();
    // A copy has a new identity and no timers.
    CallerIdDetector(const CallerIdDetector& other);
    CallerIdDetector& operator=(const CallerIdDetector&) = delete;
    virtual Classes ClassId() const = 0;

    // Arms the timer of a slot for ms, stopping the one it held.
    void StartTimer(unsigned slot, unsigned ms);
    void StopTimer(unsigned slot);
    void StopTimers();
    // What the expiry of a slot's timer does.
    virtual void OnTimer(unsigned slot) = 0;

private:
    struct KTimerSlot {
        unsigned id = 0;
        uint64_t ticket = 0;
    };
    static void Expired(void* context);

    uint64_t identity;
    std::array<KTimerSlot, TimerSlots> timers{};
};
