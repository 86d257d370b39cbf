#include "ROzozi/KTime.h"

#include <sys/time.h>

#include <array>
#include <sstream>

#include "ROzozi/KHostSystem.h"

namespace rozozi::time {

namespace {

constexpr size_t kMaxFormatted = 2047;

// The seconds of the same reading as Now(): time(2) reads the kernel's coarse
// clock, which near a second's turn still shows the second before.
time_t WallSeconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

KSystemTime FromTM(tm const& t, uint16_t ms) {
    KSystemTime st{};
    st.year = uint16_t(t.tm_year + 1900);
    st.month = uint8_t(t.tm_mon + 1);
    st.day = uint8_t(t.tm_mday);
    st.dayOfWeek = uint8_t(t.tm_wday);
    st.hour = uint8_t(t.tm_hour);
    st.minute = uint8_t(t.tm_min);
    st.second = uint8_t(t.tm_sec);
    st.milliseconds = ms;
    return st;
}

bool IsLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// The fields of the text form, in the order they are read and checked.
struct IsoField {
    int position;
    int width;
    int low;
    int high;
    const char* message;
};
constexpr std::array<IsoField, 6> kIsoFields{{
    {0, 4, 1900, 9999, "invalid year"},
    {5, 2, 1, 12, "invalid month"},
    {8, 2, 1, 31, "invalid day"},
    {11, 2, 0, 23, "invalid hour"},
    {14, 2, 0, 59, "invalid minute"},
    {17, 2, 0, 59, "invalid second"},
}};
enum IsoIndex { kYear, kMonth, kDay, kHour, kMinute, kSecond };

bool DayFitsMonth(int year, int month, int day) {
    if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11))
        return false;
    if (month == 2)
        return day < (IsLeapYear(year) ? 30 : 29);
    return true;
}

}  // namespace

namespace detail {

tm ToTM(KSystemTime const& time) {
    tm t{};
    t.tm_year = time.year - 1900;
    t.tm_mon = time.month - 1;
    t.tm_mday = time.day;
    t.tm_wday = time.dayOfWeek;
    t.tm_hour = time.hour;
    t.tm_min = time.minute;
    t.tm_sec = time.second;
    t.tm_isdst = 0;
    return t;
}

tm ToTM(unsigned int unixTime) {
    time_t value = time_t(unixTime);
    tm t{};
    localtime_r(&value, &t);
    return t;
}

bool Iso8601Member(rozozi::kstring text, int low, int high, int* out) {
    if (!text.empty() && text[0] == '0')
        text = text.substr(1, 1);
    std::istringstream in(text);
    int value = -1;
    if (!(in >> value))
        value = -1;
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

}  // namespace detail

KSystemTime Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm t{};
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &t);
    return FromTM(t, uint16_t(tv.tv_usec / 1000));
}

rozozi::kstring Format(tm& time, char const* pattern) {
    char buffer[kMaxFormatted + 1];
    size_t n = strftime(buffer, sizeof(buffer), pattern, &time);
    return rozozi::kstring(buffer, n);
}

rozozi::kstring Format(KSystemTime const& time, char const* pattern) {
    tm t = detail::ToTM(time);
    return Format(t, pattern);
}

rozozi::kstring Format(char const* pattern) {
    return Format(Now(), pattern);
}

rozozi::kstring Format(unsigned int unixTime, char const* pattern) {
    tm t = detail::ToTM(unixTime);
    return Format(t, pattern);
}

rozozi::kstring FormatIso8601(unsigned int unixTime) {
    return Format(unixTime, "%Y-%m-%d %H:%M:%S");
}

unsigned int FromIso8601(rozozi::kstring const& text) {
    if (text.empty())
        return 0;
    if (text.size() != 19)
        throw KSystemTimeException("invalid input");
    std::array<int, kIsoFields.size()> value{};
    for (size_t i = 0; i < kIsoFields.size(); ++i) {
        const IsoField& f = kIsoFields[i];
        if (!detail::Iso8601Member(text.substr(f.position, f.width), f.low, f.high, &value[i]))
            throw KSystemTimeException("%s", f.message);
        if (i == kDay && !DayFitsMonth(value[kYear], value[kMonth], value[kDay]))
            throw KSystemTimeException("invalid day");
    }
    tm t{};
    t.tm_year = value[kYear] - 1900;
    t.tm_mon = value[kMonth] - 1;
    t.tm_mday = value[kDay];
    t.tm_hour = value[kHour];
    t.tm_min = value[kMinute];
    t.tm_sec = value[kSecond];
    t.tm_isdst = -1;
    time_t result = mktime(&t);
    if (result < 0 || result > time_t(UINT32_MAX))
        return 0;
    return unsigned(result);
}

unsigned int FromSystemTime(KSystemTime const& time) {
    tm t = detail::ToTM(time);
    return unsigned(mktime(&t));
}

KSystemTime FromUnixTime(unsigned int unixTime) {
    return FromTM(detail::ToTM(unixTime), 0);
}

unsigned int UnixTime() {
    return unsigned(WallSeconds());
}

int TimeZoneBias() {
    int bias = 0;
    KHostSystem::GetSecondsSinceEpoch(bias);
    return bias;
}

int YearDay() {
    time_t now = WallSeconds();
    tm t{};
    if (!localtime_r(&now, &t))
        return 0;
    return t.tm_yday;
}

unsigned int GetTick() {
    return KHostSystem::GetTick();
}

void Delay(unsigned int ms) {
    KHostSystem::Delay(ms);
}

}  // namespace rozozi::time
