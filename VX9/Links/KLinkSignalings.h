#pragma once
// The groups of signallings that links treat alike.

#include "VX9/KSignaling.h"

// ISDN User, Network and Passive.
bool IsIsdnSignaling(KSignaling signaling);
// The signallings whose D channel or signalling link the HDLC manager owns:
// ISDN and ISUP.
bool IsHdlcSignaling(KSignaling signaling);
bool IsSs7Signaling(KSignaling signaling);
// Signallings that only listen to the line; every other but Inactive is active.
bool IsPassiveSignaling(KSignaling signaling);
// SIP and Interconnection links have no error counters.
bool HasErrorCounters(KSignaling signaling);
