// Tones through the daemon both ways: a tone per channel (sox) read from
// the port reaches the media server channel by channel, and comes back to
// the port; sox judges each channel's frequency at both ends.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "board/voxd/tests/KVoxdTestSupport.h"

namespace voxd::test {
namespace {

// One slot each; sox's rough estimate runs a few percent low, so the tones
// stay below 1100 Hz.
constexpr int kChannels = 32;
constexpr int kBlocks = 250;  // one second

int Tone(int channel) {
    return 300 + 25 * channel;
}

bool HaveSox() {
    std::string ignored;
    return RunCommand("command -v sox", ignored) == 0;
}

// One second of the channel's tone, A-law at 8000 samples a second.
Bytes SoxTone(int channel) {
    const std::string file = Environment().RunDir() + "/tone" + std::to_string(channel) + ".al";
    std::string output;
    EXPECT_EQ(RunCommand("sox -n -r 8000 -c 1 -e a-law -b 8 -t raw " + file + " synth 1 sine " +
                             std::to_string(Tone(channel)) + " vol 0.5 2>&1",
                         output),
              0)
        << output;
    const std::string text = rozozi::test::KTestEnvironment::ReadFile(file);
    return Bytes(text.begin(), text.end());
}

// sox's rough frequency of A-law samples; -1 when it gives none.
int RoughFrequency(const Bytes& samples, const std::string& name) {
    const std::string file = Environment().RunDir() + "/" + name + ".al";
    rozozi::test::KTestEnvironment::WriteFile(file, std::string(samples.begin(), samples.end()));
    std::string output;
    RunCommand("sox -t raw -r 8000 -e a-law -b 8 -c 1 " + file + " -n stat 2>&1", output);
    const size_t at = output.find("Rough   frequency:");
    return at == std::string::npos ? -1 : atoi(output.c_str() + at + 18);
}

bool Silent(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == KACtrl::Silence; });
}

TEST_F(KControllerTest, EachChannelsToneReachesTheMediaServerAndComesBack) {
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed";
    std::vector<Bytes> tones;
    for (int c = 0; c < kChannels; ++c)
        tones.push_back(SoxTone(c));
    ASSERT_EQ(tones[0].size(), size_t(8000));
    // The port's blocks: frame by frame, each frame one sample of every
    // channel.
    std::vector<Bytes> blocks(kBlocks, Bytes(size_t(32 * kChannels)));
    for (int b = 0; b < kBlocks; ++b)
        for (int f = 0; f < 32; ++f)
            for (int c = 0; c < kChannels; ++c)
                blocks[size_t(b)][size_t(f * kChannels + c)] = tones[size_t(c)][size_t(b * 32 + f)];
    nodes.filler = KACtrl::Silence;
    KACtrl& ctrl = Make(kChannels);
    ASSERT_EQ(ctrl.Geometry().packetsPerBlock, 1);
    ctrl.Start();

    // Block by block: the media server takes the block's packet and sends
    // it straight back.
    std::vector<Bytes> atServer(kChannels);
    for (const Bytes& block : blocks) {
        nodes.Push({block});
        int tonePackets = 0;
        riviz::KClientTdmBuffer packet;
        while (tonePackets < 1 && ReceiveAtServer(packet)) {
            const uint8_t* samples = packet.samples.GetData();
            const size_t size = packet.samples.GetSize();
            if (Silent(samples, size))
                continue;
            ASSERT_EQ(size, size_t(32 * kChannels));
            for (size_t i = 0; i < size; ++i)
                atServer[i % kChannels].push_back(samples[i]);
            ServerEnd().Send(packet);
            ++tonePackets;
        }
        ASSERT_EQ(tonePackets, 1);
    }
    ASSERT_TRUE(nodes.Await([&] {
        size_t toneBlocks = 0;
        for (const Bytes& block : nodes.written)
            toneBlocks += !Silent(block.data(), block.size());
        return toneBlocks >= size_t(kBlocks) * 9 / 10;
    }));
    std::vector<Bytes> atPort(kChannels);
    {
        std::lock_guard<std::mutex> hold(nodes.lock);
        for (const Bytes& block : nodes.written)
            if (!Silent(block.data(), block.size()))
                for (size_t i = 0; i < block.size(); ++i)
                    atPort[i % kChannels].push_back(block[i]);
    }
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(RoughFrequency(atServer[size_t(c)], "server" + std::to_string(c)), Tone(c), 40);
        EXPECT_NEAR(RoughFrequency(atPort[size_t(c)], "port" + std::to_string(c)), Tone(c), 40);
    }
}

}  // namespace
}  // namespace voxd::test
