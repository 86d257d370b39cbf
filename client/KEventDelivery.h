#pragma once
// Turns what the server pushes (events, received SS7 messages) and the comm
// layer's local loss and recovery envelopes into what the application
// expects: a VX9_EVENT for its handler or for vx9GetNextEvent, or a call of
// its SS7 handler, keeping the device numbering, the mirror and the serial
// map current on the way.
//
// Every event is prepared on the comm client's event thread as it arrives.
// While no handler is registered, the prepared events wait in the poll
// queue for vx9GetNextEvent, so that polling loses nothing from the start
// on; a handler registered later first gets what waited.

#include "ROzozi/KCommClient.h"
#include "VX9/vx9api.h"
#include "vx9comm/KEvent.h"

namespace vx9client {

// The size vx9GetNextEvent accepts and writes: the structure of the header
// the application compiled against (a 32-bit build's 28 bytes would be
// overrun by the pointer of this one).
constexpr int EventRecordSize = int(sizeof(VX9_EVENT));

constexpr int EvClientDisconnect = 239;
constexpr int EvClientReconnect = 240;
constexpr int EvDeviceStatusChanged = 245;
constexpr int EvConfigReloaded = 246;
constexpr int PingCommand = 4097;
constexpr int PingAnswer = 4098;
constexpr int RefreshCommand = 259;

// One event as prepared here; the parameter pointer points into the tuple's
// own record and lives exactly as long as the tuple (copies re-point it).
struct KEventTuple {
    KEventTuple() = default;
    KEventTuple(const KEventTuple& other);
    KEventTuple& operator=(const KEventTuple& other);

    int object = 0;
    VX9_EVENT event{};
    vx9comm::KEvent payload;

private:
    void Rebind(const KEventTuple& from);
};

// Fills the tuple from one envelope; its code stays 0 when nothing is to be
// delivered as an event.
void PrepareEvent(comm::KEnvelope& envelope, KEventTuple& tuple);
void CommClientCallback(comm::KCommClient* client, comm::KEnvelope& envelope, unsigned int count);
void InvokeApplicationCallback(int object, VX9_EVENT* event);
void InvokeSs7ApplicationCallback(unsigned char serviceIndicator, const unsigned char* bytes,
                                  unsigned int size);

// Makes the event thread hand the events that waited for polling to a
// handler just registered.
void WakeEventThread();

// Wakes a waiting vx9GetNextEvent and drops what waited: the library stops.
void ClearPollQueue();

}  // namespace vx9client
