#pragma once
// Simple segmentation (Q.764 2.1.12), receiving side: a received IAM, ACM,
// CON, ANM or CPG whose optional call indicators announce a segment is held
// back from the application side while T34 waits for the SGM. The held
// message reaches the application side once its segment is merged into it,
// or as it is when T34 runs out or another indication ends the wait (that
// indication follows it). The indications of a circuit's call procedures
// pass through these objects on their way to message sending control.

#include "ss7/isup/procedures/CallProcessingControl.h"

// One side: origin 1 outgoing call processing, 0 incoming.
class KSimpleSegmentationControl : public KCallProcedure {
public:
    enum State { Idle = 0, WaitForSS };
    KSimpleSegmentationControl(CallProcessingControl& owner, int origin);

    // An indication of the side's call procedure; code 24 is a received
    // SGM. Another origin than the side's own is an invalid-state event.
    void ReceivedPrimitive(int origin, int code);
    void T34Expired();
    // Incoming side: a COT was kept while waiting.
    bool HasContinuityReport() const { return continuityReport; }

private:
    // The indications that may be held: IAM accepted on the incoming side,
    // the CPG, ACM, CON and ANM indications on the outgoing side.
    bool Holds(int code) const;
    void Hold(int code);
    void Wait(int code);
    // The held message (and a kept COT after it) reaches the application
    // side; nothing when no message is held.
    void DeliverHeld();
    void Forward(int code) const;
    int origin;
    int heldCode = 0;
    bool continuityReport = false;
};

class SimpleSegmentationControlOutgoing : public KSimpleSegmentationControl {
public:
    explicit SimpleSegmentationControlOutgoing(CallProcessingControl& owner)
        : KSimpleSegmentationControl(owner, 1) {}
};

class SimpleSegmentationControlIncoming : public KSimpleSegmentationControl {
public:
    explicit SimpleSegmentationControlIncoming(CallProcessingControl& owner)
        : KSimpleSegmentationControl(owner, 0) {}
};
