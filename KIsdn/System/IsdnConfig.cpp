#include "KIsdn/System/IsdnConfig.h"

#include <iterator>

#include "KIsdn/KIsdnExports.h"

namespace {
ISDNInterfaceConfig gNaiConfig[kIsdnMaxNai];
uint32_t gLapdTimers[kIsdnMaxNai][kLapdTimerCount];
uint32_t gQ931Timers[kIsdnMaxNai][kQ931TimerCount];

void ApplyTimers(int nai) {
    const ISDNInterfaceConfig& c = gNaiConfig[nai];
    for (const KIsdnTimerRow& row : kLapdTimerTable)
        gLapdTimers[nai][row.id] = c.*row.field;
    for (const KIsdnTimerRow& row : kQ931TimerTable)
        gQ931Timers[nai][row.id] = c.*row.field;
}

template <size_t N>
const char* NameOf(const std::array<KIsdnTimerRow, N>& table, int value) {
    return value >= 0 && value < static_cast<int>(N) ? table[value].name : "Unknown";
}
}  // namespace

const char* LapdTimerName(int index) {
    return NameOf(kLapdTimerTable, index);
}
const char* Q931TimerName(int id) {
    return NameOf(kQ931TimerTable, id);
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
