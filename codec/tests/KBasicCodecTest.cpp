// The sample-by-sample codecs: G.711 A-law and mu-law, 8-bit and 16-bit PCM.

#include <gtest/gtest.h>

#include "KCodecTestKit.h"
#include "codec/KCodec.h"
#include "codec/KCodecG711A.h"
#include "codec/KCodecG711U.h"

namespace codec {
namespace {

using test::KMemoryReader;
using test::KMemoryWriter;

// Each call makes a new codec, so no state passes between samples under test. Two bytes per sample
// is the widest coding here, and the extra four leave slack. The room goes in as capacity and
// comes back as bytes written, which trims the result.
std::vector<uint8_t> EncodeOne(unsigned id, std::vector<short> samples) {
    auto codec = CreateCodecById(static_cast<KCodec::KCodecId>(id), false);
    std::vector<char> out(samples.size() * 2 + 4, 0x5A);
    unsigned room = out.size();
    EXPECT_EQ(codec->Encode(samples.data(), samples.size(), out.data(), room), KCodec::kcsDone);
    return std::vector<uint8_t>(out.begin(), out.begin() + room);
}

// The counterpart for decoding, where the room counts samples. None of these codecs gives more
// than one sample per byte.
std::vector<short> DecodeOne(unsigned id, std::vector<uint8_t> bytes) {
    auto codec = CreateCodecById(static_cast<KCodec::KCodecId>(id), false);
    std::vector<short> out(bytes.size() + 4);
    unsigned room = out.size();
    EXPECT_EQ(
        codec->Decode(reinterpret_cast<const char*>(bytes.data()), bytes.size(), out.data(), room),
        KCodec::kcsDone);
    out.resize(room);
    return out;
}

TEST(KBasicCodec, EncodesTheDocumentedCodes) {
    // The pairs 0 and -1 pin down the sign boundary, where the code changes though the level
    // hardly does. Mu-law codes 0 as 0xFE, which decodes to 8, and not as 0xFF, which decodes to
    // 0. 8-bit PCM keeps the high byte and adds 128, so -1 becomes 127.
    struct Case {
        unsigned id;
        short sample;
        uint8_t code;
    } cases[] = {
        {1, 0, 0xD5},   {1, -1, 0x55}, {1, -32768, 0x2A}, {1, 32767, 0xAA}, {1, 1000, 0xFA},
        {2, 0, 0xFE},   {2, -1, 0x7F}, {2, -32768, 0x00}, {2, 32767, 0x80}, {2, 1000, 0xCE},
        {3, -32768, 0}, {3, 0, 128},   {3, 32767, 255},   {3, -1, 127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeOne(c.id, {c.sample}), std::vector<uint8_t>{c.code})
            << c.id << " " << c.sample;
    }
}

TEST(KBasicCodec, DecodesTheDocumentedSamples) {
    // A-law's smallest codes decode to 8 and -8, the middle of a step, so silence does not come
    // back as 0. 8-bit PCM 255 gives (255 - 128) * 256 = 32512, short of the full range.
    struct Case {
        unsigned id;
        uint8_t code;
        short sample;
    } cases[] = {
        {1, 0xD5, 8},   {1, 0x55, -8}, {1, 0xAA, 32256},  {1, 0x2A, -32256},
        {2, 0xFF, 0},   {2, 0xFE, 8},  {2, 0x00, -32124}, {2, 0x80, 32124},
        {3, 0, -32768}, {3, 128, 0},   {3, 255, 32512},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeOne(c.id, {c.code}), std::vector<short>{c.sample})
            << c.id << " " << int(c.code);
    }
}

TEST(KBasicCodec, G711RoundTripStaysWithinHalfAStep) {
    for (unsigned id : {1u, 2u}) {
        // The stride of 37 is odd while the steps are powers of two, so the samples fall at
        // varying places within a step.
        for (int s = -32000; s <= 32000; s += 37) {
            short decoded = DecodeOne(id, EncodeOne(id, {static_cast<short>(s)}))[0];
            // Steps grow with the segment: 1/16 of the magnitude at most, plus the first step.
            EXPECT_LE(std::abs(decoded - s), std::abs(s) / 16 + 16) << id << " " << s;
        }
    }
}

TEST(KBasicCodec, ConversionFunctionsAgreeWithTheTables) {
    EXPECT_EQ(static_cast<uint8_t>(KCodecG711A::Linear2ALaw(-32768)), 0x2A);
    // The function and the codec's own decoding differ here: Decode gives 8 for the same code.
    // That is why the loop below compares table and function for mu-law alone.
    EXPECT_EQ(KCodecG711A::ALaw2Linear(0xD5), 0);  // no half step in the first segment
    EXPECT_EQ(KCodecG711A::ALaw2Linear(0xAA), 32256);
    EXPECT_EQ(linear2ulaw(7), 0xFE);
    EXPECT_EQ(ulaw2linear(0x00), -32124);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(KCodecG711U::ToLinear[code], ulaw2linear(static_cast<unsigned char>(code)));
    }
}

TEST(KBasicCodec, PCM16CopiesWordsAndDropsAnOddByte) {
    auto codec = CreateCodecById(KCodec::kcidPCM16, false);
    std::vector<char> in(161);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<char>(i);
    std::vector<short> out(80);
    unsigned room = 80;
    EXPECT_EQ(codec->Decode(in.data(), 161, out.data(), room), KCodec::kcsDone);
    EXPECT_EQ(room, 80u);
    // A plain memory comparison fits because the words are copied in the machine's own byte order.
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 160), 0);
}

TEST(KBasicCodec, RefusesTooLittleRoomBeforeWriting) {
    // Room is counted in bytes when encoding and in samples when decoding. So 80 samples of 16-bit
    // PCM need 160 bytes and fail at 159, while its 160 bytes need 80 samples and fail at 79.
    struct Case {
        unsigned id;
        bool encode;
        unsigned room;
        const char* message;
    } cases[] = {
        {0, true, 159, "Buffer overflow (encode PCM16)"},
        {0, false, 79, "Buffer overflow (decode PCM16)"},
        {1, true, 79, "Not enough space to put encoded data"},
        {2, false, 79, "Not enough space to put decoded data"},
        {3, true, 0, "Not enough space to put encoded data"},
    };
    for (const auto& c : cases) {
        auto codec = CreateCodecById(static_cast<KCodec::KCodecId>(c.id), false);
        std::vector<short> samples(80, 1234);
        std::vector<char> bytes(160, 0x11);
        std::vector<char> untouchedBytes = bytes;
        std::vector<short> untouchedSamples = samples;
        unsigned room = c.room;
        try {
            if (c.encode) {
                codec->Encode(samples.data(), 80, bytes.data(), room);
            } else {
                codec->Decode(bytes.data(), 160, samples.data(), room);
            }
            ADD_FAILURE() << "no error for codec " << c.id;
        } catch (const KCodecException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Both buffers are compared because either can be the output, and the room must keep the
        // caller's value, so a caller can retry with a larger buffer.
        EXPECT_EQ(bytes, untouchedBytes);
        EXPECT_EQ(samples, untouchedSamples);
        EXPECT_EQ(room, c.room);
    }
}

TEST(KBasicCodec, FileCodingWritesAndReadsTheBareSamples) {
    for (unsigned id : {0u, 1u, 2u, 3u}) {
        auto codec = CreateCodecById(static_cast<KCodec::KCodecId>(id), false);
        auto tone = test::Tone(200);
        KMemoryWriter writer;
        unsigned width = id == 0 ? 2 : 1;
        // Encoding to a file returns bytes, 400 for 16-bit PCM, while decoding below returns
        // samples.
        EXPECT_EQ(codec->EncodeToFile(tone.data(), 200, &writer), 200 * width);
        EXPECT_EQ(writer.bytes, EncodeOne(id, tone));

        // A reader that delivers in small pieces and then ends.
        KMemoryReader reader(writer.bytes, 7);
        std::vector<short> out(150);
        EXPECT_EQ(codec->DecodeFromFile(out.data(), 150, &reader), 150u);
        EXPECT_EQ(codec->DecodeFromFile(out.data(), 150, &reader), 50u);
        EXPECT_EQ(codec->DecodeFromFile(out.data(), 150, &reader), 0u) << "at the end";
        EXPECT_EQ(codec->DecodeFromFile(out.data(), 0, &reader), 0u);
    }
}

TEST(KBasicCodec, AFailingWriterGivesZero) {
    auto codec = CreateCodecById(KCodec::kcidG711A, false);
    KMemoryWriter writer;
    writer.failing = true;
    auto tone = test::Tone(80);
    EXPECT_EQ(codec->EncodeToFile(tone.data(), 80, &writer), 0u);
    writer.failing = false;
    // The count is 80 and not 160, so the samples of the failed call are not carried into this
    // one.
    EXPECT_EQ(codec->EncodeToFile(tone.data(), 80, &writer), 80u) << "usable after the failure";
}

}  // namespace
}  // namespace codec
