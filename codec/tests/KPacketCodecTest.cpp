// The frame codecs GSM 06.10, G.729A, G.729A with Annex B, iLBC and the
// 11 kHz PCM reader.

#include <gtest/gtest.h>

#include "KCodecTestKit.h"
#include "codec/KCodec.h"
#include "codec/KCodeciLBC.h"

namespace codec {
namespace {

using test::ErrorOf;
using test::KMemoryReader;
using test::KMemoryWriter;

struct KEncoded {
    int status;
    std::vector<uint8_t> bytes;
};

KEncoded EncodeStream(KCodec& codec, const short* samples, unsigned n) {
    std::vector<char> out(4096);
    unsigned bytes = 12345;
    int status = codec.Encode(samples, n, out.data(), bytes);
    if (bytes == 12345)
        return {status, {}};
    return {status, std::vector<uint8_t>(out.begin(), out.begin() + bytes)};
}

struct KDecoded {
    int status;
    std::vector<short> samples;
};

KDecoded DecodeStream(KCodec& codec, const std::vector<uint8_t>& bytes, unsigned room) {
    std::vector<short> out(std::max(room, 2000u), 0x7777);
    unsigned samples = room;
    int status = codec.Decode(reinterpret_cast<const char*>(bytes.data()), bytes.size(), out.data(),
                              samples);
    out.resize(samples);
    return {status, out};
}

TEST(KCodecGSM, StreamEncodingKeepsTheSamplesOfAnIncompleteFrame) {
    auto gsm = CreateCodecById(KCodec::kcidGSM, false);
    auto tone = test::Tone(400);
    KEncoded first = EncodeStream(*gsm, tone.data(), 100);
    EXPECT_EQ(first.status, KCodec::kcsNothingDone);
    EXPECT_TRUE(first.bytes.empty());
    KEncoded second = EncodeStream(*gsm, tone.data() + 100, 100);
    EXPECT_EQ(second.status, KCodec::kcsDone);
    EXPECT_EQ(second.bytes.size(), 33u);
    // 40 samples wait: 120 more complete the next frame exactly.
    EXPECT_EQ(EncodeStream(*gsm, tone.data() + 200, 119).bytes.size(), 0u);
    EXPECT_EQ(EncodeStream(*gsm, tone.data() + 319, 1).bytes.size(), 33u);

    // The same audio in one call codes to the same frames.
    auto whole = CreateCodecById(KCodec::kcidGSM, false);
    KEncoded once = EncodeStream(*whole, tone.data(), 320);
    std::vector<uint8_t> pieces = second.bytes;
    EXPECT_EQ(std::vector<uint8_t>(once.bytes.begin(), once.bytes.begin() + 33), pieces);
    EXPECT_EQ(EncodeStream(*gsm, tone.data(), 0).status, KCodec::kcsNothingDone);
}

TEST(KCodecGSM, WaveBlocksHoldTwoFramesIn65Bytes) {
    auto gsm = CreateCodecById(KCodec::kcidGSM, true);
    auto tone = test::Tone(640);
    KEncoded block = EncodeStream(*gsm, tone.data(), 320);
    ASSERT_EQ(block.bytes.size(), 65u);

    auto reader = CreateCodecById(KCodec::kcidGSM, true);
    KMemoryReader file(block.bytes);
    std::vector<short> fromFile(320);
    EXPECT_EQ(reader->DecodeFromFile(fromFile.data(), 320, &file), 320u);
    auto streamDecoder = CreateCodecById(KCodec::kcidGSM, true);
    EXPECT_EQ(DecodeStream(*streamDecoder, block.bytes, 320).samples, fromFile);
    EXPECT_GT(test::BestSnr(tone, fromFile, 0, 160), 3.0) << "the second half is audio too";
}

TEST(KCodecGSM, FileEncodingWritesWholeBlocksAndDropsPendingSamplesOnAFailedWrite) {
    auto gsm = CreateCodecById(KCodec::kcidGSM, true);
    auto tone = test::Tone(1000);
    KMemoryWriter writer;
    EXPECT_EQ(gsm->EncodeToFile(tone.data(), 300, &writer), 300u);
    EXPECT_EQ(writer.calls, 0u);
    EXPECT_EQ(gsm->EncodeToFile(tone.data() + 300, 100, &writer), 100u);
    EXPECT_EQ(writer.bytes.size(), 65u);
    // 80 wait; a failed write of the next block drops them.
    writer.failing = true;
    EXPECT_EQ(gsm->EncodeToFile(tone.data() + 400, 300, &writer), 0u);
    writer.failing = false;
    EXPECT_EQ(gsm->EncodeToFile(tone.data(), 319, &writer), 319u);
    EXPECT_EQ(writer.bytes.size(), 65u) << "nothing was left pending";
    EXPECT_EQ(gsm->EncodeToFile(tone.data(), 0, &writer), 0u);
}

TEST(KCodecGSM, FileDecodingStopsAtABlockThatIsNotWhole) {
    auto gsm = CreateCodecById(KCodec::kcidGSM, true);
    auto tone = test::Tone(640);
    KMemoryWriter writer;
    gsm->EncodeToFile(tone.data(), 640, &writer);
    ASSERT_EQ(writer.bytes.size(), 130u);
    writer.bytes.resize(100);
    auto reader = CreateCodecById(KCodec::kcidGSM, true);
    KMemoryReader file(writer.bytes, 13);
    std::vector<short> out(700);
    EXPECT_EQ(reader->DecodeFromFile(out.data(), 319, &file), 0u) << "less than a block";
    EXPECT_EQ(reader->DecodeFromFile(out.data(), 700, &file), 320u);
    EXPECT_EQ(reader->DecodeFromFile(out.data(), 700, &file), 0u);
}

TEST(KCodecGSM, PlainFilesHoldFramesOf33Bytes) {
    auto gsm = CreateCodecById(KCodec::kcidGSM, false);
    auto tone = test::Tone(480);
    KMemoryWriter writer;
    EXPECT_EQ(gsm->EncodeToFile(tone.data(), 480, &writer), 480u);
    auto stream = CreateCodecById(KCodec::kcidGSM, false);
    EXPECT_EQ(writer.bytes, EncodeStream(*stream, tone.data(), 480).bytes);
}

TEST(KCodecG729, DecodingTakesWholeFramesWhileTheRoomLasts) {
    auto g729 = CreateCodecById(KCodec::kcidG729, false);
    auto tone = test::Tone(240);
    KEncoded frames = EncodeStream(*g729, tone.data(), 240);
    ASSERT_EQ(frames.bytes.size(), 30u);
    std::vector<uint8_t> input(frames.bytes.begin(), frames.bytes.begin() + 25);

    auto a = CreateCodecById(KCodec::kcidG729, false);
    KDecoded roomy = DecodeStream(*a, input, 240);
    EXPECT_EQ(roomy.status, KCodec::kcsDone);
    EXPECT_EQ(roomy.samples.size(), 160u);
    auto b = CreateCodecById(KCodec::kcidG729, false);
    KDecoded tight = DecodeStream(*b, input, 100);
    EXPECT_EQ(tight.status, KCodec::kcsRoomTooSmall);
    EXPECT_EQ(tight.samples.size(), 80u);
    EXPECT_TRUE(std::equal(tight.samples.begin(), tight.samples.end(), roomy.samples.begin()));
    auto c = CreateCodecById(KCodec::kcidG729, false);
    EXPECT_EQ(DecodeStream(*c, input, 160).status, KCodec::kcsDone) << "room used up exactly";
}

TEST(KCodecG729, CodesEachFrameTwoFramesLate) {
    auto tone = test::Tone(320, 700, 10000);
    std::vector<short> silence(320, 0);
    auto toneCodec = CreateCodecById(KCodec::kcidG729, false);
    auto silentCodec = CreateCodecById(KCodec::kcidG729, false);
    KEncoded fromTone = EncodeStream(*toneCodec, tone.data(), 320);
    KEncoded fromSilence = EncodeStream(*silentCodec, silence.data(), 320);
    ASSERT_EQ(fromTone.bytes.size(), 40u);
    // The first two frames code the silence of the delay line.
    EXPECT_TRUE(
        std::equal(fromTone.bytes.begin(), fromTone.bytes.begin() + 20, fromSilence.bytes.begin()));
    EXPECT_FALSE(std::equal(fromTone.bytes.begin() + 20, fromTone.bytes.end(),
                            fromSilence.bytes.begin() + 20));
}

TEST(KCodecG729, RefusesFileCoding) {
    for (unsigned id : {7u, 8u}) {
        auto codec = CreateCodecById(static_cast<KCodec::KCodecId>(id), false);
        KMemoryWriter writer;
        KMemoryReader reader({1, 2, 3});
        std::vector<short> samples(160);
        unsigned frame = id == 7 ? 80 : 160;
        EXPECT_EQ(ErrorOf([&] { codec->EncodeToFile(samples.data(), 160, &writer); }),
                  "KCodecG729 does not support encoding to file");
        EXPECT_EQ(codec->DecodeFromFile(samples.data(), frame - 1, &reader), 0u);
        EXPECT_EQ(ErrorOf([&] { codec->DecodeFromFile(samples.data(), frame, &reader); }),
                  "KCodecG729 dows not support decoding from file");
    }
}

TEST(KCodecG729B, EncodesPacketsOf160SamplesOnly) {
    auto g729b = CreateCodecById(KCodec::kcidG729B, false);
    auto tone = test::Tone(800, 700, 10000);
    std::vector<char> out(40);
    unsigned bytes = 777;
    EXPECT_EQ(g729b->Encode(tone.data(), 80, out.data(), bytes), KCodec::kcsNothingDone);
    EXPECT_EQ(bytes, 777u);
    // The delay line's silence goes first: a SID frame, then a frame not sent.
    EXPECT_EQ(EncodeStream(*g729b, tone.data(), 160).bytes.size(), 2u);
    EXPECT_EQ(EncodeStream(*g729b, tone.data() + 160, 160).bytes.size(), 20u);
    EXPECT_EQ(EncodeStream(*g729b, tone.data() + 320, 160).bytes.size(), 20u);
}

TEST(KCodecG729B, DecodesSpeechThenSIDFramesAndFillsInFramesNotSent) {
    auto encoder = CreateCodecById(KCodec::kcidG729, false);
    auto tone = test::Tone(480, 700, 10000);
    std::vector<uint8_t> speech = EncodeStream(*encoder, tone.data(), 480).bytes;
    speech.erase(speech.begin(), speech.begin() + 20);  // past the delay line
    auto decode = [&](std::vector<uint8_t> packet, unsigned room = 160) {
        auto decoder = CreateCodecById(KCodec::kcidG729B, false);
        return DecodeStream(*decoder, packet, room);
    };
    std::vector<uint8_t> one(speech.begin(), speech.begin() + 10);
    std::vector<uint8_t> oneAndByte = one;
    oneAndByte.push_back(0x5A);
    std::vector<uint8_t> oneAndSID = one;
    oneAndSID.insert(oneAndSID.end(), {0x12, 0x34});

    KDecoded empty = decode({});
    EXPECT_EQ(empty.status, KCodec::kcsDone);
    EXPECT_EQ(empty.samples.size(), 160u);
    KDecoded withByte = decode(oneAndByte);
    EXPECT_EQ(withByte.samples, decode(one).samples)
        << "the last byte is dropped, the missing frame filled in";
    KDecoded withSID = decode(oneAndSID);
    EXPECT_EQ(withSID.samples.size(), 160u);
    EXPECT_TRUE(std::equal(withSID.samples.begin(), withSID.samples.begin() + 80,
                           withByte.samples.begin()));
    EXPECT_NE(withSID.samples, withByte.samples);
    KDecoded three = decode(std::vector<uint8_t>(speech.begin(), speech.begin() + 30), 240);
    EXPECT_EQ(three.samples.size(), 240u);
    KDecoded tooMany = decode(std::vector<uint8_t>(speech.begin(), speech.begin() + 30), 160);
    EXPECT_EQ(tooMany.status, KCodec::kcsRoomTooSmall) << "the room is respected";
    EXPECT_EQ(tooMany.samples.size(), 160u);
}

TEST(KCodeciLBC, CodesFramesOf240SamplesInto50Bytes) {
    if (!iLBCAvailable())
        GTEST_SKIP() << "iLBC not available";
    auto ilbc = CreateCodecById(KCodec::kcidiLBC, false);
    auto tone = test::Tone(480);
    KEncoded frames = EncodeStream(*ilbc, tone.data(), 480);
    EXPECT_EQ(frames.bytes.size(), 100u);
    auto decoder = CreateCodecById(KCodec::kcidiLBC, false);
    KDecoded one = DecodeStream(
        *decoder, std::vector<uint8_t>(frames.bytes.begin(), frames.bytes.begin() + 50), 240);
    EXPECT_EQ(one.status, KCodec::kcsDone);
    EXPECT_EQ(one.samples.size(), 240u);
}

TEST(KCodeciLBC, ClampsAndTruncatesDecodedSamples) {
    struct Case {
        float value;
        short sample;
    } cases[] = {{40000.f, 32767}, {-40000.f, -32768}, {1.9f, 1}, {-1.9f, -1}, {32767.5f, 32767}};
    for (const auto& c : cases)
        EXPECT_EQ(iLBCSampleFromFloat(c.value), c.sample) << c.value;
}

TEST(KCodecPCM11khz, ReadsElevenBytesForEightSamples) {
    auto pcm = CreateCodecById(KCodec::kcidPCM11khz, false);
    std::vector<uint8_t> ramp(22);
    for (unsigned k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<uint8_t>(100 + 2 * k);
    KMemoryReader reader(ramp);
    std::vector<short> out(16, 0x7777);
    EXPECT_EQ(pcm->DecodeFromFile(out.data(), 7, &reader), 0u);
    EXPECT_EQ(reader.asked, 0u);
    EXPECT_EQ(pcm->DecodeFromFile(out.data(), 12, &reader), 8u);
    EXPECT_EQ(reader.asked, 11u);
    // Linear interpolation of the ramp at 11/8 of a byte per output sample.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], (800 + 22 * i - 1024) * 32) << i;

    KMemoryReader tail(std::vector<uint8_t>(10, 128));
    EXPECT_EQ(pcm->DecodeFromFile(out.data(), 16, &tail), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], 0);
}

TEST(KCodecPCM11khz, RefusesStreamCodingAndWriting) {
    auto pcm = CreateCodecById(KCodec::kcidPCM11khz, false);
    short samples[8] = {};
    char bytes[11] = {};
    unsigned n = 8;
    KMemoryWriter writer;
    EXPECT_EQ(ErrorOf([&] { pcm->Encode(samples, 8, bytes, n); }),
              "KCodecPCM11khz dows not support stream encoding");
    EXPECT_EQ(ErrorOf([&] { pcm->Decode(bytes, 11, samples, n); }),
              "KCodecPCM11khz dows not support stream decoding");
    EXPECT_EQ(ErrorOf([&] { pcm->EncodeToFile(samples, 8, &writer); }),
              "KCodecPCM11khz does not support encoding to file");
}

}  // namespace
}  // namespace codec
