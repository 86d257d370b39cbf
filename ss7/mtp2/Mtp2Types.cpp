#include "ss7/mtp2/Mtp2Types.h"

namespace {
constexpr const char* kTimerNames[] = {"T1", "T2", "T3", "T4", "T5",
                                       "T6", "T7", "Pe", "Pn", "Timer count"};
constexpr const char* kStatusNames[] = {"SIO", "SIN", "SIE", "SIOS", "SIPO", "SIB"};
}  // namespace

const char* GetStringmtp2_timer(int timer) {
    return timer >= 0 && timer <= mtp2_timer_count ? kTimerNames[timer] : "Unknown value";
}

const char* GetStringLSSU_StatusIndication(int status) {
    return status >= 0 && status <= SIB ? kStatusNames[status] : "Unknown value";
}
