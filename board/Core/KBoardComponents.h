#pragma once
// The parts of the board application that the start-up, the stop and the
// peripherals drive, behind one interface: the running program uses the
// real ones (this class); tests install their own to see the order of the
// calls and to make a step fail or take its time.

#include <cstdint>

class KBoardComponents {
public:
    virtual ~KBoardComponents() = default;

    // Start-up steps and their stops.
    virtual void ApplyReplacements();
    // The process timer service.
    virtual void StartInternalServices();
    virtual void StopInternalServices();
    virtual void StartHardware();
    virtual void StopHardware();
    // Services that the hardware start starts and its stop stops: the
    // watchdog supervisor, the service-channel server, the audio daemon and
    // the LED thread.
    virtual void StartWatchdogSupervisor();
    virtual void StopWatchdog();
    virtual void StartServiceServer();
    virtual void StartAudioDaemon();
    virtual void StopAudioDaemon();
    virtual void StartLedThread();
    virtual void StopLedThread();
    // Creates the control-protocol client and connects it to the host;
    // returns once connected.
    virtual void ConnectClient();
    // When a client exists: clears CommunicationReady, disconnects it and
    // destroys it.
    virtual void DisconnectClient();
    // Console mode: the mark thread beside the console, then the console
    // loop until it ends.
    virtual void StartMonitorThread();
    virtual void RunConsole();

    // Telephony engines.
    virtual void FramerInit(uint32_t links);
    virtual void FramerTerminate();
    virtual void ByPassStop(uint32_t link);
    // The link stop of LINK_STOP: the framer's link and, for a link that
    // runs R2 on the module, the R2 engine's link.
    virtual void StopLink(uint32_t link);
    virtual void ReportSyncReference();
    virtual void VoicePathStart(uint32_t fxs, uint32_t fxo, uint32_t fxoHi);
    virtual void VoicePathResume();
    virtual void VoicePathSuspend();
    virtual void VoicePathRelease();
    virtual void ModemStart(uint32_t modems);
    virtual void ModemStop();
    virtual void ModemsPowerOn();
    virtual void ModemsPowerOff();
    virtual void CreateR2Engine(uint32_t channels);

    // The components in force: the real ones unless others were installed.
    static KBoardComponents& Current();
    // Installs components (null: back to the real ones); done before the
    // start-up and undone after the stop.
    static void Install(KBoardComponents* components);
};
