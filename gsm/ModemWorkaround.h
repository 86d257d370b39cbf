#pragma once
// Workarounds of known modem bugs: a named flag that the modem arms where
// the bug may show and runs where it shows. Each anomaly is reported to the
// channel's anomaly log at most once per modem object (`logged`).

#include <string>

class ModemWorkaround {
public:
    explicit ModemWorkaround(const char* name) : workaroundName(name) {}
    virtual ~ModemWorkaround() = default;

    // False when not armed; otherwise disarms and answers true.
    virtual bool RunWorkAround() {
        if (!armed)
            return false;
        armed = false;
        return true;
    }
    virtual void Trigger() { armed = true; }
    virtual void Reset() { armed = false; }

    std::string workaroundName;
    bool armed = false;
    bool logged = false;
};

class SpuriousRegistryLossBug : public ModemWorkaround {
public:
    SpuriousRegistryLossBug() : ModemWorkaround("SpuriousRegistryLoss") {}
};

class NoCallErrorResponseBug : public ModemWorkaround {
public:
    NoCallErrorResponseBug() : ModemWorkaround("NoCallErrorResponse") {}
};

class CCWABusyResponseBug : public ModemWorkaround {
public:
    CCWABusyResponseBug() : ModemWorkaround("CCWABusyResponse") {}
};

class DoubleOKOnATDBug : public ModemWorkaround {
public:
    DoubleOKOnATDBug() : ModemWorkaround("DoubleOKOnATD") {}
};

// The second NO CARRIER after ATA: the first run after Trigger stays armed
// and answers false, the second answers true.
class DoubleNoCarrierOnATABug : public ModemWorkaround {
public:
    DoubleNoCarrierOnATABug() : ModemWorkaround("DoubleNoCarrierOnATA") {}

    bool RunWorkAround() override {
        if (!armed)
            return false;
        armed = false;
        if (armedRuns++ == 1)
            return true;
        armed = true;
        return false;
    }
    void Trigger() override {
        armed = true;
        armedRuns = 0;
    }
    void Reset() override {
        armed = false;
        armedRuns = 0;
    }

    int armedRuns = 0;
};
