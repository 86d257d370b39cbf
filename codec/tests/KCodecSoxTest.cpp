// Independent checks: the wave data and header values of our codecs as sox
// reads them, and a 1 kHz tone through every codec as sox measures it.

#include <gtest/gtest.h>

#include <cstring>

#include "KCodecTestKit.h"
#include "KSoxCheck.h"
#include "codec/KCodec.h"

namespace codec {
namespace {

using namespace test;

struct KWaveCase {
    KCodec::KCodecId id;
    const char* encoding;  // as soxi -e names it
    double minSnr;         // of sox's decoding against ours
};

TEST(KCodecSox, SoxReadsOurWaveDataAsWeDecodeIt) {
    if (!SoxAvailable())
        GTEST_SKIP() << "sox is not installed";
    const KWaveCase cases[] = {
        {KCodec::kcidPCM16, "Signed Integer PCM", 90},
        {KCodec::kcidG711A, "A-law", 90},
        {KCodec::kcidG711U, "u-law", 90},
        {KCodec::kcidPCM8, "Unsigned Integer PCM", 90},
        {KCodec::kcidGSM, "GSM", 60},
        {KCodec::kcidDVI4, "IMA ADPCM", 60},
    };
    const unsigned n = 8080;  // 16 IMA blocks, 25.25 GSM blocks
    auto tone = Tone(n, 1000, 8000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        auto coder = CreateCodecById(c.id, true);
        KMemoryWriter writer;
        coder->EncodeToFile(tone.data(), n, &writer);
        unsigned coded = n;
        if (c.id == KCodec::kcidGSM)
            coded = n - n % 320;
        if (c.id == KCodec::kcidDVI4)
            coded = n - n % 505;
        KTempPath path(std::string(KCodecIdName(c.id)) + ".wav");
        WriteFile(path.str(),
                  WaveFile(coder->WaveFormatId(), coder->SampleRate(), coder->ByteRate(),
                           coder->BlockAlign(), coder->BitsPerSample(), coder->ExtraBytes(),
                           writer.bytes, coded));
        EXPECT_EQ(Soxi("-r", path.str()), "8000");
        EXPECT_EQ(Soxi("-c", path.str()), "1");
        EXPECT_EQ(Soxi("-e", path.str()), c.encoding);
        EXPECT_EQ(Soxi("-s", path.str()), std::to_string(coded));

        auto decoder = CreateCodecById(c.id, true);
        KMemoryReader reader(writer.bytes);
        std::vector<short> ours(n + 1008);
        unsigned got = 0;
        for (unsigned step; (step = decoder->DecodeFromFile(ours.data() + got, 1008, &reader)) > 0;)
            got += step;
        ours.resize(got);
        EXPECT_EQ(got, coded);
        auto theirs = SoxDecode(path.str());
        ASSERT_EQ(theirs.size(), coded);
        EXPECT_GT(BestSnr(ours, theirs, 0, 0), c.minSnr);
        // sox's estimate of a clean 1 kHz tone at 8 kHz is about 975.
        EXPECT_NEAR(RoughFrequency(path.str()), 1000, 40);
    }
}

struct KToneCase {
    KCodec::KCodecId id;
    bool wave;
    unsigned frameSamples;
    double minSnr;
};

// A tone through the codec's stream coding, frame by frame.
std::vector<short> ThroughStream(const KToneCase& c, const std::vector<short>& tone) {
    auto encoder = CreateCodecById(c.id, c.wave);
    auto decoder = CreateCodecById(c.id, c.wave);
    std::vector<short> out;
    std::vector<char> bytes(1024);
    std::vector<short> samples(1024);
    for (size_t at = 0; at + c.frameSamples <= tone.size(); at += c.frameSamples) {
        unsigned coded = bytes.size();
        encoder->Encode(tone.data() + at, c.frameSamples, bytes.data(), coded);
        unsigned room = samples.size();
        decoder->Decode(bytes.data(), coded, samples.data(), room);
        out.insert(out.end(), samples.begin(), samples.begin() + room);
    }
    return out;
}

TEST(KCodecSox, AToneKeepsItsFrequencyAndItsShapeThroughEveryCodec) {
    if (!SoxAvailable())
        GTEST_SKIP() << "sox is not installed";
    const KToneCase cases[] = {
        {KCodec::kcidPCM16, false, 160, 90}, {KCodec::kcidG711A, false, 160, 30},
        {KCodec::kcidG711U, false, 160, 30}, {KCodec::kcidPCM8, false, 160, 25},
        {KCodec::kcidGSM, false, 160, 8},    {KCodec::kcidGSM, true, 320, 8},
        {KCodec::kcidDVI4, true, 504, 12},   {KCodec::kcidG729, false, 80, 5},
        {KCodec::kcidG729B, false, 160, 5},  {KCodec::kcidAMR, false, 160, 8},
    };
    auto tone = Tone(16000, 1000, 8000);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(KCodecIdName(c.id)) + (c.wave ? " wave" : ""));
        auto decoded = ThroughStream(c, tone);
        ASSERT_GT(decoded.size(), 15000u);
        // Past the coders' start-up; vocoders may delay by up to a few frames.
        double snr = BestSnr(tone, decoded, 400, 800);
        EXPECT_GT(snr, c.minSnr);
        std::vector<uint8_t> pcm(decoded.size() * 2);
        std::memcpy(pcm.data(), decoded.data(), pcm.size());
        KTempPath path("tone.wav");
        WriteFile(path.str(), WaveFile(1, 8000, 16000, 2, 16, "", pcm, 0));
        EXPECT_NEAR(RoughFrequency(path.str()), 1000, 40);
    }
}

}  // namespace
}  // namespace codec
