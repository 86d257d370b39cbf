/*
 * Drives the combined driver kmcasp_offload through its entry points against a simulated chip,
 * then compares return codes, port registers, DMA sets, wire bytes and the kernel log. A test
 * loads the driver, opens a port and issues ioctls: bursts and GPIO writes run on the control
 * port, while KMCASP_PRU_START fills a parameter block in ARM RAM and starts the audio port.
 * Faults that concern loading must be injected before the load, and after any chip.Reset(). The
 * chip accumulates sent bytes, GBLCTL writes and log lines, so tests that look at later activity
 * compare with totals or with a count saved earlier.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <string>

#include "board/drivers/tests/KMcaspDriverTestSupport.h"
#include "kpol_core.h"

namespace drivers::test {
namespace {

using soc::KMcasp;
using soc::KSoc;
using Lines = std::vector<std::string>;

// Byte offsets of port registers, as Reg() takes them.
constexpr size_t kXfmt = 0xA8, kRfmt = 0x68, kAfsxctl = 0xAC, kAfsrctl = 0x6C, kAclkxctl = 0xB0,
                 kXtdm = 0xB8, kRtdm = 0x78, kPfunc = 0x10, kPdir = 0x14;
constexpr size_t kPru0Control = 0x7000;

// A far end that answers each byte with the one sent `latency` byte times
// before (zeros until then).
std::function<uint8_t(uint8_t)> DelayLine(size_t latency) {
    // The queue is shared by the copies that std::function makes, so its content lives on from one
    // burst to the next. Pushing before taking the front lets latency 0 work: the byte just pushed
    // comes straight back, and the queue is never empty when front() is called.
    auto line = std::make_shared<std::deque<uint8_t>>(latency, 0);
    return [line](uint8_t sent) {
        line->push_back(sent);
        const uint8_t out = line->front();
        line->pop_front();
        return out;
    };
}

// Consecutive values make a shifted or swapped reply visible; they wrap at 256.
Bytes Sequence(size_t n, uint8_t first) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

// Builds a stream record that differs between tests only in its sizes. The accepted records in
// this suite satisfy packetSize = channels * groups * 8 + 8, for example 32 * 4 * 8 + 8 = 1032 or
// 16 * 4 * 8 + 8 = 520.
KmcaspPruConfig PruConfig(uint32_t packetSize, uint32_t packets, uint16_t channels,
                          uint16_t groups) {
    KmcaspPruConfig c{};
    const uint8_t local[6] = {0x0A, 0x5C, 0x71, 0x00, 0x04, 0xD2};
    const uint8_t server[6] = {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    memcpy(c.stream.localMac, local, 6);
    memcpy(c.stream.serverMac, server, 6);
    c.stream.localIp = 0x0A00000A;   // 10.0.0.10 in network byte order
    c.stream.serverIp = 0x0100000A;  // 10.0.0.1
    c.stream.localPort = 0x8813;     // 5000
    c.stream.serverPort = 0x8913;    // 5001
    c.packetSize = packetSize;
    c.packetsPerPeriod = packets;
    c.channels = channels;
    c.groups = groups;
    return c;
}

// The fixture's helpers wrap the ioctls and leave the result to the caller, so that the same
// helper serves for successes and refusals. Only Load and Open check for themselves or leave it to
// the base class.
class KMcaspDriverTest : public KMcaspFixture {
protected:
    void Load() { KMcaspFixture::Load(kmcasp_offload); }
    void Open(unsigned minor) { ASSERT_EQ(kmcasp_open(minor), 0); }
    // One burst: the reply (length bytes) and the result.
    long Burst(const Bytes& send, uint32_t delay, Bytes* reply, uint32_t master = 0) {
        // A null reply becomes address 0, which asks the driver for no reply. Otherwise one spare
        // byte is allocated, so even an empty burst has a buffer. The buffer is read back whatever
        // the result, hence the reply means something only when the result is 0.
        const uint32_t replyAt = reply ? chip.UserAlloc(send.size() + 1) : 0;
        const long result =
            Ioctl(kControl, KMCASP_BURST_RW,
                  KmcaspBurst{uint32_t(send.size()), UserBytes(send), replyAt, delay, master});
        if (reply)
            *reply = UserRead(replyAt, send.size());
        return result;
    }
    uint32_t Reg(unsigned port, size_t offset) { return chip.mcasp.Register(port, offset); }
    // Reads the 32-bit words from byte offset `from` up to but not including `to`: 0x00 to 0x38
    // gives 14 words.
    std::vector<uint32_t> Block(size_t from, size_t to) {
        std::vector<uint32_t> words;
        for (size_t offset = from; offset < to; offset += 4)
            words.push_back(chip.ArmRam(offset));
        return words;
    }
    long PruStart(const KmcaspPruConfig& config) { return Ioctl(kAudio, KMCASP_PRU_START, config); }
};

TEST_F(KMcaspDriverTest, LoadSetsUpBothPortsAndThePacketEngine) {
    Load();
    EXPECT_TRUE(chip.RegionRegistered(KMCASP_MAJOR));
    EXPECT_TRUE(chip.DeviceAdded(KMCASP_MAJOR, 0));
    EXPECT_TRUE(chip.DeviceAdded(KMCASP_MAJOR, 1));
    EXPECT_TRUE(chip.DeviceAdded(KPOL_MAJOR, 0));
    EXPECT_TRUE(chip.MemoryClaimed(KMcasp::Base[0]));
    EXPECT_TRUE(chip.MemoryClaimed(KMcasp::Base[1]));
    EXPECT_EQ(chip.clockEnables, 3) << "mcasp0, mcasp1, pru";
    // Events 1/0 (control port, queue 1) and 3/2 (audio port, queue 0).
    for (unsigned channel = 0; channel < 4; ++channel) {
        EXPECT_TRUE(chip.edma.ChannelAllocated(channel)) << channel;
        EXPECT_EQ(chip.edma.ChannelQueue(channel), channel < 2 ? 1 : 0) << channel;
    }
    // The four sets are two for transmit and two for receive, all for the audio port; the SRAM
    // buffers counted next belong to the control port, as the audio port gets its own only when it
    // starts.
    EXPECT_EQ(chip.edma.SlotsAllocated(), 4u) << "a ring of two sets each way";
    EXPECT_EQ(chip.edma.SramAllocations(), 2u) << "the control port's two buffers";
    EXPECT_TRUE(chip.RaiseIrq(KSoc::McaspErrorIrq));
    EXPECT_TRUE(chip.KernelLog().empty());
    // The audio port's ring: each set linked to the next, the last to the first.
    const kos_edma_param first = chip.edma.Read(64), second = chip.edma.Read(65);
    // The low half of link_bcntrld holds the address of the next parameter set. Sets are 32 bytes
    // each from 0x4000, so set 65 lies at 0x4000 + 32 * 65 = 0x4820. Without the link back to set
    // 64 the ring would end after two periods.
    EXPECT_EQ(first.link_bcntrld & 0xFFFF, 0x4000u + 32 * 65);
    EXPECT_EQ(second.link_bcntrld & 0xFFFF, 0x4000u + 32 * 64);
    EXPECT_EQ(first.opt, KOS_EDMA_TCINTEN | KOS_EDMA_TCC(3));
    EXPECT_EQ(first.dst, KMcasp::Base[1] + KMcasp::DataPort);
}

// One fault and its visible outcome. The log is compared as a whole, so both the wording and the
// order of the messages count.
struct LoadFailure {
    const char* name;
    std::function<void(KSoc&)> inject;
    int result;
    Lines log;
};

TEST_F(KMcaspDriverTest, AFailedLoadLeavesNothingBehind) {
    // Each fault hits a different resource, so the clean-up is checked from different depths of
    // the load. With slotsLeft = 3 the transmit ring takes two sets and the receive ring one, so
    // the failure comes at receive slot 1 with three sets to give back.
    const LoadFailure cases[] = {
        {"region",
         [](KSoc& c) { c.busyRegions.insert(KMCASP_MAJOR); },
         -ENODEV,
         {"warn: kmcasp: can't register device major 245 [-16]"}},
        {"memory",
         [](KSoc& c) { c.busyMemory.insert(KMcasp::Base[1]); },
         -EBUSY,
         {"err: kmcasp.1: memory region already claimed"}},
        {"remap",
         [](KSoc& c) { c.unmappable.insert(KMcasp::Base[0]); },
         -EBUSY,
         {"err: kmcasp.0: could not remap memory region"}},
        {"clock",
         [](KSoc& c) { c.missingClocks.insert("mcasp1"); },
         -ENODEV,
         {"err: kmcasp.1: can't get clock device"}},
        {"tx channel",
         [](KSoc& c) { c.edma.refusedEvents.insert(3); },
         -ENODEV,
         {"err: kmcasp.1: can't get dma channel dir 1 [ -16 ]",
          "err: kmcasp.1: can't setup dma tx channel"}},
        {"rx channel",
         [](KSoc& c) { c.edma.refusedEvents.insert(0); },
         -ENODEV,
         {"err: kmcasp.0: can't get dma channel dir 0 [ -16 ]",
          "err: kmcasp.0: can't setup dma rx channel"}},
        {"ring slot",
         [](KSoc& c) { c.edma.slotsLeft = 3; },
         -ENODEV,
         {"err: kmcasp.1: can't get dma slot 1 dir 0",
          "err: kmcasp.1: can't setup dma rx channel"}},
        {"sram",
         [](KSoc& c) { c.edma.sramRefused = true; },
         -ENODEV,
         {"err: kmcasp.0: can't setup dma SRAM buffers"}},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset removes the fault of the case before; it has to come ahead of inject, or it
        // would wipe the new fault too.
        chip.Reset();
        c.inject(chip);
        // The init function is called directly because its error code is part of what is checked.
        EXPECT_EQ(kmcasp_init(devices, &engine, &kmcasp_offload), c.result);
        EXPECT_EQ(chip.KernelLog(), c.log);
        EXPECT_FALSE(chip.DeviceAdded());
        EXPECT_FALSE(chip.RegionRegistered(KMCASP_MAJOR));
        EXPECT_FALSE(chip.RegionRegistered(KPOL_MAJOR));
        EXPECT_FALSE(chip.MemoryClaimed(KMcasp::Base[0]));
        EXPECT_FALSE(chip.MemoryClaimed(KMcasp::Base[1]));
        EXPECT_EQ(chip.edma.SramAllocations(), 0u);
        EXPECT_EQ(chip.edma.SlotsAllocated(), 0u);
        for (unsigned channel = 0; channel < 4; ++channel)
            EXPECT_FALSE(chip.edma.ChannelAllocated(channel)) << channel;
        // Clock enables are a balance, so 0 means that each enable made before the failure was
        // undone.
        EXPECT_EQ(chip.clockEnables, 0);
        EXPECT_EQ(chip.foreignReleases, 0);
    }
}

// The error interrupt only serves reporting, so failing to get it costs a warning and not the
// load. RaiseIrq then returns false, as no handler is registered.
TEST_F(KMcaspDriverTest, WithoutTheErrorInterruptTheLoadGoesOn) {
    chip.refusedIrqs.insert(KSoc::McaspErrorIrq);
    Load();
    EXPECT_EQ(chip.KernelLog(), (Lines{"warn: kmcasp.1: warning, error interrupt not registered"}));
    EXPECT_FALSE(chip.RaiseIrq(KSoc::McaspErrorIrq));
}

TEST_F(KMcaspDriverTest, TheErrorInterruptClearsAndReportsTheErrorFlags) {
    Load();
    struct Case {
        uint32_t rstat, xstat;
        Lines log;
        uint32_t rstatAfter, xstatAfter;
    };
    // Bit 0x100 decides whether the handler acts on a status register. With 0x107 it reports and
    // clears the low bits 0x7 and leaves 0x100; with 0x7 alone it does nothing. Bit 0x40 is
    // neither reported nor cleared: 0x1C0 yields 0x80 and leaves 0x140.
    const Case cases[] = {
        {0x107, 0, {"warn: kmcasp.1: rstat 0x0007"}, 0x100, 0},
        {0, 0x1C0, {"warn: kmcasp.1: rstat 0x0080"}, 0x140, 0x140},
        {0x7, 0x40, {}, 0x7, 0x40},  // no error bit: nothing touched
    };
    for (const Case& c : cases) {
        chip.Reset();
        Load();
        chip.mcasp.SetRegister(kAudio, KMcasp::Rstat, c.rstat);
        chip.mcasp.SetRegister(kAudio, KMcasp::Xstat, c.xstat);
        ASSERT_TRUE(chip.RaiseIrq(KSoc::McaspErrorIrq));
        EXPECT_EQ(chip.KernelLog(), c.log) << std::hex << c.rstat << " " << c.xstat;
        // A register that started at 0 is expected to stay 0, whatever its "after" column says.
        EXPECT_EQ(Reg(kAudio, KMcasp::Rstat), c.rstat == 0 ? 0 : c.rstatAfter);
        EXPECT_EQ(Reg(kAudio, KMcasp::Xstat), c.xstat == 0 ? 0 : c.xstatAfter);
    }
}

TEST_F(KMcaspDriverTest, OpenIsExclusiveAndOtherCommandsDoNothing) {
    Load();
    Open(kControl);
    EXPECT_EQ(kmcasp_open(kControl), -EBUSY);
    Open(kAudio);
    EXPECT_EQ(kmcasp_open(kAudio), -EBUSY);
    // An unknown command returns 0 without using its argument, here address 0. KMCASP_AUDIO_STATS
    // counts as unknown in this driver, whereas the plain driver refuses it on the control port
    // with -EINVAL.
    for (unsigned cmd : {0u, 0xC0105002u, unsigned(KMCASP_AUDIO_STATS), 0x5010u})
        EXPECT_EQ(kmcasp_ioctl(kControl, cmd, 0), 0) << std::hex << cmd;
    // Bursts belong to the control port.
    Bytes reply;
    EXPECT_EQ(Ioctl(kAudio, KMCASP_BURST_RW, KmcaspBurst{4, UserBytes({1, 2, 3, 4}), 0, 0, 0}),
              -EINVAL);
    EXPECT_EQ(Ioctl(kAudio, KMCASP_BURST_VECTOR_RW, KmcaspBurstVector{0, 0, 0, 0}), -EINVAL);
    // Release must give up the exclusive claim, or the port could not be opened again until the
    // driver is reloaded.
    EXPECT_EQ(kmcasp_release(kControl), 0);
    Open(kControl);
}

TEST_F(KMcaspDriverTest, AReplyIsWhatArrivedDelayByteTimesLater) {
    Load();
    Open(kControl);
    chip.mcasp.controlFarEnd = DelayLine(3);
    const Bytes send = Sequence(10, 0x40);
    Bytes reply;
    // With a delay of 3 the port transfers 13 bytes and the reply is taken from received offset 3
    // onwards, which cancels the far end's latency exactly.
    ASSERT_EQ(Burst(send, 3, &reply), 0);
    EXPECT_EQ(reply, send);
    // The wire saw the bytes and the delay's zeros.
    Bytes wire = send;
    wire.insert(wire.end(), 3, 0);
    EXPECT_EQ(chip.mcasp.Sent(kControl), wire);
    // Delay 0: the bytes that came in while sending.
    ASSERT_EQ(Burst(send, 0, &reply), 0);
    // The leading zeros are the three padding bytes of the previous burst, still queued in the
    // delay line.
    EXPECT_EQ(reply, (Bytes{0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}));
    // No reply address: the burst still goes out.
    ASSERT_EQ(Burst(send, 0, nullptr), 0);
    // The wire record runs over all three bursts: 10 + 3 bytes for the first, then 10 for each of
    // the other two.
    EXPECT_EQ(chip.mcasp.Sent(kControl).size(), 13u + 20u);
}

TEST_F(KMcaspDriverTest, ABurstHoldsAtMost2048Bytes) {
    Load();
    Open(kControl);
    const uint32_t data = UserBytes(Bytes(2048, 0x5A));
    const uint32_t reply = chip.UserAlloc(2048);
    struct Case {
        const char* name;
        KmcaspBurst burst;
        long result;
    };
    // The limit applies to length plus delay, since the padding passes through the same transfer.
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so checking the sum alone would let a huge
    // length through. Error codes are part of the interface: an unreachable reply gives -EINVAL,
    // unreachable send data -EFAULT.
    const Case cases[] = {
        {"2048 bytes", {2048, data, reply, 0, 0}, 0},
        {"length and delay 2048", {2000, data, reply, 48, 0}, 0},
        {"2049 bytes", {2049, data, reply, 0, 0}, -EINVAL},
        {"length and delay 2049", {2000, data, reply, 49, 0}, -EINVAL},
        {"the sum overflows", {0xFFFFFFF0u, data, reply, 0x20, 0}, -EINVAL},
        {"reply out of reach", {16, data, 0x100, 0, 0}, -EINVAL},
        {"send data out of reach", {16, 0x100, reply, 0, 0}, -EFAULT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ioctl(kControl, KMCASP_BURST_RW, c.burst), c.result) << c.name;
    EXPECT_EQ(kmcasp_ioctl(kControl, KMCASP_BURST_RW, 0x100), -EFAULT);
}

TEST_F(KMcaspDriverTest, AVectorBurstGathersItsPiecesAndScattersTheReply) {
    Load();
    Open(kControl);
    chip.mcasp.controlFarEnd = DelayLine(2);
    const Bytes a = Sequence(3, 0x10), b = Sequence(2, 0x20), c = Sequence(4, 0x30);
    const uint32_t replyA = chip.UserAlloc(3), replyC = chip.UserAlloc(4);
    // Nine bytes and a delay of 2 make 11 on the wire. The reply pieces start at received offsets
    // 2, 5 and 7, so skipping the middle piece without counting its two bytes would put the wrong
    // data into replyC.
    const KmcaspVector vectors[3] = {
        {UserBytes(a), replyA, 3}, {UserBytes(b), 0, 2}, {UserBytes(c), replyC, 4}};
    const uint32_t table = chip.UserAlloc(sizeof vectors);
    chip.UserWrite(table, vectors, sizeof vectors);
    ASSERT_EQ(Ioctl(kControl, KMCASP_BURST_VECTOR_RW, KmcaspBurstVector{table, 3, 2, 0}), 0);
    EXPECT_EQ(chip.mcasp.Sent(kControl),
              (Bytes{0x10, 0x11, 0x12, 0x20, 0x21, 0x30, 0x31, 0x32, 0x33, 0, 0}));
    // The piece without a reply address still moved the offsets on.
    EXPECT_EQ(UserRead(replyA, 3), a);
    EXPECT_EQ(UserRead(replyC, 4), c);
}

TEST_F(KMcaspDriverTest, AVectorBurstHoldsAtMost31PiecesAnd2048Bytes) {
    Load();
    Open(kControl);
    const uint32_t data = UserBytes(Bytes(2048, 1));
    // Builds `count` pieces of equal length over one shared buffer, except that the last has its
    // own length, which lets a caller land exactly on the limit or one byte past it.
    auto run = [&](size_t count, uint32_t length, uint32_t delay, uint32_t lastLength) {
        std::vector<KmcaspVector> vectors(count, KmcaspVector{data, 0, length});
        vectors.back().length = lastLength;
        const uint32_t table = chip.UserAlloc(count * sizeof(KmcaspVector));
        chip.UserWrite(table, vectors.data(), count * sizeof(KmcaspVector));
        return Ioctl(kControl, KMCASP_BURST_VECTOR_RW,
                     KmcaspBurstVector{table, uint32_t(count), delay, 0});
    };
    // 30 * 66 = 1980, so the last piece has 68 bytes and the total is 2048. With a delay of 2 the
    // last piece may have only 66, and 67 is refused.
    EXPECT_EQ(run(31, 66, 0, 2048 - 30 * 66), 0);
    // Only 32 bytes in total, so this refusal can come only from the number of pieces.
    EXPECT_EQ(run(32, 1, 0, 1), -EINVAL);
    EXPECT_EQ(run(31, 66, 2, 2048 - 30 * 66 - 2), 0);
    EXPECT_EQ(run(31, 66, 2, 2048 - 30 * 66 - 1), -EINVAL);
    EXPECT_EQ(run(2, 1024, 0, 1025), -EINVAL);
    EXPECT_EQ(Ioctl(kControl, KMCASP_BURST_VECTOR_RW, KmcaspBurstVector{0x100, 2, 0, 0}), -EINVAL);
}

TEST_F(KMcaspDriverTest, TheControlPortIsProgrammedForBurstsAfterEachOpen) {
    Load();
    struct Case {
        uint32_t master;
        uint32_t pdir, aclkxctl;
        std::vector<uint32_t> gblctl;
    };
    // Each GBLCTL write keeps the bits set so far and adds a group: 0x100, 0x404, 0x808 and 0x1010
    // turn 0 into 0x1D1C step by step. Master mode sets 0x200 ahead of these, and also adds
    // 0x04000000 to PDIR and 0x20 to ACLKXCTL.
    const Case cases[] = {
        {0, 0x10000800, 0, {0, 0x100, 0x504, 0xD0C, 0x1D1C}},
        {1, 0x14000800, 0x20, {0, 0x200, 0x300, 0x704, 0xF0C, 0x1F1C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        Open(kControl);
        // Counted after the open and before the burst, so the sequence compared below is the start
        // made by the burst itself, without the writes of an earlier round.
        const size_t before = chip.mcasp.GblctlWrites(kControl).size();
        ASSERT_EQ(Burst({1, 2}, 0, nullptr, c.master), 0);
        EXPECT_EQ(Reg(kControl, kXfmt), 0x1A032u);
        EXPECT_EQ(Reg(kControl, kRfmt), 0x1C030u);
        EXPECT_EQ(Reg(kControl, kAfsxctl), 0x2u);
        EXPECT_EQ(Reg(kControl, kAfsrctl), 0u);
        EXPECT_EQ(Reg(kControl, kXtdm), 1u);
        EXPECT_EQ(Reg(kControl, kRtdm), 1u);
        EXPECT_EQ(Reg(kControl, kPfunc), 0xEA00D7FFu);
        EXPECT_EQ(Reg(kControl, kPdir), c.pdir);
        EXPECT_EQ(Reg(kControl, kAclkxctl), c.aclkxctl);
        EXPECT_EQ(Reg(kControl, 0x180 + 4 * 11), 1u);
        EXPECT_EQ(Reg(kControl, 0x180 + 4 * 13), 2u);
        const std::vector<uint32_t> writes = chip.mcasp.GblctlWrites(kControl);
        EXPECT_EQ(std::vector<uint32_t>(writes.begin() + long(before), writes.end()), c.gblctl);
        ASSERT_EQ(kmcasp_release(kControl), 0);
        // Compared with 0xEA00D7FF during the burst, release sets bits 11, 13, 26 and 28 again,
        // which turns the port's pins back into GPIOs.
        EXPECT_EQ(Reg(kControl, kPfunc), 0xFE00FFFFu);
        EXPECT_EQ(Reg(kControl, KMcasp::Gblctl), 0u);
        EXPECT_FALSE(chip.edma.ChannelStarted(0));
        EXPECT_FALSE(chip.edma.ChannelStarted(1));
    }
}

TEST_F(KMcaspDriverTest, WithoutTheFpgaClockEveryStepFailsUntilTheClockIsBack) {
    Load();
    Open(kControl);
    chip.mcasp.fpgaClock[kControl] = false;
    chip.mcasp.controlFarEnd = DelayLine(0);
    Bytes reply;
    EXPECT_EQ(Burst({7, 8}, 0, &reply), -EFAULT) << "a failed start inside a burst";
    const Lines log = chip.KernelLog();
    ASSERT_EQ(log.size(), 4u);
    // The log names the bits of the failing step in decimal: 256 = 0x100, 1028 = 0x404, 2056 =
    // 0x808, 4112 = 0x1010. Four messages show that the start goes on through the remaining steps
    // after the first one fails.
    const char* values[] = {" 256", " 1028", " 2056", " 4112"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].rfind("err: kmcasp: GBLCTL write error [0x", 0), 0u) << log[i];
        // The + 1 skips the leading space of the value, since "] " already ends in one.
        EXPECT_TRUE(log[i].ends_with(std::string("] ") + (values[i] + 1))) << log[i];
    }
    chip.mcasp.fpgaClock[kControl] = true;
    // Spoils a format register so that the check after the next burst can tell a full
    // reprogramming from a mere restart.
    chip.mcasp.SetRegister(kControl, kXfmt, 0);
    ASSERT_EQ(Burst({7, 8}, 0, &reply), 0);
    EXPECT_EQ(reply, (Bytes{7, 8}));
    EXPECT_EQ(Reg(kControl, kXfmt), 0x1A032u) << "a failed start reprograms the port";
    EXPECT_EQ(chip.KernelLog().size(), 4u);
}

TEST_F(KMcaspDriverTest, AGpioWriteShiftsTheBytesOutAndKeepsThePinsUntilTheNextOpen) {
    Load();
    Open(kControl);
    ASSERT_EQ(Burst({1}, 0, nullptr), 0);
    const Bytes data = {0xA5, 0x01, 0x80, 0xFF};
    ASSERT_EQ(Ioctl(kControl, KMCASP_GPIO_RW, KmcaspGpioWrite{4, UserBytes(data), 0}), 0);
    EXPECT_EQ(chip.mcasp.GpioBytes(kControl), data);
    // Bit 11 is already part of 0xFE00FFFF, so this is the same value that release leaves: none of
    // the port's pins is in port mode.
    EXPECT_EQ(Reg(kControl, kPfunc), 0xFE00FFFFu | 1u << 11);
    EXPECT_EQ(Reg(kControl, kPdir), 1u << 11 | 0x04000000u);
    // Still GPIOs after the next burst of the same open...
    ASSERT_EQ(Burst({1}, 0, nullptr), 0);
    EXPECT_EQ(Reg(kControl, kPfunc), 0xFE00FFFFu | 1u << 11);
    // ... port pins again after close and open.
    ASSERT_EQ(kmcasp_release(kControl), 0);
    Open(kControl);
    ASSERT_EQ(Burst({1}, 0, nullptr), 0);
    EXPECT_EQ(Reg(kControl, kPfunc), 0xEA00D7FFu);
    // Refusals.
    EXPECT_EQ(Ioctl(kControl, KMCASP_GPIO_RW, KmcaspGpioWrite{2049, UserBytes(data), 0}), -EINVAL);
    // An unreachable buffer gives -EINVAL here, whereas a burst answers the same mistake in its
    // send data with -EFAULT.
    EXPECT_EQ(Ioctl(kControl, KMCASP_GPIO_RW, KmcaspGpioWrite{4, 0x100, 0}), -EINVAL);
    EXPECT_EQ(kmcasp_ioctl(kControl, KMCASP_GPIO_RW, 0x100), -EFAULT);
    EXPECT_TRUE(chip.KernelLog().empty());
    // The audio port has no buffers before its first start.
    EXPECT_EQ(Ioctl(kAudio, KMCASP_GPIO_RW, KmcaspGpioWrite{0, UserBytes(data), 0}), -EINVAL);
    // The missing buffers are refused even for a write of 0 bytes.
    EXPECT_EQ(chip.KernelLog(), (Lines{"err: kmcasp.1: error, one or more DMA buffers are NULL!"}));
}

TEST_F(KMcaspDriverTest, ASignalDuringTheBurstStopsTheTransfers) {
    Load();
    Open(kControl);
    chip.mcasp.stalled[kControl] = true;  // the port never asks for the data
    // The number of waiters is taken before the thread starts, so that idle + 1 means the burst is
    // asleep. A signal sent earlier would find nobody waiting, and burst.get() would then hang on
    // the stalled port.
    const int idle = TestClock().Waiters();
    auto burst = std::async(std::launch::async, [&] {
        Bytes reply;
        return Burst({1, 2, 3}, 0, &reply);
    });
    ASSERT_TRUE(TestClock().AwaitWaiters(idle + 1, 5000));
    EXPECT_TRUE(chip.edma.ChannelStarted(0));
    chip.SignalWaiters();
    EXPECT_EQ(burst.get(), -ERESTARTSYS);
    // Both channels have to be stopped on the way out: the port can ask for data later, and a
    // transfer left armed would then run into buffers the next burst uses.
    EXPECT_FALSE(chip.edma.ChannelStarted(0));
    EXPECT_FALSE(chip.edma.ChannelStarted(1));
    // The next burst is not ended by the stale one.
    chip.mcasp.stalled[kControl] = false;
    chip.mcasp.controlFarEnd = DelayLine(0);
    Bytes reply;
    ASSERT_EQ(Burst({4, 5}, 0, &reply), 0);
    EXPECT_EQ(reply, (Bytes{4, 5}));
}

TEST_F(KMcaspDriverTest, PruStartProgramsTheEngineAndStartsTheAudioPort) {
    Load();
    Open(kAudio);
    chip.SetPru(kPru0Control, 0xE);
    ASSERT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), 0);
    // The words are little-endian views of the record. The port word holds the server port in its
    // high half and the local port in its low half; the MAC 0A 5C 71 00 04 D2 becomes 0x00715C0A
    // and 0xD204; 0x00040020 is 4 groups above 32 channels.
    EXPECT_EQ(Block(0x00, 0x38), (std::vector<uint32_t>{2, 0x800108D0, 1032, 0x0A00000A, 0x0100000A,
                                                        0x89138813, 0x00715C0A, 0xD204, 0xC3B2A102,
                                                        0xE5D4, 1, 0, 0x00040020, 10240}));
    // Waking clears bit 2 only: 0xE becomes 0xA.
    EXPECT_EQ(chip.Pru(kPru0Control), 0xAu) << "the transmit program woken";
    EXPECT_EQ(Reg(kAudio, kXfmt), 0x1A032u);
    EXPECT_EQ(Reg(kAudio, kRfmt), 0x1C030u);
    EXPECT_EQ(Reg(kAudio, kAfsxctl), 0x1000u);
    EXPECT_EQ(Reg(kAudio, kAfsrctl), 0x1000u);
    // One bit per slot, so all 32 slots are active, where a control burst uses just the first.
    EXPECT_EQ(Reg(kAudio, kXtdm), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(kAudio, kRtdm), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(kAudio, kPfunc), 0xEA00FFFCu);
    EXPECT_EQ(Reg(kAudio, kPdir), 0x1u);
    EXPECT_TRUE(chip.mcasp.Running(kAudio));
    // Two from the load for the control port and two more that the audio start allocates.
    EXPECT_EQ(chip.edma.SramAllocations(), 4u);
    // Each direction moves one 1024-byte period per set.
    EXPECT_EQ(chip.edma.Read(2).a_b_cnt, 1024u << 16 | 1);
    EXPECT_TRUE(chip.KernelLog().empty());
}

TEST_F(KMcaspDriverTest, TheAudioPortFormatFollowsTheSlotWidth) {
    struct Case {
        uint32_t bits;
        uint32_t xfmt, rfmt;
        uint16_t groups;
        uint32_t master, pdir;
    };
    // The groups grow with the slot width because the packet has to fill the DMA period: 32 slots
    // of 2 bytes over 32 frames are 2048 bytes, which 32 * 8 * 8 matches. With the groups left at
    // 4 the wider formats would be refused before any register is written.
    const Case cases[] = {{8, 0x1A032, 0x1C030, 4, 0, 0x1},
                          {16, 0x1A074, 0x1C070, 8, 1, 0x04000001},
                          {32, 0x1A0F0, 0x1C0F0, 16, 0, 0x1},
                          {12, 0x1A032, 0x1C030, 4, 0, 0x1}};  // other widths count as 8
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        chip.Reset();
        Load();
        Open(kAudio);
        ASSERT_EQ(Configure(kAudio, 32, c.bits, 0, c.master), 0);
        // The 8 bytes come on top of the sample data and are not part of the DMA period.
        ASSERT_EQ(PruStart(PruConfig(32 * c.groups * 8 + 8, 1, 32, c.groups)), 0);
        EXPECT_EQ(Reg(kAudio, kXfmt), c.xfmt);
        EXPECT_EQ(Reg(kAudio, kRfmt), c.rfmt);
        EXPECT_EQ(Reg(kAudio, kPdir), c.pdir);
        EXPECT_EQ(Reg(kAudio, kAclkxctl), c.master ? 0x20u : 0u);
        Unload();
    }
}

TEST_F(KMcaspDriverTest, ARefusedPruStartLeavesTheBlockAlone) {
    Load();
    Open(kAudio);
    const std::vector<uint32_t> block = Block(0x00, 0x60);
    // One byte either side of 1032 contradicts the record's own channels and groups. A size of 7
    // is below the 8 extra bytes, so subtracting them unsigned would wrap. These refusals log
    // nothing, unlike the mismatch with the DMA period further down.
    EXPECT_EQ(PruStart(PruConfig(1033, 1, 32, 4)), -EFAULT);
    EXPECT_EQ(PruStart(PruConfig(1031, 1, 32, 4)), -EFAULT);
    EXPECT_EQ(PruStart(PruConfig(7, 1, 0, 0)), -EFAULT);
    EXPECT_EQ(kmcasp_ioctl(kAudio, KMCASP_PRU_START, 0x100), -EFAULT);
    EXPECT_EQ(Ioctl(kControl, KMCASP_PRU_START, PruConfig(1032, 1, 32, 4)), -ENODEV);
    EXPECT_TRUE(chip.KernelLog().empty());
    // A stream that does not fill the DMA period: 16 slots give 512 bytes.
    ASSERT_EQ(Configure(kAudio, 16, 8, 0), 0);
    // The record is consistent in itself, 1032 - 8 = 1024, but the port now moves 512 bytes a
    // period.
    EXPECT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), -EFAULT);
    EXPECT_EQ(chip.KernelLog(), (Lines{"err: kmcaspol: PRU buffer size/dma size does not match"}));
    EXPECT_EQ(Block(0x00, 0x60), block);
    EXPECT_FALSE(chip.mcasp.Running(kAudio));
    // It still starts once the record fits.
    ASSERT_EQ(PruStart(PruConfig(520, 1, 16, 4)), 0);
    EXPECT_TRUE(chip.mcasp.Running(kAudio));
}

TEST_F(KMcaspDriverTest, PruStartOnARunningPortOnlyChangesTheStream) {
    Load();
    Open(kAudio);
    ASSERT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), 0);
    // Pause clears only the engine's state word and leaves the audio port running, which is why
    // the following start takes the path without port programming.
    ASSERT_EQ(Ioctl(kAudio, KMCASP_PRU_PAUSE, PruConfig(0, 0, 0, 0)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    const size_t gblctl = chip.mcasp.GblctlWrites(kAudio).size();
    const uint64_t before = chip.Microseconds();
    KmcaspPruConfig moved = PruConfig(1032, 1, 32, 4);
    moved.stream.serverIp = 0x0200000A;
    moved.stream.serverPort = 0x8A13;
    ASSERT_EQ(PruStart(moved), 0);
    EXPECT_EQ(chip.ArmRam(0x10), 0x0200000Au);
    // Only the high half, the server port, has changed; its bytes 13 8A are port 5002 in network
    // order.
    EXPECT_EQ(chip.ArmRam(0x14), 0x8A138813u);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    EXPECT_EQ(chip.mcasp.GblctlWrites(kAudio).size(), gblctl) << "not restarted";
    // A start on a running port blocks its caller for at least 12 ms, so it does not suit a path
    // that must return quickly.
    EXPECT_GE(chip.Microseconds() - before, 12000u) << "the programs' grace period";
}

TEST_F(KMcaspDriverTest, PauseAndStatusOfThePacketEngine) {
    Load();
    Open(kAudio);
    // The words are planted by hand: pause and status work on the block alone and need no started
    // stream.
    chip.SetArmRam(0x00, 2);
    chip.SetArmRam(0x2C, 3);
    EXPECT_EQ(Ioctl(kAudio, KMCASP_PRU_PAUSE, PruConfig(0, 0, 0, 0)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    EXPECT_EQ(chip.ArmRam(0x2C), 0u);
    EXPECT_EQ(Ioctl(kControl, KMCASP_PRU_PAUSE, PruConfig(0, 0, 0, 0)), -ENODEV);
    chip.SetArmRam(0x50, 300);
    // A negative difference travels as its 32-bit pattern and must come out unchanged; the reader
    // has to treat it as signed.
    chip.SetArmRam(0x54, uint32_t(-3));
    chip.SetArmRam(0x58, 0xABCD);
    chip.SetArmRam(0x5C, 1032);
    const auto status = CallIoctl([](unsigned c, kos_uaddr a) { return kmcasp_ioctl(1, c, a); },
                                  KMCASP_PRU_STATUS, KmcaspPruStatus{});
    EXPECT_EQ(status.result, 0);
    EXPECT_EQ(status.record.txPackets, 300u);
    EXPECT_EQ(status.record.rxPacketDiff, uint32_t(-3));
    EXPECT_EQ(status.record.sbufs, 0xABCDu);
    EXPECT_EQ(status.record.bufferSize, 1032u);
    EXPECT_EQ(kmcasp_ioctl(kAudio, KMCASP_PRU_STATUS, 0), -EINVAL);
    EXPECT_EQ(kmcasp_ioctl(kAudio, KMCASP_PRU_STATUS, 0x100), -EINVAL);
    // The control port answers -EINVAL to a status request but -ENODEV to a pause.
    EXPECT_EQ(Ioctl(kControl, KMCASP_PRU_STATUS, KmcaspPruStatus{}), -EINVAL);
}

TEST_F(KMcaspDriverTest, ReleasingTheAudioPortStopsAndResetsTheEngine) {
    Load();
    Open(kAudio);
    ASSERT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), 0);
    // Bit 0 is set beforehand so that its clearing by the release, 0xB to 0xA, can be seen.
    chip.SetPru(kPru0Control, 0xB);
    ASSERT_EQ(kmcasp_release(kAudio), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    EXPECT_EQ(chip.Pru(kPru0Control), 0xAu);
    EXPECT_FALSE(chip.mcasp.Running(kAudio));
    EXPECT_FALSE(chip.edma.ChannelStarted(2));
    EXPECT_FALSE(chip.edma.ChannelStarted(3));
    // The next start programs the port again.
    Open(kAudio);
    const size_t gblctl = chip.mcasp.GblctlWrites(kAudio).size();
    ASSERT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), 0);
    // More GBLCTL writes prove a full start; had release left the port marked as running, this
    // start would only have changed the stream.
    EXPECT_GT(chip.mcasp.GblctlWrites(kAudio).size(), gblctl);
}

TEST_F(KMcaspDriverTest, WithoutTheFpgaClockTheAudioPortDoesNotStart) {
    Load();
    Open(kAudio);
    chip.mcasp.fpgaClock[kAudio] = false;
    EXPECT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), -ESRCH);
    EXPECT_EQ(chip.KernelLog().size(), 4u);
    chip.mcasp.fpgaClock[kAudio] = true;
    // The failed start leaves the port open and ready for another try, with no release in between.
    EXPECT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), 0);
    EXPECT_TRUE(chip.mcasp.Running(kAudio));
}

TEST_F(KMcaspDriverTest, WithoutTheEngineRegistersTheAudioPortDoesNotStart) {
    // Has to be set before the load. Loading and opening still succeed without the engine's
    // registers, and the error reaches the caller only when a stream is started.
    chip.unmappable.insert(KSoc::PruBase);
    Load();
    Open(kAudio);
    EXPECT_EQ(PruStart(PruConfig(1032, 1, 32, 4)), -ESRCH);
    EXPECT_EQ(chip.KernelLog(), (Lines{"err: kPOL: could not remap memory region",
                                       "err: Error starting PRU, Regs = NULL!"}));
}

TEST_F(KMcaspDriverTest, TheEngineDevicePointsTheDaemonToTheAudioPort) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    // The answer tells the caller that the offload is reached through the audio port's ioctls;
    // address 0 is enough, as no record is needed.
    EXPECT_EQ(kpol_ioctl(KPOL_CONFIGURE, 0), KPOL_OFFLOAD_IN_KMCASP);
    EXPECT_EQ(kpol_open(), -EBUSY);
    // Tried twice because a refused open must not change who holds the device: the second attempt
    // has to fail just like the first.
    EXPECT_EQ(kpol_open(), -EBUSY);
    kpol_release();
}

}  // namespace
}  // namespace drivers::test
