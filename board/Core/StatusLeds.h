#pragma once
// The module's LEDs: the three status LEDs on GPIO pins, blinked by the LED
// thread every 350 ms (LED 1 and LED 3 always, LED 2 only while the host
// connection is up), and the two LEDs of each E1 link behind the trunk
// FPGA.

#include <cstdint>

class KPacedLoop;

// The LED thread's step.
constexpr uint32_t kLedStepMs = 350;
// How long a stop waits for the LED thread's end.
constexpr uint32_t kLedStopWaitMs = 10000;

// The three status LED pins (KGpioBasic ids) of a base board: LED 1, LED 2
// and LED 3, in that order.
struct KStatusLedPins {
    int led[3];
};
KStatusLedPins StatusLedPins(uint32_t baseBoard);

// The LED thread's pace: its steps and its wait between them.
KPacedLoop& LedThreadPace();
// Sets PravikEnv::LedThreadRunning and starts the LED thread.
void StartLedThread();
// Clears the flag and waits at most 10000 ms for the thread's end.
void StopLedThread();

// Link LED code: bits 15-8 the LED (1 or 2), bits 7-0 the link (0 to 3);
// state 0 drives the LED with 1, state 1 with 0, state 2 leaves it. Any
// other code is ignored.
void SetLinkLed(uint32_t code, uint32_t state);
