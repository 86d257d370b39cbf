#pragma once
// The board's one entry point to its GSM modems. It has the modem device
// set built at start and runs one thread, the AT event dispatcher, that
// polls every modem's receive FIFO and passes whatever the modem printed to
// the host, unparsed, as GSM_AT_EVENT; for Leon modems it also reports the
// SIM presence bit as SIMPD_EVT. The board does not interpret AT traffic:
// no line splitting, no matching of answers, no time-outs; the host owns
// all of that.

#include <atomic>
#include <cstdint>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "board/Core/ModemHal.h"

// Where the dispatcher's findings go: the event senders, unless a test
// installs its own.
class KModemEvents {
public:
    virtual ~KModemEvents() = default;
    virtual void AtOutput(uint32_t modem, const uint8_t* bytes, uint32_t length);
    virtual void SimPresence(uint32_t modem, uint32_t value);
};

class ModemManager {
public:
    // The poll periods after a cycle that found output and after an idle
    // one, and the SIM presence poll of the Leon modems (every tenth cycle).
    static constexpr uint32_t BusyPollMs = 50;
    static constexpr uint32_t IdlePollMs = 100;
    static constexpr uint32_t SimPollCycles = 10;
    static constexpr uint32_t StopWaitMs = 10000;
    static constexpr uint32_t LeonModel = 3;
    static constexpr int SimPresentBit = 4;

    // Nothing for 0 (null); else the device set is built and the
    // dispatcher started: its thread handle.
    static void* Start(uint32_t count);
    // Ends the dispatcher (waiting at most StopWaitMs for it) and releases
    // the device set; nothing when the manager never started.
    static void Stop();
    // The console's modem power commands: one debug line, no modem touched.
    static void Control(uint32_t modem, uint32_t operation);

    static void* ATEventDispatcher(void* argument);
    // Null: the event senders.
    static void InstallEvents(KModemEvents* events);

    static uint32_t ModemCount;
    static std::atomic<int> ModemThread;
    static rozozi::KSemaphore FinishMessage;
};

void ModemSendAT(uint32_t modem, const rozozi::KBufferHolder& holder);
void ModemEnable(uint32_t modem);
void ModemDisable(uint32_t modem);
void ModemLedControl(uint32_t modem, uint8_t state);
void ModemAdjustBaudRate(uint32_t modem);
// No SIM client on this module: nothing.
void SimClientControl(uint32_t modem, uint8_t value);
