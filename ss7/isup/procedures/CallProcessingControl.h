#pragma once
// The container of a circuit's call procedures (outgoing and incoming call
// processing, simple segmentation, continuity check). Until the procedures
// themselves exist each object holds its state only; every one starts Idle
// (0), and releasing the circuit returns all six to Idle.

#include <memory>

class CallProcessingControl;
class ISUPCircuit;
class ISUPMessage;
class Isup;

// One call procedure's state and its owner.
struct KCallProcedure {
    explicit KCallProcedure(CallProcessingControl& owner) : owner(&owner) {}
    static constexpr int Idle = 0;
    CallProcessingControl* owner;
    int state = Idle;
};
struct CallProcessingControlIncoming : KCallProcedure {
    using KCallProcedure::KCallProcedure;
};
struct CallProcessingControlOutgoing : KCallProcedure {
    using KCallProcedure::KCallProcedure;
};
struct SimpleSegmentationControlIncoming : KCallProcedure {
    using KCallProcedure::KCallProcedure;
};
struct SimpleSegmentationControlOutgoing : KCallProcedure {
    using KCallProcedure::KCallProcedure;
};
struct ContinuityCheckIncoming : KCallProcedure {
    using KCallProcedure::KCallProcedure;
};
struct ContinuityCheckOutgoing : KCallProcedure {
    using KCallProcedure::KCallProcedure;
};

class CallProcessingControl {
public:
    explicit CallProcessingControl(ISUPCircuit& circuit);
    ~CallProcessingControl();
    CallProcessingControl(const CallProcessingControl&) = delete;
    CallProcessingControl& operator=(const CallProcessingControl&) = delete;

    ISUPCircuit& GetCircuit() const { return circuit; }
    Isup* GetIsup() const;

    std::unique_ptr<CallProcessingControlIncoming> incoming;
    std::unique_ptr<CallProcessingControlOutgoing> outgoing;
    std::unique_ptr<SimpleSegmentationControlIncoming> segmentationIncoming;
    std::unique_ptr<SimpleSegmentationControlOutgoing> segmentationOutgoing;
    std::unique_ptr<ContinuityCheckIncoming> continuityIncoming;
    std::unique_ptr<ContinuityCheckOutgoing> continuityOutgoing;
    // The segmentation message prepared for sending (request 40), if any.
    std::unique_ptr<ISUPMessage> segmentMessage;

private:
    ISUPCircuit& circuit;
};
