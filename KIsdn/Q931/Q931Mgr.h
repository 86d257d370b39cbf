#pragma once
// The call manager: the list of call records and their call ids. Call
// creation for outgoing calls runs in the user's threads under the list's
// mutex; everything else in the stack thread.

#include <cstdint>

struct Q931Call;
class Q931TxMsg;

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

// Call references (Q.931 4.3). A call stores the value as the peer sends it
// (octet 3 * 256 + octet 4, plus kPassiveCallRef on a passive interface);
// messages to the peer carry it with the flag bit inverted.
constexpr uint32_t kPassiveCallRef = 0x10000000;
constexpr uint32_t kCallRefFlag = 0x8000;
// The value a message to the peer carries for a stored value.
uint16_t Q931Mgr_peerCallRef(uint32_t stored);
// The call id of the NAI's call holding the value; -1 when none. On a passive
// interface a message from the other side than the call's origin link
// matches with the flag bit inverted.
int Q931Mgr_callIdOfCallRef(int nai, uint32_t callRef);
// Gives the call the stored value (Q931Call::callRef), found by it from then
// on.
void Q931Mgr_setCallRef(Q931Call& call, uint32_t stored);
// A new value for an outgoing call of the NAI, none held by another of its
// calls.
uint32_t Q931Mgr_newCallRef(int nai);
// The record is no longer found by its call id or reference (its reset).
void Q931Mgr_forgetCall(Q931Call& call);
// Resets the record of a known call.
void Q931Mgr_releaseCallId(int callId);

// Event 160 / 161 to every call of the NAI.
void Q931Mgr_dataLinkEstablished(int nai);
void Q931Mgr_dataLinkReleased(int nai);

// Traces the message as sent and hands it to LAPD (data request, at once);
// LAPD owns its buffer from then on. A message without buffer is not sent.
void Q931Mgr_send(Q931TxMsg& message);
