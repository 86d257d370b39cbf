#pragma once
// The module's echo cancellers as the hardware layer sees them: the abstract
// canceller and the process-wide manager that owns the E1/T1, FXO and FXS
// cancellers.
//
// Placeholder: the manager does not choose a canceller from the board
// description yet, so every Get answers "no canceller" unless one has been
// installed (the hardware models then route audio straight to the DSP).

#include <cstdint>

#include "ROzozi/KThreadMutex.h"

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

    EchoCancellerInterface* GetE1Canceller() { return e1; }
    EchoCancellerInterface* GetFxoCanceller() { return fxo; }
    EchoCancellerInterface* GetFxsCanceller() { return fxs; }

    // Whether the canceller exists and works (FXS), or works for the FXO
    // module group or the trunk.
    bool HasFxsCanceller();
    bool HasFxoCanceller(uint32_t group);
    bool HasE1Canceller(uint32_t link);

    // Loads the firmware of the E1 (kind 0), FXO (1) or FXS (2) canceller;
    // nothing without one.
    void DownloadFirmware(uint32_t kind);

    // Puts a canceller in place of the board's choice (null: none); the
    // caller keeps it alive while the manager may hand it out.
    void Install(EchoCancellerInterface* e1Canceller, EchoCancellerInterface* fxoCanceller,
                 EchoCancellerInterface* fxsCanceller);

    // Held by the hardware models while they initialise a canceller.
    rozozi::KThreadMutex mutex;

private:
    EchoCancellerInterface* e1 = nullptr;
    EchoCancellerInterface* fxo = nullptr;
    EchoCancellerInterface* fxs = nullptr;
};
