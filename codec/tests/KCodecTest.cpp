// The codec table, the wave values and sizes that every codec answers, and
// the errors of creation.

#include <gtest/gtest.h>

#include "codec/KCodec.h"
#include "codec/KCodecPCM16.h"
#include "codec/KCodeciLBC.h"

namespace codec {
namespace {

using Id = KCodec::KCodecId;

std::unique_ptr<KCodec> Make(unsigned id, bool wave = false) {
    return CreateCodecById(static_cast<Id>(id), wave);
}

std::string MessageOf(unsigned id, bool wave) {
    try {
        Make(id, wave);
    } catch (const KCodecException& e) {
        return e.what();
    }
    return "";
}

TEST(KCodecFactory, RefusesUnknownIdsAndWaveFramingOfStreamOnlyCodecs) {
    struct Case {
        unsigned id;
        bool wave;
        const char* message;
    } cases[] = {
        {11, false, "Invalid codec id 11"},
        {200, true, "Invalid codec id 200"},
        {7, true, "G.729 does not support wave file."},
        {8, true, "G.729 does not support wave file."},
        {9, true, "iLBC does not support wave file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf(c.id, c.wave), c.message) << c.id;
    EXPECT_THROW(QueryCodec(static_cast<Id>(11)), KCodecException);
}

TEST(KCodecFactory, CreatesEveryIdWithItsIdAndFamily) {
    for (unsigned id = 0; id < KCodec::kCodecIdCount; ++id) {
        if (id == KCodec::kcidiLBC && !iLBCAvailable())
            continue;
        auto codec = Make(id);
        EXPECT_EQ(codec->CodecId(), id);
        EXPECT_EQ(codec->IsBasicCodec(), id <= 3) << id;
        EXPECT_EQ(codec->NumChannels(), 1);
        EXPECT_EQ(codec->SampleRate(), id == 4 ? 11025 : 8000);
    }
}

TEST(KCodecFactory, iLBCWithoutItsLibraryFailsClearly) {
    if (iLBCAvailable())
        GTEST_SKIP() << "built with the iLBC library";
    EXPECT_EQ(MessageOf(9, false), "iLBC not available");
}

struct WaveRow {
    unsigned id;
    bool wave;
    int formatId;  // -1: refused
    int byteRate, blockAlign, bits;
    const char* extra;
    unsigned extraSize;
};

TEST(KCodecFactory, AnswersTheValuesOfTheWaveHeader) {
    const WaveRow rows[] = {
        {0, false, 1, 16000, 2, 16, "", 0},        {1, false, 6, 8000, 1, 8, "", 0},
        {2, false, 7, 8000, 1, 8, "", 0},          {3, false, 1, 8000, 1, 8, "", 0},
        {4, false, 1, 11000, 11, 8, "", 0},        {5, true, 49, 1625, 65, 0, "\x40\x01", 2},
        {5, false, 49, 1625, 0, 0, "\x40\x01", 2}, {6, true, 17, 4055, 256, 4, "\xF9\x01", 2},
        {6, false, 17, 4055, 0, 4, "\xF9\x01", 2}, {7, false, -1, 0, 80, 0, "", 0},
        {8, false, -1, 0, 160, 0, "", 0},          {10, false, -1, 0, 160, 0, "", 0},
    };
    for (const auto& r : rows) {
        auto codec = Make(r.id, r.wave);
        SCOPED_TRACE(r.id);
        if (r.formatId < 0) {
            EXPECT_THROW(codec->WaveFormatId(), KCodecException);
        } else {
            EXPECT_EQ(codec->WaveFormatId(), r.formatId);
        }
        EXPECT_EQ(codec->ByteRate(), r.byteRate);
        EXPECT_EQ(codec->BlockAlign(), r.blockAlign);
        EXPECT_EQ(codec->BitsPerSample(), r.bits);
        EXPECT_EQ(codec->ExtraBytes(), std::string(r.extra, r.extraSize));
    }
}

TEST(KCodecFactory, CountsEncodedSizesOfWholeFrames) {
    struct Case {
        unsigned id;
        bool wave;
        unsigned samples, bytes, remainder;
    } cases[] = {
        {0, false, 170, 340, 0}, {1, false, 170, 170, 0},   {4, false, 20, 22, 4},
        {5, false, 330, 66, 10}, {5, true, 650, 130, 10},   {6, true, 1008, 512, 0},
        {6, true, 505, 256, 1},  {6, false, 1008, 0, 1008}, {7, false, 170, 20, 10},
        {8, false, 320, 20, 0},  {8, false, 170, 10, 10},   {10, false, 330, 64, 10},
    };
    for (const auto& c : cases) {
        auto codec = Make(c.id, c.wave);
        unsigned remainder = 99;
        EXPECT_EQ(codec->GetEncodedSize(c.samples, remainder), c.bytes) << c.id << " " << c.samples;
        EXPECT_EQ(remainder, c.remainder) << c.id << " " << c.samples;
    }
}

TEST(KCodecFactory, MilliSizeCountsTheCodecsOwnRate) {
    struct Case {
        unsigned id;
        unsigned bytes;
    } cases[] = {{0, 320}, {1, 160}, {4, 297}, {5, 33}, {6, 0}, {7, 20}, {8, 10}, {10, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(Make(c.id)->MilliSize(20), c.bytes) << c.id;
}

TEST(KCodecFactory, NamesEachCodecTypeOnce) {
    auto gsm = Make(5);
    EXPECT_EQ(gsm->GetCodecName(), "CodecGSM");
    EXPECT_EQ(Make(1)->GetCodecName(), "CodecG711A");
    EXPECT_EQ(gsm->GetCodecName(), Make(5, true)->GetCodecName());
}

TEST(KCodecFactory, NameTablesCoverEveryValue) {
    EXPECT_STREQ(KCodecIdName(KCodec::kcidAMR), "AMR");
    EXPECT_STREQ(KCodecIdName(static_cast<Id>(11)), "invalid");
    EXPECT_STREQ(KStatusName(KCodec::kcsRoomTooSmall), "room too small");
}

TEST(KCodecPCM16Mix, SaturatesSums) {
    const short a[4] = {30000, -30000, 100, -1};
    const short b[4] = {10000, -10000, -300, 1};
    short sum[4];
    KCodecPCM16::Mix(sum, a, b, 4);
    EXPECT_EQ(std::vector<short>(sum, sum + 4), (std::vector<short>{32767, -32768, -200, 0}));
    short acc[4] = {32000, -32000, 5, 7};
    KCodecPCM16::Mix(acc, b, 4);
    EXPECT_EQ(std::vector<short>(acc, acc + 4), (std::vector<short>{32767, -32768, -295, 8}));
    short copy[4];
    KCodecPCM16::Copy(copy, a, 4);
    EXPECT_EQ(std::vector<short>(copy, copy + 4), std::vector<short>(a, a + 4));
}

}  // namespace
}  // namespace codec
