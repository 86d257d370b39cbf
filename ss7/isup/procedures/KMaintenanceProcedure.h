#pragma once
// The base of every maintenance procedure of a circuit's supervision control.

#include <initializer_list>

#include "ss7/isup/procedures/Isup.h"
#include "ss7/isup/procedures/KIsupCodes.h"
#include "ss7/isup/procedures/KStateGuard.h"

class CircuitSupervisionControl;
class ISUPCircuit;
class ISUPMessage;

// One maintenance procedure's state and its owner, and the steps every
// maintenance procedure takes; a real state change writes both state names.
class KMaintenanceProcedure {
public:
    KMaintenanceProcedure(CircuitSupervisionControl& owner, const char* const* stateNames,
                          int stateCount)
        : owner(&owner), names(stateNames), count(stateCount) {}
    int GetState() const { return state; }
    void SetState(int next);
    const char* StateName(int value) const;

protected:
    // Writes the "received" line; when the state is not one of those that
    // take the event, also the invalid-state line, and answers false.
    bool Received(const char* event, std::initializer_list<int> states) const;
    // The same by the procedure's table row; a state that skips the event
    // answers false without the invalid-state line.
    bool Received(const KEventRule& rule) const;
    // An event that this procedure leaves alone by design: the "received"
    // line only, no invalid-state line, which is kept for protocol errors.
    void Skipped(const char* event) const;
    ISUPCircuit& Circuit() const;
    Isup& GetIsup() const;
    void Request(IsupRequest code) const;
    void Indicate(IsupIndication code) const;
    void Indicate(IsupIndication code, ISUPCircuit& on) const;
    // The recheck's notices go the same way and reach no one.
    void Indicate(IsupRecheckIndication code) const;
    void StopIfRunning(tagIsupTimer timer) const;
    // The received message is dropped from the circuit and the discard
    // logged.
    void Discard() const;
    // The message queued to ISUP itself as if the application side had
    // handed it over.
    void Queue(ISUPMessage& message) const;

    CircuitSupervisionControl* owner;

private:
    const char* const* names;
    int count;
    int state = 0;
};
