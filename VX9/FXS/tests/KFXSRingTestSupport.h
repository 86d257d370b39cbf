/*
 * Lets tests run the ring scheduler one quantum at a time on virtual time and compare a text log
 * of what happened. A fake line and its fake caller-ID generator append entries such as "A
 * on@1000" to one shared Log, so the order between lines can be checked too. The fixture feeds the
 * scheduler the elapsed time and advances the clock by the delay it asks for.
 */
#pragma once
// FXS lines without channels for the ring scheduler: each records its ring
// switching and its caller-ID transmissions with the virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/CallerId/InterfaceCallerId.h"
#include "VX9/FXS/FxsRingInterface.h"
#include "VX9/FXS/KFXSRingThread.h"
#include "VX9/FXS/RingingCounter.h"

namespace fxstest {

using Times = std::vector<uint32_t>;
using Log = std::vector<std::string>;

inline uint64_t Now() {
    return rozozi::KClock::Current().NowMs();
}

// Its answers are plain fields that a test sets before the call. The log pointer starts null and
// sendCallerId uses it unchecked, so it must be set first; KFakeLine does this in its constructor.
class KFakeGenerator : public InterfaceCIdGenerator {
public:
    bool isCallerIdentified() override { return identified; }
    bool isBeforeRing() override { return beforeRing; }
    int16_t getNumOfSkippedRings() override { return skipped; }
    uint32_t getCallerIdDuration() override { return duration; }
    uint32_t getGuardTime() override { return guard; }
    int setParameters(KMakeCallParams*) override { return 0; }
    int sendCallerId() override {
        log->push_back(name + " cid@" + std::to_string(fxstest::Now()));
        return 0;
    }
    bool identified = false, beforeRing = false;
    int16_t skipped = 0;
    uint32_t duration = 0, guard = 0;
    Log* log = nullptr;
    std::string name;
};

// FxsRingInterface takes the generator by reference in its constructor. Bases are built in the
// order listed, so keeping the generator in a base placed before FxsRingInterface means it exists
// by then; as a plain member of KFakeLine it would not.
struct KGeneratorHolder {
    KFakeGenerator generator;
};

class KFakeLine : public KGeneratorHolder, public FxsRingInterface {
public:
    KFakeLine(std::string name, Log& log) : FxsRingInterface(generator) {
        generator.log = &log;
        generator.name = name;
        // The name is moved only after the generator has its copy; swapped, the generator's
        // entries would lose their name.
        this->name = std::move(name);
        this->log = &log;
    }
    void RingOn() override { log->push_back(name + " on@" + std::to_string(fxstest::Now())); }
    // Ring-offs are logged only between Call and the end of Hang, so switching off a line that
    // does not ring leaves no entry.
    void RingOff() override {
        if (ringsNow)
            log->push_back(name + " off@" + std::to_string(fxstest::Now()));
    }
    bool IsRingingState() override { return ringing; }
    // Rings the line as a make-call does.
    bool Call(const Times& cadence, bool balance = false) {
        setCadence(cadence);
        ringing = true;
        ringsNow = true;
        return startRing(balance);
    }
    // ringing falls before stopRing, so the line no longer counts as ringing there, but ringsNow
    // falls after it, so a ring-off made by stopRing is still logged.
    void Hang() {
        ringing = false;
        stopRing();
        ringsNow = false;
    }
    bool ringing = false;
    bool ringsNow = false;
    std::string name;
    Log* log;
};

// The program's virtual clock, and a scheduler without its thread, fresh
// per test.
class KRingFixture : public vx9test::KMonitorFixture {
protected:
    void TearDown() override {
        KFXSRingThread::destroy();
        KMonitorFixture::TearDown();
    }
    KFXSRingThread& Scheduler() { return KFXSRingThread::instance(); }
    // Runs quanta as the thread would, up to `until` ms of virtual time.
    void RunUntil(uint64_t until) {
        for (;;) {
            const uint32_t elapsed = idle ? 0 : static_cast<uint32_t>(Now() - last);
            last = Now();
            const uint32_t next = Scheduler().Quantum(elapsed);
            idle = next == KFXSRingThread::Forever;
            if (idle || last + next > until) {
                if (!idle && until > Now())
                    clock.Advance(until - Now());
                return;
            }
            clock.Advance(next);
        }
    }
    // Starts true so that the first quantum reports 0 ms; otherwise the whole clock value would
    // count as elapsed, since last is still 0.
    bool idle = true;
    uint64_t last = 0;
    rozozi::KVirtualClock& clock = vx9test::ChannelClock();
    Log log;
};

}  // namespace fxstest
