#include "KIsdn/System/IsdnConfig.h"

#include <iterator>

#include "KIsdn/KIsdnExports.h"

namespace {
ISDNInterfaceConfig gNaiConfig[kIsdnMaxNai];
uint32_t gLapdTimers[kIsdnMaxNai][kLapdTimerCount];
uint32_t gQ931Timers[kIsdnMaxNai][kQ931TimerCount];

// Where each timer's duration comes from.
using Field = uint32_t ISDNInterfaceConfig::*;
constexpr Field kLapdTimerFields[kLapdTimerCount] = {
    &ISDNInterfaceConfig::T200, &ISDNInterfaceConfig::T203, &ISDNInterfaceConfig::RejectRecovery};
constexpr Field kQ931TimerFields[kQ931TimerCount] = {
    &ISDNInterfaceConfig::T304,           &ISDNInterfaceConfig::T305,
    &ISDNInterfaceConfig::T308,           &ISDNInterfaceConfig::T310,
    &ISDNInterfaceConfig::T313,           &ISDNInterfaceConfig::T301,
    &ISDNInterfaceConfig::T302,           &ISDNInterfaceConfig::T303,
    &ISDNInterfaceConfig::SSCTt1,         &ISDNInterfaceConfig::T309,
    &ISDNInterfaceConfig::CTt1,           &ISDNInterfaceConfig::CTt3,
    &ISDNInterfaceConfig::FailHysteresis, &ISDNInterfaceConfig::PathReplacement,
    &ISDNInterfaceConfig::T316};

const char* const kLapdTimerNames[kLapdTimerCount] = {"T200", "T203", "RejectRecovery"};
const char* const kQ931TimerNames[kQ931TimerCount] = {
    "T304", "T305",   "T308", "T310", "T313", "T301",           "T302",
    "T303", "SSCTt1", "T309", "CTt1", "CTt3", "FailHysteresis", "PathReplacement", "T316"};

void ApplyTimers(int nai) {
    const ISDNInterfaceConfig& c = gNaiConfig[nai];
    for (int i = 0; i < kLapdTimerCount; ++i)
        gLapdTimers[nai][i] = c.*kLapdTimerFields[i];
    for (int i = 0; i < kQ931TimerCount; ++i)
        gQ931Timers[nai][i] = c.*kQ931TimerFields[i];
}

template <size_t N>
const char* NameOf(const char* const (&names)[N], int value) {
    return value >= 0 && value < static_cast<int>(N) ? names[value] : "Unknown";
}
}  // namespace

const char* LapdTimerName(int index) {
    return NameOf(kLapdTimerNames, index);
}
const char* Q931TimerName(int id) {
    return NameOf(kQ931TimerNames, id);
}

bool IsdnNai_valid(int nai) {
    return nai >= 0 && nai < kIsdnMaxNai;
}

void IsdnConfig_init() {
    for (int nai = 0; nai < kIsdnMaxNai; ++nai)
        IsdnConfig_set(nai, ISDNInterfaceConfig{});
}

void IsdnConfig_set(int nai, const ISDNInterfaceConfig& config) {
    gNaiConfig[nai] = config;
    ApplyTimers(nai);
}

const ISDNInterfaceConfig& IsdnConfig_get(int nai) {
    return gNaiConfig[nai];
}

uint32_t IsdnConfig_lapdTimerMs(int nai, int index) {
    if (!IsdnNai_valid(nai) || index < 0 || index >= kLapdTimerCount)
        return 0;
    return gLapdTimers[nai][index];
}

uint32_t IsdnConfig_q931TimerMs(int nai, int id) {
    if (!IsdnNai_valid(nai) || id < 0 || id >= kQ931TimerCount)
        return 0;
    return gQ931Timers[nai][id];
}
