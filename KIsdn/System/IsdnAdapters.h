#pragma once
// The stack's side of the user's callback table. Each adapter calls its
// callback in the stack thread; a callback that throws is logged ("Exception
// in ISDN callback") and, like a null slot, answers that there is nothing:
// 255 for the timeslot callbacks, -1 for GetCallId.

#include <cstdint>

#include "KIsdn/VX9Interface.h"

class IsdnEvent;
class Q931ClientMsg;

constexpr uint8_t kNoTimeslot = 255;

// Copies the table; false for a null table, which leaves the one in force.
bool IsdnAdap_register(const VX9Interface* callbacks);

// Stamps the indication as coming from Q.931 to the user and delivers it.
void AdapMgr_clientEntry(Q931ClientMsg* indication);
// Sends the user management event type of a NAI (source Q.931).
void AdapMgr_managementEntry(int nai, uint8_t type);
uint8_t AdapMgr_getFreeTimeslot(int nai, int callId, uint8_t originLink);
uint8_t AdapChan_getTimeSlot(int callId);
int32_t AdapMgr_getCallId(int nai, uint8_t channel);
void AdapMgr_setCallId(int nai, uint8_t channel, int callId, uint8_t originLink);
void DevMgr_linkActivateReq(int nai);
void DevMgr_phyDataReq(int nai, uint8_t* header, uint32_t headerLength, uint8_t* payload,
                       uint32_t payloadLength);
