// The older serial audio port driver pelmo_am17_mcasp: the audio port is
// read and written from user space, one user buffer per call.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "board/drivers/tests/KMcaspDriverTestSupport.h"

namespace drivers::test {
namespace {

using Lines = std::vector<std::string>;

class KMcaspAudioTest : public KMcaspFixture {
protected:
    void SetUp() override {
        KMcaspFixture::SetUp();
        Load(kmcasp_plain);
    }
    // The first read starts the port; a read of no bytes then stops at the
    // size check.
    long Start(uint32_t blocks, uint32_t bits = 8) {
        EXPECT_EQ(Configure(kAudio, 32, bits, blocks), 0);
        EXPECT_EQ(kmcasp_open(kAudio), 0);
        return kmcasp_read(kAudio, chip.UserAlloc(1), 0);
    }
    long Read(Bytes& into, size_t size) {
        const uint32_t at = chip.UserAlloc(size);
        const long result = kmcasp_read(kAudio, at, size);
        into = UserRead(at, size);
        return result;
    }
    long Write(uint8_t fill, size_t size) {
        return kmcasp_write(kAudio, UserBytes(Bytes(size, fill)), size);
    }
    void RunPeriods(unsigned periods, unsigned blocks = 32) {
        ASSERT_TRUE(chip.mcasp.RunFrames(periods * blocks));
    }
    // What each period sent carried: its byte when the whole period holds
    // one value, else -1.
    std::vector<int> SentPeriods(size_t period = 1024) {
        const Bytes sent = chip.mcasp.Sent(kAudio);
        std::vector<int> periods;
        for (size_t at = 0; at + period <= sent.size(); at += period) {
            const uint8_t first = sent[at];
            bool uniform = true;
            for (size_t i = at; i < at + period; ++i)
                uniform &= sent[i] == first;
            periods.push_back(uniform ? first : -1);
        }
        return periods;
    }
    KmcaspAudioStats Stats() {
        const auto result =
            CallIoctl([](unsigned c, kos_uaddr a) { return kmcasp_ioctl(kAudio, c, a); },
                      KMCASP_AUDIO_STATS, KmcaspAudioStats{9, 9});
        EXPECT_EQ(result.result, 0);
        return result.record;
    }
};

TEST_F(KMcaspAudioTest, TheBlocksGiveTheRingAndTheUserBuffers) {
    struct Case {
        uint32_t blocks;
        uint32_t period;  // bytes; also one user buffer
        unsigned buffers;
    };
    const Case cases[] = {{32, 1024, 8}, {5, 256, 32}, {100, 2048, 4}, {0, 1024, 8}, {64, 2048, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        Unload();
        chip.Reset();
        Load(kmcasp_plain);
        ASSERT_EQ(Start(c.blocks), -EPERM);
        // Three periods a ring, each direction's set moving one period.
        EXPECT_EQ(chip.edma.SlotsAllocated(), 6u);
        EXPECT_EQ(chip.edma.Read(2).a_b_cnt, c.period << 16 | 1);
        // The receive ring's sets (allocated after the transmit ring's)
        // cover three consecutive periods of one SRAM ring.
        EXPECT_EQ(chip.edma.Read(68).dst - chip.edma.Read(67).dst, c.period);
        EXPECT_EQ(chip.edma.Read(69).dst - chip.edma.Read(67).dst, 2 * c.period);
        EXPECT_EQ(chip.edma.SramAllocations(), 4u);
        EXPECT_EQ(chip.KernelAllocations(), 2u * c.buffers);
        EXPECT_EQ(Write(1, c.period + 1), -EPERM);
        EXPECT_EQ(Write(1, c.period - 1), -EPERM);
        // Nothing sent yet: every user buffer takes one write, then the ring is full.
        for (unsigned i = 0; i < c.buffers; ++i)
            ASSERT_EQ(Write(uint8_t(i), c.period), long(c.period)) << i;
        EXPECT_EQ(Write(1, c.period), -EINTR);
        Bytes in;
        EXPECT_EQ(Read(in, c.period - 1), -EPERM);
    }
}

TEST_F(KMcaspAudioTest, AReadReturnsTheNextReceivedPeriod) {
    ASSERT_EQ(Start(32), -EPERM);
    RunPeriods(2);
    Bytes in;
    for (uint64_t period = 0; period < 2; ++period) {
        ASSERT_EQ(Read(in, 1024), 1024);
        // Frame by frame, slot by slot, as the port received them.
        for (size_t i = 0; i < 1024; ++i) {
            const uint64_t frame = period * 32 + i / 32;
            ASSERT_EQ(in[i], uint8_t(frame * 7 + i % 32)) << period << " " << i;
        }
    }
    // The next one waits for the port; a signal ends the wait.
    const int idle = TestClock().Waiters();
    auto blocked = std::async(std::launch::async, [&] {
        Bytes later;
        return Read(later, 1024);
    });
    ASSERT_TRUE(TestClock().AwaitWaiters(idle + 1, 5000));
    chip.SignalWaiters();
    EXPECT_EQ(blocked.get(), -ERESTARTSYS);
}

TEST_F(KMcaspAudioTest, TheIdleCodeGoesOutUntilTheWriterHasBufferedAndAgainAfterAnUnderrun) {
    ASSERT_EQ(Start(32), -EPERM);
    // While N - 1 = 7 buffers are written the port sends the idle code.
    for (uint8_t value = 1; value <= 7; ++value) {
        ASSERT_EQ(Write(value, 1024), 1024);
        RunPeriods(1);
    }
    // The ring's first three periods went out as they were (zeros); each
    // period's interrupt fills the ring period that goes out three periods
    // later: the idle code while buffering, then the buffers in order.
    RunPeriods(9);
    const std::vector<int> periods = SentPeriods();
    ASSERT_EQ(periods.size(), 16u);
    EXPECT_EQ(std::vector<int>(periods.begin(), periods.begin() + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(std::vector<int>(periods.begin() + 3, periods.begin() + 9),
              std::vector<int>(6, 0xD5));
    EXPECT_EQ(std::vector<int>(periods.begin() + 9, periods.end()),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Stats().txResyncs, 0u);
    // The writer fell behind: the ring ran dry, the idle code goes out.
    RunPeriods(4);
    const std::vector<int> after = SentPeriods();
    EXPECT_EQ(std::vector<int>(after.begin() + 16, after.end()), std::vector<int>(4, 0xD5));
    // The next write counts one resynchronisation and buffers again.
    ASSERT_EQ(Write(21, 1024), 1024);
    const KmcaspAudioStats stats = Stats();
    EXPECT_EQ(stats.txResyncs, 1u);
    EXPECT_EQ(stats.reserved, 0u);
    EXPECT_EQ(Stats().txResyncs, 0u) << "read and reset";
    for (uint8_t value = 22; value <= 27; ++value)
        ASSERT_EQ(Write(value, 1024), 1024);
    RunPeriods(5);
    const std::vector<int> resumed = SentPeriods();
    // Sending resumes with the buffer written first after the underrun.
    EXPECT_EQ(std::vector<int>(resumed.begin() + 20, resumed.end()),
              (std::vector<int>{0xD5, 0xD5, 0xD5, 21, 22}));
}

TEST_F(KMcaspAudioTest, WithTheFrameHookTheFarEndGivesEachFrameAndTakesTheOneBefore) {
    std::vector<Bytes> heard;
    std::vector<unsigned> widths;
    chip.mcasp.audioFrame = [&](uint64_t frame, unsigned width, const Bytes& sent, Bytes& received) {
        heard.push_back(sent);
        widths.push_back(width);
        for (size_t i = 0; i < received.size(); ++i)
            received[i] = uint8_t(frame * 3 + i);
    };
    ASSERT_EQ(Start(32), -EPERM);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Write(0x42, 1024), 1024) << i;
    // Six periods: the eight user buffers of the receive ring do not wrap.
    RunPeriods(6);
    ASSERT_EQ(heard.size(), 6u * 32);
    EXPECT_EQ(widths, std::vector<unsigned>(heard.size(), 1u));
    EXPECT_EQ(heard[0], Bytes(32, 0xFF)) << "nothing was sent before the first frame";
    // The ring's first three periods as they were, then the written
    // buffers; the far end hears each frame one frame late.
    EXPECT_EQ(heard[1], Bytes(32, 0x00));
    EXPECT_EQ(heard[3 * 32], Bytes(32, 0x00));
    EXPECT_EQ(heard[3 * 32 + 1], Bytes(32, 0x42));
    EXPECT_EQ(heard.back(), Bytes(32, 0x42));
    EXPECT_TRUE(chip.mcasp.Sent(kAudio).empty()) << "the hook's frames are not kept";
    Bytes in;
    for (uint64_t period = 0; period < 2; ++period) {
        ASSERT_EQ(Read(in, 1024), 1024);
        for (size_t i = 0; i < 1024; ++i)
            ASSERT_EQ(in[i], uint8_t((period * 32 + i / 32) * 3 + i % 32)) << period << " " << i;
    }
}

TEST_F(KMcaspAudioTest, RefusalsOfTheAudioPort) {
    // Before the first start there is no user buffer to write.
    ASSERT_EQ(kmcasp_open(kAudio), 0);
    EXPECT_EQ(Write(1, 1024), -EPERM);
    EXPECT_EQ(kmcasp_release(kAudio), 0);
    ASSERT_EQ(Start(32), -EPERM);
    // A copy that fails is reported and queues nothing.
    EXPECT_EQ(kmcasp_write(kAudio, 0x100, 1024), -EFAULT);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Write(1, 1024), 1024) << i;
    RunPeriods(1);
    EXPECT_EQ(kmcasp_read(kAudio, 0x100, 1024), -EFAULT);
    // Statistics: audio port only, with a place to write them.
    EXPECT_EQ(Ioctl(kControl, KMCASP_AUDIO_STATS, KmcaspAudioStats{}), -EINVAL);
    EXPECT_EQ(kmcasp_ioctl(kAudio, KMCASP_AUDIO_STATS, 0), -EINVAL);
    EXPECT_EQ(kmcasp_ioctl(kAudio, KMCASP_AUDIO_STATS, 0x100), -EINVAL);
    // No packet-engine commands here.
    EXPECT_EQ(kmcasp_ioctl(kAudio, KMCASP_PRU_START, 0), 0);
    EXPECT_EQ(kmcasp_read(kControl, chip.UserAlloc(4), 4), -EINVAL);
}

TEST_F(KMcaspAudioTest, WithoutTheFpgaClockTheFirstReadFailsUntilTheClockIsBack) {
    chip.mcasp.fpgaClock[kAudio] = false;
    EXPECT_EQ(Start(32), -ESRCH);
    EXPECT_EQ(chip.KernelLog().size(), 4u);
    chip.mcasp.fpgaClock[kAudio] = true;
    EXPECT_EQ(kmcasp_read(kAudio, chip.UserAlloc(1), 0), -EPERM) << "started this time";
    EXPECT_TRUE(chip.mcasp.Running(kAudio));
    EXPECT_EQ(chip.KernelLog().size(), 4u);
}

TEST_F(KMcaspAudioTest, TheControlPortWorksAsInTheCombinedDriver) {
    ASSERT_EQ(kmcasp_open(kControl), 0);
    chip.mcasp.controlFarEnd = [](uint8_t sent) { return uint8_t(~sent); };
    const uint32_t reply = chip.UserAlloc(2);
    ASSERT_EQ(
        Ioctl(kControl, KMCASP_BURST_RW, KmcaspBurst{2, UserBytes({0x0F, 0x55}), reply, 0, 0}), 0);
    EXPECT_EQ(UserRead(reply, 2), (Bytes{0xF0, 0xAA}));
    EXPECT_FALSE(chip.DeviceAdded(KPOL_MAJOR, 0)) << "no packet engine in this driver";
}

}  // namespace
}  // namespace drivers::test
