/*
 * Checks how an ss7 configuration document turns into the records of config::Kss7, which values
 * are refused, and which are kept with a warning. Most tests build a YAML text, load it into a
 * fresh section with Section() and read the records back; the reload test goes through a file on
 * disk and KConfigReloader instead. Refusals show up as exceptions, while defaults and range
 * warnings are visible only as lines in the log files. Those logs are shared by the tests of one
 * run, so the timer tests count the matching lines before and after a load and judge the
 * difference.
 */
#include <gtest/gtest.h>

#include <map>

#include "ROzozi/KConfigReloader.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;
using config::KReloadableException;

namespace {

// The rows are appended as they are, so each must bring its own indentation and line end, as
// Group() does; several rows are joined by plain concatenation.
std::string Groups(const std::string& groups) {
    return "Isup:\n  CircuitGroups:\n" + groups;
}

// BaseCIC and the map are passed as text, so that a case can write them in octal or hexadecimal,
// or as something that is no number at all. Device and Link are the same for every row, so two
// rows differ only in name, ends, BaseCIC and map.
std::string Group(const char* name, const char* origin, const char* destination,
                  const char* baseCic, const char* map = "0x0000FFFE") {
    return std::string("    - ") + name + ": {Origin: " + origin + ", Destination: " + destination +
           ", Address: 127.0.0.1, Device: 1, Link: 0, BaseCIC: " + baseCic +
           ", TimeslotMap: " + map + "}\n";
}

}  // namespace

// Names its links out of order and leaves some keys out, so that it shows ordering and defaults
// beside the plain values. The route names ls2, which the document never defines: loading does not
// resolve link set names.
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
    // The document lists b first, but the records are ordered by name.
    EXPECT_EQ(s->Mtp2.begin()->first, "a");
    const config::KMtp2Link& b = s->Mtp2.at("b");
    EXPECT_EQ(b.Address, "10.0.0.2");
    EXPECT_EQ(b.Device, 2u);
    EXPECT_EQ(b.Link, 1u);
    // The document gives no timeslot, so this is the default.
    EXPECT_EQ(b.timeslot, 16u);
    EXPECT_TRUE(b.Passive);
    EXPECT_EQ(b.LssuLength, 1u);
    // Only words 0, 1, 8 and 9 come from the document; the others are defaults, and the zero in
    // word 3 belongs to T4, which has no key. The 2300 for ProvingNormal lies below its range of
    // 7500 to 9500 and is stored all the same.
    EXPECT_EQ(b.timers,
              (std::array<uint32_t, 10>{45000, 11000, 1000, 0, 100, 3000, 1000, 500, 2300, 20}));
    EXPECT_TRUE(s->Mtp2.at("a").Test);
    EXPECT_EQ(s->Mtp2.at("a").TestRemoteName, "b");
    const config::KPointCode& dpc = s->PointCodes.at("dpc");
    // Numbers follow the C prefixes: 0x10 reads as 16 and 011, being octal, as 9.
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
    // The index is the timer's position among the ISUP timers, not the number in its name: T38
    // sits in word 26 and T28 in word 22.
    EXPECT_EQ(s->Isup.Timers.values[26], 7u);
    EXPECT_EQ(s->Isup.Timers.values[22], 10000u);  // T28 keeps its default
}

// A missing section and an empty one differ: without Mtp3 the signaling point type stays empty,
// while "Mtp3: {}" is enough to give it the default SP. The ISUP timers hold their defaults even
// when there is no Isup section.
TEST(Kss7, EmptyDocumentAndMissingSections) {
    auto empty = Section("{}");
    EXPECT_TRUE(empty->Mtp2.empty());
    EXPECT_EQ(empty->SignalingPointType, "");
    EXPECT_EQ(empty->Isup.Timers.values, config::KIsupTimers::Defaults);
    auto mtp3 = Section("Mtp3: {}");
    EXPECT_EQ(mtp3->SignalingPointType, "SP");
}

// Links form a list of one-key mappings, so the same name can appear twice without being a YAML
// error; the second entry replaces the first.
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
    // The position is that of the brace opening the link's mapping, counted from one, not that of
    // the bad value: in "  - a: {" on the second line the brace is the eighth character.
    EXPECT_EQ(CountLinesIn("test_ss7_tests.rozozi",
                           "Could not load 'LssuLength'(line=2,col=8) using default value (2)."),
              1);
    EXPECT_EQ(CountLinesIn(
                  "rozozi",
                  "Could not load optional config 'Test'(line=2,col=8), using default value (0)"),
              1);
    // Device has no default to fall back on, so the conversion error of the YAML library reaches
    // the caller, unlike for LssuLength above.
    EXPECT_THROW(Section("Mtp2:\n  - a: {Device: one, Link: 0}\n"), YAML::InvalidScalar);
    // A point code needs three parts; reading the absent third one throws.
    EXPECT_THROW(Section("PointCodes:\n  - p: [1, 2]\n"), YAML::KeyNotFound);
}

// Covers the three checks on a group. BaseCIC must be 32*n + 1, which 041 meets as octal 33, and
// 4097 = 32*128 + 1 meets the form but exceeds 4095. The map may not have bit 0 or bit 16 set, so
// 0xFFFEFFFE passes and 0x10000 does not; "abc" causes no refusal. Equal CICs clash only for the
// same origin and destination in the same direction, so A to B and B to A may both start at 1.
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
            // Reached only when the load threw nothing, so a case that expects an error fails
            // here.
            EXPECT_EQ(c.error, nullptr);
        } catch (const KReloadableException& e) {
            // An unexpected refusal ends the whole test, leaving the remaining cases unrun.
            // Exceptions of other types are not caught and fail the test as well.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// One section object lives through a series of rewrites of the same file, so each step depends on
// what the step before left in it.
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
    // Only the BaseCIC of 2 is wrong here, the new link z is valid. That a is still present
    // afterwards shows that a document is taken as a whole or not at all.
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
    // Reloading by name does not mention the object, yet live receives the new link.
    config::KConfigReloader::Reload("ss7");
    EXPECT_EQ(live.Mtp2.count("y"), 1u);
    rozozi::test::KTestEnvironment::WriteFile(path, "other: {}\n");
    // A file without the top-level ss7 key is refused rather than read as an empty section.
    EXPECT_THROW(config::KConfigReloader::Reload(live, false), KReloadableException);
}

TEST(Kss7, TestResultNames) {
    EXPECT_STREQ(ToString(config::kTestNotStarted), "Not Started");
    EXPECT_STREQ(ToString(config::kTestNotCompleted), "Not Completed Yet");
    EXPECT_STREQ(ToString(config::kTestSuccess), "Success");
    EXPECT_STREQ(ToString(config::kTestFail), "Fail");
    // A value outside the named results gets a fixed text instead of failing.
    EXPECT_STREQ(ToString(static_cast<config::MTP2TestResult>(4)), "ERROR!!!");
}

namespace {

// One level's way to carry a timers mapping into a document.
enum class Level { Isup, Mtp2, Mtp3 };

// Wraps the timers in the least document that loads at the given level. The names a, s and l are
// the ones under which the tests look up the records, so they must change together.
std::string TimersDocument(Level level, const std::string& timers) {
    switch (level) {
        case Level::Isup:
            return "Isup:\n  Timers: {" + timers + "}\n";
        case Level::Mtp2:
            return "Mtp2:\n  - a: {Device: 1, Link: 0, Timers: {" + timers + "}}\n";
        case Level::Mtp3:
            return "Mtp3:\n  LinkSets:\n    - s: {Origin: o, Adjacent: d, Links: [{l: {Mtp2: a, "
                   "Slc: 0, Timers: {" +
                   timers + "}}}]}\n";
    }
    return "";
}

// The configuration log's range warnings about a timer, or about any.
int RangeWarnings(const std::string& text = "") {
    int n = 0;
    for (const std::string& line : rozozi::test::LogLines("test_ss7_tests.rozozi"))
        n += line.find("Timer '" + text) != std::string::npos &&
             line.find("outside its range") != std::string::npos;
    return n;
}

}  // namespace

// Tries values on and just beyond the limits, which are inclusive: T7 at 20000 and 30000 is
// silent, while 19999 and 30001 each warn. T24 has a floor of 0 and T27 a ceiling of 4294967295,
// so each of them can be exceeded on one side only.
TEST(Kss7, TimersOutsideTheirRangeLoadWithAWarning) {
    using Stored = uint32_t (*)(const config::Kss7&);
    struct Case {
        Level level;
        const char* key;
        uint32_t value;
        const char* range;  // the warning's range; empty: no warning
        // Reads the word the timer should land in, since each level keeps its timers in a
        // different place.
        Stored stored;
    };
    const Stored t7 = [](const config::Kss7& s) { return s.Isup.Timers.values[isupT7]; };
    const Stored t13 = [](const config::Kss7& s) { return s.Isup.Timers.values[isupT13]; };
    const Stored t24 = [](const config::Kss7& s) { return s.Isup.Timers.values[isupT24]; };
    const Stored t27 = [](const config::Kss7& s) { return s.Isup.Timers.values[isupT27]; };
    const Stored t28 = [](const config::Kss7& s) { return s.Isup.Timers.values[isupT28]; };
    const Stored l2 = [](const config::Kss7& s) { return s.Mtp2.at("a").timers[config::kT5]; };
    const Stored pn = [](const config::Kss7& s) {
        return s.Mtp2.at("a").timers[config::kProvingNormal];
    };
    const Stored ti = [](const config::Kss7& s) {
        return s.Mtp2.at("a").timers[config::kTransmissionInterval];
    };
    const Stored t17 = [](const config::Kss7& s) {
        return s.LinkSets.at("s").Links.at("l").Q704T17;
    };
    const Stored slt = [](const config::Kss7& s) {
        return s.LinkSets.at("s").Links.at("l").Q707T2;
    };
    const Case cases[] = {
        {Level::Isup, "T7", 25000, "", t7},
        {Level::Isup, "T7", 20000, "", t7},
        {Level::Isup, "T7", 30000, "", t7},
        {Level::Isup, "T7", 19999, "20000 to 30000", t7},
        {Level::Isup, "T7", 30001, "20000 to 30000", t7},
        {Level::Isup, "T13", 299999, "300000 to 900000", t13},
        {Level::Isup, "T13", 900000, "", t13},
        {Level::Isup, "T24", 0, "", t24},
        {Level::Isup, "T24", 2001, "0 to 2000", t24},
        {Level::Isup, "T27", 179999, "180000 to 4294967295", t27},
        {Level::Isup, "T27", 4294967295u, "", t27},
        {Level::Isup, "T28", 1, "", t28},
        {Level::Mtp2, "T5", 100, "", l2},
        {Level::Mtp2, "T5", 80, "", l2},
        {Level::Mtp2, "T5", 120, "", l2},
        {Level::Mtp2, "T5", 79, "80 to 120", l2},
        {Level::Mtp2, "T5", 121, "80 to 120", l2},
        {Level::Mtp2, "ProvingNormal", 100, "7500 to 9500", pn},
        {Level::Mtp2, "TransmissionInterval", 10, "", ti},
        {Level::Mtp3, "Q704T17", 800, "", t17},
        {Level::Mtp3, "Q704T17", 1500, "", t17},
        {Level::Mtp3, "Q704T17", 799, "800 to 1500", t17},
        {Level::Mtp3, "Q704T17", 1501, "800 to 1500", t17},
        {Level::Mtp3, "Q707T2", 90001, "30000 to 90000", slt},
    };
    for (const Case& c : cases) {
        const std::string value = std::to_string(c.value);
        // Starts after the timer's name and position, which RangeWarnings() covers in part, so
        // that only the value and the limits are compared here. It is used only for cases that
        // name a range.
        const std::string warning =
            ") is " + value + " ms, outside its range of " + c.range + " ms; the value is kept.";
        // Both counts must be taken before the section is loaded, because loading is what writes
        // the warnings.
        const int before = RangeWarnings(c.key),
                  exact = CountLinesIn("test_ss7_tests.rozozi", warning);
        auto s = Section(TimersDocument(c.level, std::string(c.key) + ": " + value));
        // The value is kept either way: the range only warns.
        EXPECT_EQ(c.stored(*s), c.value) << c.key << " " << value;
        const int warned = *c.range ? 1 : 0;
        EXPECT_EQ(RangeWarnings(c.key) - before, warned) << c.key << " " << value;
        if (warned) {
            EXPECT_EQ(CountLinesIn("test_ss7_tests.rozozi", warning) - exact, 1)
                << c.key << " " << value;
        }
    }
}

// Every row of the three tables reaches its word: each timer at a value of
// its own inside its range warns of nothing and lands where the records keep
// it, and each timer just under a range that has a floor warns once.
TEST(Kss7, EveryTimerRowIsReadIntoItsWord) {
    struct Table {
        Level level;
        // A pointer and a count let one loop walk all three tables, whatever their lengths.
        const config::KTimerRow* rows;
        size_t count;
    };
    const Table tables[] = {
        {Level::Isup, config::kIsupTimerTable.data(), config::kIsupTimerTable.size()},
        {Level::Mtp2, config::kMtp2TimerTable.data(), config::kMtp2TimerTable.size()},
        {Level::Mtp3, config::kMtp3TimerTable.data(), config::kMtp3TimerTable.size()},
    };
    for (const Table& t : tables) {
        std::string inside, under;
        std::map<uint32_t, uint32_t> expected;  // by timer number
        int floors = 0;
        for (size_t i = 0; i < t.count; ++i) {
            const config::KTimerRow& row = t.rows[i];
            // Distinct values show a row that lands in the word of another.
            const uint32_t value = row.range.min + uint32_t(i);
            // Adding the row index must not leave a narrow range: for T5, 80 to 120, an index
            // above 40 would. Stopping here keeps that from showing up later as an unexplained
            // warning.
            ASSERT_TRUE(row.range.Contains(value)) << row.key;
            expected[row.id] = value;
            inside += std::string(i ? ", " : "") + row.key + ": " + std::to_string(value);
            // A floor of 0 has no value below it; subtracting 1 would wrap round to 4294967295.
            if (row.range.min > 0) {
                // The number of floors, not the row index, decides on the comma, because rows
                // without a floor are skipped and the first entry may come from a later row.
                under += std::string(floors ? ", " : "") + row.key + ": " +
                         std::to_string(row.range.min - 1);
                ++floors;
            }
        }
        const int before = RangeWarnings();
        auto s = Section(TimersDocument(t.level, inside));
        EXPECT_EQ(RangeWarnings(), before);
        std::map<uint32_t, uint32_t> stored;
        switch (t.level) {
            case Level::Isup:
                for (uint32_t id = 0; id < isup_timer_count; ++id)
                    stored[id] = s->Isup.Timers.values[id];
                break;
            case Level::Mtp2:
                // The T4 word has no key and keeps its zero.
                for (uint32_t id = 0; id < config::kMtp2TimerWords; ++id)
                    if (id != config::kT4)
                        stored[id] = s->Mtp2.at("a").timers[id];
                // Checked apart from the map, as no row stands for this word and expected has no
                // entry for it.
                EXPECT_EQ(s->Mtp2.at("a").timers[config::kT4], 0u);
                break;
            case Level::Mtp3: {
                const config::KMtp3Link& link = s->LinkSets.at("s").Links.at("l");
                // These timers are separate fields rather than an array, so the ids are paired
                // with them by hand; a new row in the table needs an entry here too.
                stored = {{config::kQ707T1, link.Q707T1},
                          {config::kQ707T2, link.Q707T2},
                          {config::kQ704T17, link.Q704T17}};
                break;
            }
        }
        // Whole maps are compared, so a stored word that no row feeds fails the test just as a
        // wrong value does.
        EXPECT_EQ(stored, expected) << int(t.level);
        auto low = Section(TimersDocument(t.level, under));
        // Still measured from the count taken before the first load, which holds because that load
        // must have added no warning.
        EXPECT_EQ(RangeWarnings() - before, floors) << int(t.level);
    }
}
