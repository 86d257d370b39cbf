// Q.764 2.10.3.2: circuit group reset, sending and reception.
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"

namespace {

// Looked up by state number in StateName(), so the order of the names has to follow the state
// values.
const char* const kCgrsStates[] = {"Idle", "Wait For GRA"};
const char* const kCgrrStates[] = {"Idle", "Wait For Group Reset Complete"};

using R = IsupRequest;
using I = IsupIndication;
// Origins.
constexpr IsupOrigin kGroupResetReceived = IsupOrigin::GroupResetReceived,
                     kGroupReset = IsupOrigin::GroupResetSending;

// Hands the reset to the half of call processing that has the call. A circuit without call
// processing or without a call is left as it is.
void ResetCall(ISUPCircuit& circuit, IsupOrigin origin) {
    CallProcessingControl* cpc = circuit.GetCPC();
    if (!cpc)
        return;
    if (circuit.callDirection == ISUPCircuit::kOutgoingCall)
        cpc->outgoing->Reset(origin);
    else if (circuit.callDirection == ISUPCircuit::kIncomingCall)
        cpc->incoming->Reset(origin);
}

// CircuitGroupResetSending: the states that take each event.
using Cgrs = CircuitGroupResetSending;
// A second reset request is not taken while a GRA is awaited; the running one has to end through
// GRA() or StopReq() first.
constexpr KEventRule kCgrsResetReq{"ResetReq", InStates({Cgrs::Idle})};
constexpr KEventRule kCgrsGRA{"GRA", InStates({Cgrs::WaitForGRA})};
constexpr KEventRule kCgrsT22Expired{"T22Expired", InStates({Cgrs::WaitForGRA})};
constexpr KEventRule kCgrsT23Expired{"T23Expired", InStates({Cgrs::WaitForGRA})};
constexpr KEventRule kCgrsStopReq{"StopReq", InStates({Cgrs::WaitForGRA})};

// CircuitGroupResetReception: the states that take each event.
using Cgrr = CircuitGroupResetReception;
// A GRS is taken in Idle only, so the range, the call count and the held GRA of a reset in
// progress are not overwritten by another one.
constexpr KEventRule kCgrrGRS{"GRS", InStates({Cgrr::Idle})};
constexpr KEventRule kCgrrResetComplete{"ResetComplete",
                                        InStates({Cgrr::WaitForGroupResetComplete})};

}  // namespace

CircuitGroupResetSending::CircuitGroupResetSending(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kCgrsStates, 2) {}

CircuitGroupResetSending::~CircuitGroupResetSending() = default;

// Takes its circuits from the range in the current message, so the timer handlers have to call
// Restore() first. Remote maintenance blocking is left out because the status bits of the GRA
// settle it later.
void CircuitGroupResetSending::UnblockRange() const {
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(false)) {
        CircuitSupervisionControl& csc = *circuit->GetCSC();
        if (csc.bls.IsLocallyMBlocked())
            csc.bls.Unblocking(kGroupReset);
        if (csc.hlb.IsLocallyHBlocked())
            csc.hlb.Unblocking(kGroupReset);
        if (csc.hrb.IsRemotelyHBlocked())
            csc.hrb.Unblocking(kGroupReset);
    }
}

// By the time a timer expires the circuit may hold another message. A copy is put back, so
// savedMessage remains for the next expiry and for matching the GRA.
void CircuitGroupResetSending::Restore() {
    if (savedMessage)
        Circuit().SetCurrentMessage(std::make_unique<ISUPMessage>(*savedMessage));
}

void CircuitGroupResetSending::ResetReq() {
    if (!Received(kCgrsResetReq))
        return;
    owner->mgbs.Reset();
    owner->hgbs.Reset();
    // Calls are cleared across the range before the blockings are lifted and the GRS is requested.
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(false))
        ResetCall(*circuit, kGroupReset);
    UnblockRange();
    Request(R::GRS);
    const ISUPMessage* current = Circuit().GetCurrentMessage();
    // Saved for MatchGRSCircuits() and for the repeats after T22 and T23.
    savedMessage = current ? std::make_unique<ISUPMessage>(*current) : nullptr;
    GetIsup().StartTimer(isupT23);
    GetIsup().StartTimer(isupT22);
    SetState(WaitForGRA);
}

// A GRA belongs to the GRS if it is on the same circuit and has the same range. A GRS with range 7
// is not answered by a GRA with range 6, even on the same circuit.
bool CircuitGroupResetSending::MatchGRSCircuits() const {
    const ISUPMessage* gra = Circuit().GetCurrentMessage();
    if (!savedMessage || !gra || gra->GetCircuit() != savedMessage->GetCircuit())
        return false;
    const auto* sent = savedMessage->Get<ISUPRangeAndStatus>();
    const auto* got = gra->Get<ISUPRangeAndStatus>();
    return sent && got && sent->range == got->range;
}

void CircuitGroupResetSending::GRA() {
    if (!Received(kCgrsGRA))
        return;
    if (!MatchGRSCircuits()) {
        // The timers run on and the state stays, so the GRS is still repeated until a matching GRA
        // comes.
        Discard();
        return;
    }
    const auto* status = Circuit().GetCurrentMessage()->Get<ISUPRangeAndStatus>();
    const std::vector<ISUPCircuit*> range = owner->CircuitsFromStatus(false);
    // CircuitsFromStatus(false) stops at the first gap, so entry i and status bit i mean the same
    // circuit. The list may be shorter than the range, hence the loop over its size.
    for (size_t i = 0; i < range.size(); ++i) {
        BlockingUnblockingMessageReception& blr = range[i]->GetCSC()->blr;
        status->status[i] == 1 ? blr.Blocking(kGroupReset) : blr.Unblocking(kGroupReset);
    }
    // T22 may be stopped already, as T23Expired() does not start it again.
    StopIfRunning(isupT22);
    StopIfRunning(isupT23);
    SetState(Idle);
    Indicate(I::ResetAcknowledged);
}

void CircuitGroupResetSending::T22Expired() {
    if (!Received(kCgrsT22Expired))
        return;
    // When this holds, T22 neither sends a GRS nor starts again; the repeat is left to
    // T23Expired().
    if (GetIsup().ExpiresWithLongTimer(isupT22))
        return;
    Restore();
    UnblockRange();
    Request(R::GRS);
    GetIsup().StartTimer(isupT22);
}

void CircuitGroupResetSending::T23Expired() {
    if (!Received(kCgrsT23Expired))
        return;
    Restore();
    // After the first T23 the GRS is repeated at T23 alone. The state is unchanged, so this goes
    // on until a matching GRA or a StopReq().
    StopIfRunning(isupT22);
    UnblockRange();
    Request(R::GRS);
    GetIsup().StartTimer(isupT23);
}

// Ends the repeats without telling the application side that the reset was acknowledged.
void CircuitGroupResetSending::StopReq() {
    if (!Received(kCgrsStopReq))
        return;
    StopIfRunning(isupT22);
    StopIfRunning(isupT23);
    SetState(Idle);
}

CircuitGroupResetReception::CircuitGroupResetReception(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kCgrrStates, 2) {}

CircuitGroupResetReception::~CircuitGroupResetReception() = default;

void CircuitGroupResetReception::GRS() {
    if (!Received(kCgrrGRS))
        return;
    const ISUPMessage* grs = Circuit().GetCurrentMessage();
    const auto* range = grs ? grs->Get<ISUPRangeAndStatus>() : nullptr;
    // Range 0 would be a single circuit and is refused, so a group here has 2 to 32 circuits.
    if (!range || range->range < 1 || range->range > 31) {
        Discard();
        return;
    }
    CircuitSupervisionControl& own = *owner;
    own.mgbr.Reset();
    own.hgbr.Reset();
    // A group blocking sent from here is kept, but one that is being lifted is dropped along with
    // its wait for the CGUA.
    if (own.mgbs.GetState() == KGroupSending::WaitForCGUA)
        own.mgbs.Reset();
    if (own.hgbs.GetState() == KGroupSending::WaitForCGUA)
        own.hgbs.Reset();
    // CreateCircuitGroupResetAck: the GRS's range, every bit 0.
    ISUPMessage gra(SS7Message::GRA, Circuit());
    auto status = std::make_unique<ISUPRangeAndStatus>();
    status->range = range->range;
    const std::vector<ISUPCircuit*> circuits = own.CircuitsFromStatus(false);
    // Kept so that CallResetComplete() can find this reset from a circuit in the range. The count
    // and the held GRA are cleared with it, or leftovers of an earlier reset would spoil the new
    // one.
    rangeCircuits = circuits;
    resettingCalls = 0;
    heldGra.reset();
    for (size_t i = 0; i < circuits.size(); ++i) {
        ISUPCircuit& circuit = *circuits[i];
        CircuitSupervisionControl& csc = *circuit.GetCSC();
        // Read before ResetCall(), which may clear the direction. The second look afterwards
        // counts the calls that are still there: of three calls, two cleared at once leave
        // resettingCalls at 1.
        const bool call = circuit.callDirection != ISUPCircuit::kNoCall;
        ResetCall(circuit, kGroupResetReceived);  // call processing reports it
        // A call that call processing could not clear at once waits for the
        // application side's release response.
        if (circuit.callDirection != ISUPCircuit::kNoCall)
            ++resettingCalls;
        const bool blockedHere = csc.bls.IsLocallyMBlocked() || csc.hlb.IsLocallyHBlocked();
        if (!call && !blockedHere)
            Indicate(I::Reset, circuit);
        if (csc.hrb.IsRemotelyHBlocked())
            csc.hrb.Unblocking(kGroupReset);
        // A blocking whose UBL is out is being lifted: reported unblocked.
        status->status[i] =
            blockedHere && csc.bls.GetState() != BlockingUnblockingMessageSending::WaitForUBA;
    }
    gra.AddParameter(std::move(status));
    Queue(gra);
    SetState(WaitForGroupResetComplete);
}

// The GRA goes out when the completion has come and no call is left to clear, whichever happens
// last. If calls remain, the GRA is copied here and CallDone() sends it.
void CircuitGroupResetReception::ResetComplete() {
    if (!Received(kCgrrResetComplete))
        return;
    if (resettingCalls > 0) {
        const ISUPMessage* gra = Circuit().GetCurrentMessage();
        if (gra && gra->GetType() == SS7Message::GRA)
            heldGra = std::make_unique<ISUPMessage>(*gra);
        return;
    }
    Request(R::GRA);
    rangeCircuits.clear();
    SetState(Idle);
}

// The reset may be held by another circuit than the one whose call ended, so the group is searched
// for a waiting reset with this circuit in its range. The first one found gets the news.
void CircuitGroupResetReception::CallResetComplete(ISUPCircuit& circuit) {
    const ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group)
        return;
    for (ISUPCircuit* first : group->circuits) {
        CircuitGroupResetReception& cgrr = first->GetCSC()->cgrr;
        if (cgrr.GetState() != WaitForGroupResetComplete)
            continue;
        for (ISUPCircuit* member : cgrr.rangeCircuits)
            if (member == &circuit) {
                cgrr.CallDone();
                return;
            }
    }
}

void CircuitGroupResetReception::CallDone() {
    // With two calls left, the first takes the count to 1 and returns, and the second takes it to
    // 0 and sends the held GRA. If no GRA is held yet, ResetComplete() finds the count at 0 and
    // sends it itself.
    if (resettingCalls == 0 || --resettingCalls > 0 || !heldGra)
        return;
    Circuit().SetCurrentMessage(std::move(heldGra));
    Request(R::GRA);
    rangeCircuits.clear();
    SetState(Idle);
}

// Rewrites the status bits of the current message from the maintenance blocking in force now;
// hardware blocking is not looked at. Bits beyond the last circuit found are left alone.
void CircuitGroupResetReception::EditStatusFieldConcerningMBlocking() {
    ISUPMessage* current = Circuit().GetCurrentMessage();
    auto* range = current ? current->Get<ISUPRangeAndStatus>() : nullptr;
    if (!range)
        return;
    const std::vector<ISUPCircuit*> circuits = owner->CircuitsFromStatus(false);
    for (size_t i = 0; i < circuits.size(); ++i)
        range->status[i] = circuits[i]->GetCSC()->bls.IsLocallyMBlocked();
}
