#pragma once
// LAPD as the rest of the stack sees it: one connection per NAI, its records
// run in the stack thread, and the decoding of received frames in the user's
// thread.

#include <cstdint>
#include <memory>

#include "KIsdn/System/IsdnMsgs.h"

// At initialisation: every connection unassigned.
void LapdMgr_init();
// The interface was enabled: its connection starts afresh.
void LapdMgr_initConnection(int nai);
// Whether a message given now would be sent: the connection is established
// or on its way there, and keeps its I frames until it is (Q.921 5.5.1.3).
// A released or disabled connection drops them.
bool LapdMgr_takesData(int nai);
// A record for LAPD (destination 2), in the stack thread.
void LapdMgr_processMsg(IsdnEvent& record);
// Decodes a received frame of a NAI into its record, which then owns the
// frame; null when the frame is invalid (the frame stays the caller's).
std::unique_ptr<LapdMessage> LapdMsg_decode(int nai, uint8_t* frame, int size);
