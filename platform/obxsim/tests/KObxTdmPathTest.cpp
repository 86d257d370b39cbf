// The board's sample path: the audio port's slots through the FPGA switch
// as the board application routes it, the framers' timeslots and the cable
// between the E1 module's two links, back to the audio port.
#include <gtest/gtest.h>

#include <vector>

#include "codec/file/KCodec_ULAW_8K.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxTdmPath.h"
#include "platform/obxsim/KObxTrunk.h"

namespace {

using Bytes = std::vector<uint8_t>;
using obxsim::KObxTdmPath;

constexpr unsigned kChannels = 60, kLinkChannels = 30, kWidth = 2;
constexpr uint8_t kSilence = 0xD5;

class KObxTdmPathTest : public ::testing::Test {
protected:
    KObxTdmPathTest() {
        trunk.Cable(0x00, 0x01);
        path.AddLink(0x00, 0);
        path.AddLink(0x01, 32);
    }
    // One switch command as the board sends it: destination dst takes its
    // audio from src through the codec.
    void Switch(uint8_t codec, uint16_t src, uint16_t dst) {
        const Bytes command = {0x7D, uint8_t(dst >> 8), uint8_t(dst), 0x02,
                               uint8_t(codec << 4 | src >> 8), uint8_t(src)};
        core.BeginBurst(uint32_t(command.size()));
        for (uint8_t byte : command)
            core.Receive(byte);
        core.EndBurst();
    }
    // The board's routing of 60 CPU channels to the DSP and of each E1
    // channel to its DSP channel (timeslots 0 and 16 of a link skipped),
    // the link's side in the given codecs (to the DSP, from the DSP).
    void RouteBoard(uint8_t toDsp = 2, uint8_t fromDsp = 3, unsigned linkWithCodecs = 2,
                    bool cancellers = false) {
        for (unsigned i = 0; i < kChannels; ++i) {
            Switch(2, uint16_t(768 + (i ^ 1)), uint16_t(632 + i));
            Switch(3, uint16_t(632 + i), uint16_t(768 + (i ^ 1)));
        }
        for (unsigned link = 0; link < 2; ++link)
            for (unsigned c = 0; c < kLinkChannels; ++c) {
                const auto t = uint16_t(32 * link + 1 + c + c / 15);
                const auto dsp = uint16_t(512 + kLinkChannels * link + c);
                const bool coded = link == linkWithCodecs;
                if (cancellers) {
                    // Through the channel's echo-canceller send and receive
                    // paths.
                    const auto vin = uint16_t(0x400 + kLinkChannels * link + c);
                    const auto vout = uint16_t(0xC00 + kLinkChannels * link + c);
                    Switch(0, t, vin);
                    Switch(0, vout, t);
                    Switch(2, vin, dsp);
                    Switch(3, dsp, vout);
                    continue;
                }
                Switch(coded ? toDsp : 2, t, dsp);
                Switch(coded ? fromDsp : 3, dsp, t);
            }
    }
    // Runs frames with the same slots sent in each; the slots received in
    // the last one.
    Bytes Run(const Bytes& sent, unsigned frames) {
        Bytes received(sent.size(), 0xFF);
        for (unsigned f = 0; f < frames; ++f, ++frame)
            path.Frame(frame, kWidth, sent, received);
        return received;
    }
    static Bytes OneChannel(unsigned channel, uint8_t sample) {
        Bytes sent(kChannels, kSilence);
        sent[channel] = sample;
        return sent;
    }

    obxsim::KObxFpgaCore core;
    obxsim::KObxTrunk trunk;
    KObxTdmPath path{core, trunk};
    uint64_t frame = 0;
};

TEST_F(KObxTdmPathTest, ASampleSentOnAChannelIsReceivedOnTheSameChannelOfTheOtherLinkOnly) {
    for (bool cancellers : {false, true}) {
        core.Reset();
        RouteBoard(2, 3, 2, cancellers);
        // Channels at the ends of a link, beside its timeslot 16, on both links.
        for (unsigned channel : {0u, 14u, 15u, 29u, 30u, 44u, 45u, 59u}) {
            SCOPED_TRACE(testing::Message()
                         << channel << (cancellers ? " through the cancellers" : ""));
            const unsigned peer = (channel + kLinkChannels) % kChannels;
            const auto sample = uint8_t(0x20 + channel);
            const Bytes received = Run(OneChannel(channel, sample), 64);
            for (unsigned n = 0; n < kChannels; ++n)
                EXPECT_EQ(received[n], n == peer ? sample : kSilence) << n;
        }
    }
}

TEST_F(KObxTdmPathTest, EveryChannelIsHeardAtOnceEachWayAndFollowsTheSender) {
    RouteBoard();
    Bytes sent(kChannels);
    for (unsigned n = 0; n < kChannels; ++n)
        sent[n] = uint8_t(0x40 + n);
    Bytes received = Run(sent, 64);
    for (unsigned n = 0; n < kChannels; ++n)
        EXPECT_EQ(received[n], sent[(n + kLinkChannels) % kChannels]) << n;
    // A change of the samples reaches the far end within a few frames.
    const Bytes changed(kChannels, 0x11);
    received = Run(changed, 8);
    EXPECT_EQ(received, changed);
}

TEST_F(KObxTdmPathTest, NothingCrossesWhileTheCableIsOutAndEverythingAgainOnceItIsBack) {
    RouteBoard();
    const Bytes sent = OneChannel(0, 0x2A);
    ASSERT_EQ(Run(sent, 64)[30], 0x2A);
    trunk.Plug(0x00, false);
    EXPECT_EQ(Run(sent, 64), Bytes(kChannels, kSilence));
    trunk.Plug(0x01, true);
    EXPECT_EQ(Run(sent, 64)[30], 0x2A);
}

TEST_F(KObxTdmPathTest, UnroutedSlotsAndAnUnroutedLinkCarrySilence) {
    // Without any switch entry nothing reaches the port.
    EXPECT_EQ(Run(OneChannel(0, 0x2A), 64), Bytes(kChannels, kSilence));
    // The CPU channels reach the DSP, but no channel of the links is routed:
    // the samples stop at the DSP.
    for (unsigned i = 0; i < kChannels; ++i) {
        Switch(2, uint16_t(768 + (i ^ 1)), uint16_t(632 + i));
        Switch(3, uint16_t(632 + i), uint16_t(768 + (i ^ 1)));
    }
    EXPECT_EQ(Run(OneChannel(0, 0x2A), 64), Bytes(kChannels, kSilence));
}

TEST_F(KObxTdmPathTest, EachByteOfAPortSlotIsTheCpuChannelOfItsMask) {
    // CPU channel i is timeslot 768 + (i XOR mask), the mask 0, 1 or 3 for
    // 1, 2 or 4 bytes a slot: a switch entry from channel b's timeslot to
    // channel a's loops b back to a, and to nothing else.
    struct Case {
        unsigned width, mask, from, to;
    };
    const Case cases[] = {{1, 0, 0, 5}, {2, 1, 0, 3}, {2, 1, 1, 2}, {4, 3, 0, 6}, {4, 3, 5, 119}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << ": " << c.from << " to " << c.to);
        core.Reset();
        Switch(0, uint16_t(768 + (c.from ^ c.mask)), uint16_t(768 + (c.to ^ c.mask)));
        Bytes sent(size_t(30) * c.width, kSilence), received(sent.size(), 0xFF);
        sent[c.from] = 0x2A;
        for (unsigned f = 0; f < 64; ++f, ++frame)
            path.Frame(frame, c.width, sent, received);
        for (size_t n = 0; n < received.size(); ++n)
            EXPECT_EQ(received[n], n == c.to ? 0x2A : kSilence) << n;
    }
}

TEST_F(KObxTdmPathTest, TheSwitchCodecsConvertBetweenTheLaws) {
    // Link 1 in mu-law (codecs 4 to the DSP, 5 from it), link 0 in A-law:
    // a sample crossing from link 0 is read as mu-law on link 1, one from
    // link 1 leaves it as mu-law and is read as A-law on link 0.
    RouteBoard(4, 5, 1);
    const uint8_t sample = 0x2A;
    ASSERT_NE(KCodec_ULAW_8K::aLaw_uLaw[sample], sample);
    EXPECT_EQ(Run(OneChannel(0, sample), 64)[30], KCodec_ULAW_8K::uLaw_aLaw[sample]);
    EXPECT_EQ(Run(OneChannel(30, sample), 64)[0], KCodec_ULAW_8K::aLaw_uLaw[sample]);
}

}  // namespace
