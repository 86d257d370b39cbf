// AMR: RFC 4867 payloads, storage frames and the mode the peer asks for.

#include <gtest/gtest.h>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
}

#include "KCodecTestKit.h"
#include "codec/KCodec.h"

namespace codec {
namespace {

using test::ErrorOf;
using test::KMemoryReader;
using test::KMemoryWriter;

// As used in these tests, parameter 0 is a bit mask of allowed modes, 1 switches to octet-aligned
// payloads, 2 is a mode number and 3 turns on two-channel files.
void Set(KCodec& codec, unsigned param, uint8_t value) {
    codec.SetParam(param, &value);
}

// AMR codes frames of 160 samples, 20 ms at 8000 Hz. The 64 bytes exceed the largest payload, 33.
std::vector<uint8_t> EncodePayload(KCodec& codec, const short* samples) {
    std::vector<char> out(64);
    unsigned bytes = 64;
    EXPECT_EQ(codec.Encode(samples, 160, out.data(), bytes), KCodec::kcsDone);
    return std::vector<uint8_t>(out.begin(), out.begin() + bytes);
}

int FrameTypeOf(const std::vector<uint8_t>& payload) {
    // This fits bandwidth-efficient payloads only. There 4 bits of mode request and the F bit come
    // first, so the frame type has three bits in the first byte and its lowest bit at the top of
    // the second: 011 and 1 give 7.
    return ((payload[0] & 0x07) << 1) | (payload[1] >> 7);
}

TEST(KCodecAMR, FirstPayloadIsBandwidthEfficient122WithoutModeRequest) {
    auto amr = CreateCodecById(KCodec::kcidAMR, false);
    auto tone = test::Tone(160);
    auto payload = EncodePayload(*amr, tone.data());
    // 4 bits of mode request, 6 of table of contents and 244 of speech make 254 bits, so 32 bytes
    // with 2 bits of padding.
    ASSERT_EQ(payload.size(), 32u);
    EXPECT_EQ(payload[0] >> 4, 0xF) << "CMR 15";
    EXPECT_EQ(FrameTypeOf(payload), 7);
    EXPECT_EQ((payload[1] >> 6) & 1, 1) << "Q";
    EXPECT_EQ(payload[31] & 0x03, 0) << "padding after 254 bits";

    Set(*amr, 1, 1);
    auto octet = EncodePayload(*amr, tone.data());
    // Octet alignment gives the request and the table of contents a byte each, and the 244 bits
    // take 31. 0x3C is type 7 shifted by 3 plus the Q bit, 4.
    ASSERT_EQ(octet.size(), 33u);
    EXPECT_EQ(octet[0], 0xF0);
    EXPECT_EQ(octet[1], 0x3C);
    // The estimate counts frames at the length of the payload just made: 320 / 160 * 33 = 66.
    EXPECT_EQ(amr->GetEncodedSize(320, *std::make_unique<unsigned>().get()), 66u)
        << "the last payload's length";
}

TEST(KCodecAMR, PayloadSizesFollowTheMode) {
    // Both tables come from the speech bits of the mode. Mode 2 has 118: with 10 bits in front
    // that is exactly 128, or 16 bytes, while octet alignment needs 2 + 15 = 17.
    const unsigned bandwidth[8] = {14, 15, 16, 18, 20, 22, 27, 32};
    const unsigned octet[8] = {14, 15, 17, 19, 21, 22, 28, 33};
    auto tone = test::Tone(160);
    for (uint8_t mode = 0; mode < 8; ++mode) {
        auto amr = CreateCodecById(KCodec::kcidAMR, false);
        Set(*amr, 2, mode);
        auto payload = EncodePayload(*amr, tone.data());
        EXPECT_EQ(payload.size(), bandwidth[mode]) << int(mode);
        EXPECT_EQ(FrameTypeOf(payload), mode);
        Set(*amr, 1, 1);
        EXPECT_EQ(EncodePayload(*amr, tone.data()).size(), octet[mode]) << int(mode);
    }
}

TEST(KCodecAMR, ModeSetTakesTheHighestBit) {
    auto tone = test::Tone(160);
    // Mask 0x06 allows modes 1 and 2, and the higher one gives 16 bytes. An empty mask, mode
    // number 9 and the unknown parameter 7 all end at 32 bytes, the size that a new codec gives.
    struct Case {
        unsigned param;
        uint8_t value;
        unsigned bytes;
    } cases[] = {{0, 0x06, 16}, {0, 0x00, 32}, {0, 0x81, 32}, {2, 3, 18}, {2, 9, 32}, {7, 1, 32}};
    for (const auto& c : cases) {
        auto amr = CreateCodecById(KCodec::kcidAMR, false);
        Set(*amr, c.param, c.value);
        EXPECT_EQ(EncodePayload(*amr, tone.data()).size(), c.bytes)
            << c.param << " " << int(c.value);
    }
}

TEST(KCodecAMR, PayloadBitsAreTheLibrarysStorageBitsInTheirOrder) {
    const unsigned frames = 25;
    auto tone = test::Tone(160 * frames, 440, 6000);
    auto encoder = CreateCodecById(KCodec::kcidAMR, false);
    auto decoder = CreateCodecById(KCodec::kcidAMR, false);
    void* library = Decoder_Interface_init();
    std::vector<short> ours(160 * frames), direct(160 * frames);
    for (unsigned f = 0; f < frames; ++f) {
        auto payload = EncodePayload(*encoder, tone.data() + 160 * f);
        ASSERT_EQ(payload.size(), 32u);
        // The storage frame of the same speech: header byte, then the
        // payload's bits from bit 10 on.
        uint8_t storage[32] = {0x3C};
        // Bits are counted from the top of each byte. The first speech bit, p = 10, is bit 5 of
        // payload byte 1 and moves to the top of storage byte 1. As the array starts at zero, just
        // the ones have to be set.
        for (unsigned i = 0; i < 244; ++i) {
            unsigned p = 10 + i;
            if ((payload[p / 8] >> (7 - p % 8)) & 1)
                storage[1 + i / 8] |= 0x80 >> (i % 8);
        }
        // The last argument, 0, marks the frame as good, so the library decodes it and conceals
        // nothing.
        Decoder_Interface_Decode(library, storage, direct.data() + 160 * f, 0);
        unsigned samples = 160;
        decoder->Decode(reinterpret_cast<char*>(payload.data()), 32, ours.data() + 160 * f,
                        samples);
        ASSERT_EQ(samples, 160u);
    }
    Decoder_Interface_exit(library);
    // Both decoders carry state from frame to frame, so they must be fed the same bits in all 25
    // frames to agree exactly. Equality shows the decoder's bit order; the likeness to the tone
    // below shows that the encoder uses it too.
    EXPECT_EQ(ours, direct);
    EXPECT_GT(test::BestSnr(tone, ours, 200, 800), 8.0) << "bits in the wrong order give noise";
}

TEST(KCodecAMR, DecodingFollowsThePeersModeRequest) {
    auto tone = test::Tone(160);
    auto peer = CreateCodecById(KCodec::kcidAMR, false);
    auto payload = EncodePayload(*peer, tone.data());
    // Only the upper half of the byte changes. The lower half holds the F bit and part of the
    // frame type, so the frame itself stays a mode 7 frame and still decodes.
    payload[0] = static_cast<uint8_t>((payload[0] & 0x0F) | (3 << 4));  // CMR 3
    auto amr = CreateCodecById(KCodec::kcidAMR, false);
    std::vector<short> out(160);
    unsigned samples = 160;
    EXPECT_EQ(
        amr->Decode(reinterpret_cast<char*>(payload.data()), payload.size(), out.data(), samples),
        KCodec::kcsDone);
    EXPECT_EQ(samples, 160u);
    // 18 bytes is the size of mode 3: a request received while decoding steers what this same
    // object encodes next.
    EXPECT_EQ(EncodePayload(*amr, tone.data()).size(), 18u);
}

TEST(KCodecAMR, SIDPayloadsGiveNoSamplesAndCarryTheMode) {
    auto tone = test::Tone(160);
    auto peer = CreateCodecById(KCodec::kcidAMR, false);
    auto speech = EncodePayload(*peer, tone.data());
    // SID with mode indication 0: ToC F 0, FT 8, Q 1.
    std::vector<uint8_t> input = {0xF4, 0x40, 0, 0, 0, 0, 0};
    input.insert(input.end(), speech.begin(), speech.end());
    auto amr = CreateCodecById(KCodec::kcidAMR, false);
    std::vector<short> out(320);
    unsigned samples = 320;
    EXPECT_EQ(amr->Decode(reinterpret_cast<char*>(input.data()), input.size(), out.data(), samples),
              KCodec::kcsDone);
    EXPECT_EQ(samples, 160u);
    // The speech payload's FT 7 (no mode request) is the mode now.
    EXPECT_EQ(EncodePayload(*amr, tone.data()).size(), 32u);

    auto sidOnly = CreateCodecById(KCodec::kcidAMR, false);
    // Decode changed the count to the samples it produced, so it is set back to the capacity
    // before the next call.
    samples = 320;
    sidOnly->Decode(reinterpret_cast<char*>(input.data()), 7, out.data(), samples);
    EXPECT_EQ(samples, 0u);
    EXPECT_EQ(EncodePayload(*sidOnly, tone.data()).size(), 14u) << "mode 0 from the SID";
}

TEST(KCodecAMR, StreamDecodingTakesWholePayloadsOnly) {
    auto tone = test::Tone(320);
    auto peer = CreateCodecById(KCodec::kcidAMR, false);
    auto first = EncodePayload(*peer, tone.data());
    auto second = EncodePayload(*peer, tone.data() + 160);
    std::vector<uint8_t> input = first;
    // The second payload lacks its last byte, so it must be left alone while the first one still
    // decodes.
    input.insert(input.end(), second.begin(), second.end() - 1);
    auto amr = CreateCodecById(KCodec::kcidAMR, false);
    std::vector<short> out(480);
    unsigned samples = 480;
    amr->Decode(reinterpret_cast<char*>(input.data()), input.size(), out.data(), samples);
    EXPECT_EQ(samples, 160u);
    samples = 159;
    EXPECT_EQ(amr->Decode(reinterpret_cast<char*>(input.data()), input.size(), out.data(), samples),
              KCodec::kcsDone);
    EXPECT_EQ(samples, 0u) << "no room for a frame";
    unsigned bytes = 0;
    std::vector<char> buffer(64);
    // Half a frame is not kept for later when encoding to memory; the call reports that nothing
    // was done. Coding to a file does gather samples.
    EXPECT_EQ(amr->Encode(tone.data(), 80, buffer.data(), bytes), KCodec::kcsNothingDone);
}

TEST(KCodecAMR, RefusesUndefinedFrameTypes) {
    auto amr = CreateCodecById(KCodec::kcidAMR, false);
    // The type bits 100 in the first byte and the top bit of 0xC0 make 9.
    std::vector<uint8_t> payload = {0xF4, 0xC0, 0, 0, 0, 0, 0, 0};  // FT 9
    std::vector<short> out(160);
    unsigned samples = 160;
    EXPECT_EQ(ErrorOf([&] {
                  amr->Decode(reinterpret_cast<char*>(payload.data()), 8, out.data(), samples);
              }),
              "AMR invalid packet received (ft = 9)");
    // A storage frame has its type in bits 3 to 6 of a single header byte, with Q as 4, and must
    // be refused in the same way.
    KMemoryReader file({9 << 3 | 4, 0, 0, 0});
    EXPECT_EQ(ErrorOf([&] { amr->DecodeFromFile(out.data(), 160, &file); }),
              "AMR invalid packet received (ft = 9)");
}

TEST(KCodecAMR, TwoChannelFilesAlternateThePendingFrames) {
    auto amr = CreateCodecById(KCodec::kcidAMR, true);
    Set(*amr, 3, 1);
    auto tone = test::Tone(80);
    KMemoryWriter writer;
    std::vector<unsigned> writingCalls;
    // The calls feed two separate frames in turn. Calls 1 and 2 fill half of each, so calls 3 and
    // 4 complete them and write, and the same repeats in 5 to 8. That is four frames of 32 bytes,
    // a header byte and 31 of speech.
    for (unsigned call = 1; call <= 8; ++call) {
        if (amr->EncodeToFile(tone.data(), 80, &writer) > 0)
            writingCalls.push_back(call);
    }
    EXPECT_EQ(writingCalls, (std::vector<unsigned>{3, 4, 7, 8}));
    EXPECT_EQ(writer.bytes.size(), 4 * 32u);
}

TEST(KCodecAMR, StorageFramesDecodeUntilTheDataEnds) {
    auto tone = test::Tone(480, 500, 8000);
    auto writerCodec = CreateCodecById(KCodec::kcidAMR, true);
    KMemoryWriter writer;
    // The return value is bytes written, so 0 can mean samples waiting for a full frame as well as
    // a failed write.
    EXPECT_EQ(writerCodec->EncodeToFile(tone.data(), 160, &writer), 32u);

    auto reader = CreateCodecById(KCodec::kcidAMR, true);
    std::vector<short> out(320);
    KMemoryReader one(writer.bytes);
    // With room for less than a frame the call must not consume anything, because the next call
    // reads this same frame.
    EXPECT_EQ(reader->DecodeFromFile(out.data(), 159, &one), 0u);
    EXPECT_EQ(reader->DecodeFromFile(out.data(), 320, &one), 160u);

    // A no-data frame repeats the frame decoded before it in the call.
    std::vector<uint8_t> withGap = writer.bytes;
    // 0x7C is type 15 with the Q bit set. Such a frame is its header byte alone, so one byte in
    // the file yields another 160 samples.
    withGap.push_back(0x7C);
    auto again = CreateCodecById(KCodec::kcidAMR, true);
    KMemoryReader gap(withGap);
    EXPECT_EQ(again->DecodeFromFile(out.data(), 320, &gap), 320u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 160, out.begin() + 160));
    // A frame cut short ends the call.
    std::vector<uint8_t> cut(writer.bytes.begin(), writer.bytes.end() - 1);
    KMemoryReader shortFile(cut);
    EXPECT_EQ(CreateCodecById(KCodec::kcidAMR, true)->DecodeFromFile(out.data(), 320, &shortFile),
              0u);
}

TEST(KCodecAMR, AFailedWriteEmptiesThePendingFrame) {
    auto amr = CreateCodecById(KCodec::kcidAMR, true);
    auto tone = test::Tone(160);
    KMemoryWriter writer;
    // The 100 samples wait; the second call brings 200, enough for a frame, so it is the first to
    // write and to meet the failure.
    EXPECT_EQ(amr->EncodeToFile(tone.data(), 100, &writer), 0u);
    writer.failing = true;
    EXPECT_EQ(amr->EncodeToFile(tone.data(), 100, &writer), 0u);
    writer.failing = false;
    // Had the 160 samples of the failed frame been kept, this call would have written them.
    EXPECT_EQ(amr->EncodeToFile(tone.data(), 100, &writer), 0u) << "nothing left pending";
    EXPECT_TRUE(writer.bytes.empty());
}

}  // namespace
}  // namespace codec
