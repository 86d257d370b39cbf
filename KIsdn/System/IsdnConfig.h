#pragma once
// The configuration of every interface (NaiConfig) and the timers taken
// from it through kLapdTimerTable and kQ931TimerTable: three LAPD timers and
// fifteen Q.931 timers per NAI, in milliseconds.

#include <cstdint>

#include "KIsdn/ISDNInterfaceConfig.h"
#include "KIsdn/IsdnTimerTable.h"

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
