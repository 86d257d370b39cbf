#pragma once
// What the analog channels and the ring scheduler ask of caller ID: a
// generator sends the caller's identity to a telephone on an FXS line, a
// detector receives it from the exchange on an FXO line. The profile
// classes and the per-channel bindings implement the same interfaces.

#include <cstdint>

#include "ROzozi/kstring.h"

class KMakeCallParams;

class InterfaceCallerId {
public:
    virtual ~InterfaceCallerId() = default;

    virtual bool isCallerIdentified() = 0;
    virtual bool isBeforeRing() = 0;
    virtual int16_t getNumOfSkippedRings() = 0;
};

class InterfaceCIdGenerator : public InterfaceCallerId {
public:
    // ms that sending takes.
    virtual uint32_t getCallerIdDuration() = 0;
    // ms to keep between caller ID and ring.
    virtual uint32_t getGuardTime() = 0;
    virtual int setParameters(KMakeCallParams* params) = 0;
    virtual int sendCallerId() = 0;
};

class InterfaceCIdDetector : public InterfaceCallerId {
public:
    virtual void reset() = 0;
    // A ring edge: true at the ring's start.
    virtual void onRing(bool ringOn) = 0;
    // One received symbol; true when it completed a caller ID.
    virtual bool onData(unsigned char data) = 0;
    virtual int getCallerId(unsigned& category, rozozi::kstring& number, rozozi::kstring& name) = 0;
    // The header digit of a DTMF caller ID; none by default.
    virtual bool getCallerIdHeader(char&) { return false; }
};
