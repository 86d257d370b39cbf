#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "board/Arch/DaVinci/tests/KDspTestSupport.h"

namespace board::test {
namespace {

class DspCommandSetTest : public KDspTest {
protected:
    DspCommandSetTest() { LoadDsp(); }
    static DspCommandSet& Commands() { return DspCommandSet::Ref(); }
    // Fills the command area with pending words (two-word commands).
    static void FillPending(uint32_t words) {
        for (uint32_t i = 0; i < words / 2; ++i)
            Commands().EnableDtmfDetection(i % 120);
        ASSERT_EQ(DspCore::Pending(), words);
    }
};

struct EncoderCase {
    const char* name;
    std::function<void(DspCommandSet&)> call;
    Words words;
    friend void PrintTo(const EncoderCase& c, std::ostream* out) { *out << c.name; }
};

class DspEncoderTest : public DspCommandSetTest,
                       public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(DspEncoderTest, AppendsExactlyItsWords) {
    GetParam().call(Commands());
    EXPECT_EQ(Pending(), GetParam().words);
    DspCore::Transfer();
    ASSERT_EQ(dsp.Commands().size(), 1u);
    EXPECT_EQ(dsp.Commands()[0].commands, std::vector<Words>{GetParam().words})
        << "the DSP reads it as one command of its length";
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, DspEncoderTest,
    ::testing::Values(
        EncoderCase{"Frequency", [](auto& c) { c.GenerateFrequency(4, 425, 0); }, {273, 4, 425, 0}},
        EncoderCase{"TwoFrequenciesNegativeLevel",
                    [](auto& c) { c.GenerateTwoFrequencies(9, 1380, 1500, -8); },
                    {289, 9, 1380, 1500, 0xFFF8}},
        EncoderCase{"OutputVolume", [](auto& c) { c.SetOutputVolume(1, -3); }, {368, 1, 0xFFFD}},
        EncoderCase{"InputVolume", [](auto& c) { c.SetInputVolume(119, 6); }, {369, 119, 6}},
        EncoderCase{"OutputAgcOff", [](auto& c) { c.DisableOutputAgc(2); }, {372, 2}},
        EncoderCase{"OutputAgcOn", [](auto& c) { c.EnableOutputAgc(2); }, {373, 2}},
        EncoderCase{"InputAgcOff", [](auto& c) { c.DisableInputAgc(2); }, {374, 2}},
        EncoderCase{"InputAgcOn", [](auto& c) { c.EnableInputAgc(2); }, {375, 2}},
        EncoderCase{"DtmfSuppressionOff", [](auto& c) { c.DisableDtmfSuppression(3); }, {416, 3}},
        EncoderCase{"DtmfSuppressionOn", [](auto& c) { c.EnableDtmfSuppression(3); }, {417, 3}},
        EncoderCase{"DtmfDetectionOff", [](auto& c) { c.DisableDtmfDetection(5); }, {418, 5}},
        EncoderCase{"DtmfDetectionOn", [](auto& c) { c.EnableDtmfDetection(5); }, {419, 5}},
        EncoderCase{"MfcLowOff", [](auto& c) { c.DisableMfcLoDetection(6); }, {420, 6}},
        EncoderCase{"MfcLowOn", [](auto& c) { c.EnableMfcLoDetection(6); }, {421, 6}},
        EncoderCase{"MfcHighOff", [](auto& c) { c.DisableMfcHiDetection(6); }, {422, 6}},
        EncoderCase{"MfcHighOn", [](auto& c) { c.EnableMfcHiDetection(6); }, {423, 6}},
        EncoderCase{"PulseOff", [](auto& c) { c.DisablePulseDetection(7); }, {440, 7}},
        EncoderCase{"PulseOn", [](auto& c) { c.EnablePulseDetection(7); }, {441, 7}},
        EncoderCase{"CallerIdOff", [](auto& c) { c.DisableCallerId(8); }, {480, 8}},
        EncoderCase{"CallerIdOnSendsNoFurtherValues",
                    [](auto& c) { c.EnableCallerId(8, 0x1234, 0x56); }, {481, 8}},
        EncoderCase{"ChannelProfile", [](auto& c) { c.StoreChannelProfile(11, 3); },
                    {753, 11, 3}},
        EncoderCase{"BuiltInProfile", [](auto& c) { c.ResetChannelProfile(11); }, {753, 11, 7}},
        EncoderCase{"RangeProfile", [](auto& c) { c.SetRangeProfile(60, 60, 2); },
                    {754, 60, 60, 2}},
        EncoderCase{"RangeOfNone", [](auto& c) { c.SetRangeProfile(5, 0, 2); }, {754, 5, 0, 2}},
        EncoderCase{"CustomTone",
                    [](auto& c) {
                        DspDefs::CustomDetectionTone tone;
                        tone.Frequency = 425;
                        tone.Tolerance = 5.0f;
                        tone.ValidationTime = 40;
                        tone.MaxPower = 0;
                        tone.MinPower = -36;
                        c.ConfigCustomTone(2, tone);
                    },
                    // 0.05f, LevelToPower(0) and (-36), high halves first
                    {759, 2, 425, 40, 0x3D4C, 0xCCCD, 0x3E78, 0x77BC, 0x387F, 0xA3FA}},
        EncoderCase{"Fsk",
                    [](auto& c) {
                        KRiviz::KGenerateFSKMsg message;
                        message.format = 0x10002;
                        message.modulation = 1;
                        message.attenuation = std::bit_cast<float>(0x00012345u);
                        message.seizureBits = 300;
                        message.markBits = 180;
                        uint8_t data[3] = {0x80, 0x41, 0xFF};
                        message.data = rozozi::KBufferHolder(data, 3);
                        c.GenerateFsk(12, message);
                    },
                    // the float low half first; the ninth word counts the bytes
                    {305, 12, 2, 1, 0x2345, 0x0001, 300, 180, 3, 0x80, 0x41, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DspCommandSetTest, TheNextExchangeTracesTheCommand) {
    Commands().EnableDtmfDetection(5);
    DspCore::Transfer();
    EXPECT_TRUE(Logged("Tx<  4>: 01A30005"));
}

TEST_F(DspCommandSetTest, StoredProfilesFollowTheChannelsButNeverTheBuiltInOne) {
    Commands().StoreChannelProfile(4, 3);
    Commands().StoreChannelProfile(4, 7);
    EXPECT_EQ(Commands().StoredProfile(4), 3) << "7 is sent, not stored";
    Commands().ResetChannelProfile(4);
    Commands().SetRangeProfile(10, 0, 5);
    Commands().SetRangeProfile(20, 3, 6);
    Commands().SetRangeProfile(20, 3, 7);
    Commands().SetChannelProfile(4);
    Commands().SetChannelProfile(21);
    Commands().SetChannelProfile(10);
    EXPECT_EQ(Pending(), (Words{753, 4, 3,   753, 4, 7, 753, 4, 7, 754, 10, 0, 5,   754, 20,
                                3,   6, 754, 20,  3, 7, 753, 4, 3, 753, 21, 6, 753, 10,  0}));
    EXPECT_EQ(Commands().StoredProfile(19), 0);
    EXPECT_EQ(Commands().StoredProfile(23), 0);
    Commands().ClearChannelProfiles();
    EXPECT_EQ(Commands().StoredProfile(21), 0);
}

TEST_F(DspCommandSetTest, ChannelsBeyondTheStoredProfilesAreRefused) {
    Commands().StoreChannelProfile(120, 1);
    Commands().SetChannelProfile(120);
    Commands().SetChannelProfile(0xFFFFFFFF);
    Commands().SetRangeProfile(100, 21, 1);
    Commands().SetRangeProfile(0xFFFFFFFF, 2, 1);
    Commands().SetRangeProfile(121, 0, 1);
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(CountLogged("CM_SET_C_PROFILE refused"), 3u);
    EXPECT_EQ(CountLogged("CM_SET_R_PROFILE refused"), 3u);
    Commands().StoreChannelProfile(119, 1);
    Commands().SetRangeProfile(100, 20, 2);
    Commands().SetRangeProfile(120, 0, 2);
    EXPECT_EQ(Pending(), (Words{753, 119, 1, 754, 100, 20, 2, 754, 120, 0, 2}));
    EXPECT_EQ(Commands().StoredProfile(119), 2);
}

TEST_F(DspCommandSetTest, FskDataFillsTheAreaAtMostAndNoFurther) {
    KRiviz::KGenerateFSKMsg message;
    message.data.Allocate(DspCommandSet::MaxFskBytes + 1);
    Commands().GenerateFsk(1, message);
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(CountLogged("CM_GEN_FSK refused"), 1u);
    Commands().EnableDtmfDetection(1);
    message.data.Allocate(DspCommandSet::MaxFskBytes);
    Commands().GenerateFsk(1, message);
    EXPECT_EQ(DspCore::Pending(), 2046u) << "an exchange made room first";
    DspCore::Transfer();
    const auto sent = dsp.Commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].commands, (std::vector<Words>{{419, 1}}));
    ASSERT_EQ(sent[1].commands.size(), 1u);
    EXPECT_EQ(sent[1].commands[0].size(), 2046u);
    EXPECT_TRUE(dsp.Errors().empty());
}

TEST_F(DspCommandSetTest, ProfilesGoAsHighHalfFirstAndOnlyForZeroToSix) {
    uint32_t values[DspCommandSet::ProfileValues];
    for (uint32_t i = 0; i < DspCommandSet::ProfileValues; ++i)
        values[i] = 0x10000u * (i + 1) + i;
    Commands().ConfigProfile(7, values);
    Commands().ConfigProfile(9, values);
    EXPECT_TRUE(Pending().empty());
    Commands().ConfigProfile(2, values);
    const Words words = Pending();
    ASSERT_EQ(words.size(), 82u);
    EXPECT_EQ(Words(words.begin(), words.begin() + 8), (Words{767, 2, 0, 39, 1, 0, 2, 1}));
    EXPECT_EQ(words[80], 39);
    EXPECT_EQ(words[81], 38);
}

// The built-in profile as Python's struct.pack('>f', ...) gives its floats.
TEST_F(DspCommandSetTest, TheBuiltInProfileCarriesItsValues) {
    Commands().ConfigDefaultProfile();
    const Words words = Pending();
    ASSERT_EQ(words.size(), 82u);
    EXPECT_EQ(Words(words.begin(), words.begin() + 4), (Words{767, 7, 0, 39}));
    std::vector<uint32_t> values;
    for (size_t i = 4; i < words.size(); i += 2)
        values.push_back(uint32_t(words[i]) << 16 | words[i + 1]);
    const uint32_t p0 = 0x3E7877BC, p36 = 0x387FA3FA, p39 = 0x38001FB5, p18 = 0x3B7C0756;
    EXPECT_EQ(values, (std::vector<uint32_t>{
                          p0,         p36,        p0,         p39,        p0,         p36,
                          p0,         p36,        p0,         p36,        p0,         p36,
                          p0,         p36,        p18,        0x3CCCCCCD, 0x3D813855, 0x3E99999A,
                          0x3F4CCCCD, 0x43C80000, 0x43E10000, 0x3D99999A, 0x3D99999A, 0x3C75C28F,
                          0x3C75C28F, 0x3C75C28F, 0x40800000, 25,         48,         40,
                          32,         32,         32,         32,         32,         48,
                          80,         100,        24}));
}

TEST_F(DspCommandSetTest, LevelToPowerIsTheLinearRatioInSinglePrecision) {
    const struct {
        int level;
        double approximately;
    } cases[] = {{0, 0.24264}, {-36, 6.0949e-5}, {-39, 3.0547e-5}, {-18, 0.0038457}};
    for (const auto& c : cases)
        EXPECT_NEAR(DspCommandSet::LevelToPower(c.level), c.approximately, c.approximately * 5e-5)
            << c.level;
}

TEST_F(DspCommandSetTest, ACommandThatWouldNotFitForcesAnExchangeFirst) {
    FillPending(1964);
    Commands().ConfigProfile(2, {});
    EXPECT_EQ(dsp.Exchanges(), 0u) << "1964 + 82 + the zero fill the area exactly";
    EXPECT_EQ(DspCore::Pending(), 2046u);
    DspCore::Transfer();
    EXPECT_EQ(dsp.Commands().at(0).commands.size(), 983u);

    FillPending(1970);
    dsp.Script(obxsim::KObxDsp::Frame({0x11B1, 3, 0x2205}));
    Commands().ConfigProfile(2, {});
    EXPECT_EQ(dsp.Exchanges(), 2u);
    EXPECT_EQ(dsp.Commands().at(1).commands.size(), 985u);
    const Words words = Pending();
    ASSERT_EQ(words.size(), 82u);
    EXPECT_EQ(Words(words.begin(), words.begin() + 4), (Words{767, 2, 0, 39}));
    rozozi::KContextMutex hold(DspCore::EventListMutex);
    ASSERT_EQ(DspCore::EventList.size(), 1u) << "the forced exchange's frame is not lost";
    EXPECT_EQ(DspCore::EventList.front()[1], 0x11B1);
}

}  // namespace
}  // namespace board::test
