#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "VX9/KQueryFunctionMap.h"
#include "VX9/tests/KApiTestFixture.h"

using namespace vx9test;

namespace {

// A 64-byte buffer that only got its last byte.
const std::string kUntouched(63, '#');

int Echo(query::KQueryArg arg) {
    arg.answer = "echo:" + arg.rest;
    return 7;
}

class KQueryInformation : public KApiFixture {
protected:
    static void SetUpTestSuite() { EnableApiTraces(); }
    void SetUp() override { Start({Board(4711)}); }

    // The result and the buffer's text, from a buffer filled with '#'.
    std::pair<int, std::string> Ask(const char* query, int size = 64) {
        std::vector<char> buffer(static_cast<size_t>(size) + 4, '#');
        const int result = vx9QueryInformation(query, buffer.data(), size);
        EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << query;
        return {result, std::string(buffer.data(), strnlen(buffer.data(), size))};
    }
};

}  // namespace

TEST(KQueryFunctionMap, NamesAndFunctions) {
    query::KQueryFunctionMap map;
    map.AddFunction("zeta", rozozi::MakeUnaryFunction(&query::Version));
    map.AddFunction("echo", rozozi::MakeUnaryFunction(&query::Version));
    map.AddFunction("echo", rozozi::MakeUnaryFunction(&Echo));  // replaces
    rozozi::kstring answer;
    EXPECT_EQ(map.Query("", answer), 0);
    EXPECT_EQ(answer, "echo, zeta");
    EXPECT_EQ(map.Query("echo.a.b", answer), 7);
    EXPECT_EQ(answer, "echo:a.b");
    EXPECT_EQ(map.Query("zeta", answer), 0);
    EXPECT_EQ(answer, "3.4.5 (33632)");
    EXPECT_EQ(map.Query("ECHO", answer), 1);

    auto version = rozozi::MakeUnaryFunction(&query::Version);
    EXPECT_TRUE(version->IsEqual(*rozozi::MakeUnaryFunction(&query::Version)));
    EXPECT_FALSE(version->IsEqual(*rozozi::MakeUnaryFunction(&Echo)));
    struct KOther : query::KQueryFunction {
        int Call(query::KQueryArg) const override { return 0; }
        bool IsEqual(const query::KQueryFunction&) const override { return false; }
    } other;
    EXPECT_THROW(version->IsEqual(other), std::bad_cast);
}

TEST_F(KQueryInformation, LibraryQueries) {
    const struct {
        const char* query;
        int result;
        std::string answer;
    } cases[] = {
        {"version", ksSuccess, "3.4.5 (33632)"},
        {"version.anything", ksSuccess, "3.4.5 (33632)"},
        {"", ksSuccess, "version"},
        {"vx9.Config.Api.R2Country", ksSuccess, "3"},
        {"vx9.Config.Api.Other", ksFail, kUntouched},
        {"vx9.Config.Other.R2Country", ksFail, kUntouched},
        {"vx9.Status.Other", ksFail, kUntouched},
        {"vx9.Nothing", ksFail, kUntouched},
        {"unknown.area", ksFail, kUntouched},
        {"Link.x", ksFail, kUntouched},  // areas are case-sensitive
    };
    for (const auto& c : cases) {
        const auto [result, answer] = Ask(c.query);
        EXPECT_EQ(result, c.result) << c.query;
        EXPECT_EQ(answer, c.answer) << c.query;
    }
    EXPECT_EQ(vx9QueryInformation(nullptr, std::vector<char>(16).data(), 16), ksSuccess);
    EXPECT_EQ(Ask("vx9.Config.Api.LogMaxSize").second,
              std::to_string(static_cast<unsigned>(KLogger::MaxLogSize() & 0xFFFFFFFFu)));
    EXPECT_TRUE(LogHas("vx9", "| vx9QueryInformation(version, Result=3.4.5 (33632), 13) = 0"))
        << LogText("vx9");
}

TEST_F(KQueryInformation, AreasOfOtherComponentsGetTheRestAndTheUsableSize) {
    const struct {
        const char* query;
        const char* entry;
        const char* answer;
    } cases[] = {
        {"link.0.1.status", "link 0.1.status 31", "link answer"},
        {"Channel.0.5", "channel 0.5 31", "channel answer"},
        {"vx9.Status.GSMChannel.0.1.signal", "gsm 0.1.signal 31", "gsm answer"},
        {"ss7.links", "ss7 query links 31", "ss7 up"},
    };
    for (const auto& c : cases) {
        const auto [result, answer] = Ask(c.query, 32);
        EXPECT_EQ(result, ksSuccess) << c.query;
        EXPECT_EQ(answer, c.answer) << c.query;
        EXPECT_TRUE(journal.Has(c.entry)) << c.query;
    }
    EXPECT_TRUE(journal.Has("ss7 created"));
}

TEST_F(KQueryInformation, VoipAndWatchdog) {
    EXPECT_EQ(Ask("voip.registration"), (std::pair<int, std::string>{ksInvalidState, ""}));
    neighbours->TestQueries().withSipDevice = true;
    EXPECT_EQ(Ask("voip.registration"), (std::pair<int, std::string>{ksSuccess, "registered"}));
    EXPECT_TRUE(journal.Has("voip query registration"));
    ASSERT_NE(WatchDogHandler, nullptr);
    EXPECT_EQ(Ask("watchdog"), (std::pair<int, std::string>{ksSuccess, "1201, 1305"}));
}

TEST_F(KQueryInformation, SmallBuffersCutTheAnswerAndABufferBelowOneIsRefused) {
    EXPECT_EQ(Ask("version", 1), (std::pair<int, std::string>{ksSuccess, ""}));
    EXPECT_EQ(Ask("version", 6), (std::pair<int, std::string>{ksSuccess, "3.4.5"}));
    char untouched[4] = {'a', 'b', 'c', 'd'};
    for (int size : {0, -5}) {
        EXPECT_EQ(vx9QueryInformation("version", untouched + 2, size), ksInvalidParams) << size;
        EXPECT_EQ(std::string(untouched, 4), "abcd");
    }
    EXPECT_EQ(vx9QueryInformation("version", nullptr, 8), ksInvalidParams);
    EXPECT_TRUE(LogHas("vx9",
                       "| Invalid params [Invalid answer buffer (size 0)] in "
                       "vx9QueryInformation(qry: version)"));
}

TEST_F(KQueryInformation, AfterStopEveryQueryFails) {
    vx9Stop();
    EXPECT_EQ(Ask("version"), (std::pair<int, std::string>{ksFail, std::string(64, '#')}));
    EXPECT_TRUE(LogHas("vx9",
                       "| Unexpected exception [Invalid API state] in "
                       "vx9QueryInformation(qry: version)"));
}

TEST(KQueryInformationOwnParts, WatchdogAndAbsentSubsystems) {
    rozozi::test::KTestEnvironment::Get().WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "System:\n  MfcPatternCountry: 4\n");
    vx9_init();  // loaded, not started: the library's own parts answer
    char buffer[32];
    EXPECT_EQ(vx9QueryInformation("watchdog", buffer, sizeof buffer), ksFail);
    // The links answer; a query without link and item is refused.
    EXPECT_EQ(vx9QueryInformation("link.0", buffer, sizeof buffer), ksInvalidParams);
    EXPECT_EQ(vx9QueryInformation("version", buffer, sizeof buffer), ksSuccess);
    EXPECT_STREQ(buffer, "3.4.5 (33632)");
    EXPECT_EQ(vx9QueryInformation("vx9.Config.Api.R2Country", buffer, sizeof buffer), ksSuccess);
    EXPECT_STREQ(buffer, "4");  // Uruguay
    vx9_fini();
}
