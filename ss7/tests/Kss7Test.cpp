#include <gtest/gtest.h>

#include "ROzozi/KConfigReloader.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;
using config::KReloadableException;

namespace {

std::string Groups(const std::string& groups) {
    return "Isup:\n  CircuitGroups:\n" + groups;
}

std::string Group(const char* name, const char* origin, const char* destination,
                  const char* baseCic, const char* map = "0x0000FFFE") {
    return std::string("    - ") + name + ": {Origin: " + origin + ", Destination: " + destination +
           ", Address: 127.0.0.1, Device: 1, Link: 0, BaseCIC: " + baseCic +
           ", TimeslotMap: " + map + "}\n";
}

}  // namespace

TEST(Kss7, FullDocumentFillsEveryRecord) {
    auto s = Section(R"(
Mtp2:
  - b: {Device: 2, Link: 1, Address: 10.0.0.2, Passive: true, LssuLength: 1,
        Timers: {T1: 45000, T2: 11000, ProvingNormal: 2300, TransmissionInterval: 20}}
    a: {Device: 1, Link: 0, Test: true, TestRemoteName: b}
PointCodes:
  - opc: [1, 2, 3]
  - dpc: [0x10, 011, 300]
Mtp3:
  SignalingPointType: STP
  LinkSets:
    - ls1:
        Origin: opc
        Adjacent: dpc
        NetworkIndicator: 3
        Links:
          - l1: {Mtp2: a, Slc: 0, Timers: {Q707T1: 5000}}
  Routes:
    - r1: {PointCode: dpc, LinkSets: [ls1, ls2]}
Isup:
  CircuitGroups:
    - g1: {Origin: opc, Destination: dpc, Address: 127.0.0.1, Device: 1, Link: 0, BaseCIC: 33, Passive: true, TimeslotMap: 0xFFFEFFFE}
  Timers: {T1: 15000, T38: 7}
)");
    ASSERT_EQ(s->Mtp2.size(), 2u);
    EXPECT_EQ(s->Mtp2.begin()->first, "a");
    const config::KMtp2Link& b = s->Mtp2.at("b");
    EXPECT_EQ(b.Address, "10.0.0.2");
    EXPECT_EQ(b.Device, 2u);
    EXPECT_EQ(b.Link, 1u);
    EXPECT_EQ(b.timeslot, 16u);
    EXPECT_TRUE(b.Passive);
    EXPECT_EQ(b.LssuLength, 1u);
    EXPECT_EQ(b.timers,
              (std::array<uint32_t, 10>{45000, 11000, 1000, 0, 100, 3000, 1000, 500, 2300, 20}));
    EXPECT_TRUE(s->Mtp2.at("a").Test);
    EXPECT_EQ(s->Mtp2.at("a").TestRemoteName, "b");
    const config::KPointCode& dpc = s->PointCodes.at("dpc");
    EXPECT_EQ(dpc.first, 16u);
    EXPECT_EQ(dpc.second, 9u);
    EXPECT_EQ(dpc.third, 300u);
    EXPECT_EQ(s->SignalingPointType, "STP");
    const config::KLinkset& ls = s->LinkSets.at("ls1");
    EXPECT_EQ(ls.NetworkIndicator, 3u);
    EXPECT_EQ(ls.Adjacent, "dpc");
    const config::KMtp3Link& l1 = ls.Links.at("l1");
    EXPECT_EQ(l1.Mtp2, "a");
    EXPECT_EQ(l1.Q707T1, 5000u);
    EXPECT_EQ(l1.Q707T2, 30000u);
    EXPECT_EQ(l1.Q704T17, 800u);
    EXPECT_EQ(s->Routes.at("r1").LinkSets, (std::vector<rozozi::kstring>{"ls1", "ls2"}));
    const config::KCircuitGroup& g = s->Isup.CircuitGroups.at("g1");
    EXPECT_EQ(g.BaseCIC, 33u);
    EXPECT_EQ(g.TimeslotMap, 0xFFFEFFFEu);
    EXPECT_TRUE(g.Passive);
    EXPECT_EQ(s->Isup.Timers.values[0], 15000u);
    EXPECT_EQ(s->Isup.Timers.values[26], 7u);
    EXPECT_EQ(s->Isup.Timers.values[22], 10000u);  // T28 keeps its default
}

TEST(Kss7, EmptyDocumentAndMissingSections) {
    auto empty = Section("{}");
    EXPECT_TRUE(empty->Mtp2.empty());
    EXPECT_EQ(empty->SignalingPointType, "");
    EXPECT_EQ(empty->Isup.Timers.values, config::KIsupTimers::Defaults);
    auto mtp3 = Section("Mtp3: {}");
    EXPECT_EQ(mtp3->SignalingPointType, "SP");
}

TEST(Kss7, LaterDefinitionOfANameWins) {
    auto s = Section("Mtp2:\n  - a: {Device: 1, Link: 0}\n  - a: {Device: 7, Link: 0}\n");
    ASSERT_EQ(s->Mtp2.size(), 1u);
    EXPECT_EQ(s->Mtp2.at("a").Device, 7u);
}

TEST(Kss7, ValueRules) {
    // A non-numeric LssuLength takes its default; TestRemoteName is read
    // only with Test set; "~" reads as empty text.
    auto s = Section(
        "Mtp2:\n  - a: {Device: 1, Link: 0, LssuLength: many, TestRemoteName: b, Address: '~'}\n");
    const config::KMtp2Link& a = s->Mtp2.at("a");
    EXPECT_EQ(a.LssuLength, 2u);
    EXPECT_EQ(a.TestRemoteName, "");
    EXPECT_EQ(a.Address, "");
    EXPECT_EQ(CountLinesIn("test_ss7_tests.rozozi",
                           "Could not load 'LssuLength'(line=2,col=8) using default value (2)."),
              1);
    EXPECT_EQ(CountLinesIn(
                  "rozozi",
                  "Could not load optional config 'Test'(line=2,col=8), using default value (0)"),
              1);
    EXPECT_THROW(Section("Mtp2:\n  - a: {Device: one, Link: 0}\n"), YAML::InvalidScalar);
    EXPECT_THROW(Section("PointCodes:\n  - p: [1, 2]\n"), YAML::KeyNotFound);
}

TEST(Kss7, CircuitGroupChecks) {
    struct Case {
        std::string document;
        const char* error;  // null: accepted
    } cases[] = {
        {Groups(Group("g", "A", "B", "33")), nullptr},
        {Groups(Group("g", "A", "B", "041")), nullptr},
        {Groups(Group("g", "A", "B", "32")),
         "Invalid value for BaseCIC (32), should be (32*n) + 1 for an integer 'n'"},
        {Groups(Group("g", "A", "B", "0")),
         "Invalid value for BaseCIC (0), should be (32*n) + 1 for an integer 'n'"},
        // The last circuit of a group is BaseCIC + 30, within 12 bits.
        {Groups(Group("g", "A", "B", "4065")), nullptr},
        {Groups(Group("g", "A", "B", "4080")),
         "Invalid value for BaseCIC (4080), should be (32*n) + 1 for an integer 'n'"},
        {Groups(Group("g", "A", "B", "4097")),
         "Invalid value for BaseCIC (4097), CICs above 4095 cannot be sent"},
        {Groups(Group("g", "A", "B", "1", "0xFFFEFFFE")), nullptr},
        {Groups(Group("g", "A", "B", "1", "abc")), nullptr},
        {Groups(Group("g", "A", "B", "1", "0x10000")),
         "Invalid value for TimeslotMap (0x10000), timeslot 0 or 16 cannot be set"},
        {Groups(Group("g", "A", "B", "1", "1")),
         "Invalid value for TimeslotMap (0x1), timeslot 0 or 16 cannot be set"},
        {Groups(Group("g1", "A", "B", "1") + Group("g2", "B", "A", "1")), nullptr},
        {Groups(Group("g1", "A", "B", "1") + Group("g2", "A", "B", "1")),
         "CircuitGroup: g2 - Invalid BaseCIC (1), duplicaded CICs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            Section(c.document);
            EXPECT_EQ(c.error, nullptr);
        } catch (const KReloadableException& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(Kss7, RefusedReloadNeverReachesTheLiveSection) {
    const std::string folder = rozozi::test::KTestEnvironment::Get().WorkDir() + "/reload";
    const std::string path = folder + "/ss7.yaml";
    config::Kss7 live(folder);
    rozozi::test::KTestEnvironment::WriteFile(
        path,
        "ss7:\n  Mtp2:\n    - a: {Device: 1, Link: 0}\n  Isup:\n    CircuitGroups:\n"
        "      - g: {Origin: A, Destination: B, Device: 1, Link: 0, BaseCIC: 1}\n");
    config::KConfigReloader::Reload(live, false);
    ASSERT_EQ(live.Isup.CircuitGroups.size(), 1u);
    rozozi::test::KTestEnvironment::WriteFile(
        path,
        "ss7:\n  Mtp2:\n    - z: {Device: 1, Link: 0}\n  Isup:\n    CircuitGroups:\n"
        "      - g: {Origin: A, Destination: B, Device: 1, Link: 0, BaseCIC: 2}\n");
    EXPECT_THROW(config::KConfigReloader::Reload(live, false), KReloadableException);
    EXPECT_EQ(live.Mtp2.count("a"), 1u);
    // A document without Isup keeps the circuit groups.
    rozozi::test::KTestEnvironment::WriteFile(path,
                                              "ss7:\n  Mtp2:\n    - z: {Device: 1, Link: 0}\n");
    config::KConfigReloader::Reload(live, false);
    EXPECT_EQ(live.Mtp2.count("z"), 1u);
    EXPECT_EQ(live.Isup.CircuitGroups.size(), 1u);
    // It reloads with the other sections of its file.
    rozozi::test::KTestEnvironment::WriteFile(path,
                                              "ss7:\n  Mtp2:\n    - y: {Device: 1, Link: 0}\n");
    config::KConfigReloader::Reload("ss7");
    EXPECT_EQ(live.Mtp2.count("y"), 1u);
    rozozi::test::KTestEnvironment::WriteFile(path, "other: {}\n");
    EXPECT_THROW(config::KConfigReloader::Reload(live, false), KReloadableException);
}

TEST(Kss7, TestResultNames) {
    EXPECT_STREQ(ToString(config::kTestNotStarted), "Not Started");
    EXPECT_STREQ(ToString(config::kTestNotCompleted), "Not Completed Yet");
    EXPECT_STREQ(ToString(config::kTestSuccess), "Success");
    EXPECT_STREQ(ToString(config::kTestFail), "Fail");
    EXPECT_STREQ(ToString(static_cast<config::MTP2TestResult>(4)), "ERROR!!!");
}
