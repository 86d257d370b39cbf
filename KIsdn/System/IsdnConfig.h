#pragma once
// The configuration of every interface (NaiConfig) and the timer tables
// taken from it: three LAPD timers and fifteen Q.931 timers per NAI, in
// milliseconds.

#include <cstdint>

#include "KIsdn/ISDNInterfaceConfig.h"

enum LapdTimerIndex : int { ltT200 = 0, ltT203 = 1, ltRejectRecovery = 2, kLapdTimerCount = 3 };

enum Q931TimerId : int {
    qtT304 = 0,
    qtT305 = 1,
    qtT308 = 2,
    qtT310 = 3,
    qtT313 = 4,
    qtT301 = 5,
    qtT302 = 6,
    qtT303 = 7,
    qtSingleStepTransfer = 8,
    qtT309 = 9,
    qtTransferIdentify = 10,
    qtTransferInitiate = 11,
    qtLinkFailure = 12,
    qtPathReplacement = 13,
    qtT316 = 14,
    kQ931TimerCount = 15
};
const char* LapdTimerName(int index);
const char* Q931TimerName(int id);

// True for a NAI from 0 to 255.
bool IsdnNai_valid(int nai);

// Every NAI back to the defaults.
void IsdnConfig_init();
// Copies the record into the NAI's row and applies its timer values.
void IsdnConfig_set(int nai, const ISDNInterfaceConfig& config);
const ISDNInterfaceConfig& IsdnConfig_get(int nai);
// Durations; 0 for an index, id or NAI out of range.
uint32_t IsdnConfig_lapdTimerMs(int nai, int index);
uint32_t IsdnConfig_q931TimerMs(int nai, int id);
