#pragma once
// The container of a circuit's call procedures (Q.764 outgoing and incoming
// call processing, simple segmentation, continuity check) and what they
// share: their log lines, their handling of an event in a state that does
// not expect it, the request and indication codes through which they make
// message sending control act, and the messages that simple segmentation
// holds back. Every procedure starts Idle (0), and
// releasing the circuit returns all six to Idle.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>

#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/procedures/Isup.h"
#include "ss7/isup/procedures/KIsupCodes.h"
#include "ss7/isup/procedures/KStateGuard.h"

class CallProcessingControl;
class CircuitSupervisionControl;
class ISUPCircuit;
class ISUPMessage;
class MessageSendingControl;

// One call procedure's state and its owner, and the steps that every call
// procedure takes.
class KCallProcedure {
public:
    static constexpr int Idle = 0;
    explicit KCallProcedure(CallProcessingControl& owner, const char* const* names = nullptr,
                            int count = 0)
        : owner(&owner), names(names), count(count) {}
    // The state's name; the empty string for a value without one.
    const char* SttToStr(int value) const;

    CallProcessingControl* owner;
    int state = Idle;

protected:
    // Writes the "received" line; when the state is not one of those that
    // take the event, also the invalid-state line, and answers false.
    bool Received(const char* event, std::initializer_list<int> states) const;
    // The same by the rule's table row; a state that skips the event
    // answers false without the invalid-state line.
    bool Received(const KEventRule& rule) const;
    // An event that this procedure leaves alone by design: the "received"
    // line only, no invalid-state line, which is kept for protocol errors.
    void Skipped(const char* event) const;
    // A real change writes the old and the new state name.
    void SetState(int next);

    ISUPCircuit& Circuit() const;
    Isup& GetIsup() const;
    CircuitSupervisionControl& CSC() const;
    void Request(IsupRequest code) const;
    // The indication straight to message sending control; the call
    // processing sides pass theirs through simple segmentation.
    void Indicate(int code) const;
    void StopIfRunning(tagIsupTimer timer) const;
    // The received message under the receive cursor is dropped.
    void Discard() const;
    // The reset reception (of the circuit, or of its group) completes.
    void ResetComplete(bool group) const;

private:
    const char* const* names;
    int count;
};

// One row of a procedure's table of events: the event that indexes it, and
// its rule.
template <class Event>
struct KEventRow {
    Event event;
    KEventRule rule;
};

// The table holds one row per event, in the order of the events.
template <class Event, std::size_t N>
constexpr bool InEventOrder(const KEventRow<Event> (&rows)[N], Event count) {
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].event != Event(i))
            return false;
    return N == std::size_t(count);
}

// What the outgoing and the incoming call processing of a circuit share:
// their states (each side names state 1 itself: the continuity it waits
// for), the release and reset steps, and the events that both take in the
// same states.
class KCallProcessing : public KCallProcedure {
public:
    enum Side { kIncomingSide = 0, kOutgoingSide = 1 };
    // State 1, the continuity each side waits for, is named by the side.
    enum State {
        Idle = 0,
        WaitForACM = 2,
        WaitForANM,
        Answered,
        Suspended,
        WaitForRLC,
        WaitForReleaseComplete,
        WaitForResetComplete,
        WaitForGroupResetComplete,
    };
    KCallProcessing(CallProcessingControl& owner, Side side, const char* const* names, int count)
        : KCallProcedure(owner, names, count), side(side) {}

    // Received or handed over: to the side's simple segmentation.
    void SGM();
    void ReleaseResp();
    void T1Expired();
    void T5Expired();

protected:
    // Through the side's simple segmentation, except the notices that go
    // straight to message sending control.
    void Indicate(IsupIndication code) const;
    // Request REL, T5 and T1, "Wait For RLC".
    void ReleaseTowardsNetwork();
    // Request ReleaseCircuit and Idle.
    void ReleaseCircuit();
    // "Wait For RLC": the REL again, T5 kept, T1 restarted.
    void RepeatRelease();
    // Q.764 2.3, a REL received in the call: in "Wait For RLC" both ends
    // released at once and an RLC answers it; otherwise, once the side has
    // stopped what its call ran (false: a guard of the side ended the
    // step), the application side hears of the release and the circuit
    // waits for its release response.
    template <class StopCall>
    void ReleaseReceived(StopCall stopCall) {
        if (state == WaitForRLC) {
            Request(IsupRequest::RLC);
            return;
        }
        if (!stopCall())
            return;
        Indicate(IsupIndication::Released);
        SetState(WaitForReleaseComplete);
    }
    // Q.764 2.3, the application side's release: in "Wait For RLC" the REL
    // goes again; otherwise, once the side has stopped what its call ran
    // (false as above), the REL goes towards the network.
    template <class StopCall>
    void ReleaseRequested(StopCall stopCall) {
        if (state == WaitForRLC) {
            RepeatRelease();
            return;
        }
        if (stopCall())
            ReleaseTowardsNetwork();
    }
    void StopReleaseTimers() const;
    void ResetResp();
    // An RLC that ends a release ("Wait For RLC") or a reset waiting for
    // the application side; false in any other state.
    bool RLCEndsRelease();
    // The origins that reach call processing: a reset received (circuit or
    // group) or requested here.
    static bool CallResetOrigin(IsupOrigin origin);
    static bool ResetFromFarEnd(IsupOrigin origin);
    // A received reset's acknowledgement (of the circuit or of the group).
    void CompleteReset(IsupOrigin origin) const;
    // A reset in "Wait For ... Release Complete": the circuit is released.
    void ResetInReleaseComplete(IsupOrigin origin);
    // A reset during the call: a received one waits for the application
    // side's answer, a local one releases the circuit.
    void ResetDuringCall(IsupOrigin origin);

private:
    Side side;
};

class CallProcessingControlIncoming;
class CallProcessingControlOutgoing;
class ContinuityCheckIncoming;
class ContinuityCheckOutgoing;
class SimpleSegmentationControlIncoming;
class SimpleSegmentationControlOutgoing;

class CallProcessingControl {
public:
    explicit CallProcessingControl(ISUPCircuit& circuit);
    ~CallProcessingControl();
    CallProcessingControl(const CallProcessingControl&) = delete;
    CallProcessingControl& operator=(const CallProcessingControl&) = delete;

    ISUPCircuit& GetCircuit() const { return circuit; }
    Isup* GetIsup() const;
    CircuitSupervisionControl* GetCSC() const;
    // The continuity check indicator of the circuit's last IAM.
    int GetCCH() const;
    // Message sending control of the circuit's manager; null for a circuit
    // outside a group.
    MessageSendingControl* Sending() const;

    std::unique_ptr<CallProcessingControlIncoming> incoming;
    std::unique_ptr<CallProcessingControlOutgoing> outgoing;
    std::unique_ptr<SimpleSegmentationControlIncoming> segmentationIncoming;
    std::unique_ptr<SimpleSegmentationControlOutgoing> segmentationOutgoing;
    std::unique_ptr<ContinuityCheckIncoming> continuityIncoming;
    std::unique_ptr<ContinuityCheckOutgoing> continuityOutgoing;
    // The current message carries a simple segmentation indicator: that of
    // its optional backward call indicators, else of its optional forward
    // call indicators.
    bool IsSSISet() const;
    // A copy of the current message (its type and parameters) held back
    // until its segment arrives; the previous one is dropped.
    void SaveTheReceivedPrimitive();
    // The same for a COT that arrives meanwhile.
    void SaveTheContinuityReportInd();
    void DiscardSavedMsg();
    // The user-to-user information and access transport of the current
    // message (the received SGM) into the held message.
    void Assemble();

    // The signalling information field (routing label and ISUP octets) that
    // an IAM, ACM, CON, ANM, CPG or SGM takes once encoded; 0 for any other
    // type and for a message that cannot be encoded.
    static unsigned GetSIF(const ISUPMessage& message);
    // Q.764 simple segmentation, sending side: when the current message is
    // too long for one signal unit, its user-to-user information and then,
    // if still needed, its access transport move into a new segmentMessage,
    // and the message announces the segment. Drops the previous one first.
    // The check encodes the message; those very octets are answered when
    // they are what goes on the wire, so that the message is not encoded
    // a second time to be sent. Empty when the message is no call message,
    // cannot be encoded, or changed after its last encoding.
    std::optional<TxProtocolMsg> SegmentMessage();

    // The segmentation message prepared for sending (SendSegment), if any.
    std::unique_ptr<ISUPMessage> segmentMessage;
    std::unique_ptr<ISUPMessage> savedMessage;
    std::unique_ptr<ISUPMessage> savedContinuityReport;
    // The continuity test equipment connected on the circuit (an
    // SS7_TEST_EQUIPMENT value).
    uint8_t testEquipment = 0;
    // Set when an incoming IAM asked for an echo control device.
    bool echoControlRequested = false;

private:
    ISUPCircuit& circuit;
};

#include "ss7/isup/procedures/CallProcessingControlIncoming.h"
#include "ss7/isup/procedures/CallProcessingControlOutgoing.h"
#include "ss7/isup/procedures/ContinuityCheck.h"
#include "ss7/isup/procedures/SimpleSegmentationControl.h"
