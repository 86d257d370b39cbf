#pragma once
// The board clock events: PLL reference changes, CT-bus alarm states,
// hardware errors and the clock reference that the host chooses.

#include <functional>

#include "ROzozi/KLogger.h"

enum KE1ClockReference {
    kcrFreeRun = 0,
    kcrHoldover = 1,
    kcrLineSyncLink0 = 2,
    kcrLineSyncLink1 = 3,
    kcrBusSyncCtNetref = 4,
    kcrBusSyncClockA = 5,
    kcrBusSyncClockB = 6,
    kcrUnknown = 7
};

class KClockMonitor {
public:
    // Link alarms (E3 with a link below 8) go to the link monitor.
    using KLinkAlarmSink = std::function<void(int device, const unsigned char* event)>;

    KClockMonitor();
    void SetLinkAlarmSink(KLinkAlarmSink sink) { linkAlarm = std::move(sink); }

    void LogEvent(int device, const unsigned char* event);
    void LogClockRef(int device, KE1ClockReference reference);
    void LogPllMessage(int device, const unsigned char* event);
    void LogCTbusMessage(int device, const unsigned char* event);
    void LogCTbusWarning(int device, const unsigned char* event);

private:
    KLogger pll;
    KLogger ctbus;
    KLogger hardware;
    KLinkAlarmSink linkAlarm;
};
