#pragma once
// The module's hardware watchdog and its supervisor thread. The supervisor
// pings /dev/watchdog every 10000 ms while the audio daemon lives; it stops
// pinging (so the hardware resets the module after its own time-out) when a
// ping fails, when the daemon died or became a zombie, or when it is asked
// to. The device is never given the magic-close character: a closed device
// keeps counting.

#include <cstdint>

class KPacedLoop;

// The device record: one per process.
class Watchdog {
public:
    // Opens /dev/watchdog write-only; true on success.
    static bool Open();
    // Writes one zero byte; false when the write failed or the device is
    // not open.
    static bool Ping();
    static void Close();
    static bool IsOpen();
};

// The supervisor's period.
constexpr uint32_t kWatchdogPeriodMs = 10000;
// How long a stop waits for the supervisor's end.
constexpr uint32_t kWatchdogStopWaitMs = 10000;

// Sets the run state to 1 and starts the supervisor thread.
void StartWatchdogSupervisor();
// Stops the pulses, waits at most 10000 ms for the supervisor's end, then
// closes the device.
void StopWatchdog();
// The supervisor's pace: its passes and its wait between them.
KPacedLoop& WatchdogSupervisorPace();
// Wakes the supervisor out of its wait, so that a stop of the pulses takes
// effect at once instead of at the end of the period.
void WakeWatchdogSupervisor();
// One look at the audio daemon: its stat file, its state and whether it can
// still be signalled. Stops the watchdog when the daemon is a zombie or
// gone; a pid of 0 is no daemon.
void CheckAudioDaemon(int32_t pid);
