#pragma once
// Calendar times of the machine's local time zone: the KSystemTime record,
// strftime formatting, Unix time and the "YYYY-MM-DD HH:MM:SS" text form.

#include <cstdint>
#include <ctime>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

namespace rozozi::time {

struct KSystemTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t dayOfWeek;  // 0 Sunday
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
};

// Owner type of the exceptions raised by FromIso8601.
struct __ERROR__KSystemTimeException {};
using KSystemTimeException = KTemplateException<__ERROR__KSystemTimeException>;

namespace detail {
tm ToTM(KSystemTime const& time);
tm ToTM(unsigned int unixTime);
bool Iso8601Member(rozozi::kstring text, int low, int high, int* out);
}  // namespace detail

KSystemTime Now();

rozozi::kstring Format(tm& time, char const* pattern);
rozozi::kstring Format(KSystemTime const& time, char const* pattern);
rozozi::kstring Format(char const* pattern);
rozozi::kstring Format(unsigned int unixTime, char const* pattern);

rozozi::kstring FormatIso8601(unsigned int unixTime);
// Throws KSystemTimeException for a malformed text; 0 for the empty text and
// for times the system cannot represent as Unix time.
unsigned int FromIso8601(rozozi::kstring const& text);

unsigned int FromSystemTime(KSystemTime const& time);
KSystemTime FromUnixTime(unsigned int unixTime);
unsigned int UnixTime();
int TimeZoneBias();
int YearDay();

unsigned int GetTick();
void Delay(unsigned int ms);

}  // namespace rozozi::time
