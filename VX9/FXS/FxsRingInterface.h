#pragma once
// The ringing engine of one FXS line: the cadence of the next or current
// call, the ring times of CM_MAKE_CALL, the line's ring slots in its ring
// counter and the per-line state machine that the ring scheduler thread
// advances. The state machine switches the ring on and off through the
// channel's RingOn/RingOff and places the caller ID before the first ring
// or in the first (longest) pause.

#include <cstdint>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/FXS/RingCadence.h"

class InterfaceCIdGenerator;
class KChannel;
class KFxsProfile;
class KMakeCallParams;
class RingingCounter;

class FxsRingInterface {
public:
    static constexpr uint32_t NoSlot = 255;
    static constexpr uint32_t MaxRingTime = 2000;
    static constexpr int MaxCadenceEntries = 21;
    static constexpr uint32_t ShortFirstRing = 500;

    enum State : int {
        Idle = 0,
        WaitCallerIdBeforeRing = 1,
        CallerIdBeforeRing = 2,
        FirstRingDue = 3,
        FirstRingOn = 4,
        FirstPauseGuard = 5,
        FirstPauseCallerId = 6,
        Cadence = 7,
    };
    enum RingAction : int { ActionRingOn = 0, ActionRingOff = 1, ActionNone = 2 };

    static KLogger LoggerCallControl;
    static KLogger LoggerRings;

    explicit FxsRingInterface(InterfaceCIdGenerator& generator) : callerId(generator) {}
    virtual ~FxsRingInterface() = default;

    virtual void RingOn() {}
    virtual void RingOff() {}
    virtual bool IsRingingState() { return false; }
    virtual void TimeOutForConnection() {}

    void setRingingCounter(RingingCounter* counter) { ringingCounter = counter; }
    RingingCounter* getRingingCounter() const { return ringingCounter; }
    void setPosition(uint32_t device, uint32_t group, uint32_t channel);

    // 0 or ksInvalidParams; the profile's CadenceTimes without ring times.
    int SetRingTimes(KMakeCallParams& params, const KFxsProfile& profile);
    // <0 refused (-1 malformed, -2 odd count, -3 ring too long), 0 none
    // given, else the number of cadence entries after analysis.
    short ValidateRingTimes(KMakeCallParams& params);

    // The checks of a make-call on the line: ksInvalidState unless idle,
    // the ring times; on success the generator holds the call's caller ID.
    int AcceptCall(KChannel& line, bool idle, KMakeCallParams* params, const KFxsProfile& profile,
                   const char* accepted);

    // False when the line has to wait for slots.
    bool startRing(bool balance);
    void stopRing();
    // Under the scheduler lock, on activation.
    void init();
    // One quantum of the scheduler thread; the time left in the state.
    uint32_t update(uint32_t elapsed);
    void clearCadence();

    uint32_t getActiveSlots() const;
    bool isSynchronizable() const;
    static void subTime(uint32_t& value, uint32_t amount) {
        if (amount < value)
            value -= amount;
    }

    const RingCadence& getCadence() const { return cadence; }
    void setCadence(const RingCadence& times) { cadence = times; }
    int getState() const { return state; }
    int getRingAction() const { return ringAction; }
    void setRingAction(int action) { ringAction = action; }
    bool isWaiting() const { return waiting; }
    void setWaiting(bool on) { waiting = on; }
    uint32_t getFirstSlot() const { return firstSlot; }
    uint32_t getPeriodOffset() const { return periodOffset; }
    void setSlot(uint32_t first, uint32_t offset) {
        firstSlot = first;
        periodOffset = offset;
    }
    bool holdsSlots() const { return firstSlot != NoSlot; }
    int getCadenceIndex() const { return cadenceIndex; }
    void setCadenceIndexToLast() { cadenceIndex = static_cast<int>(cadence.size()) - 1; }
    uint32_t getTimeLeft() const { return timeLeft; }
    uint32_t getCallerIdTime() const { return callerIdTime; }
    int getStartDelay() const { return startDelay; }
    bool hasShortFirstRing() const { return shortFirstRing; }

protected:
    // The ring log line of the line (header: at a start).
    void logRings(bool header);
    // Channel and device numbers for the ring log; the line's position when
    // it has no channel.
    virtual int LogDevice() const { return static_cast<int>(deviceIndex); }
    virtual int LogChannel() const { return static_cast<int>(channelNumber); }

private:
    void nextState(uint32_t overshoot);
    uint32_t Now() const;

    RingCadence cadence;
    int cadenceIndex = -1;
    int startDelay = -1;
    uint32_t callerIdTime = 0;
    uint32_t currentInterval = 0;
    uint32_t timeLeft = 0;
    uint32_t firstSlot = NoSlot;
    uint32_t periodOffset = 0;
    bool waiting = false;
    bool shortFirstRing = false;
    RingingCounter* ringingCounter = nullptr;
    uint32_t callerIdStart = 0;
    int state = Idle;
    uint32_t skippedRings = 0;
    int ringAction = ActionNone;
    uint32_t deviceIndex = 0, groupIndex = 0, channelNumber = 0;
    InterfaceCIdGenerator& callerId;
};
