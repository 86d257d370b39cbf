#pragma once
// The call manager: the list of call records and their call ids. Call
// creation for outgoing calls runs in the user's threads under the list's
// mutex; everything else in the stack thread.

#include <cstdint>

struct Q931Call;

// The call list's mutex and every record reset; false (logged) without the
// mutex.
bool Q931Mgr_init();
void Q931Mgr_shutdown();

// Takes the first free record for the NAI and gives it the next call id;
// -1 (logged) when all are in use.
int Q931Mgr_createCall(int nai);
// The call with that id; null when none (logged, and the user gets a
// release indication with cause 130 for it).
Q931Call* Q931Mgr_findCall(int callId);
// The call with that id, null when none; nothing logged.
Q931Call* Q931Mgr_lookupCall(int callId);
// Drops a call: with notify the user gets a release indication with the
// cause; with disconnect (not on a passive interface) the call is cleared
// towards the peer with a DISCONNECT, else the record is reset at once.
void Q931Mgr_dropCall(int callId, bool notify, bool disconnect, uint8_t cause);
// Drops the used calls of a NAI (-1: of every NAI) whose state differs from
// state; on a passive interface, with state 0 or a setup not yet delivered,
// every call with notify and without disconnect.
void Q931Mgr_dropCalls(int nai, uint8_t state, bool notify, bool disconnect, uint8_t cause);

// The origin link of the last received message, given to new calls.
void Q931Mgr_setOriginLink(uint8_t originLink);
uint8_t Q931Mgr_originLink();
