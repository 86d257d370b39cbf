/*
 * Pins down, byte for byte, the commands KMixerConfig::ConfigCommon sends and how configuration
 * values turn into them. Each fixture test writes its DSP settings, brings up a board on recording
 * doubles and compares what the second interface recorded. The last test calls the level
 * conversion directly and needs no board.
 */
#include <gtest/gtest.h>

#include "VX9/E1/KnE1Device.h"
#include "VX9/E1/tests/KE1TestSupport.h"
#include "VX9/Mixer/KMixerConfig.h"

using namespace e1test;

namespace {

using KPlainBoard = KTestE1<KnE1Device>;

class KMixerConfigTest : public KE1Fixture {
protected:
    // The dsp text lands inside the DSP section with the next "---" right behind it, so it must be
    // indented by two spaces and end in a newline.
    KPlainBoard& Board(const std::string& dsp, uint32_t type = 0) {
        LoadE1Documents("  EnabledFeatures: {'*.*': 2}\n" + dsp, "  AutoAGC: ''\n", kFourR2);
        bridge.image = IdentificationImage(2);
        KPlainBoard& board = Bring(std::make_unique<KPlainBoard>(type, 1));
        Sent(1);
        return board;
    }
};

}  // namespace

TEST_F(KMixerConfigTest, TheDefaultsGiveTheBoardItsStartUpSettingsInOrder) {
    KPlainBoard& board = Board("");
    KMixerConfig::ConfigCommon(&board);
    // Levels: voice -42 dBm, DTMF -36, dial tone -39, then 0 and -36 five times.
    Bytes levels{0x3D, 0x00, 0x01, 0x3E, 0x1E, 0x00, 0x04, 0x3E, 0x1E, 0x00, 0x02};
    for (int n = 0; n < 5; ++n)
        levels.insert(levels.end(), {0x3E, 0x1E, 0x00, 0x04});
    // Comparing whole vectors fixes the count and order too. The band 0x0CCC, 0x0E66 is 3276 and
    // 3686, what 400 and 450 Hz give at 8.192 per Hz, fractions cut.
    EXPECT_EQ(Sent(1), (std::vector<Bytes>{
                           {0x4A, 0x00, 0x40},
                           {0x33, 0x0B, 0x0B, 0x03, 0x09, 0x07, 0x07, 0x07, 0x07, 0x07, 0x13, 0x1B},
                           {0x34, 0x03, 0x20, 0x03, 0x20},
                           levels,
                           {0x37, 0x08, 0x0C, 0xCC, 0x0E, 0x66},
                           {0x52, 0x05, 0x10},  // an E1 board has no player gain
                           {0x4B, 0x80, 0x00},
                       }));
}

TEST_F(KMixerConfigTest, GainsAreClampedAndTheBeepVolumeFallsBackOutsideItsRange) {
    // A gain of 40 stops at 0x7F and 0 is raised to 1. A volume of 0.5 gives 0.5 x 0x8000 =
    // 0x4000, but 2.0 and 0 both give 0x8000, not the nearest limit.
    const struct {
        const char* dsp;
        Bytes agc;
        Bytes beep;
    } cases[] = {
        {"  AgcGain: {'*.*': 40}\n  Generation: {'*.*': {BeepVolume: 0.5}}\n", {0x52, 0x05, 0x7F},
         {0x4B, 0x40, 0x00}},
        {"  AgcGain: {'*.*': 0}\n  Generation: {'*.*': {BeepVolume: 2.0}}\n", {0x52, 0x05, 0x01},
         {0x4B, 0x80, 0x00}},
        {"  Generation: {'*.*': {BeepVolume: 0}}\n", {0x52, 0x05, 0x10}, {0x4B, 0x80, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsp);
        // Earlier boards live on until TearDown; Bring moves firstInterface, so Sent(1) reads the
        // newest board.
        KPlainBoard& board = Board(c.dsp);
        KMixerConfig::ConfigCommon(&board);
        const std::vector<Bytes> sent = Sent(1);
        ASSERT_EQ(sent.size(), 7u);
        EXPECT_EQ(sent[5], c.agc);
        EXPECT_EQ(sent[6], c.beep);
    }
}

TEST_F(KMixerConfigTest, TimingsAndTheDialToneBandFollowTheDetectionEntry) {
    KPlainBoard& board =
        Board("  DtmfSuppressionDelay: {'*.*': 10}\n"
              "  Detection: {'*.*': {VoiceDetecValidationTime: 200, DialToneMinFreq: 350, "
              "DialToneMaxFreq: 500}}\n"
              "  Generation: {'*.*': {DtmfGenTime: 60, SilenceGenTimeDtmf: 40}}\n");
    KMixerConfig::ConfigCommon(&board);
    const std::vector<Bytes> sent = Sent(1);
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], (Bytes{0x4A, 0x00, 0x50}));
    // (200 - 4) / 4 = 49, and the largest byte + 8 closes the command.
    EXPECT_EQ(sent[1], (Bytes{0x33, 0x0B, 0x0B, 0x03, 0x09, 0x07, 0x07, 0x07, 0x07, 0x07, 0x31,
                              0x39}));
    // Eight units per millisecond: 60 x 8 = 480 = 0x01E0, 40 x 8 = 320 = 0x0140.
    EXPECT_EQ(sent[2], (Bytes{0x34, 0x01, 0xE0, 0x01, 0x40}));
    // 350 x 8.192 = 2867.2 and 500 x 8.192 = 4096.
    EXPECT_EQ(sent[4], (Bytes{0x37, 0x08, 0x0B, 0x33, 0x10, 0x00}));
}

TEST(KMixerConfigLevels, LevelsAreClampedToTheDspsRange) {
    const struct {
        int16_t level;
        uint8_t high;
        uint8_t low;
    } cases[] = {{0, 0x3E, 0x1E}, {5, 0x3E, 0x1E}, {-36, 0x00, 0x04}, {-46, 0x00, 0x00},
                 {-90, 0x00, 0x00}, {-10, 0x06, 0x36}};
    for (const auto& c : cases) {
        uint8_t high = 0xAA;
        uint8_t low = 0xAA;
        // The result is a power: 0 dBm is 0x3E1E = 15902, -10 a tenth of it, 1590 = 0x0636, and
        // -46 rounds to 0.
        KMixerConfig::CalculaPotenciadBm(c.level, high, low);
        EXPECT_EQ(high, c.high) << c.level;
        EXPECT_EQ(low, c.low) << c.level;
    }
}
