#pragma once
// The stack's protocol trace: LAPD frames, states and events, Q.931 messages
// and events, written at trace level through the LAPD logger (option bit 1)
// and the Q.931 logger (option bit 2). Each line is assembled only when its
// logger would write it. The LAPD frame lines keep one fixed shape, since the
// trace converter turns them into packet captures.

#include <cstdint>

#include "KIsdn/Q931/Q931Codes.h"
#include "ROzozi/KLogger.h"

class Q931Msg;

// Name tables; an unknown value prints as "0x%02X" (in a buffer of the
// table's own, valid until its next unknown value).
const char* IsdnMonit_lapdFrameName(int type);
const char* IsdnMonit_lapdStateName(int state);
const char* IsdnMonit_lapdReasonName(int reason);
const char* IsdnMonit_q931MsgName(int type);
const char* IsdnMonit_q931IeName(int id);
const char* IsdnMonit_q931ReasonName(int reason);

// The reasons of "LAPD LOG" lines.
enum LapdLogReason : uint8_t {
    llInvalidNr = 0,
    llDmReceived = 1,
    llFrmrReceived = 2,
    llNoPeerResponse = 3,
    llDiscReceived = 4,
    llRemoteLinkReset = 5,
    llLocalLinkReset = 6,
    llTxQueueOverflow = 7,
    llPhysicalLinkDown = 8,
    llRestartReceived = 9,
    llNoChannel = 10,
    llNoCallContext = 11,
    llCrvInUse = 12,
    llNoCall = 13,
    llResetByTimeout = 14,
};

// "LAPD MSG" line of a frame sent (after PhyDataReq) or received.
void IsdnMonit_lapdFrame(int nai, bool sent, const uint8_t* header, uint32_t headerLength,
                         const uint8_t* payload, uint32_t payloadLength);
void IsdnMonit_lapdState(int nai, int state);
void IsdnMonit_lapdLog(int nai, int reason);

// "Q931 MSG" line with one line per element; with the call's prefix when
// callId is not -1.
void IsdnMonit_q931Msg(int nai, int callId, bool sent, const uint8_t* data, uint32_t length);
void IsdnMonit_q931Log(int nai, int callId, uint32_t callRef, Q931LogReason reason);
// The line of a record crossing between the stack and its user: indications
// ("Q931->CC", source module Q.931) and requests ("CC->Q931", source module
// user), with the call prefix of the record's NAI and call id.
void IsdnMonit_appInterface(const Q931Msg& record);
// A Q.931 trace line of the interface (link prefix) or of a call.
void IsdnMonit_q931Trace(int nai, int callId, const char* fmt, ...) KPRINTF_FORMAT(3, 4);
