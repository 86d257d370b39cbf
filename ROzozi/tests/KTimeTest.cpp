#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ROzozi/KTime.h"

namespace rt = rozozi::time;

namespace {

void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// 2024-03-01 13:05:09 UTC, a Friday.
constexpr unsigned int kFriday = 1709298309u;

// The zone a case sets is the zone of the whole case; afterwards the
// process has its own zone again, so that the lines the later cases of the
// program log carry the day their log files began with.
class KTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = getenv("TZ");
        hadZone = zone != nullptr;
        if (hadZone) processZone = zone;
    }
    void TearDown() override {
        if (hadZone)
            setenv("TZ", processZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadZone = false;
    std::string processZone;
};

}  // namespace

TEST_F(KTime, FormatIso8601GivesLocalTimeWithABlank) {
    UseZone("UTC0");
    EXPECT_EQ(rt::FormatIso8601(kFriday), "2024-03-01 13:05:09");
    UseZone(kCentralEurope);
    EXPECT_EQ(rt::FormatIso8601(kFriday), "2024-03-01 14:05:09");
}

TEST_F(KTime, Iso8601RoundTripsInAZoneWithSummerTime) {
    UseZone(kCentralEurope);
    // Winter, summer, the leap day and the first second of a year.
    for (unsigned int t : {kFriday, 1719835200u, 1709208000u, 1704063600u, 86400u}) {
        rozozi::kstring text = rt::FormatIso8601(t);
        EXPECT_EQ(rt::FromIso8601(text), t) << text;
    }
}

TEST_F(KTime, FromIso8601RefusesMalformedTexts) {
    UseZone("UTC0");
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"2023-02-29 10:00:00", "invalid day"},    {"2024-02-30 10:00:00", "invalid day"},
        {"2024-04-31 00:00:00", "invalid day"},    {"2024-11-31 00:00:00", "invalid day"},
        {"2024-13-01 00:00:00", "invalid month"},  {"2024-00-01 00:00:00", "invalid month"},
        {"1899-01-01 00:00:00", "invalid year"},   {"2024-01-00 00:00:00", "invalid day"},
        {"2024-01-01 24:00:00", "invalid hour"},   {"2024-01-01 23:60:00", "invalid minute"},
        {"2024-01-01 23:59:60", "invalid second"}, {"2024-01-01 23:59:0x", "invalid second"},
        {"2024-01-01 23:59:000", "invalid input"}, {"2024-01-01", "invalid input"},
        {"abcd-01-01 00:00:00", "invalid year"},   {"2024-13-32 25:00:00", "invalid month"},
    };
    for (const Case& c : cases) {
        try {
            rt::FromIso8601(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const rt::KSystemTimeException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST_F(KTime, FromIso8601AcceptsWhatItShould) {
    UseZone("UTC0");
    EXPECT_EQ(rt::FromIso8601("2024-02-29 10:00:00"), 1709200800u);
    EXPECT_EQ(rt::FromIso8601("2000-02-29 00:00:00"), 951782400u);
    // Separators are not examined.
    EXPECT_EQ(rt::FromIso8601("2024/01/02T03:04:05"), rt::FromIso8601("2024-01-02 03:04:05"));
    EXPECT_EQ(rt::FromIso8601("1960-01-01 00:00:00"), 0u);
    EXPECT_EQ(rt::FromIso8601(""), 0u);
}

TEST_F(KTime, FromIso8601RefusesTheLeapDayOfACenturyYear) {
    EXPECT_THROW(rt::FromIso8601("1900-02-29 00:00:00"), rt::KSystemTimeException);
    EXPECT_THROW(rt::FromIso8601("2100-02-29 00:00:00"), rt::KSystemTimeException);
}

TEST_F(KTime, UnixAndSystemTimeConvertBothWays) {
    UseZone("UTC0");
    rt::KSystemTime st = rt::FromUnixTime(kFriday);
    EXPECT_EQ(st.year, 2024);
    EXPECT_EQ(st.month, 3);
    EXPECT_EQ(st.day, 1);
    EXPECT_EQ(st.dayOfWeek, 5);
    EXPECT_EQ(st.hour, 13);
    EXPECT_EQ(st.minute, 5);
    EXPECT_EQ(st.second, 9);
    EXPECT_EQ(st.milliseconds, 0);
    EXPECT_EQ(rt::FromSystemTime(st), kFriday);
    EXPECT_EQ(rt::Format(st, "%d.%m.%Y %H|%M|%S"), "01.03.2024 13|05|09");
}

TEST_F(KTime, FormatGivesEmptyTextWhenTheResultDoesNotFit) {
    rozozi::kstring fits(2047, 'x');
    rozozi::kstring tooLong(2048, 'x');
    EXPECT_EQ(rt::Format(kFriday, fits.c_str()), fits);
    EXPECT_EQ(rt::Format(kFriday, tooLong.c_str()), "");
}

TEST_F(KTime, NowAgreesWithUnixTime) {
    UseZone(kCentralEurope);
    // Read on until the second has turned: the two readings disagree, when
    // they do, only in the first milliseconds of a second.
    const unsigned int start = rt::UnixTime();
    for (unsigned int after = start; after == start;) {
        const unsigned int before = rt::UnixTime();
        const rt::KSystemTime now = rt::Now();
        after = rt::UnixTime();
        const unsigned int seen = rt::FromIso8601(rt::Format(now, "%Y-%m-%d %H:%M:%S"));
        ASSERT_GE(seen, before);
        ASSERT_LE(seen, after);
        ASSERT_LT(now.milliseconds, 1000);
    }
}
