// The wave-file codecs: format selection, headers and the coding of A-law
// audio to and from their files.

#include <gtest/gtest.h>

#include <cstring>

#include "KFileTestKit.h"
#include "codec/KCodecG711U.h"
#include "codec/file/G711ALaw.h"
#include "codec/file/KCodec_DVI_8K.h"
#include "codec/file/KCodec_GSM_8K.h"
#include "codec/file/KCodec_PCM_11K.h"
#include "codec/file/KCodec_ULAW_8K.h"
#include "codec/file/KCodecs.h"

namespace {

using namespace filecodec::test;

// Expected results are compared as pointers, so a lookup by format record has to return the very
// object that GetCodecByIndex hands out, not an equal new one.
TEST(KCodecs, PicksTheCodecByFormatTagRateAndRecord) {
    KCodecs codecs;
    // The rows walk the edges of each check. The 11 kHz codec takes rates of 11000, 11025 and
    // 11050 but not 11051, while A-law at 16000 finds nothing. A record of 15 bytes is too short
    // even for A-law, and GSM needs more than the 16 basic bytes: the same values pass at 20 and
    // fail at 16. Two channels, 16-bit PCM and tag 3 match no codec.
    struct Case {
        std::vector<uint8_t> record;
        int index;  // -1: none
    } cases[] = {
        {FormatRecord(1, 1, 8000, 8000, 1, 8), kciPCM8K},
        {FormatRecord(1, 1, 11025, 11025, 1, 8), kciPCM11K},
        {FormatRecord(1, 1, 11000, 11000, 1, 8), kciPCM11K},
        {FormatRecord(1, 1, 11050, 11050, 1, 8), kciPCM11K},
        {FormatRecord(1, 1, 11051, 11051, 1, 8), -1},
        {FormatRecord(6, 1, 8000, 8000, 1, 8), kciALaw},
        {FormatRecord(6, 1, 16000, 16000, 1, 8), -1},
        {FormatRecord(7, 1, 8000, 8000, 1, 8, 18), kciULaw},
        {FormatRecord(49, 1, 8000, 1625, 65, 0, 20), kciGSM},
        {FormatRecord(49, 1, 8000, 1625, 65, 0, 16), -1},
        {FormatRecord(49, 1, 8000, 1600, 65, 0, 20), -1},
        {FormatRecord(17, 1, 8000, 4055, 256, 4, 20), kciIMAADPCM},
        {FormatRecord(17, 1, 8000, 4055, 256, 3, 20), -1},
        {FormatRecord(6, 2, 8000, 16000, 2, 8), -1},
        {FormatRecord(6, 1, 8000, 8000, 2, 8), -1},
        {FormatRecord(1, 1, 8000, 16000, 2, 16), -1},
        {FormatRecord(3, 1, 8000, 32000, 4, 32), -1},
        {FormatRecord(6, 1, 8000, 8000, 1, 8, 15), -1},
    };
    for (auto& c : cases) {
        // The index is tested before the cast, so -1 becomes an expected null and is not passed to
        // GetCodecByIndex.
        KCodec* expected =
            c.index < 0 ? nullptr : codecs.GetCodecByIndex(static_cast<KCodecIndex>(c.index));
        EXPECT_EQ(codecs.GetCodecByFeatures(c.record.data(), static_cast<int>(c.record.size())),
                  expected)
            << "tag " << (c.record[0] | c.record[1] << 8) << " index " << c.index;
    }
    // Values outside the six codecs used here must give null from both the lookup and the factory,
    // so callers have to check the result.
    EXPECT_EQ(codecs.GetCodecByIndex(static_cast<KCodecIndex>(6)), nullptr);
    EXPECT_EQ(codecs.GetCodecByIndex(static_cast<KCodecIndex>(8)), nullptr);
    EXPECT_EQ(KCodecs::CreateCodecByIndex(static_cast<KCodecIndex>(7)), nullptr);
    EXPECT_STREQ(KCodecIndexName(kciGSM), "GSM");
}

// The columns depend on one another: file bytes per A-law byte is the byte rate over 8000, so GSM
// gives 1625 / 8000 = 0.203125 and 11 kHz PCM 11000 / 8000 = 1.375. Change one and the other must
// follow.
TEST(KCodecs, EachCodecStatesItsRatesAndAbilities) {
    KCodecs codecs;
    struct Row {
        KCodecIndex index;
        int bytesPerSecond;
        double fileBytesPerALaw;
        int header, tail;
        bool encodeFile, decodeFile, encodeMemory, decodeMemory;
    } rows[] = {
        {kciALaw, 8000, 1.0, 58, 512, true, true, true, true},
        {kciULaw, 8000, 1.0, 58, 512, true, true, true, true},
        {kciPCM8K, 8000, 1.0, 44, 512, false, true, false, true},
        {kciPCM11K, 11000, 1.375, 44, 512, false, true, false, true},
        {kciGSM, 1625, 0.203125, 60, 130, true, true, false, false},
        {kciIMAADPCM, 4000, 0.5, 60, 256, true, true, false, false},
    };
    for (const auto& r : rows) {
        KCodec* c = codecs.GetCodecByIndex(r.index);
        ASSERT_NE(c, nullptr);
        SCOPED_TRACE(KCodecIndexName(r.index));
        EXPECT_EQ(c->SampleWidth(), 8);
        EXPECT_EQ(c->BytesPerSecond(), r.bytesPerSecond);
        EXPECT_DOUBLE_EQ(c->FileBytesPerALawByte(), r.fileBytesPerALaw);
        EXPECT_EQ(c->HeaderLength(), r.header);
        EXPECT_EQ(c->Tail425Size(), r.tail);
        EXPECT_EQ(c->CanEncodeToFile(), r.encodeFile);
        EXPECT_EQ(c->CanDecodeFromFile(), r.decodeFile);
        EXPECT_EQ(c->CanEncodeInMemory(), r.encodeMemory);
        EXPECT_EQ(c->CanDecodeInMemory(), r.decodeMemory);
    }
    unsigned char a[4] = {1, 2, 3, 4}, b[4];
    // A codec without in-memory coding reports 0 bytes instead of failing loudly, so callers
    // should ask CanEncodeInMemory first.
    EXPECT_EQ(codecs.GetCodecByIndex(kciGSM)->Encode(a, b, 4), 0) << "not in memory";
    // PCM can be played but not recorded, so it refuses to start a file even when the file itself
    // is good.
    EXPECT_FALSE(codecs.GetCodecByIndex(kciPCM8K)->InitializeFile(TempFile().get()));
}

// One codec object runs through all the rows, so their order matters: a refused record must leave
// the block size as it was. The first three rows therefore still see the initial 256. An alignment
// of 4 would hold just the block header; 5 adds one byte of codes and is the smallest accepted.
TEST(KCodecs, IMAADPCMTakesOnlyABlockAlignmentItCanDecode) {
    KCodec_DVI_8K dvi;
    struct Case {
        uint16_t blockAlign;
        bool accepted;
        uint16_t blockSize;
    } cases[] = {{1024, false, 256}, {4, false, 256}, {0, false, 256},
                 {512, true, 512},   {5, true, 5},    {256, true, 256}};
    for (const auto& c : cases) {
        auto record = FormatRecord(17, 1, 8000, 4055, c.blockAlign, 4);
        EXPECT_EQ(dvi.CheckFeatures(record.data(), 16), c.accepted) << c.blockAlign;
        EXPECT_EQ(dvi.BlockSize(), c.blockSize) << c.blockAlign;
    }
}

TEST(KWaveFileCodec, WritesTheHeaderTemplatesByteForByte) {
    KCodecs codecs;
    // The size fields are those of a file without audio: RIFF size 50 is the 58 header bytes less
    // the first 8, and the fact and data sizes are 0 until FinalizeFile. The 18-byte format chunk
    // holds tag 6, one channel and 0x1F40 = 8000 for both rates.
    const uint8_t alaw[58] = {'R',  'I',  'F', 'F', 50,   0,    0, 0, 'W', 'A', 'V', 'E',
                              'f',  'm',  't', ' ', 18,   0,    0, 0, 6,   0,   1,   0,
                              0x40, 0x1F, 0,   0,   0x40, 0x1F, 0, 0, 1,   0,   8,   0,
                              0,    0,    'f', 'a', 'c',  't',  4, 0, 0,   0,   0,   0,
                              0,    0,    'd', 'a', 't',  'a',  0, 0, 0,   0};
    // Here the format chunk has 20 bytes, with two extra bytes that hold 0x01F9 = 505 samples per
    // block. The byte rate 0x0FD7 = 4055 follows from it: 8000 * 256 / 505, rounded down.
    const uint8_t ima[60] = {'R',  'I',  'F',  'F', 52,   0,    0,   0,   'W', 'A', 'V', 'E',
                             'f',  'm',  't',  ' ', 20,   0,    0,   0,   17,  0,   1,   0,
                             0x40, 0x1F, 0,    0,   0xD7, 0x0F, 0,   0,   0,   1,   4,   0,
                             2,    0,    0xF9, 1,   'f',  'a',  'c', 't', 4,   0,   0,   0,
                             0,    0,    0,    0,   'd',  'a',  't', 'a', 0,   0,   0,   0};
    struct Case {
        KCodecIndex index;
        std::vector<uint8_t> header;
    } cases[] = {{kciALaw, {alaw, alaw + 58}}, {kciIMAADPCM, {ima, ima + 60}}};
    for (const auto& c : cases) {
        auto file = TempFile();
        ASSERT_TRUE(codecs.GetCodecByIndex(c.index)->InitializeFile(file.get()));
        EXPECT_EQ(Contents(file.get()), c.header) << KCodecIndexName(c.index);
    }
    auto file = TempFile();
    codecs.GetCodecByIndex(kciULaw)->InitializeFile(file.get());
    // Offset 20 is the format tag, after 12 bytes of RIFF header and 8 of chunk header.
    EXPECT_EQ(Contents(file.get())[20], 7);
    auto gsm = TempFile();
    codecs.GetCodecByIndex(kciGSM)->InitializeFile(gsm.get());
    auto g = Contents(gsm.get());
    // The 20 bytes of the GSM format chunk: 0x0659 = 1625 bytes per second, blocks of 65 bytes, 0
    // bits per sample, and 0x0140 = 320 samples per block in the two extra bytes.
    EXPECT_EQ(std::vector<uint8_t>(g.begin() + 20, g.begin() + 40),
              (std::vector<uint8_t>{49, 0, 1,  0, 0x40, 0x1F, 0, 0, 0x59, 0x06,
                                    0,  0, 65, 0, 0,    0,    2, 0, 0x40, 1}));
    EXPECT_FALSE(codecs.GetCodecByIndex(kciALaw)->InitializeFile(nullptr));
    EXPECT_FALSE(codecs.GetCodecByIndex(kciALaw)->FinalizeFile(nullptr, 100));
}

TEST(KWaveFileCodec, FinalisingFillsTheSizeFields) {
    KCodecs codecs;
    // RIFF size is the file size less 8 and data size is the file size less the header. Samples
    // are the data bytes over the bytes per A-law byte: 130 / 0.203125 = 640 for GSM, and 256 /
    // 0.5 = 512 for ADPCM, not the 505 its block really codes. The last row gives a size below the
    // header length, which must be written as an empty file (52, 0, 0) and not wrap round.
    struct Case {
        KCodecIndex index;
        unsigned fileSize;
        uint32_t riff, samples, data;
    } cases[] = {
        {kciALaw, 1058, 1050, 1000, 1000},
        {kciGSM, 190, 182, 640, 130},
        {kciIMAADPCM, 316, 308, 512, 256},
        {kciALaw, 58, 50, 0, 0},
        {kciGSM, 10, 52, 0, 0},
    };
    for (const auto& c : cases) {
        KCodec* codec = codecs.GetCodecByIndex(c.index);
        auto file = TempFile();
        codec->InitializeFile(file.get());
        // The subtraction is unsigned, so sizes up to the longest header, 60, are given an empty
        // body before it could wrap for the row with size 10.
        std::vector<uint8_t> body(c.fileSize > 60 ? c.fileSize - codec->HeaderLength() : 0, 0xD5);
        if (!body.empty())
            std::fwrite(body.data(), 1, body.size(), file.get());
        ASSERT_TRUE(codec->FinalizeFile(file.get(), c.fileSize));
        // Contents reads up to the current position, so this also relies on FinalizeFile leaving
        // the position at or beyond the end of the header.
        auto bytes = Contents(file.get());
        unsigned h = codec->HeaderLength();
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(U32At(bytes, 4), c.riff);
        // Counting from the end of the header fits both header lengths: the last 12 bytes are the
        // sample count, the data tag and the data size. For A-law that is offset 46 and offset 54.
        EXPECT_EQ(U32At(bytes, h - 12), c.samples);
        EXPECT_EQ(U32At(bytes, h - 4), c.data);
    }
}

TEST(KCodec_PCM, MapsUnsignedSamplesToALaw) {
    KCodecs codecs;
    // 8-bit wave samples are unsigned, so 128 is silence and 0 and 255 are the negative and
    // positive extremes.
    unsigned char pcm[3] = {128, 0, 255}, alaw[3];
    EXPECT_EQ(codecs.GetCodecByIndex(kciPCM8K)->Decode(pcm, alaw, 3), 3);
    EXPECT_EQ(alaw[0], 0xD5);
    EXPECT_EQ(alaw[1], 0x2A);
    EXPECT_EQ(alaw[2], 0xAA);

    // 11 kHz: 11 bytes of 128 then a short read.
    KCodec_PCM_11K pcm11;
    auto file = TempFile();
    std::vector<uint8_t> bytes(21, 128);
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    // A stdio stream needs a repositioning between writing and reading, besides having to start at
    // the first byte.
    std::rewind(file.get());
    unsigned char scratch[64], out[64];
    // Eleven file bytes make eight A-law samples, so 12 is cut to 8 and exactly 11 bytes are used.
    // The next call finds 10 bytes, and 10 / 1.375 rounds down to 7.
    EXPECT_EQ(pcm11.DecodeFromFile(out, scratch, file.get(), 12), 8) << "whole groups";
    EXPECT_EQ(pcm11.DecodeFromFile(out, scratch, file.get(), 16), 7) << "10 bytes left";
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], 0xD5);
}

TEST(KCodec_ULAW, ConvertsCodesToTheNearestOfTheOtherLaw) {
    // In these first eight entries the two tables hold the same values; for the rest of the codes
    // the loop below checks closeness instead.
    const uint8_t first[8] = {42, 43, 40, 41, 46, 47, 44, 45};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(KCodec_ULAW_8K::aLaw_uLaw[i], first[i]);
        EXPECT_EQ(KCodec_ULAW_8K::uLaw_aLaw[i], first[i]);
    }
    for (int code = 0; code < 256; ++code) {
        int a = codec::KCodecG711A::ToLinear[code];
        int u = codec::ulaw2linear(KCodec_ULAW_8K::aLaw_uLaw[code]);
        // The steps of both laws grow with the level, so the allowance is a sixteenth of the
        // magnitude plus 32 for the small steps near zero. At 32256 it is 2016 + 32 = 2048.
        EXPECT_LE(std::abs(a - u), std::abs(a) / 16 + 32) << code;
        int back = codec::KCodecG711A::ToLinear[KCodec_ULAW_8K::uLaw_aLaw[code]];
        int mu = codec::ulaw2linear(static_cast<uint8_t>(code));
        EXPECT_LE(std::abs(back - mu), std::abs(mu) / 16 + 32) << code;
    }
    KCodec_ULAW_8K ulaw;
    auto file = TempFile();
    unsigned char alaw[2] = {0xD5, 0x2A}, scratch[2], out[2];
    EXPECT_EQ(ulaw.EncodeToFile(alaw, scratch, file.get(), 2), 2);
    std::rewind(file.get());
    // Four are asked for but the file holds two codes, so the count has to be what was read.
    EXPECT_EQ(ulaw.DecodeFromFile(out, scratch, file.get(), 4), 2);
    EXPECT_EQ(out[0], 0xD5);
    EXPECT_EQ(out[1], 0x2A);
}

TEST(KCodec_GSM, CodesA_LawInBlocksOf320Samples) {
    KCodecs codecs;
    KCodec* gsm = codecs.GetCodecByIndex(kciGSM);
    auto tone = ALawTone(700);
    auto file = TempFile();
    unsigned char scratch[1024];
    // The return value counts samples taken, not bytes written: 300 are fewer than a block and
    // wait in the codec. With 400 more there are 700, which write two blocks of 65 bytes and leave
    // 60 waiting.
    EXPECT_EQ(gsm->EncodeToFile(tone.data(), scratch, file.get(), 300), 300);
    EXPECT_EQ(Contents(file.get()).size(), 0u);
    EXPECT_EQ(gsm->EncodeToFile(tone.data() + 300, scratch, file.get(), 400), 400);
    EXPECT_EQ(Contents(file.get()).size(), 130u);

    std::rewind(file.get());
    // Playing with a separate object keeps the recorder's waiting samples and coder state out of
    // the result.
    KCodec_GSM_8K player;
    std::vector<unsigned char> out(700);
    EXPECT_EQ(player.DecodeFromFile(out.data(), scratch, file.get(), 100), 100);
    // The first call left 220 of its block's 320 samples. This one takes those and 280 of the
    // second block, so 40 remain for the last call.
    EXPECT_EQ(player.DecodeFromFile(out.data() + 100, scratch, file.get(), 500), 500)
        << "leftover then a block";
    EXPECT_EQ(player.DecodeFromFile(out.data() + 600, scratch, file.get(), 100), 40)
        << "the rest, then no block";
}

TEST(KCodec_DVI, CodesA_LawInBlocksOf505Samples) {
    KCodec_DVI_8K dvi;
    auto file = TempFile();
    ASSERT_TRUE(dvi.InitializeFile(file.get()));
    std::vector<unsigned char> silence(505, 0xD5);
    unsigned char scratch[1024];
    // A block is 4 header bytes and 252 bytes of codes. The header carries one sample and the
    // codes 504, hence 505.
    EXPECT_EQ(dvi.EncodeToFile(silence.data(), scratch, file.get(), 505), 505);
    auto bytes = Contents(file.get());
    ASSERT_EQ(bytes.size(), 60u + 256u);
    // A-law 0xD5 is 0 in this family's expansion: an all-zero block.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 60, bytes.end()), std::vector<uint8_t>(256, 0));

    auto tone = ALawTone(1010, 500);
    auto toneFile = TempFile();
    KCodec_DVI_8K recorder;
    // 1010 is exactly two blocks, so nothing is left waiting in the recorder. No header was
    // written to this file, so after the rewind the player starts right at a block.
    EXPECT_EQ(recorder.EncodeToFile(tone.data(), scratch, toneFile.get(), 1010), 1010);
    std::rewind(toneFile.get());
    KCodec_DVI_8K player;
    std::vector<unsigned char> out(1010);
    EXPECT_EQ(player.DecodeFromFile(out.data(), scratch, toneFile.get(), 1010), 1010);
    unsigned close = 0;
    // The first 200 samples are passed over because the step size starts small and has to grow to
    // the tone. Of the 810 compared, at most 29 may be off by 800 or more, a tenth of the
    // amplitude.
    for (unsigned i = 200; i < 1010; ++i) {
        int a = G711ALaw::ToLinear[out[i]], b = G711ALaw::ToLinear[tone[i]];
        if (std::abs(a - b) < 800)
            ++close;
    }
    EXPECT_GT(close, 780u) << "the decoded tone follows the original";
}

}  // namespace
