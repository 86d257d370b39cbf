#include <gtest/gtest.h>

#include "VX9/Mixer/KMixerAudioPump.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

using namespace mixtest;

namespace {

// A pump of 3 channels of 4 bytes, the first one kept on the board, with
// the DSP's buffer index at status address - 1 of the interface.
class KAudioPump : public KMixerFixture {
protected:
    void SetUp() override {
        KMixerFixture::SetUp();
        pump.Allocate(3, 4);
        auto opened = std::make_unique<KTestSession>();
        session = opened.get();
        pump.SetSession(std::move(opened));
    }
    void Announce(std::initializer_list<uint16_t> addresses) {
        for (uint16_t address : addresses)
            pump.StoreAddress(address);
        pump.StoreAddress(KMixerAudioPump::EndOfAddresses);
    }
    void Pump(uint16_t dspIndex, bool recordOnly = false) {
        dsp.SetIndex(dspIndex);
        pump.Update(dsp, 1, recordOnly);
    }

    KTestInterface dsp{kikInterrupt};
    KMixerAudioPump pump{nullptr};
    KTestSession* session = nullptr;
};

TEST_F(KAudioPump, PumpsTheBuffersUpToTheDspIndexAndWrapsAround) {
    Announce({0x100, 0x200, 0x300, 0x400});
    Pump(2);
    EXPECT_EQ(dsp.freed, (std::vector<uint32_t>{0x100, 0x200, 0x300}));
    Pump(2);  // the DSP has not moved on
    EXPECT_EQ(dsp.freed.size(), 3u);
    Pump(1);
    EXPECT_EQ(dsp.freed, (std::vector<uint32_t>{0x100, 0x200, 0x300, 0x400, 0x100, 0x200}));
    EXPECT_EQ(dsp.blockReads, (std::vector<uint32_t>{0x101, 0x201, 0x301, 0x401, 0x101, 0x201}));
    EXPECT_EQ(session->sent.size(), 6u);
    EXPECT_EQ(dsp.locks, 3);
    EXPECT_EQ(dsp.unlocks, 3);
}

TEST_F(KAudioPump, StreamsTheChannelsBehindTheKeptOnesAndWritesTheAnswerBack) {
    Announce({0x100});
    dsp.SetDspBytes(0x100, {0xAA, 0xAA});
    dsp.SetDspBytes(0x101, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    session->answers.push_back({7, 7, 7, 7, 8, 8, 8, 8});
    Pump(0);
    ASSERT_EQ(session->sent.size(), 1u);
    EXPECT_EQ(session->sent[0].frameSize, 8);
    EXPECT_EQ(session->sent[0].channels, 2);
    EXPECT_EQ(session->sent[0].data, (Bytes{2, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(dsp.DspBytes(0x101, 12), (Bytes{1, 1, 1, 1, 7, 7, 7, 7, 8, 8, 8, 8}));
    EXPECT_EQ(dsp.DspBytes(0x100, 2), (Bytes{0, 0}));  // free for the DSP again
}

TEST_F(KAudioPump, AnAnswerNeverReachesBeyondTheBuffer) {
    Announce({0x100});
    dsp.SetDspBytes(0x107, {0x55, 0x55});
    session->answers.push_back(Bytes(64, 9));
    Pump(0);
    EXPECT_EQ(dsp.DspBytes(0x101, 14), (Bytes{0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0x55, 0x55}));
}

TEST_F(KAudioPump, NoAnswerGivesTheDspSilence) {
    Announce({0x100});
    dsp.SetDspBytes(0x101, Bytes(12, 1));
    Pump(0);
    EXPECT_EQ(dsp.DspBytes(0x101, 12),
              (Bytes{1, 1, 1, 1, 0xD5, 0xD5, 0xD5, 0xD5, 0xD5, 0xD5, 0xD5, 0xD5}));
}

TEST_F(KAudioPump, ARecordingBoardSendsButTakesNothingBack) {
    Announce({0x100});
    dsp.SetDspBytes(0x101, Bytes(12, 1));
    session->answers.push_back(Bytes(8, 9));
    Pump(0, true);
    EXPECT_EQ(session->sent.size(), 1u);
    EXPECT_EQ(session->answers.size(), 1u);
    EXPECT_EQ(dsp.DspBytes(0x101, 12), Bytes(12, 1));
    EXPECT_EQ(dsp.freed, (std::vector<uint32_t>{0x100}));
}

TEST_F(KAudioPump, AFailedReadIsNotSent) {
    Announce({0x100, 0x200});
    dsp.wordsFail = true;
    Pump(1);
    EXPECT_TRUE(dsp.freed.empty());  // the index itself could not be read
    dsp.wordsFail = false;
    dsp.blocksFail = true;
    Pump(0);
    EXPECT_TRUE(session->sent.empty());
    EXPECT_EQ(dsp.freed, (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(ApiLogCount("Could not send audio to server"), 1u);
}

TEST_F(KAudioPump, AnIndexOutsideTheAnnouncedBuffersPumpsNothing) {
    Announce({0x100, 0x200});
    Pump(2);
    EXPECT_TRUE(dsp.blockReads.empty());
    EXPECT_EQ(ApiLogCount("Invalid DSP audio buffer index 2 (buffers=2)"), 1u);
}

TEST_F(KAudioPump, NothingIsPumpedWithoutACompleteListOfBuffers) {
    pump.StoreAddress(0x100);
    Pump(0);
    EXPECT_TRUE(dsp.blockReads.empty());
    EXPECT_EQ(dsp.locks, 0);
}

TEST_F(KAudioPump, AnEmptyListOfBuffersPumpsNothing) {
    Announce({});
    Pump(0);
    EXPECT_TRUE(dsp.blockReads.empty());
}

TEST_F(KAudioPump, TheListHoldsSixteenAddresses) {
    for (uint16_t n = 0; n < KMixerAudioPump::MaxBuffers; ++n)
        pump.StoreAddress(static_cast<uint16_t>(0x100 + n));
    EXPECT_THROW(pump.StoreAddress(0x500), KDeviceException);
    EXPECT_EQ(pump.GetBufferCount(), 16u);
}

TEST_F(KAudioPump, TheAudioSessionOpensOnlyForChannelsWithoutVoip) {
    KMixerTransport::InstallSessions([](KMixerDevice&) -> std::unique_ptr<KMixerAudioSession> {
        return std::make_unique<KTestSession>();
    });
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml",
        "Network:\n  LocalAudioInterface: 10.1.2.3\n");
    KTestBoard& all = Board(0, 2);
    all.SetVoip(3);
    all.InitializeAudioManager();
    EXPECT_EQ(all.AudioPump().GetSession(), nullptr);
    EXPECT_EQ(all.AudioPump().GetBuffer(), Bytes(12, 0xD5));

    KTestBoard& some = Board(0, 2);
    some.SetVoip(1);
    some.InitializeAudioManager();
    auto* opened = dynamic_cast<KTestSession*>(some.AudioPump().GetSession());
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->opened.size(), 1u);
    EXPECT_EQ(opened->opened[0].address, "10.1.2.3");
    EXPECT_EQ(opened->opened[0].serial, 4711u);
    EXPECT_EQ(opened->opened[0].channels, 2u);
    EXPECT_EQ(opened->opened[0].frame, 8);
    EXPECT_EQ(opened->opened[0].codec, 1u);
    EXPECT_EQ(opened->opened[0].format, 0u);
    KMixerTransport::InstallSessions(nullptr);
}

}  // namespace
