#pragma once
// The board environment: the static operations that learn what module the
// program runs on (identity, identification data, slot modules), bring its
// hardware up and down and reset it.

#include <atomic>
#include <cstdint>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/kstring.h"

class PravikEnv {
public:
    // Start-up step "Checking for maintenance replacement": a module listed
    // as a replacer in the boot server's replacements.yaml takes over the
    // board number of the module it replaces.
    static void ApplyReplacements();

    // Start-up step "Starting hardware components" and its stop.
    static void StartHardware();
    static void StopHardware();
    static void FetchKernelModules();
    static void FetchHardwareFiles();

    // The module's address, boot server, board name and MAC board number
    // from the kernel command line.
    static void ReadBoardIdentity();
    static rozozi::kstring GetModuleAddress();
    static rozozi::kstring GetBootServerAddress();
    // The Network section's keys, the boot server standing in for an
    // empty address.
    static rozozi::kstring GetSignalingServerAddress();
    static uint32_t GetSignalingServerPort();
    static rozozi::kstring GetMediaServerAddress();
    static uint32_t GetMediaServerPort();
    static uint32_t GetLocalAudioPort();
    static rozozi::kstring GetSimServerAddress();
    static uint32_t GetSimServerPort();
    static uint32_t GetSimClientLog();

    // Fills the board description from the identification data in the
    // flash, or from the text file vpd.txt (vpd.dat) without one.
    static void LoadSystemInfo();
    // The flash partition holding the identification data: an open
    // descriptor of the module's device nodes, or -1.
    static int ReadMtdPartition();
    static void ReadVpdFiles();
    // The counts of the board description, loaded first when needed.
    static uint32_t GetLinkCount();
    static uint32_t GetFxsCount();
    static uint32_t GetFxoCount();
    static uint32_t GetFxoHiCount();
    static uint32_t GetModemCount();
    static uint32_t GetModemDevice();
    static uint32_t GetFpgaType();
    static uint32_t GetProductType();
    static uint32_t GetVoipResourceCount();
    // Links x 30 + the analog lines + the modems, at most 120; computed
    // once.
    static uint32_t GetAudioChannelCount();

    // The slot modules of a modular board, the echo cancellers' vendor and
    // the check of the slot layout.
    static void DetectSlots();
    static void DetectEchoCancellerVendor();
    static void CheckSlotLayout();

    // Asks the watchdog supervisor to stop pinging: the hardware watchdog
    // then resets the module after its own time-out.
    static void StopWatchdogPulses();
    // Restarts the module at once; ends the process with -1 should the
    // restart return.
    [[noreturn]] static void SystemResetNow();

    // The watchdog supervisor's run state: 1 running, 0 asked to stop,
    // -1 stopped.
    static std::atomic<int32_t> WatchdogRunState;

    // Thread bodies: the watchdog supervisor (pings every 10000 ms and
    // watches the audio daemon) and the status LEDs (350 ms steps).
    static void* WatchdogSupervisor(void* unused);
    static void* LedThread(void* unused);
    static std::atomic<bool> LedThreadRunning;
    static rozozi::KSemaphore LedThreadFinished;

    // Timer callback: resets the module at once.
    static void GenericRebootTimerCallback(void* unused);
    // The service channel's reboot request: logs it, stops the watchdog
    // pulses, shuts the peripherals down and resets the module 5000 ms
    // later.
    static void RebootCommand(unsigned message);
    static constexpr uint32_t RemoteRebootDelayMs = 5000;

    // The audio daemon's process id: 0 while none was started, -1 after a
    // failed fork.
    static std::atomic<int32_t> AudiodPid;
};
