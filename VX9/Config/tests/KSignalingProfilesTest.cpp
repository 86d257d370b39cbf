/*
 * Checks how the signaling profiles turn YAML into settings: which values are refused, which are
 * capped or replaced, and which are kept with a warning. Most tests go through Read, which loads a
 * fresh profile from a short text and lets errors pass to the caller; MessageOf then turns an
 * expected error into its text. Warnings are checked through the shared configuration log, so
 * several tests count matching lines before and after a load. The R2 tests also check the byte
 * layout of the wire block, and the last two tests cover cloning and the choice of a record by
 * target.
 */
#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KReloadable.h"
#include "VX9/Config/KCasPbxProfile.h"
#include "VX9/Config/KCollectCallParams.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/Config/KGsmProfile.h"
#include "VX9/Config/KIsdnProfile.h"
#include "VX9/Config/KLinkTimers.h"
#include "VX9/Config/KNullProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/Config/KTargetedSettings.h"

namespace {

using config::test::CountLinesEndingWith;
using config::test::MessageOf;
using KReloadError = KTemplateException<config::KReloadable>;

// Starts from a default-constructed T, so a key missing from the text shows the default in the
// result. Errors from YAML::Load or LoadFrom are not caught here.
template <typename T>
T Read(const std::string& yaml) {
    T part;
    part.LoadFrom(YAML::Load(yaml));
    return part;
}

// One bad value refuses the whole load, and the message must match in full. DefaultHLC shows that
// a set can have gaps: 0 and 223 are accepted, yet 130 between them is refused.
TEST(KIsdnProfile, RefusesTheFirstValueOutsideItsSet) {
    struct Case {
        const char* yaml;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"{DefaultBearerCapability: 9}", "Invalid value (9) for \"DefaultBearerCapability\""},
        {"{DefaultBearerCapability: 17}", ""},
        {"{DefaultHLC: 0}", ""},
        {"{DefaultHLC: 223}", ""},
        {"{DefaultHLC: 130}", "Invalid value (130) for \"DefaultHLC\""},
        {"{TimeslotOffsetOption: 2}", "Invalid value (2) for \"TimeslotOffsetOption\""},
        {"{DefaultOrigTypeOfNumber: 80}", "Invalid value (80) for \"DefaultOrigTypeOfNumber\""},
        {"{DefaultOrigNumberingPlan: 2}", "Invalid value (2) for \"OrigNumberingPlan\""},
        {"{DefaultOrigPresentation: 4}", "Invalid value (4) for \"DefaultOrigPresentation\""},
        {"{DefaultOrigScreening: 3}", ""},
        {"{DefaultOrigScreening: 5}", "Invalid value (5) for \"DefaultOrigScreening\""},
        {"{DefaultDestTypeOfNumber: 112}", ""},
        {"{DefaultDestTypeOfNumber: 1}", "Invalid value (1) for \"DefaultDestTypeOfNumber\""},
        {"{DefaultDestNumberingPlan: 10}", "Invalid value (10) for \"DefaultDestNumberingPlan\""},
        // The first invalid key in reading order is the one reported.
        {"{DefaultDestNumberingPlan: 10, DefaultHLC: 1}", "Invalid value (1) for \"DefaultHLC\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<KReloadError>([&] { Read<KIsdnProfile>(c.yaml); }), c.message)
            << c.yaml;
}

// Matching is by exact, case-sensitive word, and an unknown word is no error: it gives 1, the same
// as a missing key. So "multiple" gives 2 while "Multiple" gives 1.
TEST(KIsdnProfile, ReadsTheRestartProcedureWordsExactly) {
    struct Case {
        const char* yaml;
        uint32_t procedure;
    };
    for (const Case& c : {Case{"{}", 1}, Case{"{RestartProcedureOnLinkEstablish: none}", 0},
                          Case{"{RestartProcedureOnLinkEstablish: 'false'}", 0},
                          Case{"{RestartProcedureOnLinkEstablish: multiple}", 2},
                          Case{"{RestartProcedureOnLinkEstablish: Multiple}", 1},
                          Case{"{RestartProcedureOnLinkEstablish: slotmap}", 3},
                          Case{"{RestartProcedureOnLinkEstablish: yes}", 1}})
        EXPECT_EQ(Read<KIsdnProfile>(c.yaml).RestartProcedureOnLinkEstablish, c.procedure)
            << c.yaml;
}

// A missing IsdnTimers mapping is logged but does not stop the load, and the other keys are still
// read. When the mapping is there, each timer left out of it keeps its own default.
TEST(KIsdnProfile, TimersWithoutTheirMappingKeepTheDefaults) {
    const std::string missing = "| Could not load 'IsdnTimers'(line=1,col=1), no default.";
    // Other loads of this profile without timers log the same line, so only the increase over this
    // count says anything about the load below.
    const size_t before = CountLinesEndingWith(missing);
    const KIsdnProfile plain = Read<KIsdnProfile>("{LAPDWindowSize: 3}");
    EXPECT_EQ(plain.IsdnTimers, KIsdnTimers());
    EXPECT_EQ(plain.IsdnTimers.T309, 90000u);
    EXPECT_EQ(plain.LAPDWindowSize, 3u);
    EXPECT_EQ(CountLinesEndingWith(missing), before + 1);

    const KIsdnProfile timed = Read<KIsdnProfile>("{IsdnTimers: {T309: 1000, CTt3: 0x10}}");
    // Built from the defaults with two fields changed, so the comparison also catches a timer that
    // was altered without being named in the text. The hexadecimal 0x10 must be read as 16.
    KIsdnTimers expected;
    expected.T309 = 1000;
    expected.CTt3 = 16;
    EXPECT_EQ(timed.IsdnTimers, expected);
}

// Both ends of a range belong to it: for T310, 30000 and 120000 pass quietly while 29999 and
// 120001 each log a warning. No value is refused or changed.
TEST(KIsdnProfile, TimersOutsideTheirRangeLoadWithAWarning) {
    struct Case {
        const char* key;
        uint32_t value;
        const char* range;  // the warning's range; empty: no warning
        // A pointer to member, so that one loop can check whichever timer the row names.
        uint32_t KIsdnTimers::*field;
    };
    const Case cases[] = {
        // Q.931
        {"T310", 50000, "", &KIsdnTimers::T310},
        {"T310", 30000, "", &KIsdnTimers::T310},
        {"T310", 120000, "", &KIsdnTimers::T310},
        {"T310", 29999, "30000 to 120000", &KIsdnTimers::T310},
        {"T310", 120001, "30000 to 120000", &KIsdnTimers::T310},
        {"T301", 180000, "", &KIsdnTimers::T301},
        {"T301", 179999, "180000 to 4294967295", &KIsdnTimers::T301},
        {"T302", 10000, "", &KIsdnTimers::T302},
        {"T302", 9999, "10000 to 15000", &KIsdnTimers::T302},
        {"T302", 15001, "10000 to 15000", &KIsdnTimers::T302},
        {"T309", 6000, "", &KIsdnTimers::T309},
        {"T309", 5999, "6000 to 90000", &KIsdnTimers::T309},
        {"T309", 90001, "6000 to 90000", &KIsdnTimers::T309},
        {"T313", 1, "", &KIsdnTimers::T313},
        {"T303", 4294967295u, "", &KIsdnTimers::T303},
        {"FailHysteresis", 0, "", &KIsdnTimers::FailHysteresis},
        // LAPD: Q.921 gives T200 and T203 no range.
        {"T200", 1000, "", &KIsdnTimers::T200},
        {"T200", 1, "", &KIsdnTimers::T200},
        {"T203", 4294967295u, "", &KIsdnTimers::T203},
        {"RejectRecovery", 0, "", &KIsdnTimers::RejectRecovery},
    };
    for (const Case& c : cases) {
        const std::string value = std::to_string(c.value);
        // The warning has the position in the YAML between the timer name and the rest of its
        // text. The name and the ending are therefore matched separately, and the position is left
        // unchecked. The closing quote and bracket keep the match to this exact name.
        const std::string key = std::string("| Timer '") + c.key + "'(";
        const std::string warning =
            ") is " + value + " ms, outside its range of " + c.range + " ms; the value is kept.";
        const size_t warnings = CountLinesEndingWith(warning);
        // Counts every line about this timer, whatever it says, so a quiet row fails on a
        // differently worded warning too.
        const auto about = [&] {
            const auto lines = config::test::ConfigLines();
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(key) != std::string::npos;
            });
        };
        const auto before = about();
        const KIsdnProfile profile =
            Read<KIsdnProfile>("{IsdnTimers: {" + std::string(c.key) + ": " + value + "}}");
        // The value is kept either way: the range only warns.
        EXPECT_EQ(profile.IsdnTimers.*c.field, c.value) << c.key << " " << value;
        // Tests the first character of the text: the terminating zero of an empty range gives
        // false.
        const bool warned = *c.range;
        EXPECT_EQ(about() - before, warned ? 1 : 0) << c.key << " " << value;
        if (warned) {
            // Checks the wording, with the value and the range in it; the count above only shows
            // that one line about the timer was added.
            EXPECT_EQ(CountLinesEndingWith(warning), warnings + 1) << c.key << " " << value;
        }
    }
}

// Pins the wire format byte by byte. After four single bytes come twelve 32-bit numbers, lowest
// byte first: d0070000 is 0x07d0, or 2000, and 905f0100 is 0x15f90, or 90000.
TEST(KR2ProfileData, DefaultBlockIsTheDocumentedBytes) {
    const std::string expected =
        "00010000"
        "d0070000"
        "905f0100"
        "905f0100"
        "581b0000"
        "64000000"
        "c8000000"
        "581b0000"
        "983a0000"
        "204e0000"
        "96000000"
        "a00f0000"
        "e8030000";
    std::string hex;
    const KR2ProfileData::KWire wire = KR2ProfileData().Encode();
    // 4 single bytes, 12 numbers of 4 bytes and 30 channels of 4 bytes make 4 + 48 + 120 = 172.
    // The check must stop the test on failure, because the loops below index up to 171.
    ASSERT_EQ(wire.size(), 172u);
    for (size_t i = 0; i < 52; ++i)
        hex += rozozi::fstring("%02x", wire[i]);
    EXPECT_EQ(hex, expected);
    // Each channel defaults to direction 3, stored as the bytes 3, 0, 0, 0, so only every fourth
    // byte is set.
    for (size_t i = 52; i < 172; ++i)
        EXPECT_EQ(wire[i], i % 4 == 0 ? 3 : 0) << i;
}

// The values have four different bytes each, so a swapped byte order or a shifted field shows up.
// Encode and Decode must change together, as the last line needs the round trip to give back an
// equal record.
TEST(KR2ProfileData, FieldsKeepTheirPlacesBothWays) {
    KR2ProfileData data;
    data.ForcedDisconnection = true;
    data.OrigEoNStandard = false;
    data.DestEoNStandard = 0xAB;
    data.DisconnectConfirmationTime = 0x01020304;
    data.RingbackToneTime = 0xA1B2C3D4;
    data.Channels[29] = 1;
    const KR2ProfileData::KWire wire = data.Encode();
    EXPECT_EQ(wire[0], 1);
    EXPECT_EQ(wire[1], 0);
    EXPECT_EQ(wire[2], 0xAB);
    EXPECT_EQ(wire[3], 0);
    EXPECT_EQ((std::vector<uint8_t>(wire.begin() + 12, wire.begin() + 16)),
              (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ((std::vector<uint8_t>(wire.begin() + 48, wire.begin() + 52)),
              (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    // Channels begin at byte 52 with 4 bytes each, so the last one, number 29, starts at 52 + 29 *
    // 4 = 168.
    EXPECT_EQ(wire[168], 1);
    EXPECT_EQ(KR2ProfileData::Decode(wire), data);
}

// A time above 160000 is lowered to that limit without an error: 200000 is stored as 160000.
// Smaller values stay as given, and a missing key gives 90000.
TEST(KR2Profile, CapsTheDisconnectConfirmationTime) {
    struct Case {
        const char* yaml;
        uint32_t stored;
    };
    for (const Case& c : {Case{"{DisconnectConfirmationTime: 200000}", 160000},
                          Case{"{DisconnectConfirmationTime: 160000}", 160000},
                          Case{"{DisconnectConfirmationTime: 1000}", 1000}, Case{"{}", 90000}})
        EXPECT_EQ(Read<KR2Profile>(c.yaml).DisconnectConfirmationTime, c.stored) << c.yaml;
    // The field is one byte wide and keeps the low byte of the number: 258 is 0x102, which leaves
    // 2.
    EXPECT_EQ(Read<KR2Profile>("{DestEoNStandard: 258}").DestEoNStandard, 2);
}

// The Default entry fills the channels that have no entry of their own, here all but channel 5.
// Without the Channels mapping the load goes on with a default KR2Channels and logs one line.
TEST(KR2Profile, ChannelsTakeTheDefaultDirectionUnlessGivenOne) {
    const KR2Profile profile = Read<KR2Profile>("{Channels: {Default: 2, 5: 1}}");
    for (unsigned channel = 0; channel < KR2Channels::Count; ++channel)
        EXPECT_EQ(profile.Channels[channel], channel == 5 ? 1u : 2u) << channel;
    const std::string missing = "| Could not load 'Channels'(line=1,col=1), no default.";
    const size_t before = CountLinesEndingWith(missing);
    const KR2Profile plain = Read<KR2Profile>("{}");
    EXPECT_EQ(plain.Channels, KR2Channels());
    EXPECT_EQ(CountLinesEndingWith(missing), before + 1);
}

// The position in the message counts lines and columns from 1. For a bad Default it is where the
// mapping opens: in "Channels: {" the brace is at column 11.
TEST(KR2Profile, RefusesDirectionsOutsideOneToThree) {
    EXPECT_EQ(MessageOf<KReloadError>([] { Read<KR2Profile>("a: 1\nChannels: {Default: 0}"); }),
              "Invalid default value(0) in Channels at line=2,col=11, should be 1, 2 or 3.");
    EXPECT_EQ(
        MessageOf<KReloadError>([] { Read<KR2Profile>("Channels:\n  7: 4\n"); }),
        "Invalid value(4) in Channels at line=2,col=3, for channel no. 7, should be 1, 2 or 3.");
    // Text that is no number fails in the YAML conversion, so the error is yaml-cpp's own type and
    // not the reload error used for a bad direction.
    EXPECT_THROW(Read<KR2Profile>("{Channels: {3: x}}"), YAML::InvalidScalar);
    KR2Channels channels;
    // Valid channels are 0 to 29; the index operator throws for 30 instead of reading past the
    // end.
    EXPECT_EQ(MessageOf<KBaseException>([&] { channels[30]; }),
              "Channel out of bounds KR2Channels[30]");
}

// A flash time above 600 becomes 600. A short signaling time must be strictly below the long one
// or it is set to 0: with no long time given, 300 is dropped and 299 kept, while a long time of
// 301 lets 300 through.
TEST(KCasPbxProfile, CapsFlashAndDropsShortSignalsNotBelowLongOnes) {
    struct Case {
        const char* yaml;
        uint32_t flash, shortSignal;
    };
    for (const Case& c :
         {Case{"{FlashTime: 900}", 600, 0}, Case{"{FlashTime: 500}", 500, 0},
          Case{"{ShortSignalingTime: 300}", 400, 0}, Case{"{ShortSignalingTime: 299}", 400, 299},
          Case{"{ShortSignalingTime: 300, LongSignalingTime: 301}", 400, 300}}) {
        const KCasPbxProfile profile = Read<KCasPbxProfile>(c.yaml);
        EXPECT_EQ(profile.FlashTime, c.flash) << c.yaml;
        EXPECT_EQ(profile.ShortSignalingTime, c.shortSignal) << c.yaml;
    }
}

// The same cap of 600 on the flash time as for the CAS PBX profile. Keys that are not in the text,
// such as the line impedance, keep their defaults.
TEST(KFxoProfile, CapsFlashAndNamesTheDetectorProfile) {
    const KFxoProfile profile = Read<KFxoProfile>("{FlashTime: 900, RingsToNotify: 3}");
    EXPECT_EQ(profile.FlashTime, 600u);
    EXPECT_EQ(profile.RingsToNotify, 3u);
    EXPECT_EQ(profile.CallerIdProfile, "DTMF Anatel");
    EXPECT_EQ(profile.LineTerminationImpedance, 600u);
}

// Two of the switches are on by default, so a text must turn them off explicitly. Both "Yes" and
// "off" are taken as switch words.
TEST(KGsmProfile, ReadsItsSwitchesAndTextCoding) {
    const KGsmProfile plain = Read<KGsmProfile>("{}");
    EXPECT_EQ(plain.DefaultSmsTextCoding, "iso8859-1");
    EXPECT_TRUE(plain.DisableCallForward);
    EXPECT_TRUE(plain.HexEncodeReceived8bitSms);
    const KGsmProfile set =
        Read<KGsmProfile>("{EnableCallHold: Yes, HexEncodeReceived8bitSms: off}");
    EXPECT_TRUE(set.EnableCallHold);
    EXPECT_FALSE(set.HexEncodeReceived8bitSms);
}

// The FXS profile checks its cadences against RefCadence in system.yaml, so that file is written
// before each test. The expected warnings below quote these two numbers and must change with them.
class KFxsProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        config::test::WriteConfigFile("system.yaml", "System:\n  RefCadence: [1000, 4000]\n");
    }
};

// Bad values are replaced and logged, not refused. The replacement cadence equals the reference
// pair written twice, and a flash threshold that is not below the validation time falls back to 0.
TEST_F(KFxsProfileTest, CorrectsBadValuesWithAWarning) {
    const KFxsProfile profile =
        Read<KFxsProfile>("{CadenceTimes: [1000, 2000], FlashThresholdTime: 600, LineDistance: 3}");
    EXPECT_EQ(profile.CadenceTimes, (std::vector<uint32_t>{1000, 4000, 1000, 4000}));
    EXPECT_EQ(profile.FlashThresholdTime, 0u);
    EXPECT_EQ(profile.LineDistance, 1u);
    EXPECT_EQ(profile.CallerIdProfile, "DTMF Anatel");
    // These counts are not compared with an earlier reading, so the test needs a log that does not
    // yet hold these lines.
    EXPECT_EQ(
        CountLinesEndingWith("| 'CadenceTimes' have 2 values, must be exactly 4, using default "
                             "[ 1000, 4000, 1000, 4000]."),
        1u);
    EXPECT_EQ(CountLinesEndingWith(
                  "| FlashThresholdTime >= FlashValidationTime, using default value (0)"),
              1u);
    EXPECT_EQ(CountLinesEndingWith("| LineDistance value(3) is invalid"), 1u);
}

TEST_F(KFxsProfileTest, KeepsGoodValuesAndWarnsOfCadencesOffTheReference) {
    const KFxsProfile good = Read<KFxsProfile>(
        "{CadenceTimes: [400, 200, 400, 4000], FlashThresholdTime: 100, LineDistance: 2}");
    EXPECT_EQ(good.CadenceTimes, (std::vector<uint32_t>{400, 200, 400, 4000}));
    EXPECT_EQ(good.FlashThresholdTime, 100u);
    EXPECT_EQ(good.LineDistance, 2u);
    // Must come before the next load, which logs a line with this very ending.
    EXPECT_EQ(CountLinesEndingWith("can't be multiplexed (reference cadence is [ 1000, 4000])."),
              0u);

    // Four values are the right number, so this list is kept even though it does not fit the
    // reference; only a wrong number of values brings in the default.
    const KFxsProfile odd = Read<KFxsProfile>("{CadenceTimes: [1000, 2000, 1000, 2000]}");
    EXPECT_EQ(odd.CadenceTimes, (std::vector<uint32_t>{1000, 2000, 1000, 2000}));
    EXPECT_EQ(
        CountLinesEndingWith("| 'CadenceTimes' [ 1000, 2000, 1000, 2000] can't be multiplexed "
                             "(reference cadence is [ 1000, 4000])."),
        1u);
}

// The null profile returns its single shared instance as its clone. The others must return a
// separate object of their own type, so that a change to the clone leaves the original alone,
// including the nested timers and channels.
TEST(KSignalingProfile, ClonesAreIndependentExceptTheSharedNullProfile) {
    EXPECT_EQ(KNullProfile::Instance()->Clone(), KNullProfile::Instance());
    KIsdnProfile original;
    auto clone = original.Clone();
    ASSERT_NE(clone.get(), &original);
    static_cast<KIsdnProfile&>(*clone).IsdnTimers.T200 = 1;
    EXPECT_EQ(original.IsdnTimers.T200, 1000u);
    KR2Profile r2;
    auto r2Clone = std::dynamic_pointer_cast<KR2Profile>(r2.Clone());
    ASSERT_TRUE(r2Clone);
    r2Clone->Channels[0] = 1;
    EXPECT_EQ(r2.Channels[0], 3u);
}

// Only "*.*" fits device 8. For device 7 and channel 2 the range entry scores 7 against 1 and
// wins, although it is empty.
TEST(TargetedRecords, CollectCallsAndLinkTimersReadPerTarget) {
    const YAML::Node section = YAML::Load(R"(
DropCollectCalls:
  "*.*": {AutoBlock: yes, BlockResponse: busy, DoubleAnswerDelay: 800}
  "7.[0-3]": {}
LinkTimers:
  "7.1": {ReleaseTime: 300}
)");
    KCollectCallParams params;
    ASSERT_TRUE(config::GetValue(section, "DropCollectCalls", params, 8, 0, "GSM", 2));
    EXPECT_TRUE(params.AutoBlock);
    EXPECT_EQ(params.BlockResponse, "busy");
    EXPECT_EQ(params.DoubleAnswerDelay, 800u);
    KCollectCallParams ranged;
    // Set to the opposite of the default to show that the empty entry resets the record. Nothing
    // is merged from "*.*" either: the delay is the default 500, not 800.
    ranged.AutoBlock = true;
    ASSERT_TRUE(config::GetValue(section, "DropCollectCalls", ranged, 7, 0, "GSM", 2));
    EXPECT_FALSE(ranged.AutoBlock);
    EXPECT_EQ(ranged.DoubleAnswerDelay, 500u);
    KLinkTimers timers;
    ASSERT_TRUE(config::GetValue(section, "LinkTimers", timers, 7, 1, "E1", 0));
    EXPECT_EQ(timers.ReleaseTime, 300u);
    EXPECT_EQ(timers.StartTime, 150u);
    EXPECT_EQ(timers.AlarmTime, 150u);
}

}  // namespace
