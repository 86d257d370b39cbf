// Independent checks: the wave files that the file codecs record are read by
// sox with their format, rate, channels and length, and a file that sox
// writes is played by the codec its format record selects.

#include <gtest/gtest.h>

#include "KFileTestKit.h"
#include "codec/file/G711ALaw.h"
#include "codec/file/KCodecs.h"
#include "codec/tests/KCodecTestKit.h"
#include "codec/tests/KSoxCheck.h"

namespace {

using namespace filecodec::test;
using namespace codec::test;

// Records one second of tone with each codec that writes files, then lets sox judge header and
// sound. A wrong size field or block layout would show in the reported length or the measured
// frequency.
TEST(KFileCodecSox, SoxReadsTheFilesWeRecord) {
    if (!SoxAvailable())
        GTEST_SKIP() << "sox is not installed";
    KCodecs codecs;
    struct Case {
        KCodecIndex index;
        const char* encoding;
        // IMA ADPCM stores 15 blocks of 505 samples, 7575 in all, and the remaining 425 of the
        // 8000 don't fill a block. GSM fits exactly, with 25 blocks of 320.
        unsigned samples;  // whole blocks of what is recorded
    } cases[] = {{kciALaw, "A-law", 8000},
                 {kciULaw, "u-law", 8000},
                 {kciGSM, "GSM", 8000},
                 {kciIMAADPCM, "IMA ADPCM", 7575}};
    auto tone = ALawTone(8000);
    std::vector<unsigned char> scratch(8000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        KCodec* codec = codecs.GetCodecByIndex(c.index);
        KTempPath path(std::string("recorded") + std::to_string(c.index) + ".wav");
        FILE* file = std::fopen(path.str().c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(codec->InitializeFile(file));
        // 160 is less than a block of either block codec, so this also tests the samples carried
        // over between calls.
        for (unsigned at = 0; at < 8000; at += 160)
            codec->EncodeToFile(tone.data() + at, scratch.data(), file, 160);
        // The position at the end of the file gives the total size that FinalizeFile expects,
        // header included.
        std::fseek(file, 0, SEEK_END);
        ASSERT_TRUE(codec->FinalizeFile(file, static_cast<unsigned>(std::ftell(file))));
        // Closing flushes stdio's buffer, which must happen before sox opens the file by its path.
        std::fclose(file);
        EXPECT_EQ(Soxi("-t", path.str()), "wav");
        EXPECT_EQ(Soxi("-r", path.str()), "8000");
        EXPECT_EQ(Soxi("-c", path.str()), "1");
        EXPECT_EQ(Soxi("-e", path.str()), c.encoding);
        EXPECT_EQ(Soxi("-s", path.str()), std::to_string(c.samples));
        EXPECT_NEAR(RoughFrequency(path.str()), 1000, 40);
    }
}

// The body of the "fmt " chunk and the data of a plain wave file.
void SplitWave(const std::vector<uint8_t>& file, std::vector<uint8_t>& format,
               std::vector<uint8_t>& data) {
    // Starts after the 12 bytes of "RIFF", size and "WAVE"; each round needs a full 8-byte chunk
    // header.
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = U32At(file, at + 4);
        auto body = file.begin() + static_cast<long>(at + 8);
        if (std::equal(file.begin() + at, file.begin() + at + 4, "fmt "))
            format.assign(body, body + size);
        // The data size is cut to what the file really holds, in case the header claims more.
        if (std::equal(file.begin() + at, file.begin() + at + 4, "data"))
            data.assign(body, body + std::min<size_t>(size, file.size() - at - 8));
        // Chunks start at even offsets, so one of 5 bytes takes up 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
}

// Goes the other way: sox writes a tone in each format, the registry picks the codec from the
// record, and the decoded A-law is wrapped as 16-bit PCM for sox to measure.
TEST(KFileCodecSox, PlaysWhatSoxWrites) {
    if (!SoxAvailable())
        GTEST_SKIP() << "sox is not installed";
    KCodecs codecs;
    struct Case {
        const char* soxFormat;
        KCodecIndex index;
        unsigned rate;
    } cases[] = {
        {"-r 11025 -e unsigned-integer -b 8", kciPCM11K, 11025},
        {"-r 8000 -e unsigned-integer -b 8", kciPCM8K, 8000},
        {"-r 8000 -e a-law", kciALaw, 8000},
        {"-r 8000 -e mu-law", kciULaw, 8000},
        {"-r 8000 -e ima-adpcm", kciIMAADPCM, 8000},
        {"-r 8000 -e gsm-full-rate", kciGSM, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soxFormat);
        KTempPath path("sox.wav");
        codec::test::Run(std::string("sox -n ") + c.soxFormat + " -c 1 '" + path.str() +
                         "' synth 1 sine 1000 vol 0.3");
        std::ifstream in(path.str(), std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        std::vector<uint8_t> format, data;
        SplitWave(file, format, data);
        ASSERT_GE(format.size(), 16u);
        // The lookup is needed before decoding and not just for the comparison, since it gives the
        // IMA ADPCM codec the block size that sox chose.
        KCodec* codec = codecs.GetCodecByFeatures(format.data(), static_cast<int>(format.size()));
        ASSERT_EQ(codec, codecs.GetCodecByIndex(c.index));

        FILE* body = std::tmpfile();
        // The temporary file holds only the chunk's data, because DecodeFromFile reads from the
        // current position and knows nothing of headers.
        std::fwrite(data.data(), 1, data.size(), body);
        std::rewind(body);
        // A step may start at 7999 bytes and add 1000, so 8999 must fit. In scratch, the 11 kHz
        // codec needs 1375 bytes for a step of 1000.
        std::vector<unsigned char> alaw(8000 + 1024), scratch(16000);
        unsigned got = 0;
        // Ends at the first step that yields nothing or once 8000 bytes are there.
        for (int step; got < 8000 && (step = codec->DecodeFromFile(
                                          alaw.data() + got, scratch.data(), body, 1000)) > 0;)
            got += step;
        std::fclose(body);
        EXPECT_GE(got, 7500u) << "about one second at 8 kHz";
        std::vector<short> linear;
        for (unsigned i = 0; i < got; ++i)
            linear.push_back(G711ALaw::ToLinear[alaw[i]]);
        std::vector<uint8_t> pcm(linear.size() * 2);
        // Copies the samples in the machine's byte order, which matches the wave file on a
        // little-endian host.
        std::memcpy(pcm.data(), linear.data(), pcm.size());
        KTempPath played("played.wav");
        WriteFile(played.str(), WaveFile(1, 8000, 16000, 2, 16, "", pcm, 0));
        EXPECT_NEAR(RoughFrequency(played.str()), 1000, 40);
    }
}

}  // namespace
