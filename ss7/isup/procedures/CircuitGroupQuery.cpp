// Q.764 2.10.4: circuit group query, sending and reception.
#include <list>

#include "ss7/SS7Primitives.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"

namespace {

// Indexed by the numeric state, so the names have to stand in the order of the state values, and
// the 2 given to the base constructor has to match their number.
const char* const kCqsStates[] = {"Idle", "Wait For CQR"};
const char* const kCqrStates[] = {"Idle", "Wait For Query Resp."};

using R = IsupRequest;
// A range holds the number of circuits less one, so 31 covers 32 circuits, positions 0 to 31.
constexpr unsigned kMostRange = 31;
constexpr uint8_t kHardware = 1;
// Circuit state indicator (Q.763 3.14).
constexpr uint8_t kTransient = 0, kIncomingBusy = 1, kOutgoingBusy = 2, kIdle = 3;
// kLocally and kRemotely are bits: a circuit blocked from both ends gives 1 | 2 = 3, the same
// number as kUnequipped. The call state tells the two apart, because
// EditCircuitGroupQueryResponse() pairs kUnequipped with kTransient and gives an existing circuit
// 1, 2 or 3 there.
constexpr uint8_t kUnequipped = 3, kLocally = 1, kRemotely = 2;
// Circuit status bytes.
constexpr uint8_t kLocalM = 0x46, kRemoteM = 0x16, kLocalH = 0x26, kRemoteH = 0x86;
constexpr uint8_t kOutgoingStatus = 3, kIncomingStatus = 5;
constexpr uint8_t kTemporaryFailure = 41;

// Position i of a query is the group's i-th circuit from its first one.
ISUPCircuit* AtPosition(const ISUPCircuit& circuit, unsigned position) {
    // Positions count from the start of the group's list, not from the circuit passed in, which
    // serves only to find the group. The result is null without a group or past the last circuit,
    // so callers have to test it.
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group || position >= group->circuits.size())
        return nullptr;
    auto at = group->circuits.begin();
    std::advance(at, position);
    return *at;
}

void QueueMessage(ISUPCircuit& circuit, SS7Message type) {
    // Without a group there is no manager to send through, and the message is dropped with no sign
    // to the caller.
    ISUPMessage message(type, circuit);
    if (ISUPCircuitGroup* group = circuit.GetGroup())
        group->Manager().SendMessage(SS7_MODULE_ISUP, circuit.GetId(), &message);
}

// CircuitGroupQueryReception: the states that take each event.
using Cqr = CircuitGroupQueryReception;
// A further CQM is taken while the response to an earlier one is still pending; it starts the
// answer afresh.
constexpr KEventRule kCqrCQM{"CQM", InStates({Cqr::Idle, Cqr::WaitForQueryResp})};
constexpr KEventRule kCqrQueryResp{"QueryResp", InStates({Cqr::WaitForQueryResp})};

// CircuitGroupQuerySending: the states that take each event.
using Cqs = CircuitGroupQuerySending;
constexpr KEventRule kCqsQueryReq{"QueryReq", InStates({Cqs::Idle})};
// A response is compared only while one is awaited, so a CQR that comes after T28 has ended the
// wait corrects nothing.
constexpr KEventRule kCqsCQR{"CQR", InStates({Cqs::WaitForCQR})};
constexpr KEventRule kCqsT28Expired{"T28Expired", InStates({Cqs::WaitForCQR})};

}  // namespace

CircuitGroupQueryReception::CircuitGroupQueryReception(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kCqrStates, 2) {}

// The answer takes two steps: this one queues a CQR that has the range but no states, and
// QueryResp() fills in the states once a CQR is the circuit's current message.
void CircuitGroupQueryReception::CQM() {
    if (!Received(kCqrCQM))
        return;
    const ISUPMessage* cqm = Circuit().GetCurrentMessage();
    const auto* range = cqm ? cqm->Get<ISUPRangeAndStatus>() : nullptr;
    if (!range)
        return;
    // Too wide a query also ends a wait left by an earlier one, since the state goes to Idle here.
    if (range->range > kMostRange) {
        Discard();
        SetState(Idle);
        return;
    }
    SendCircuitGroupQueryResponse();
    SetState(WaitForQueryResp);
}

void CircuitGroupQueryReception::SendCircuitGroupQueryResponse() {
    // CQM() has already found a current message with a range, so neither is tested again.
    const auto* query = Circuit().GetCurrentMessage()->Get<ISUPRangeAndStatus>();
    ISUPMessage cqr(SS7Message::CQR, Circuit());
    auto range = std::make_unique<ISUPRangeAndStatus>();
    range->range = query->range;
    auto states = std::make_unique<ISUPCircuitStateInd>();
    states->count = uint8_t(query->range + 1);
    cqr.AddParameter(std::move(range));
    cqr.AddParameter(std::move(states));
    Queue(cqr);
}

void CircuitGroupQueryReception::QueryResp() {
    if (!Received(kCqrQueryResp))
        return;
    const ISUPMessage* cqr = Circuit().GetCurrentMessage();
    // An incomplete message leaves the state at WaitForQueryResp, so a complete one can still be
    // answered.
    if (!cqr || !cqr->Get<ISUPRangeAndStatus>() || !cqr->Get<ISUPCircuitStateInd>())
        return;
    // The circuits are read now, not when the CQM came in, and their states have to be in the
    // message before the CQR is requested.
    EditCircuitGroupQueryResponse();
    Request(R::CQR);
    SetState(Idle);
}

void CircuitGroupQueryReception::EditCircuitGroupQueryResponse() {
    ISUPMessage* cqr = Circuit().GetCurrentMessage();
    const auto* range = cqr->Get<ISUPRangeAndStatus>();
    auto* states = cqr->Get<ISUPCircuitStateInd>();
    states->count = uint8_t(range->range + 1);
    for (unsigned i = 0; i <= range->range; ++i) {
        ISUPCircuit* circuit = AtPosition(Circuit(), i);
        if (!circuit) {
            // No circuit stands at this position. CheckCircuitGroupQueryResponse() skips a
            // position reported as transient, so such a gap leads to no correction there.
            states->callProcessingState[i] = kTransient;
            states->maintenanceBlockingState[i] = kUnequipped;
            states->hardwareBlockingState[i] = 0;
            continue;
        }
        const CircuitSupervisionControl& csc = *circuit->GetCSC();
        // The direction is given as this exchange sees it and is not turned round for the far end.
        states->callProcessingState[i] =
            circuit->callDirection == ISUPCircuit::kIncomingCall   ? kIncomingBusy
            : circuit->callDirection == ISUPCircuit::kOutgoingCall ? kOutgoingBusy
                                                                   : kIdle;
        states->maintenanceBlockingState[i] =
            uint8_t((csc.bls.IsLocallyMBlocked() ? kLocally : 0) |
                    (csc.blr.IsRemotelyMBlocked() ? kRemotely : 0));
        states->hardwareBlockingState[i] = uint8_t((csc.hlb.IsLocallyHBlocked() ? kLocally : 0) |
                                                   (csc.hrb.IsRemotelyHBlocked() ? kRemotely : 0));
    }
}

CircuitGroupQuerySending::CircuitGroupQuerySending(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kCqsStates, 2) {}

void CircuitGroupQuerySending::QueryReq() {
    if (!Received(kCqsQueryReq))
        return;
    Request(R::CQM);
    GetIsup().StartTimer(isupT28);
    SetState(WaitForCQR);
}

void CircuitGroupQuerySending::CQR() {
    if (!Received(kCqsCQR))
        return;
    const ISUPMessage* cqr = Circuit().GetCurrentMessage();
    const auto* range = cqr ? cqr->Get<ISUPRangeAndStatus>() : nullptr;
    if (!range || !cqr->Get<ISUPCircuitStateInd>())
        return;  // T28 decides
    // A response may not cover more circuits than a query may ask for.
    if (range->range > kMostRange) {
        // As with an incomplete response, T28 keeps running and the state stays, so a later valid
        // CQR can still end the wait.
        Discard();
        return;
    }
    CheckCircuitGroupQueryResponse();
    StopIfRunning(isupT28);
    SetState(Idle);
}

void CircuitGroupQuerySending::T28Expired() {
    if (!Received(kCqsT28Expired))
        return;
    // The query is over whatever follows, so the state is set before the early return for a
    // circuit without a group.
    SetState(Idle);
    ISUPCircuitGroup* group = Circuit().GetGroup();
    if (!group)
        return;
    // With no response to compare, the group is reset instead. Circuits that are hardware blocked
    // from this side are left out of the list.
    std::list<ISUPCircuit*> resettable;
    for (ISUPCircuit* circuit : group->circuits)
        if (circuit && !circuit->GetCSC()->hlb.IsLocallyHBlocked())
            resettable.push_back(circuit);
    auto grs = group->CreateGroupMessage(SS7Message::GRS, 1, 0, false, &resettable);
    const auto* range = grs ? grs->Get<ISUPRangeAndStatus>() : nullptr;
    bool any = false;
    // A GRS that marks no circuit is not sent. The flag can turn true only when there is a range,
    // and so a message, which is why grs is used below without another test.
    for (unsigned i = 0; range && i <= range->range; ++i)
        any = any || range->status[i] == 1;
    if (any)
        group->Manager().SendMessage(SS7_MODULE_ISUP, grs->GetCircuit()->GetId(), grs.get());
}

// Compares the far end's states with the circuits here, position by position, corrects what
// differs and reports one status byte per position to the application side. CQR() has checked both
// parameters and the upper limit of the range.
void CircuitGroupQuerySending::CheckCircuitGroupQueryResponse() {
    const ISUPMessage* cqr = Circuit().GetCurrentMessage();
    const auto* range = cqr->Get<ISUPRangeAndStatus>();
    const auto* far = cqr->Get<ISUPCircuitStateInd>();
    // Positions skipped below keep the byte 0.
    std::vector<uint8_t> status(range->range + 1u, 0);
    std::list<ISUPCircuit*> toBlock, toUnblock;
    // While a group unblocking waits for its CGUA, the far end may already show the circuit
    // unblocked although it still counts as blocked here. Blocking it again would work against
    // that unblocking, so these flags hold the correction back.
    const bool mgbsUnblocking = owner->mgbs.GetState() == KGroupSending::WaitForCGUA;
    const bool hgbsUnblocking = owner->hgbs.GetState() == KGroupSending::WaitForCGUA;
    for (unsigned i = 0; i <= range->range; ++i) {
        ISUPCircuit* circuit = AtPosition(Circuit(), i);
        const uint8_t farCall = far->callProcessingState[i];
        if (!circuit || farCall == kTransient)
            continue;
        CircuitSupervisionControl& csc = *circuit->GetCSC();
        // Call state: the far end's view in this exchange's directions.
        const uint32_t c = circuit->callDirection;
        // A far state other than the two busy ones counts as no call. Agreement means opposite
        // directions: outgoing here with incoming there is one call seen from both ends, while
        // outgoing at both ends is a conflict and the call is released.
        const uint32_t d = farCall == kIncomingBusy   ? ISUPCircuit::kIncomingCall
                           : farCall == kOutgoingBusy ? ISUPCircuit::kOutgoingCall
                                                      : ISUPCircuit::kNoCall;
        uint8_t byte = 0;
        // Only the far end has a call: the circuit is cleaned here first, then a REL is requested
        // for it.
        if (c == ISUPCircuit::kNoCall && d != ISUPCircuit::kNoCall) {
            circuit->Clean();
            Circuit().GetGroup()->Manager().GetSPRC().MSDC().CallControlMessage(IsupCode(R::REL),
                                                                                circuit);
        } else if (c != ISUPCircuit::kNoCall && d == ISUPCircuit::kNoCall) {
            // The far end has no call on a circuit that has one here: the
            // circuit is reset (Q.764 2.10.3.1), which clears the call here;
            // the application side hears of its end from the reset.
            QueueMessage(*circuit, SS7Message::RSC);
        } else if (c == ISUPCircuit::kOutgoingCall) {
            byte = kOutgoingStatus;
            if (d == ISUPCircuit::kOutgoingCall)
                circuit->SendREL(kTemporaryFailure);
        } else if (c == ISUPCircuit::kIncomingCall) {
            byte = kIncomingStatus;
            if (d == ISUPCircuit::kIncomingCall)
                circuit->SendREL(kTemporaryFailure);
        }
        // Maintenance blocking.
        const uint8_t farM = far->maintenanceBlockingState[i];
        // Each end decides on its own blocking. If the far end missed a blocking made here, the
        // BLO is repeated; if it still holds one that is not in force here, a UBL goes out.
        if (csc.bls.IsLocallyMBlocked()) {
            if (farM & kRemotely) {
                byte |= kLocalM;
            } else if (!mgbsUnblocking) {
                byte |= kLocalM;
                QueueMessage(*circuit, SS7Message::BLO);
            }
        } else if (farM & kRemotely) {
            QueueMessage(*circuit, SS7Message::UBL);
        }
        // For the far end's own blocking its report wins, and the state here is overwritten.
        // SetState() is called directly so that no acknowledgement or indication comes of it.
        if (csc.blr.IsRemotelyMBlocked()) {
            if (farM & kLocally)
                byte |= kRemoteM;
            else
                csc.blr.SetState(BlockingUnblockingMessageReception::Idle);
        } else if (farM & kLocally) {
            byte |= kRemoteM;
            csc.blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
        }
        // Hardware blocking.
        const uint8_t farH = far->hardwareBlockingState[i];
        // The same comparison for hardware blocking, but circuits to correct are collected, since
        // the correction is a group message sent after the loop.
        if (csc.hlb.IsLocallyHBlocked()) {
            if (farH & kRemotely) {
                byte |= kLocalH;
            } else if (!hgbsUnblocking) {
                byte |= kLocalH;
                toBlock.push_back(circuit);
            }
        } else if (farH & kRemotely) {
            toUnblock.push_back(circuit);
        }
        if (csc.hrb.IsRemotelyHBlocked()) {
            if (farH & kLocally)
                byte |= kRemoteH;
            else
                csc.hrb.SetState(HardwareFailureOrientedRemotelyBlocking::Idle);
        } else if (farH & kLocally) {
            byte |= kRemoteH;
            csc.hrb.SetState(HardwareFailureOrientedRemotelyBlocking::RemotelyBlocked);
        }
        status[i] = byte;
    }
    ISUPCircuitGroup& group = *Circuit().GetGroup();
    // At most one hardware correction per response: blocking first.
    const bool block = !toBlock.empty();
    if (block || !toUnblock.empty()) {
        auto correction = group.CreateGroupMessage(block ? SS7Message::CGB : SS7Message::CGU, 1,
                                                   kHardware, false, block ? &toBlock : &toUnblock);
        if (correction)
            group.Manager().SendMessage(SS7_MODULE_ISUP, correction->GetCircuit()->GetId(),
                                        correction.get());
    }
    // Byte i belongs to position i, so a range of 7 reports 8 bytes.
    group.Manager().SendMessage(SS7_MODULE_APPLICATION, SS7OP_CHANNEL_STATUS, Circuit().GetId(),
                                status.data(), uint32_t(status.size()));
}
