#pragma once
// The alarm state of an E1/T1 link as the framer reports it: a byte in the
// board events, kept as a u32 by the link.

#include <cstdint>

enum KE1Status : uint32_t {
    kesNoAlarm = 0,
    kesSignalLoss = 1,        // LOS
    kesNetworkAlarm = 2,      // SIA (AIS)
    kesFrameSyncLost = 4,     // ALQ
    kesMultiframeLost = 8,    // ALM
    kesRemoteAlarm = 16,      // ALR (RAI)
    kesHighErrorRate = 32,    // ATE
    kesOtherAlarm = 64,       // ANI
    kesFramerFailure = 128,   // AE1
    kesNotInitialized = 255,  // starting state
};

// The log tag of a single state ("LOS", "---" ...); empty for the starting
// state and for combinations of alarms.
const char* GetE1StatusTag(uint32_t status);
// The link log's text of a state: "Link state: LOS (signal loss)" ...; any
// value that is not exactly one of the states gives "Error".
const char* GetE1StatusMessage(uint32_t status);
