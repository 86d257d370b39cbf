#include "VX9/FXS/FxsRingInterface.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ROzozi/KClock.h"
#include "ROzozi/KLogSource.h"
#include "VX9/CallerId/InterfaceCallerId.h"
#include "VX9/Channels/KChannel.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/FXS/KFXSRingThread.h"
#include "VX9/FXS/RingingCounter.h"
#include "VX9/KCommandParams.h"
#include "VX9/vx9api.h"

KLogger FxsRingInterface::LoggerCallControl(klsVX9, klVX9CallControl, "FXS", "call_control", 16);
KLogger FxsRingInterface::LoggerRings(klsVX9, klVX9RingThread, "FXS", "ring_thread", 16);

namespace {

int SlotOf(const char* key) {
    for (int slot = 0; slot < KMakeCallParams::SlotCount; ++slot)
        if (std::strcmp(KMakeCallParams::KeyList[slot], key) == 0)
            return slot;
    return -1;
}

const int RingOnSlot = SlotOf("ring_on");
const int RingOffSlot = SlotOf("ring_off");
const int RingOnExtSlot = SlotOf("ring_on_ext");
const int RingOffExtSlot = SlotOf("ring_off_ext");
const int RingCadenceSlot = SlotOf("ring_cadence");

// A whole decimal number that fits an int.
bool ParseTime(const char* text, size_t length, int& value) {
    if (length == 0 || length > 15)
        return false;
    char piece[16];
    std::memcpy(piece, text, length);
    piece[length] = '\0';
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(piece, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseTime(const char* text, int& value) {
    return text && ParseTime(text, std::strlen(text), value);
}

bool IsSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t';
}

// Numbers separated by any run of commas and blanks; false for a piece that
// is no number or for more than `limit` numbers.
bool ParseCadence(const char* text, std::vector<uint32_t>& times, size_t limit) {
    const char* p = text;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        if (!*p)
            break;
        const char* begin = p;
        while (*p && !IsSeparator(*p))
            ++p;
        int value = 0;
        if (!ParseTime(begin, static_cast<size_t>(p - begin), value) || times.size() == limit)
            return false;
        times.push_back(static_cast<uint32_t>(value));
    }
    return true;
}

}  // namespace

uint32_t FxsRingInterface::Now() const {
    return static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
}

void FxsRingInterface::setPosition(uint32_t device, uint32_t group, uint32_t channel) {
    deviceIndex = device;
    groupIndex = group;
    channelNumber = channel;
}

short FxsRingInterface::ValidateRingTimes(KMakeCallParams& params) {
    const char* on = params.Value(RingOnSlot);
    const char* off = params.Value(RingOffSlot);
    const char* onExt = params.Value(RingOnExtSlot);
    const char* offExt = params.Value(RingOffExtSlot);
    const char* list = params.Value(RingCadenceSlot);
    std::vector<uint32_t> times;
    if (!on && !off && !onExt && !offExt && !list)
        return 0;
    if (list) {
        if (on || off || onExt || offExt || !ParseCadence(list, times, MaxCadenceEntries))
            return -1;
    } else if (on && off && !onExt && !offExt) {
        int ring = 0, pause = 0;
        if (!ParseTime(on, ring) || !ParseTime(off, pause))
            return -1;
        times = {static_cast<uint32_t>(ring), static_cast<uint32_t>(pause)};
    } else if (on && off && onExt && offExt) {
        int ring = 0, pause = 0, ringExt = 0, pauseExt = 0;
        if (!ParseTime(on, ring) || !ParseTime(off, pause) || !ParseTime(onExt, ringExt) ||
            !ParseTime(offExt, pauseExt) || ring <= 0 || pause <= 0)
            return -1;
        times = {static_cast<uint32_t>(ring), static_cast<uint32_t>(pause)};
        if ((ringExt > 0) != (pauseExt > 0))
            return -1;
        if (ringExt > 0)
            times.insert(times.end(),
                         {static_cast<uint32_t>(ringExt), static_cast<uint32_t>(pauseExt)});
    } else {
        return -1;
    }
    if (times.size() % 2 != 0)
        return -2;
    for (size_t i = 0; i < times.size(); i += 2)
        if (times[i] > MaxRingTime)
            return -3;
    cadence = times;
    return static_cast<short>(cadence.size());
}

int FxsRingInterface::SetRingTimes(KMakeCallParams& params, const KFxsProfile& profile) {
    const short result = ValidateRingTimes(params);
    if (result < 0)
        return ksInvalidParams;
    if (result == 0)
        cadence = profile.CadenceTimes;
    return ksSuccess;
}

int FxsRingInterface::AcceptCall(KChannel& line, bool idle, KMakeCallParams* params,
                                 const KFxsProfile& profile, const char* accepted) {
    if (!idle) {
        line.Trace("MakeCall denied, state != ON_HOOK");
        return ksInvalidState;
    }
    if (!params)
        return ksInvalidParams;
    const int result = SetRingTimes(*params, profile);
    if (result != ksSuccess)
        return result;
    line.Trace("%s", accepted);
    callerId.setParameters(params);
    return ksSuccess;
}

uint32_t FxsRingInterface::getActiveSlots() const {
    if (!ringingCounter)
        return 0;
    return cadence.getActiveSlots(ringingCounter->getReference().getSlotTime());
}

bool FxsRingInterface::isSynchronizable() const {
    return ringingCounter && getActiveSlots() < ringingCounter->getSlotCount() &&
           cadence.getPeriod() == ringingCounter->getReference().getPeriod();
}

bool FxsRingInterface::startRing(bool balance) {
    if (!ringingCounter) {
        LoggerRings.LogChannel(klWarning, LogDevice(), LogChannel(),
                               "Line without ring counter: not rung");
        waiting = true;
        return false;
    }
    if (!holdsSlots()) {
        callerIdTime = 0;
        uint32_t lead = 0;
        if (callerId.isCallerIdentified()) {
            callerIdTime = callerId.getCallerIdDuration();
            if (callerId.isBeforeRing()) {
                callerIdTime += callerId.getGuardTime();
                lead = callerIdTime;
            }
        }
        waiting = !ringingCounter->allocSlots(*this, lead, balance);
    } else {
        waiting = false;
    }
    logRings(true);
    if (waiting)
        return false;
    return ringingCounter->activate(*this);
}

void FxsRingInterface::stopRing() {
    {
        std::lock_guard<std::recursive_mutex> hold(KFXSRingThread::instance().getLock());
        RingOff();
        cadenceIndex = -1;
        state = Idle;
        ringAction = ActionNone;
        if (ringingCounter)
            ringingCounter->freeSlots(*this);
        else
            waiting = false;
    }
    logRings(false);
    KFXSRingThread::instance().resume(this, false);
}

void FxsRingInterface::clearCadence() {
    firstSlot = NoSlot;
    periodOffset = 0;
    waiting = false;
    cadenceIndex = -1;
    startDelay = -1;
    timeLeft = 0;
    cadence = RingCadence();
}

void FxsRingInterface::init() {
    const int delay = ringingCounter ? ringingCounter->getStartDelay(*this) : 0;
    const uint32_t start = delay > 0 ? static_cast<uint32_t>(delay) : 0;
    startDelay = delay;
    currentInterval = timeLeft = start;
    if (callerIdTime == 0) {
        state = Cadence;
        shortFirstRing = false;
        return;
    }
    if (callerId.isBeforeRing()) {
        skippedRings = 0;
        state = WaitCallerIdBeforeRing;
        // The caller ID ends exactly when the first slot begins.
        const uint32_t elapsed = KFXSRingThread::instance().getElapsedTime();
        timeLeft = start > callerIdTime ? start - callerIdTime + elapsed : elapsed;
    } else {
        state = FirstRingDue;
        const int16_t skipped = callerId.getNumOfSkippedRings();
        skippedRings = skipped > 0 ? static_cast<uint32_t>(skipped) : 0;
    }
    shortFirstRing = cadence.size() > 2 || (!cadence.empty() && cadence[0] <= 499);
}

uint32_t FxsRingInterface::update(uint32_t elapsed) {
    // An idle line has nothing to time.
    if (state == Idle)
        return KFXSRingThread::Forever;
    if (elapsed < timeLeft)
        timeLeft -= elapsed;
    else
        nextState(elapsed - timeLeft);
    return timeLeft;
}

void FxsRingInterface::nextState(uint32_t overshoot) {
    ringAction = ActionNone;
    if (cadence.empty()) {
        state = Idle;
        return;
    }
    const int last = static_cast<int>(cadence.size()) - 1;
    switch (state) {
        case WaitCallerIdBeforeRing:
            callerId.sendCallerId();
            callerIdStart = Now();
            timeLeft = callerIdTime;
            subTime(timeLeft, overshoot);
            state = CallerIdBeforeRing;
            break;
        case CallerIdBeforeRing:
        case FirstRingDue: {
            if (state == CallerIdBeforeRing) {
                const uint32_t spent = Now() - callerIdStart + callerId.getGuardTime();
                if (callerIdTime > spent)
                    LoggerRings.LogChannel(klWarning, LogDevice(), LogChannel(),
                                           "Ring overrun caller id by %d ms",
                                           static_cast<int>(callerIdTime - spent));
            }
            cadenceIndex = 0;
            currentInterval = shortFirstRing ? ShortFirstRing : cadence[0];
            timeLeft = currentInterval;
            subTime(timeLeft, overshoot);
            ringAction = ActionRingOn;
            state = FirstRingOn;
            break;
        }
        case FirstRingOn:
            cadenceIndex = last;
            if (shortFirstRing)
                currentInterval = cadence.getPeriod() <= 499 ? ShortFirstRing
                                                             : cadence.getPeriod() - ShortFirstRing;
            else
                currentInterval = cadence[static_cast<size_t>(last)];
            subTime(currentInterval, overshoot);
            if (skippedRings > 0) {
                --skippedRings;
                timeLeft = currentInterval;
                state = FirstRingDue;
            } else if (callerId.isBeforeRing()) {
                timeLeft = currentInterval;
                state = Cadence;
            } else {
                timeLeft = callerId.getGuardTime();
                subTime(timeLeft, overshoot);
                state = FirstPauseGuard;
            }
            ringAction = ActionRingOff;
            break;
        case FirstPauseGuard:
            callerId.sendCallerId();
            timeLeft = currentInterval;
            subTime(timeLeft, callerId.getGuardTime());
            subTime(timeLeft, overshoot);
            state = FirstPauseCallerId;
            break;
        case FirstPauseCallerId:
        case Cadence:
            cadenceIndex = cadenceIndex >= last ? 0 : cadenceIndex + 1;
            currentInterval = cadence[static_cast<size_t>(cadenceIndex)];
            subTime(currentInterval, overshoot);
            timeLeft = currentInterval;
            ringAction = cadenceIndex % 2 ? ActionRingOff : ActionRingOn;
            state = Cadence;
            break;
        default:
            break;
    }
}

void FxsRingInterface::logRings(bool header) {
    if (!LoggerRings.IsActive(klTrace))
        return;
    if (waiting) {
        LoggerRings.LogChannel(klTrace, LogDevice(), LogChannel(), "Waiting free slot...");
        return;
    }
    if (!ringingCounter)
        return;
    const RingingCounter& counter = *ringingCounter;
    if (header && counter.getRingingLines() == 1) {
        char head[256];
        std::snprintf(head, sizeof head,
                      "%-*s  Curr.slot   Address  1st.Slot Slots Sync Status    Cadence",
                      static_cast<int>(counter.getSlotCount() * 3 + 1), "Slots");
        LoggerRings.LogChannel(klTrace, LogDevice(), LogChannel(), "%s", head);
    }
    char own[160];
    char first[16];
    if (holdsSlots())
        std::snprintf(first, sizeof first, "%-8u", firstSlot);
    else
        std::snprintf(first, sizeof first, "%-8s", "NULL");
    const bool sync = isSynchronizable();
    const uint32_t count = !holdsSlots() ? 0 : sync ? getActiveSlots() : counter.getSlotCount();
    std::snprintf(own, sizeof own, "%02u|%02u|%02u %s %-5u %-5s%-10s", deviceIndex, groupIndex,
                  channelNumber, first, count,
                  !holdsSlots() ? "---"
                  : sync        ? "Yes"
                                : "No",
                  IsRingingState() ? "Ringing" : "Inactive");
    LoggerRings.LogChannel(klTrace, LogDevice(), LogChannel(), "%s%s%s",
                           counter.usageText().c_str(), own, cadence.toString().c_str());
}
