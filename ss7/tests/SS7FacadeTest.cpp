#include <gtest/gtest.h>

#include <cstring>

#include "vx9results.h"
#include "ss7/mtp2/MTP2.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;

namespace {

const char* kTwoLinks =
    "Mtp2:\n"
    "  - zeta: {Device: 2, Link: 1, Timers: {TransmissionInterval: 100000000}}\n"
    "  - alpha: {Device: 1, Link: 0, Timers: {TransmissionInterval: 100000000}}\n"
    "  - Zulu: {Device: 3, Link: 0, Timers: {TransmissionInterval: 100000000}}\n";

class SS7FacadeTest : public ::testing::Test {
protected:
    SS7FacadeTest() : section(Section(kTwoLinks)) { stack.LoadAndCheckConfigs(*section); }
    int Send(uint32_t destination, uint32_t operation, uint32_t object) {
        SS7_DATA data;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = destination;
        data.operation = operation;
        data.object = object;
        return stack.SendCommand(data);
    }
    std::pair<int, std::string> Query(const char* query, unsigned size = 256) {
        std::vector<char> answer(size + 1, '#');
        int result = stack.QuerySS7(query, answer.data(), size);
        return {result, result == 0 ? std::string(answer.data()) : std::string()};
    }

    KManualTimers timers;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
};

}  // namespace

TEST_F(SS7FacadeTest, LinkIndexesFollowTheNamesInByteOrder) {
    ASSERT_EQ(stack.GetMTP2LinkCount(), 3);
    EXPECT_EQ(stack.GetMtp2(0u)->GetName(), "Zulu");
    EXPECT_EQ(stack.GetMtp2(1u)->GetName(), "alpha");
    EXPECT_EQ(stack.GetMtp2(2u)->GetName(), "zeta");
    EXPECT_EQ(stack.GetMtp2(rozozi::kstring("alpha"))->GetIndex(), 1u);
    EXPECT_EQ(stack.GetMtp2(rozozi::kstring("alph")), nullptr);
}

TEST_F(SS7FacadeTest, DispatchResultsAndTheirLogLine) {
    struct Case {
        uint32_t destination, operation, object;
        int result;
        const char* line;
    } cases[] = {
        {3, 4, 3, ksInvalidParams, "SendCommand S[02]D[03]Op[04]Obj[03]Data[(nil)]Len[00]=05"},
        {3, 14, 0, ksNotFound, "SendCommand S[02]D[03]Op[0E]Obj[00]Data[(nil)]Len[00]=0B"},
        {4, 18, 0, ksFail, "SendCommand S[02]D[04]Op[12]Obj[00]Data[(nil)]Len[00]=01"},
        {2, 23, 0, ksFail, "SendCommand S[02]D[02]Op[17]Obj[00]Data[(nil)]Len[00]=01"},
        {5, 28, 0, ksNotFound, "SendCommand S[02]D[05]Op[1C]Obj[00]Data[(nil)]Len[00]=0B"},
        {5, 20, 0, ksFail, "SendCommand S[02]D[05]Op[14]Obj[00]Data[(nil)]Len[00]=01"},
        {3, 4, 0, ksSuccess, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.destination << "/" << c.operation);
        EXPECT_EQ(Send(c.destination, c.operation, c.object), c.result);
        if (c.line) {
            EXPECT_EQ(CountLines(c.line), 1);
        }
    }
    EXPECT_EQ(CountLines("=00"), 0);
}

TEST_F(SS7FacadeTest, RegisteredHandlerServesPhysicalAndApplicationSides) {
    static int calls;
    calls = 0;
    auto handler = [](SS7_DATA& data) { return ++calls, int(data.operation == 23 ? 0 : 7); };
    SS7::EventHandler before = SS7::RegisterEventHandler(handler);
    EXPECT_EQ(Send(2, 23, 0), 0);
    EXPECT_EQ(Send(6, 27, 0), 7);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(SS7::RegisterEventHandler(before), handler);
}

TEST_F(SS7FacadeTest, Queries) {
    struct Case {
        const char* query;
        int result;
        const char* answer;
    } cases[] = {
        {"mtp2.link", 0, "Zulu, alpha, zeta"},
        {"mtp2.link.", 0, "Zulu, alpha, zeta"},
        {"mtp2.link.alpha.ProvingNormal.x", 0, "8200"},
        {"mtp2.link.alpha.device", 0, "1"},
        {"mtp2.link.zeta.link", 0, "1"},
        {"mtp2.link.zeta.timeslot", 0, "16"},
        {"mtp2.link.zeta.address", 0, "127.0.0.1"},
        {"mtp2.link.zeta.passive", 0, "false"},
        {"mtp2.link.zeta.T1", 0, "40000"},
        {"mtp2.link.zeta.ProvingEmergency", 0, "500"},
        {"mtp2.link.zeta.T4", 1, ""},
        {"mtp2.link.zeta", 1, ""},
        {"mtp2.link.nobody.T1", 1, ""},
        {"mtp2.links", 1, ""},
        {"mtp2", 1, ""},
        {"isup.cg", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto [result, answer] = Query(c.query);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST_F(SS7FacadeTest, FailedQueriesAreLoggedExceptAnEmptyOne) {
    EXPECT_EQ(Query("MTP2.link").first, 1);
    EXPECT_EQ(CountLines("QuerySS7 failed"), 1);
    EXPECT_EQ(Query("").first, 1);
    EXPECT_EQ(stack.QuerySS7(nullptr, nullptr, 0), 1);
    EXPECT_EQ(CountLines("QuerySS7 failed"), 1);
}

TEST_F(SS7FacadeTest, LongListIsCutInsideTheBuffer) {
    auto [result, answer] = Query("mtp2.link", 8);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, "Zulu, a");
}

TEST_F(SS7FacadeTest, ReloadRebuildsTheLinksAndFinalizeEmptiesThem) {
    auto other = Section("Mtp2:\n  - b: {Device: 1, Link: 1}\n  - a: {Device: 1, Link: 2}\n");
    stack.LoadAndCheckConfigs(*other);
    EXPECT_EQ(Query("mtp2.link").second, "a, b");
    stack.Finalize();
    EXPECT_EQ(stack.GetMTP2LinkCount(), 0);
    EXPECT_EQ(Query("mtp2.link").second, "");
    EXPECT_EQ(Send(3, 9, 0), ksInvalidParams);
}

TEST(SS7Instance, FirstUseLoadsSs7YamlFromTheWorkDirectory) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/ss7.yaml",
        "ss7:\n  Mtp2:\n    - one: {Device: 4, Link: 1, "
        "Timers: {TransmissionInterval: 100000000}}\n");
    KManualTimers timers;
    SS7& stack = SS7::Instance();
    EXPECT_EQ(&stack, SS7::myInstance);
    EXPECT_EQ(&SS7::Instance(), &stack);
    char answer[32];
    ASSERT_EQ(stack.QuerySS7("mtp2.link.one.device", answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "4");
    stack.Finalize();
}
