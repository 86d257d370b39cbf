#pragma once
// The module's echo cancellers: the abstract canceller and the process-wide
// manager that chooses, from the board description, the canceller of the
// E1/T1 channels, the FXO lines and the FXS lines, and turns the host's
// echo-canceller commands into calls on them.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/KThreadMutex.h"
#include "board/Core/BoardLoggers.h"

class EchoCancellerInterface {
public:
    virtual ~EchoCancellerInterface() = default;

    virtual void DownloadFirmware() {}
    // A canceller without devices (the FXS style).
    virtual void Initialize() {}
    // One device: a trunk for E1, a module group for FXO.
    virtual void InitializeDevice(uint32_t) {}
    virtual int IsActive() { return 0; }
    virtual int IsDeviceActive(uint32_t) { return 0; }
    virtual void Mode(uint32_t, bool) {}
    virtual void Mode(uint32_t, uint32_t, bool) {}
    // The TDM timeslots through which a channel's audio enters and leaves
    // the canceller.
    virtual uint32_t SendTimeslot(uint32_t) { return 0; }
    virtual uint32_t DeviceSendTimeslot(uint32_t, uint32_t) { return 0; }
    virtual uint32_t ReceiveTimeslot(uint32_t) { return 0; }
    virtual uint32_t DeviceReceiveTimeslot(uint32_t, uint32_t) { return 0; }
};

class EchoCancellerManager {
public:
    static EchoCancellerManager& Ref();

    static const KLogChannel note;
    static const KLogChannel error;

    // The kind's canceller, created on the first request; null when the
    // board has none for the kind (the next request tries again).
    EchoCancellerInterface* GetE1Canceller();
    EchoCancellerInterface* GetFxoCanceller();
    EchoCancellerInterface* GetFxsCanceller();

    // Switches cancelling of one channel number of the hardware set.
    void Activate(uint32_t channel, bool enable);
    // One ECHOCANCELLER_INFO a link, one for the FXS lines, one an FXO
    // module of 4 lines: state 0 working, 1 not working or no canceller.
    void Retrieve();
    // The report sender (the host's event in the module).
    void (*SendInfo)(uint32_t group, uint32_t kind, uint32_t count, uint32_t state);

    // Whether the canceller exists and works (FXS), or works for the FXO
    // module group or the trunk.
    bool HasFxsCanceller();
    bool HasFxoCanceller(uint32_t group);
    bool HasE1Canceller(uint32_t link);

    // Fetches the firmware of the E1 (kind 0), FXO (1) or FXS (2) canceller
    // on the modular and the FXS board; nothing without one.
    void DownloadFirmware(uint32_t kind);

    // Puts cancellers in place of the board's choice (null: none) until
    // Choose; the caller keeps them alive while the manager may hand them out.
    void Install(EchoCancellerInterface* e1Canceller, EchoCancellerInterface* fxoCanceller,
                 EchoCancellerInterface* fxsCanceller);

    // Held by the hardware models while they initialise a canceller.
    rozozi::KThreadMutex mutex;

    // Back to the board's choice on the next request.
    void Choose();

private:
    EchoCancellerManager();
    ~EchoCancellerManager();
    // Keeps a created canceller for the rest of the process: the hardware
    // models hold the pointers handed out.
    EchoCancellerInterface* Keep(EchoCancellerInterface* canceller);
    std::vector<std::unique_ptr<EchoCancellerInterface>> created;
    bool installed = false;
    EchoCancellerInterface* e1 = nullptr;
    EchoCancellerInterface* fxo = nullptr;
    EchoCancellerInterface* fxs = nullptr;
};
