// Clocks and sleeps of the operating-system layer; all of them read the
// installed clock (KClock.h).
#include <sys/time.h>

#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTime.h"

namespace {
unsigned int ToMs32(const timespec& t) {
    return unsigned(t.tv_sec) * 1000u + unsigned(t.tv_nsec / 1000000);
}
}  // namespace

unsigned int KHostSystem::GetTick() {
    // The tick is the clock's milliseconds in 32 bits: it wraps after ~49.7 days.
    return static_cast<unsigned int>(rozozi::KClock::Current().NowMs());
}

unsigned int KHostSystem::diffTime(unsigned int first, unsigned int second) {
    if (second >= first)
        return second - first;
    // Across the wrap; one short of the true distance, which callers expect.
    return second + GetTickMaxCount() - first;
}

unsigned int KHostSystem::diffTime(unsigned int first) {
    return diffTime(first, GetTick());
}

unsigned int KHostSystem::diffTimeMilisec(timespec& first, timespec& second) {
    return diffTime(ToMs32(first), ToMs32(second));
}

void KHostSystem::AddMilisecToTime(timespec* time, unsigned int ms) {
    time->tv_sec += ms / 1000;
    time->tv_nsec += long(ms % 1000) * 1000000;
    if (time->tv_nsec >= 1000000000) {
        time->tv_sec += time->tv_nsec / 1000000000;
        time->tv_nsec %= 1000000000;
    }
}

void KHostSystem::GetTime(rozozi::time::KSystemTime* time) {
    if (!time)
        return;
    rozozi::time::KSystemTime now = rozozi::time::Now();
    uint8_t dayOfWeek = time->dayOfWeek;
    *time = now;
    time->dayOfWeek = dayOfWeek;
}

unsigned int KHostSystem::GetSecondsSinceEpoch(int& timeZoneBias) {
    timeval tv{};
    struct timezone tz {};
    gettimeofday(&tv, &tz);
    timeZoneBias = tz.tz_minuteswest * 60;
    return unsigned(tv.tv_sec);
}

void KHostSystem::Delay(unsigned int ms) {
    rozozi::KClock::Current().Sleep(ms);
}

void KHostSystem::PrecisionDelay(unsigned int ms) {
    Delay(ms);
}
