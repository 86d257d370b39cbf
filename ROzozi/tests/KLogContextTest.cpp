#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KLogTestSupport.h"
#include "ROzozi/KLogContext.h"
#include "ROzozi/KLogger.h"

using rozozi::test::LogLines;

namespace {

// Each row writes one line through a context and the same line formatted by
// hand, as the call sites wrote it before they had a context: the two must
// be the same bytes behind the header.
struct ContextCase {
    const char* name;
    std::function<void(KLogger&)> throughContext;
    std::function<void(KLogger&)> byHand;
    const char* text;
};

TEST(KLogContextLine, PrintsTheBytesOfTheHandWrittenContext) {
    const ContextCase cases[] = {
        {"fields",
         [](KLogger& l) {
             KLogContext::Fields(l, "channel=%d, callid=%d", 3, 7)
                 .Notice("%s - Failed to get SDP", "SWITCH_TO_T38");
         },
         [](KLogger& l) {
             l.Notice("%s - Failed to get SDP (channel=%d, callid=%d)", "SWITCH_TO_T38", 3, 7);
         },
         "| SWITCH_TO_T38 - Failed to get SDP (channel=3, callid=7)"},
        {"more fields behind the context's",
         [](KLogger& l) {
             KLogContext::Fields(l, "channel=%d, callid=%d", -1, 12)
                 .With("state=%s, profile=%d", "T38_IN_USE", 6)
                 .Trace("START_FAX_TX - Invalid T.38 state and media profile");
         },
         [](KLogger& l) {
             l.Trace(
                 "START_FAX_TX - Invalid T.38 state and media profile (channel=%d, callid=%d, "
                 "state=%s, profile=%d)",
                 -1, 12, "T38_IN_USE", 6);
         },
         "| START_FAX_TX - Invalid T.38 state and media profile (channel=-1, callid=12, "
         "state=T38_IN_USE, profile=6)"},
        {"lead",
         [](KLogger& l) {
             KLogContext::Lead(l, "0x%02x | ", 5u).Trace("StartTimer   %s (%dms)", "T7", 20000);
         },
         [](KLogger& l) { l.Trace("0x%02x | StartTimer   %s (%dms)", 5u, "T7", 20000); },
         "| 0x05 | StartTimer   T7 (20000ms)"},
        {"fields of a lead start without a separator",
         [](KLogger& l) {
             KLogContext::Lead(l, "0x%02x | ", 0x1fu).With("cic=%d", 31).Warning("%s", "blocked");
         },
         [](KLogger& l) { l.Warning("0x%02x | %s (cic=%d)", 0x1fu, "blocked", 31); },
         "| 0x1f | blocked (cic=31)"},
        {"level given by the caller",
         [](KLogger& l) {
             KLogContext::Fields(l, "code=%d, ua=%d, connid=%d", 225, 1, 4)
                 .Log(klInfo, "SSC: no session");
         },
         [](KLogger& l) {
             l.Log(klInfo, "SSC: no session (code=%d, ua=%d, connid=%d)", 225, 1, 4);
         },
         "| SSC: no session (code=225, ua=1, connid=4)"},
    };
    KLogger log(klsVX9, -1, "VX9", "context");
    for (const auto& c : cases) {
        c.throughContext(log);
        c.byHand(log);
    }
    const auto lines = LogLines("context");
    ASSERT_EQ(lines.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[2 * i].substr(34), cases[i].text) << cases[i].name;
        EXPECT_EQ(lines[2 * i][0], lines[2 * i + 1][0]) << cases[i].name << ": level";
        EXPECT_EQ(lines[2 * i].substr(25), lines[2 * i + 1].substr(25)) << cases[i].name;
    }
}

TEST(KLogContextLine, WithLeavesTheContextItCameFromAsItWas) {
    KLogger log(klsVX9, -1, "VX9", "context");
    const KLogContext call = KLogContext::Fields(log, "channel=%d", 2);
    const KLogContext more = call.With("callid=%d", 9);
    more.Notice("one");
    call.Notice("two");
    EXPECT_EQ(call.GetFields(), "channel=2");
    EXPECT_EQ(more.GetFields(), "channel=2, callid=9");
    const auto lines = LogLines("context");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(34), "| one (channel=2, callid=9)");
    EXPECT_EQ(lines[1].substr(34), "| two (channel=2)");
}

}  // namespace

namespace {

std::vector<std::pair<KLogLevel, std::string>>& SinkLines() {
    static std::vector<std::pair<KLogLevel, std::string>> lines;
    return lines;
}
void Sink(KLogLevel level, const char* text) {
    SinkLines().emplace_back(level, text);
}

// A library that logs through a hook of its own gets the whole text, the
// context's fields behind it, at the line's level.
TEST(KLogContextLine, ASinkTakesTheWholeTextAtItsLevel) {
    SinkLines().clear();
    const KLogContext session = KLogContext::Fields(&Sink, "ua=%d, connid=%d", 2, 17);
    session.Notice("SSC: session expired");
    session.With("state=%d", 3).Trace("SSC: re-INVITE refused");
    ASSERT_EQ(SinkLines().size(), 2u);
    EXPECT_EQ(SinkLines()[0].first, klNotice);
    EXPECT_EQ(SinkLines()[0].second, "SSC: session expired (ua=2, connid=17)");
    EXPECT_EQ(SinkLines()[1].first, klTrace);
    EXPECT_EQ(SinkLines()[1].second, "SSC: re-INVITE refused (ua=2, connid=17, state=3)");
}

}  // namespace
