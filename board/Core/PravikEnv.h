#pragma once
// The board environment: the static operations that bring the module's
// hardware up and down, know its identity and reset it.
//
// Built so far: the immediate reset and the stop of the watchdog pulses.
// The maintenance replacements, the hardware start and stop and the reading
// of the identity are placeholders that do nothing yet; their own changes
// give them their bodies.

#include <atomic>
#include <cstdint>

class PravikEnv {
public:
    // Start-up step "Checking for maintenance replacement". Placeholder.
    static void ApplyReplacements();
    // Start-up step "Starting hardware components" and its stop. Placeholders.
    static void StartHardware();
    static void StopHardware();
    // Reads the module's address, boot server, name and MAC board number
    // from the kernel command line. Placeholder.
    static void ReadBoardIdentity();

    // Asks the watchdog supervisor to stop pinging: the hardware watchdog
    // then resets the module after its own time-out.
    static void StopWatchdogPulses();
    // Restarts the module at once; ends the process with -1 should the
    // restart return.
    [[noreturn]] static void SystemResetNow();

    // The watchdog supervisor's run state: 1 running, 0 asked to stop,
    // -1 stopped.
    static std::atomic<int32_t> WatchdogRunState;
};
