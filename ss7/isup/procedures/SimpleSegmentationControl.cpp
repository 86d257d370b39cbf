/*
 * Decides for one side of a circuit whether a call indication goes on at once or is parked until
 * its segment arrives. ReceivedPrimitive is the entry: Hold parks the message with the owner and
 * starts T34, and a segment, a further indication or T34Expired then leads to DeliverHeld. Forward
 * passes only a code, so the message it refers to must be the circuit's current message at that
 * moment.
 */
#include "ss7/isup/procedures/SimpleSegmentationControl.h"

#include <iterator>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/procedures/MessageDistributionControl.h"

namespace {

const char* const kStates[] = {"Idle", "Wait For SS"};

constexpr int kOutgoing = 1;
// Indication codes.
constexpr int kAlerting = 1, kContinuityReport = 5, kInband = 6, kAddressComplete = 11,
              kAnswered = 20, kIAMAccepted = 21, kSegment = 24;

// KSimpleSegmentationControl: the states that take each event.
using Ssc = KSimpleSegmentationControl;
constexpr KEventRule kSscT34Expired{"T34Expired", InStates({Ssc::WaitForSS})};

}  // namespace

KSimpleSegmentationControl::KSimpleSegmentationControl(CallProcessingControl& owner, int origin)
    : KCallProcedure(owner, kStates, int(std::size(kStates))), origin(origin) {}

bool KSimpleSegmentationControl::Holds(int code) const {
    if (origin != kOutgoing)
        return code == kIAMAccepted;
    return code == kAlerting || code == kInband || code == kAddressComplete || code == kAnswered;
}

void KSimpleSegmentationControl::Forward(int code) const {
    Indicate(code);
}

void KSimpleSegmentationControl::Hold(int code) {
    GetIsup().StartTimer(isupT34);
    owner->SaveTheReceivedPrimitive();
    heldCode = code;
    SetState(WaitForSS);
}

void KSimpleSegmentationControl::DeliverHeld() {
    if (!heldCode || !owner->savedMessage)
        return;
    // The held message stands in for the current one while it is delivered.
    ISUPCircuit& circuit = Circuit();
    std::unique_ptr<ISUPMessage> current = circuit.TakeCurrentMessage();
    circuit.SetCurrentMessage(std::move(owner->savedMessage));
    Forward(heldCode);
    // A kept COT follows its IAM: the incoming side forwards 21, then 5, each with its own message
    // as the current one.
    if (continuityReport && owner->savedContinuityReport) {
        circuit.SetCurrentMessage(std::move(owner->savedContinuityReport));
        Forward(kContinuityReport);
    }
    // Wait may still have to forward or hold the message that ended the wait, so it becomes
    // current again.
    circuit.SetCurrentMessage(std::move(current));
    heldCode = 0;
}

void KSimpleSegmentationControl::ReceivedPrimitive(int from, int code) {
    if (from != origin) {
        Received("ReceivedPrimitive", {});
        return;
    }
    if (state == Idle && Circuit().callDirection != ISUPCircuit::kNoCall) {
        Received("ReceivedPrimitive", {Idle});
        if (code == kSegment)
            MessageDistributionControl::DiscardCurrent(Circuit());  // nothing announced it
        else if (Holds(code) && owner->IsSSISet())
            Hold(code);
        else
            Forward(code);
        return;
    }
    Received("ReceivedPrimitive", {Idle, WaitForSS});
    Wait(code);
}

void KSimpleSegmentationControl::Wait(int code) {
    const bool held = state == WaitForSS;
    if (origin != kOutgoing && code == kContinuityReport) {
        // T34 keeps running: the COT follows the held IAM.
        owner->SaveTheContinuityReportInd();
        continuityReport = true;
        SetState(WaitForSS);
        return;
    }
    GetIsup().StopTimer(isupT34);
    if (code == kSegment) {
        owner->Assemble();
        SetState(Idle);
        if (held)
            DeliverHeld();
        // Cleared only now, because DeliverHeld reads the flag to decide whether a COT follows.
        continuityReport = false;
        return;
    }
    // Q.764 2.1.12: another message ends the wait; the held one is
    // processed first, without its segment.
    if (held)
        DeliverHeld();
    continuityReport = false;
    // The new message may announce a segment too. With 11 held and 20 arriving so marked, 11 is
    // forwarded first, which frees the owner's single savedMessage, then 20 is held under a new
    // T34.
    if (origin == kOutgoing && owner->IsSSISet()) {
        Hold(code);
        return;
    }
    Forward(code);
    SetState(Idle);
}

// Taken only in WaitForSS, so an expiry handled after the wait has ended delivers nothing.
void KSimpleSegmentationControl::T34Expired() {
    if (!Received(kSscT34Expired))
        return;
    SetState(Idle);
    DeliverHeld();
    continuityReport = false;
}
