/*
 * Runs the blocking and unblocking of one circuit, for maintenance and for hardware failure, as
 * small state machines on a common base. An event is first checked against the states that take
 * it; the handler then sends messages, handles timers and sets the new state.
 * CircuitSupervisionControl holds these machines together with those for reset, group and query,
 * and gives them shared helpers. Many helpers read the circuit's current message, so the right
 * message has to be in place before they are called. Sending goes through the circuit's group, and
 * without one it is silently left out.
 */
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

#include <algorithm>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/MessageDistributionControl.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/isup/procedures/KCircuitLog.h"

namespace {

// StateName() indexes these tables with the state number, so the order has to follow the state
// values and the count given to each constructor has to match.
const char* const kBlsStates[] = {"Idle", "Wait For BLA", "Locally Blocked", "Wait For UBA"};
const char* const kBlrStates[] = {"Idle", "Wait For Blocking Resp.", "Remotely Blocked",
                                  "Wait For Unblocking Resp."};
const char* const kHlbStates[] = {"Idle", "Locally Blocked"};
const char* const kHrbStates[] = {"Idle", "Remotely Blocked"};

using R = IsupRequest;
using I = IsupIndication;
using O = IsupOrigin;

template <class Value>
bool OneOf(Value value, std::initializer_list<Value> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Null for a circuit without a group. The callers test for it, so their requests and indications
// are then dropped.
MessageSendingControl* Sending(const ISUPCircuit& circuit) {
    ISUPCircuitGroup* group = circuit.GetGroup();
    return group ? &group->Manager().GetSPRC().MSDC() : nullptr;
}

// BlockingUnblockingMessageSending: the states that take each event.
using Bls = BlockingUnblockingMessageSending;
// Taken in LocallyBlocked too, where the BLO is sent once more; in the same way an unblocking
// request is taken in Idle.
constexpr KEventRule kBlsBlockingReq{"BlockingReq", InStates({Bls::Idle, Bls::LocallyBlocked})};
constexpr KEventRule kBlsUnblockingReq{"UnblockingReq", InStates({Bls::Idle, Bls::LocallyBlocked})};
constexpr KEventRule kBlsT12Expired{"T12Expired", InStates({Bls::WaitForBLA})};
constexpr KEventRule kBlsT13Expired{"T13Expired", InStates({Bls::WaitForBLA})};
constexpr KEventRule kBlsT14Expired{"T14Expired", InStates({Bls::WaitForUBA})};
constexpr KEventRule kBlsT15Expired{"T15Expired", InStates({Bls::WaitForUBA})};
// A BLA or UBA that nothing awaits, here, changes nothing.
constexpr KEventRule kBlsBLA{"BLA", InStates({Bls::WaitForBLA}), InStates({Bls::Idle})};
// LocallyBlocked is listed because Blocking() can withdraw an unblocking whose UBL is already out;
// the UBA then arrives in that state.
constexpr KEventRule kBlsUBA{"UBA", InStates({Bls::WaitForUBA}), InStates({Bls::LocallyBlocked})};
// A blocking waiting for its BLA gives way to any unblocking, one in force
// only to those of the origins that lift it; an unblocking under way goes
// on, its UBA ends it.
constexpr KEventRule kBlsUnblocking{"Unblocking", InStates({Bls::WaitForBLA, Bls::LocallyBlocked}),
                                    InStates({Bls::WaitForUBA})};
constexpr KEventRule kBlsUnblockingKept{"Unblocking", InStates({Bls::WaitForBLA}),
                                        InStates({Bls::WaitForUBA})};
constexpr KEventRule kBlsBlocking{
    "Blocking", InStates({Bls::Idle, Bls::WaitForBLA, Bls::LocallyBlocked, Bls::WaitForUBA})};

// BlockingUnblockingMessageReception: the states that take each event.
using Blr = BlockingUnblockingMessageReception;
// WaitForBlockingResp is missing on purpose of the rule: the first BLO is still with the
// application side, and a repeat would ask it again.
constexpr KEventRule kBlrBLO{
    "BLO", InStates({Blr::Idle, Blr::RemotelyBlocked, Blr::WaitForUnblockingResp})};
constexpr KEventRule kBlrUBL{"UBL",
                             InStates({Blr::Idle, Blr::WaitForBlockingResp, Blr::RemotelyBlocked})};
constexpr KEventRule kBlrBlockingResp{"BlockingResp", InStates({Blr::WaitForBlockingResp})};
constexpr KEventRule kBlrUnblockingResp{"UnblockingResp", InStates({Blr::WaitForUnblockingResp})};
constexpr KEventRule kBlrBlocking{
    "Blocking", InStates({Blr::Idle, Blr::WaitForBlockingResp, Blr::WaitForUnblockingResp})};
constexpr KEventRule kBlrUnblocking{
    "Unblocking",
    InStates({Blr::WaitForBlockingResp, Blr::RemotelyBlocked, Blr::WaitForUnblockingResp})};

// HardwareFailureOrientedLocallyBlocking: the states that take each event.
using Hlb = HardwareFailureOrientedLocallyBlocking;
constexpr KEventRule kHlbBlocking{"Blocking", InStates({Hlb::Idle})};
constexpr KEventRule kHlbUnblocking{"Unblocking", InStates({Hlb::LocallyBlocked})};

// HardwareFailureOrientedRemotelyBlocking: the states that take each event.
using Hrb = HardwareFailureOrientedRemotelyBlocking;
constexpr KEventRule kHrbBlocking{"Blocking", InStates({Hrb::Idle})};
constexpr KEventRule kHrbUnblocking{"Unblocking", InStates({Hrb::RemotelyBlocked})};

}  // namespace

// A number outside the table gives an empty name instead of a read past its end.
const char* KMaintenanceProcedure::StateName(int value) const {
    return value >= 0 && value < count ? names[value] : "";
}

// Changes the state and logs it, nothing more: no timer, message or indication. Callers have to
// stop the timers of the state they leave.
void KMaintenanceProcedure::SetState(int next) {
    if (next == state)
        return;
    CircuitLog(Isup::StateLogger(), owner->GetCircuit().GetId())
        .Trace("%s = %s -> %s", "SetState", StateName(state), StateName(next));
    state = next;
}

bool KMaintenanceProcedure::Received(const char* event, std::initializer_list<int> states) const {
    return Received(KEventRule{event, InStates(states)});
}

// The gate at the head of the event handlers. It changes no state itself, so a handler has to
// return when it gives false.
bool KMaintenanceProcedure::Received(const KEventRule& rule) const {
    return GuardEvent(rule, Circuit().GetId(), state, StateName(state));
}

void KMaintenanceProcedure::Skipped(const char* event) const {
    ReceivedLine(Circuit().GetId(), event, StateName(state));
}

ISUPCircuit& KMaintenanceProcedure::Circuit() const {
    return owner->GetCircuit();
}

Isup& KMaintenanceProcedure::GetIsup() const {
    return owner->GetIsup();
}

// Asks for a maintenance message on this procedure's own circuit; the kind of message comes from
// the code.
void KMaintenanceProcedure::Request(IsupRequest code) const {
    if (MessageSendingControl* sending = Sending(Circuit()))
        sending->MaintenanceMessage(IsupCode(code), &Circuit());
}

void KMaintenanceProcedure::Indicate(IsupIndication code) const {
    Indicate(code, Circuit());
}

// The circuit may be another one than the procedure's own: a group reset runs on one circuit and
// reports for others in its range.
void KMaintenanceProcedure::Indicate(IsupIndication code, ISUPCircuit& on) const {
    if (MessageSendingControl* sending = Sending(on))
        sending->SendToCC(IsupCode(code), &on);
}

void KMaintenanceProcedure::Indicate(IsupRecheckIndication code) const {
    if (MessageSendingControl* sending = Sending(Circuit()))
        sending->SendToCC(IsupCode(code), &Circuit());
}

void KMaintenanceProcedure::StopIfRunning(tagIsupTimer timer) const {
    // An expiry still in the queue counts as running: stopping it drops it.
    if (GetIsup().IsRunning(timer) || GetIsup().ExpiryPending(timer))
        GetIsup().StopTimer(timer);
}

void KMaintenanceProcedure::Discard() const {
    MessageDistributionControl::DiscardCurrent(Circuit());
}

// The message goes out under the id of its own circuit, while the manager comes from the group of
// the procedure's circuit.
void KMaintenanceProcedure::Queue(ISUPMessage& message) const {
    if (ISUPCircuitGroup* group = Circuit().GetGroup())
        group->Manager().SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
}

// Q.764 2.8.2: blocking and unblocking sent.

BlockingUnblockingMessageSending::BlockingUnblockingMessageSending(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kBlsStates, 4) {}

// Starts both timers with the BLO: T12 for the first repeats and T13 for the later ones. Used for
// a first blocking as well as for sending it again, so it may be entered from WaitForBLA, where
// the timers are started anew.
void BlockingUnblockingMessageSending::SendBLO() {
    Request(R::BLO);
    GetIsup().StartTimer(isupT13);
    GetIsup().StartTimer(isupT12);
    SetState(WaitForBLA);
}

// The counterpart of SendBLO(), with T14 for the first repeats and T15 for the later ones.
void BlockingUnblockingMessageSending::SendUBL() {
    Request(R::UBL);
    GetIsup().StartTimer(isupT15);
    GetIsup().StartTimer(isupT14);
    SetState(WaitForUBA);
}

void BlockingUnblockingMessageSending::BlockingReq() {
    if (!Received(kBlsBlockingReq))
        return;
    // A repeated request in LocallyBlocked skips this step, as the call was told when the blocking
    // began.
    if (GetState() == Idle) {
        // A call on the circuit hears of the blocking first.
        CallProcessingControl* cpc = owner->GetCPC();
        if (cpc && Circuit().callDirection == ISUPCircuit::kOutgoingCall)
            cpc->outgoing->Blocking(O::BlockingRequested);
        else if (cpc && Circuit().callDirection == ISUPCircuit::kIncomingCall)
            cpc->incoming->Blocking();
    }
    SendBLO();
}

void BlockingUnblockingMessageSending::UnblockingReq() {
    if (Received(kBlsUnblockingReq))
        SendUBL();
}

void BlockingUnblockingMessageSending::BLA() {
    if (!Received(kBlsBLA))
        return;
    // T13 runs as long as the BLA is awaited, since its expiry starts it again. T12 may have been
    // stopped by T13Expired(), so it is asked about first.
    GetIsup().StopTimer(isupT13);
    StopIfRunning(isupT12);
    SetState(LocallyBlocked);
}

void BlockingUnblockingMessageSending::UBA() {
    if (!Received(kBlsUBA))
        return;
    // T15 and T14 play the parts that T13 and T12 have for the BLA.
    GetIsup().StopTimer(isupT15);
    StopIfRunning(isupT14);
    SetState(Idle);
}

void BlockingUnblockingMessageSending::T12Expired() {
    if (!Received(kBlsT12Expired))
        return;
    // When this holds, the BLO is left to T13Expired() and T12 is not started again.
    if (GetIsup().ExpiresWithLongTimer(isupT12))
        return;
    Request(R::BLO);
    GetIsup().StartTimer(isupT12);
}

void BlockingUnblockingMessageSending::T13Expired() {
    if (!Received(kBlsT13Expired))
        return;
    // Q.764 2.8.2.3: after the first T13 the BLO goes every T13 only.
    StopIfRunning(isupT12);
    Request(R::BLO);
    GetIsup().StartTimer(isupT13);
}

void BlockingUnblockingMessageSending::T14Expired() {
    if (!Received(kBlsT14Expired))
        return;
    // As with T12, the repeat is then left to the longer timer, here T15.
    if (GetIsup().ExpiresWithLongTimer(isupT14))
        return;
    Request(R::UBL);
    GetIsup().StartTimer(isupT14);
}

void BlockingUnblockingMessageSending::T15Expired() {
    if (!Received(kBlsT15Expired))
        return;
    // T14 is not started again, so later repeats of the UBL come at T15 alone, until the UBA
    // arrives.
    StopIfRunning(isupT14);
    Request(R::UBL);
    GetIsup().StartTimer(isupT15);
}

// Blocking caused by something other than a direct request. What happens depends on the state: the
// circuit is marked, the BLO is sent again, or an unblocking under way is withdrawn.
void BlockingUnblockingMessageSending::Blocking(IsupOrigin origin) {
    if (!Received(kBlsBlocking))
        return;
    switch (GetState()) {
        // The circuit is only marked as blocked; no BLO goes out and no BLA is awaited.
        case Idle:
            SetState(LocallyBlocked);
            return;
        case WaitForBLA:
            if (origin == O::MaintenanceGroupSending) {
                // The group blocking covers the circuit.
                GetIsup().StopTimer(isupT13);
                StopIfRunning(isupT12);
                SetState(LocallyBlocked);
                return;
            }
            // For other origins the BLO is sent again and both timers start over.
            SendBLO();
            return;
        // The far end is told again, and the circuit goes back to waiting for a BLA.
        case LocallyBlocked:
            SendBLO();
            return;
        default:  // Wait For UBA
            // The unblocking is given up and the blocking stays in force. The timers have to stop,
            // or T14 and T15 would expire in a state that does not take them.
            StopIfRunning(isupT14);
            GetIsup().StopTimer(isupT15);
            SetState(LocallyBlocked);
            return;
    }
}

// Lifts the blocking on this side without sending a UBL. With an origin outside the list, a
// blocking in LocallyBlocked stays, while one still waiting for its BLA is given up.
void BlockingUnblockingMessageSending::Unblocking(IsupOrigin origin) {
    const bool lifting = OneOf(
        origin, {O::IAMSent, O::ResetSending, O::GroupResetSending, O::MaintenanceGroupSending});
    if (!Received(lifting ? kBlsUnblocking : kBlsUnblockingKept))
        return;
    // Only the wait for the BLA has timers to stop; in LocallyBlocked none of this procedure's
    // timers runs.
    if (GetState() == WaitForBLA) {
        StopIfRunning(isupT12);
        GetIsup().StopTimer(isupT13);
    }
    SetState(Idle);
}

// Q.764 2.8.2: blocking and unblocking received.

BlockingUnblockingMessageReception::BlockingUnblockingMessageReception(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kBlrStates, 4) {}

// Except when the circuit is already blocked, the BLA waits for the application side: the answer
// is prepared here and BlockingResp() requests it.
void BlockingUnblockingMessageReception::BLO() {
    if (!Received(kBlrBLO))
        return;
    if (GetState() == RemotelyBlocked) {
        Request(R::BLA);  // answered at once, the application side not told again
        return;
    }
    // Has to run while the BLO is the current message, as the answer is chosen by its type.
    owner->AnswerMessage();
    // Call processing is told only on the way out of Idle, not when a BLO overtakes an unblocking
    // that still waits for its response.
    if (GetState() == Idle)
        if (CallProcessingControl* cpc = owner->GetCPC())
            cpc->outgoing->Blocking(O::BLOReceived);
    SetState(WaitForBlockingResp);
}

void BlockingUnblockingMessageReception::UBL() {
    if (!Received(kBlrUBL))
        return;
    // The far end believes in a blocking that is not in force here, so it gets its UBA without
    // troubling the application side.
    if (GetState() == Idle) {
        Request(R::UBA);  // not blocked: answered at once
        return;
    }
    // From WaitForBlockingResp this also drops the pending blocking: in the new state a late
    // BlockingResp() is no longer taken.
    owner->AnswerMessage();
    SetState(WaitForUnblockingResp);
}

void BlockingUnblockingMessageReception::BlockingResp() {
    if (!Received(kBlrBlockingResp))
        return;
    Request(R::BLA);
    SetState(RemotelyBlocked);
    owner->SendBlockingToCC();
}

void BlockingUnblockingMessageReception::UnblockingResp() {
    if (!Received(kBlrUnblockingResp))
        return;
    // The state has to be Idle before the last step, because SendUnblockingToCC() stays silent
    // while this procedure still counts as blocked.
    Request(R::UBA);
    SetState(Idle);
    owner->SendUnblockingToCC();
}

void BlockingUnblockingMessageReception::Blocking(IsupOrigin origin) {
    // Other origins do not block a circuit from here. In RemotelyBlocked they pass this test but
    // meet a rule that does not list that state, so nothing changes either way.
    if (origin != O::GroupResetSending && origin != O::GroupBlockingReceived &&
        GetState() != RemotelyBlocked)
        return;
    if (!Received(kBlrBlocking))
        return;
    // Worked out before SetState(), which overwrites the state it depends on. The application side
    // is told when a group reset brings back a blocking that was about to be lifted.
    const bool announce = GetState() == WaitForUnblockingResp && origin == O::GroupResetSending;
    SetState(RemotelyBlocked);
    if (announce)
        owner->SendBlockingToCC();
}

void BlockingUnblockingMessageReception::Unblocking(IsupOrigin origin) {
    // A blocking in force yields only to these origins, whereas one still waiting for a response
    // yields to others as well.
    if (GetState() == RemotelyBlocked &&
        !OneOf(origin, {O::IAMReceived, O::ResetReceived, O::GroupResetReceived, O::ResetSending,
                        O::GroupResetSending, O::GroupBlockingReceived}))
        return;
    if (!Received(kBlrUnblocking))
        return;
    // Has to be read before the state changes. An IAM on a blocked circuit lifts the blocking and
    // is the one case announced from here.
    const bool announce = GetState() == RemotelyBlocked && origin == O::IAMReceived;
    SetState(Idle);
    if (announce)
        owner->SendUnblockingToCC();
}

HardwareFailureOrientedLocallyBlocking::HardwareFailureOrientedLocallyBlocking(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kHlbStates, 2) {}

// Hardware blocking has two states and no timers. This just marks the circuit and sends nothing.
void HardwareFailureOrientedLocallyBlocking::Blocking() {
    if (Received(kHlbBlocking))
        SetState(LocallyBlocked);
}

void HardwareFailureOrientedLocallyBlocking::Unblocking(IsupOrigin origin) {
    // The origins are those of this exchange's own sending. A blocking in force holds against
    // others, such as a received reset.
    if (GetState() == LocallyBlocked && !OneOf(origin, {O::IAMSent, O::HardwareGroupSending,
                                                        O::ResetSending, O::GroupResetSending}))
        return;
    if (Received(kHlbUnblocking))
        SetState(Idle);
}

HardwareFailureOrientedRemotelyBlocking::HardwareFailureOrientedRemotelyBlocking(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kHrbStates, 2) {}

void HardwareFailureOrientedRemotelyBlocking::Blocking() {
    if (Received(kHrbBlocking))
        SetState(RemotelyBlocked);
}

// Both received and sent resets lift the far end's hardware blocking, unlike the one made here,
// which a received reset leaves in place.
void HardwareFailureOrientedRemotelyBlocking::Unblocking(IsupOrigin origin) {
    if (GetState() == RemotelyBlocked &&
        !OneOf(origin, {O::IAMReceived, O::ResetReceived, O::GroupResetReceived,
                        O::HardwareGroupReception, O::ResetSending, O::GroupResetSending}))
        return;
    if (Received(kHrbUnblocking))
        SetState(Idle);
}

// The procedures are given a reference to an object that is still being built, so their
// constructors may store it but must not call through it.
CircuitSupervisionControl::CircuitSupervisionControl(ISUPCircuit& circuit, Isup& isup)
    : bls(*this),
      blr(*this),
      hlb(*this),
      hrb(*this),
      crs(*this),
      crr(*this),
      mgbs(*this),
      mgbr(*this),
      hgbs(*this),
      hgbr(*this),
      cgrs(*this),
      cgrr(*this),
      recheckSending(*this),
      recheckReception(*this),
      cqs(*this),
      cqr(*this),
      circuit(circuit),
      isup(isup) {}

CallProcessingControl* CircuitSupervisionControl::GetCPC() const {
    return circuit.GetCPC();
}

// Stored one lower than it is given: 1 is kept as 0 and 3 as 2.
void CircuitSupervisionControl::SetCheckIndicator(int value) {
    circuit.natureOfConnection.continuityCheck = uint8_t(value - 1);
}

// Undoes the shift of SetCheckIndicator(). The cast wraps at eight bits, so an indicator of 0,
// stored as 255, reads back as 0 and not as 256.
int CircuitSupervisionControl::GetCheckIndicator() const {
    return uint8_t(circuit.natureOfConnection.continuityCheck + 1);
}

// Moves the indicator from 1 to 2 at the first failure and from 2 to 3 at the second, and returns
// true for the second alone. Other values stay as they are and give false.
bool CircuitSupervisionControl::CountFailedCheck() {
    const int indicator = GetCheckIndicator();
    if (indicator == 1 || indicator == 2)
        SetCheckIndicator(indicator + 1);
    return indicator == 2;
}

void CircuitSupervisionControl::SendBlockingToCC() const {
    if (MessageSendingControl* sending = Sending(circuit))
        sending->SendToCC(IsupCode(I::Blocking), &circuit);
}

void CircuitSupervisionControl::SendUnblockingToCC() const {
    // The circuit is reported as unblocked only when none of these blockings remains. Callers
    // therefore have to clear their own state first.
    if (blr.IsRemotelyMBlocked() || hlb.IsLocallyHBlocked() || hrb.IsRemotelyHBlocked())
        return;
    if (MessageSendingControl* sending = Sending(circuit))
        sending->SendToCC(IsupCode(I::Unblocking), &circuit);
}

// Queues the answer that fits the current message: BLA for BLO, UBA for UBL and RLC for RSC. For
// another type, or without a message or a group, nothing is sent.
void CircuitSupervisionControl::AnswerMessage() const {
    const ISUPMessage* current = circuit.GetCurrentMessage();
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!current || !group)
        return;
    // Has no value yet, but the default branch returns, so it is set by the time it is used.
    SS7Message answer;
    switch (current->GetType()) {
        case SS7Message::BLO:
            answer = SS7Message::BLA;
            break;
        case SS7Message::UBL:
            answer = SS7Message::UBA;
            break;
        case SS7Message::RSC:
            answer = SS7Message::RLC;
            break;
        default:
            return;
    }
    ISUPMessage message(answer, circuit);
    group->Manager().SendMessage(SS7_MODULE_ISUP, circuit.GetId(), &message);
}

namespace {

const ISUPRangeAndStatus* RangeOf(const ISUPMessage* message) {
    return message ? message->Get<ISUPRangeAndStatus>() : nullptr;
}

}  // namespace

// Collects the circuits that a message's range covers, counting CICs upwards from this circuit, or
// only those whose status bit is 1 if marked is set. With marked false, entry i is the circuit at
// status bit i, which callers rely on; with marked true the entries close up and that link is
// lost.
std::vector<ISUPCircuit*> CircuitSupervisionControl::CircuitsFromStatus(
    bool marked, const ISUPMessage* message) const {
    std::vector<ISUPCircuit*> found;
    // A null message stands for the circuit's current one.
    if (!message)
        message = circuit.GetCurrentMessage();
    const ISUPRangeAndStatus* range = RangeOf(message);
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!range || !group)
        return found;
    // The range is inclusive. From CIC 33 with range 3 the walk visits 33 to 36; if 35 has no
    // circuit, the result is 33 and 34, and 36 is not reached.
    for (unsigned i = 0; i <= range->range; ++i) {
        ISUPCircuit* at =
            group->Manager().GetCircuit(group->destinationPointCode, uint16_t(circuit.GetCic() + i),
                                        group->passive, group->originPointCode);
        if (!at)
            break;  // the walk ends at the first CIC without a circuit
        if (!marked || range->status[i] == 1)
            found.push_back(at);
    }
    return found;
}

// Returns 0 both for a message without a range and for a range of 0, so callers cannot tell these
// apart.
int CircuitSupervisionControl::RangeValue() const {
    const ISUPRangeAndStatus* range = RangeOf(circuit.GetCurrentMessage());
    return range ? range->range : 0;
}

// Counts the status bits that are 1 over the range: bits 1, 0, 1, 1 with range 3 give 3. Without a
// range the count is 0.
int CircuitSupervisionControl::StatusChange() const {
    const ISUPRangeAndStatus* range = RangeOf(circuit.GetCurrentMessage());
    if (!range)
        return 0;
    int set = 0;
    for (unsigned i = 0; i <= range->range; ++i)
        set += range->status[i] == 1;
    return set;
}

namespace {

// An origin other than MaintenanceGroupSending gets the message saved by the hardware group
// procedure.
const ISUPMessage* SavedOf(const CircuitSupervisionControl& csc, IsupOrigin sender) {
    return sender == O::MaintenanceGroupSending ? csc.mgbs.SavedMessage() : csc.hgbs.SavedMessage();
}

}  // namespace

// Compares an acknowledgement with the saved group message. The result is 0 if the marked circuits
// agree, 1 if the acknowledgement marks one more and -1 if it lacks one, or if the ranges differ
// or are missing.
int CircuitSupervisionControl::CompareStatusBits(IsupOrigin sender) const {
    const ISUPRangeAndStatus* ack = RangeOf(circuit.GetCurrentMessage());
    const ISUPRangeAndStatus* saved = RangeOf(SavedOf(*this, sender));
    if (!ack || !saved || ack->range != saved->range)
        return -1;
    // The first difference decides. Saved bits 1, 1, 0 against acknowledged bits 1, 0, 1 give -1
    // from the second position, and the extra bit in the third is not looked at.
    for (unsigned i = 0; i <= ack->range; ++i) {
        if (ack->status[i] == 1 && saved->status[i] != 1)
            return 1;
        if (ack->status[i] != 1 && saved->status[i] == 1)
            return -1;
    }
    return 0;
}

// Finds the circuits that the acknowledgement marks but the saved message did not ask for. Saved
// bits 1, 0, 1 and acknowledged bits 1, 1, 1 give the second circuit alone.
std::vector<ISUPCircuit*> CircuitSupervisionControl::AdditionalCircuitsFromStatus(
    IsupOrigin sender) const {
    std::vector<ISUPCircuit*> found;
    const ISUPRangeAndStatus* saved = RangeOf(SavedOf(*this, sender));
    const std::vector<ISUPCircuit*> all = CircuitsFromStatus(false);
    const ISUPRangeAndStatus* ack = RangeOf(circuit.GetCurrentMessage());
    // The list holds the circuits unfiltered, so that i can index both status fields. Without a
    // saved range, each marked circuit counts as additional.
    for (size_t i = 0; ack && i < all.size(); ++i)
        if (ack->status[i] == 1 && !(saved && saved->status[i] == 1))
            found.push_back(all[i]);
    return found;
}

// Tells the application side about a group blocking with a CGB built for that purpose, not with
// the message received. Nothing is sent if no such message can be made.
void CircuitSupervisionControl::SendGroupBlockingToCC(uint8_t type) const {
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group)
        return;
    auto picture = group->CreateGroupMessage(SS7Message::CGB, 1, type, true, nullptr);
    if (picture)
        group->Manager().SendMessage(SS7_MODULE_APPLICATION, picture->GetCircuit()->GetId(),
                                     picture.get());
}

// Works as SendGroupBlockingToCC() does, with a CGU.
void CircuitSupervisionControl::SendGroupUnblockingToCC(uint8_t type) const {
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group)
        return;
    auto picture = group->CreateGroupMessage(SS7Message::CGU, 1, type, true, nullptr);
    if (picture)
        group->Manager().SendMessage(SS7_MODULE_APPLICATION, picture->GetCircuit()->GetId(),
                                     picture.get());
}

void CircuitSupervisionControl::AnswerGroupMessage() const {
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group)
        return;
    // The response is derived from the current message, so the group message being answered still
    // has to be in place. An empty result means that nothing is sent.
    if (auto answer = group->CreateGroupResponse(circuit.GetCurrentMessage()))
        group->Manager().SendMessage(SS7_MODULE_ISUP, circuit.GetId(), answer.get());
}
