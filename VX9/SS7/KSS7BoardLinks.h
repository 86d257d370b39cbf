#pragma once
// What the board side asks of the SS7 manager: the links' configuration
// registers the E1 links whose signalling is ISUP, the HDLC path reports
// their state and their signal units, and the device manager completes the
// start once every device exists. The manager (VX9/SS7/) implements it; the
// library core reaches it only through this interface and the provider the
// manager's unit installs.
//
// Numbering as for the circuit control: dev is the device's serial number,
// link the E1 link index on it, addr the host of the board (empty: this
// process).

#include <atomic>

#include "ROzozi/kstring.h"
#include "VX9/KSignaling.h"

class KDevice;

class KSS7BoardLinks {
public:
    virtual ~KSS7BoardLinks() = default;

    // A link configured for ISUP (18) or ISUP Passive (19).
    virtual void AddLink(KDevice* device, int link, KSignaling signaling) = 0;
    // Checks the configuration against the links and brings them up.
    virtual int FinalizeInit() = 0;
    virtual void TransmissionRequest(int dev, int link, const rozozi::kstring& addr) = 0;
    // The bytes are lent for the call only: whoever keeps them copies them,
    // and nobody frees them but their owner.
    virtual void SignalUnit(int dev, int link, const unsigned char* data, unsigned length,
                            const rozozi::kstring& addr) = 0;
    virtual void SignalUnitInError(int dev, int link, const rozozi::kstring& addr) = 0;
    virtual void LinkActivateInd(int dev, int link, const rozozi::kstring& addr) = 0;
    virtual void LinkDeactivateInd(int dev, int link, const rozozi::kstring& addr) = 0;

    // The process's manager: with create, made on first use (its failure
    // reaches the caller); without, null while none exists. Null as well
    // when the program has no SS7 manager.
    using Provider = KSS7BoardLinks* (*)(bool create);
    static void SetProvider(Provider provider) { installed = provider; }
    static KSS7BoardLinks* Get(bool create) {
        Provider provide = installed.load();
        return provide ? provide(create) : nullptr;
    }
    // False when the program has no SS7 manager at all.
    static bool Installed() { return installed.load() != nullptr; }

private:
    static inline std::atomic<Provider> installed{nullptr};
};
