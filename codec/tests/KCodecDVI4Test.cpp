// DVI4 / IMA ADPCM: stream blocks, wave blocks and their file coding.

#include <gtest/gtest.h>

#include "KCodecTestKit.h"
#include "codec/KCodec.h"
#include "codec/KCodecDVI4.h"

namespace codec {
namespace {

using test::KMemoryReader;
using test::KMemoryWriter;

TEST(KCodecDVI4, CodesHandWorkedBlocks) {
    // Wave: the first sample in the header, then codes from the 89 steps
    // (with the step / 8 term), low half of each byte first.
    DVI4_PacketHeader wave;
    const short waveSamples[3] = {0, 100, 100};
    uint8_t waveBlock[6] = {};
    // Traced: 0 goes into the header, and the first step is 7. The distance 100 takes the largest
    // code, 7, adding 7 + 3 + 1 + 0 = 11 and raising the index by 8. The next step, 16, adds 16 +
    // 8 + 4 + 2 = 30, giving predictor 41 and index 16.
    dvi4Encode<true>(wave, waveSamples, waveBlock, 3);
    EXPECT_EQ(std::vector<uint8_t>(waveBlock, waveBlock + 5),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x77}));
    EXPECT_EQ(wave.predictor, 41);
    EXPECT_EQ(wave.stepIndex, 16);

    // Stream: the state before the block in the header, codes at 13 bits
    // from the 49 steps, high half first.
    DVI4_PacketHeader stream;
    const short streamSamples[2] = {800, 800};
    uint8_t first[5] = {};
    // 800 is 100 at 13 bits. Without the step / 8 term the first step, 16, adds 16 + 8 + 4 = 28,
    // and the next, 34, adds 34 + 17 + 8 = 59, which makes 87. Both codes are 7, so this byte
    // cannot show the order of the halves.
    dvi4Encode<false>(stream, streamSamples, first, 2);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 5), (std::vector<uint8_t>{0, 0, 0, 0, 0x77}));
    uint8_t second[5] = {};
    const short next[2] = {-800, -800};
    dvi4Encode<false>(stream, next, second, 2);
    // The header object carries the state from one block to the next: the second block opens with
    // predictor 87 and index 16, where the first one ended.
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{87, 0, 16, 0}));
    EXPECT_EQ(second[4] >> 4, 0xF) << "sign and three magnitude bits";

    short decoded[2];
    // One byte of codes yields two samples here. The wave form below yields three from the same
    // length, since its header holds a sample of its own.
    EXPECT_EQ(dvi4Decode<false>(first, 5, decoded), 2u);
    EXPECT_EQ(decoded[0], 28 * 8);
    EXPECT_EQ(decoded[1], 87 * 8);
    short waveDecoded[3];
    EXPECT_EQ(dvi4Decode<true>(waveBlock, 5, waveDecoded), 3u);
    EXPECT_EQ(std::vector<short>(waveDecoded, waveDecoded + 3), (std::vector<short>{0, 11, 41}));
}

TEST(KCodecDVI4, DecodesBlockHeadersAsGiven) {
    std::vector<uint8_t> stream(256, 0);
    stream[0] = 0xFF;
    stream[1] = 0x0F;  // predictor 4095, every code 0
    std::vector<short> out(600);
    // Code 0 adds nothing in the stream form, so the output stays at 4095 * 8 = 32760. The 252
    // bytes behind the header give 504 samples; a header alone gives none.
    EXPECT_EQ(dvi4Decode<false>(stream.data(), 256, out.data()), 504u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 504, [](short s) { return s == 32760; }));
    EXPECT_EQ(dvi4Decode<false>(stream.data(), 4, out.data()), 0u);

    std::vector<uint8_t> wave(256, 0x33);
    wave[0] = 0x34;
    wave[1] = 0x12;
    // Without that limit the index would read past the 89 steps. The header's sample, 0x1234,
    // still comes out unchanged as the first of 505.
    wave[2] = 200;  // an index beyond the table is held at its end
    wave[3] = 0;
    EXPECT_EQ(dvi4Decode<true>(wave.data(), 256, out.data()), 505u);
    EXPECT_EQ(out[0], 0x1234);
}

TEST(KCodecDVI4, WaveModeStreamBlocksOf504Samples) {
    auto dvi = CreateCodecById(KCodec::kcidDVI4, true);
    std::vector<short> zeros(504, 0);
    // The buffers start with values other than the expected zeros, so the checks prove that they
    // were written.
    std::vector<char> block(256, 0x55);
    unsigned bytes = 256;
    EXPECT_EQ(dvi->Encode(zeros.data(), 504, block.data(), bytes), KCodec::kcsDone);
    EXPECT_EQ(bytes, 256u);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](char b) { return b == 0; }));
    std::vector<short> out(504, 1);
    unsigned samples = 504;
    EXPECT_EQ(dvi->Decode(block.data(), 256, out.data(), samples), KCodec::kcsDone);
    EXPECT_EQ(samples, 504u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](short s) { return s == 0; }));
}

TEST(KCodecDVI4, StreamCodingNeedsABlockSize) {
    // The second argument is what differs from the test above, where the same calls succeed with
    // true.
    auto dvi = CreateCodecById(KCodec::kcidDVI4, false);
    std::vector<short> samples(504);
    std::vector<char> out(256);
    unsigned n = 256;
    EXPECT_THROW(dvi->Encode(samples.data(), 504, out.data(), n), KCodecException);
    EXPECT_THROW(dvi->Decode(out.data(), 256, samples.data(), n), KCodecException);
}

TEST(KCodecDVI4, FileEncodingWritesBlocksOf505Samples) {
    auto dvi = CreateCodecById(KCodec::kcidDVI4, true);
    std::vector<short> zeros(505, 0);
    KMemoryWriter zeroFile;
    EXPECT_EQ(dvi->EncodeToFile(zeros.data(), 505, &zeroFile), 505u);
    EXPECT_EQ(zeroFile.bytes, std::vector<uint8_t>(256, 0));

    auto tone = test::Tone(1200);
    auto coder = CreateCodecById(KCodec::kcidDVI4, true);
    KMemoryWriter writer;
    // The return value counts samples taken, unlike AMR's bytes, so the empty file shows that they
    // are still waiting for a block.
    EXPECT_EQ(coder->EncodeToFile(tone.data(), 300, &writer), 300u);
    EXPECT_TRUE(writer.bytes.empty());
    EXPECT_EQ(coder->EncodeToFile(tone.data() + 300, 300, &writer), 300u);
    EXPECT_EQ(writer.bytes.size(), 256u);
    // 95 wait: 410 more make the second block.
    EXPECT_EQ(coder->EncodeToFile(tone.data() + 600, 409, &writer), 409u);
    EXPECT_EQ(writer.bytes.size(), 256u);
    EXPECT_EQ(coder->EncodeToFile(tone.data() + 1009, 1, &writer), 1u);
    ASSERT_EQ(writer.bytes.size(), 512u);
    // The second block's header carries the first sample and the step index
    // that the first block ended with.
    EXPECT_EQ(static_cast<short>(writer.bytes[256] | (writer.bytes[257] << 8)), tone[505]);
    // Byte 258 is the low byte of the index in the second block's header; starting afresh for each
    // block would give 0 there.
    EXPECT_GT(writer.bytes[258], 0);

    auto player = CreateCodecById(KCodec::kcidDVI4, true);
    KMemoryReader reader(writer.bytes, 50);
    std::vector<short> decoded(1010);
    // Reading takes whole groups of 504, so a request for 503 gives nothing and must leave the
    // data for the next call.
    EXPECT_EQ(player->DecodeFromFile(decoded.data(), 503, &reader), 0u);
    // The block decodes to 505 samples but 504 are handed out. The remaining one leads the next
    // call, which adds the second block: 1 + 505 = 506.
    EXPECT_EQ(player->DecodeFromFile(decoded.data(), 600, &reader), 504u);
    EXPECT_EQ(player->DecodeFromFile(decoded.data() + 504, 1008, &reader), 506u)
        << "leftover, then one block";
    EXPECT_GT(test::BestSnr(tone, decoded, 0, 100), 18.0) << "past the step adaptation";
}

TEST(KCodecDVI4, AFailedWriteDropsThePendingSamples) {
    auto dvi = CreateCodecById(KCodec::kcidDVI4, true);
    auto tone = test::Tone(1000);
    KMemoryWriter writer;
    dvi->EncodeToFile(tone.data(), 400, &writer);
    writer.failing = true;
    EXPECT_EQ(dvi->EncodeToFile(tone.data(), 400, &writer), 0u);
    writer.failing = false;
    // 504 is the largest count that fits without completing a block, so even a single sample left
    // from the failed call would cause a write here.
    EXPECT_EQ(dvi->EncodeToFile(tone.data(), 504, &writer), 504u);
    EXPECT_TRUE(writer.bytes.empty());
}

}  // namespace
}  // namespace codec
