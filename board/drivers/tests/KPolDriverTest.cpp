#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/drivers/tests/KDriverTestSupport.h"
#include "kpol_core.h"
#include "pelmo_am17.h"

namespace drivers::test {
namespace {

using soc::KSoc;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPru0Control = 0x7000, kPru1Control = 0x7800;

KpolHeader Header(uint32_t packetSize, uint32_t packets, uint32_t headerLength,
                  uint32_t headerData) {
    KpolHeader h{};
    const uint8_t local[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t server[6] = {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    memcpy(h.stream.localMac, local, 6);
    memcpy(h.stream.serverMac, server, 6);
    h.stream.localIp = 0x0A00000A;   // 10.0.0.10 in network byte order
    h.stream.serverIp = 0x0100000A;  // 10.0.0.1
    h.stream.localPort = 0x8813;     // 5000
    h.stream.serverPort = 0x8913;    // 5001
    h.packetSize = packetSize;
    h.packetsPerBuffer = packets;
    h.headerLength = headerLength;
    h.headerData = headerData;
    return h;
}

class KPolDriverTest : public ::testing::Test {
protected:
    void SetUp() override { chip.Reset(); }
    void TearDown() override {
        if (loaded)
            kpol_exit();
        EXPECT_EQ(chip.KernelAllocations(), 0u);
    }
    void Load() {
        ASSERT_EQ(kpol_init(&device, &kpol_offloader), 0);
        loaded = true;
    }
    uint32_t UserBytes(const Bytes& bytes) {
        const uint32_t address = chip.UserAlloc(bytes.size());
        chip.UserWrite(address, bytes.data(), bytes.size());
        return address;
    }
    // Configures a stream whose every packet starts with the header bytes.
    long Configure(uint32_t packetSize, uint32_t packets, const Bytes& header) {
        const KpolHeader h = Header(packetSize, packets, uint32_t(header.size()),
                                    header.empty() ? 0 : UserBytes(header));
        return CallIoctl(kpol_ioctl, KPOL_CONFIGURE, h).result;
    }
    long Push(const Bytes& payload) { return kpol_ioctl(KPOL_PUSH_PACKET, UserBytes(payload)); }
    Bytes PacketBuffer(size_t size) { return chip.KernelMemory(chip.ArmRam(0x04), size); }
    std::vector<uint32_t> BlockWords(size_t from, size_t to) {
        std::vector<uint32_t> words;
        for (size_t offset = from; offset < to; offset += 4)
            words.push_back(chip.ArmRam(offset));
        return words;
    }

    KSoc& chip = KSoc::Get();
    kos_cdev device{};
    bool loaded = false;
};

TEST_F(KPolDriverTest, LoadResetsBothProcessorsCopiesTheirProgramsAndRunsThem) {
    chip.SetPru(kPru0Control, 0x5);  // sleeping, in soft reset
    chip.SetPru(kPru1Control, 0x4);
    chip.SetArmRam(0x00, 7);
    chip.SetArmRam(0x2C, 9);
    Load();
    EXPECT_TRUE(chip.RegionRegistered(KPOL_MAJOR));
    EXPECT_TRUE(chip.DeviceAdded());
    EXPECT_TRUE(chip.MemoryClaimed(KSoc::PruBase));
    EXPECT_EQ(chip.clockEnables, 1);
    EXPECT_EQ(chip.PruControlWrites(kPru0Control), (std::vector<uint32_t>{0x5, 0x4, 0xE}));
    EXPECT_EQ(chip.PruControlWrites(kPru1Control), (std::vector<uint32_t>{0x4, 0x4, 0xE}));
    // Every word of each image, in order, and nothing past it.
    for (uint32_t i = 0; i < KPOL_FW_BYTES / 4; ++i)
        ASSERT_EQ(chip.Pru(0x8000 + 4 * i), 0x54300000u | i) << i;
    EXPECT_EQ(chip.Pru(0x8000 + KPOL_FW_BYTES), 0u);
    for (uint32_t i = 0; i < KPOL_FW_RX_BYTES / 4; ++i)
        ASSERT_EQ(chip.Pru(0xC000 + 4 * i), 0x52310000u | i) << i;
    EXPECT_EQ(chip.Pru(0xC000 + KPOL_FW_RX_BYTES), 0u);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    EXPECT_EQ(chip.ArmRam(0x08), 1u);
    EXPECT_EQ(chip.ArmRam(0x28), 1u);
    EXPECT_EQ(chip.ArmRam(0x2C), 0u);
    EXPECT_EQ(chip.KernelAllocations(), 1u);
    EXPECT_TRUE(chip.KernelLog().empty());
}

TEST_F(KPolDriverTest, UnloadClearsTheConfigurationCounterAndGivesEverythingBack) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    ASSERT_EQ(Configure(1032, 3, {}), 0);
    ASSERT_EQ(chip.ArmRam(0x2C), 1u);
    kpol_release();
    kpol_exit();
    loaded = false;
    EXPECT_EQ(chip.ArmRam(0x2C), 0u);
    EXPECT_FALSE(chip.DeviceAdded());
    EXPECT_FALSE(chip.RegionRegistered(KPOL_MAJOR));
    EXPECT_FALSE(chip.MemoryClaimed(KSoc::PruBase));
    EXPECT_EQ(chip.clockEnables, 0);
    EXPECT_EQ(chip.foreignReleases, 0);
}

struct LoadFailure {
    const char* name;
    std::function<void(KSoc&)> inject;
    Lines log;
    bool device;
};

TEST_F(KPolDriverTest, ASetUpThatFailsLeavesTheModuleLoaded) {
    const LoadFailure cases[] = {
        {"device",
         [](KSoc& c) { c.cdevAddError = -12; },
         {"warn: kPOL: error -12 adding device"},
         false},
        {"region busy",
         [](KSoc& c) { c.busyMemory.insert(KSoc::PruBase); },
         {"err: kPOL: memory region already claimed"},
         false},
        {"registers",
         [](KSoc& c) { c.unmappable.insert(KSoc::PruBase); },
         {"err: kPOL: could not remap memory region"},
         false},
        {"no clock",
         [](KSoc& c) { c.clockMissing = true; },
         {"err: kPOL: can't get clock device"},
         false},
        // Without its RAM mapping the device stays, but refuses every mapping.
        {"local RAM",
         [](KSoc& c) { c.unmappable.insert(KSoc::ArmRamBase); },
         {"err: IRAM could not be mapped!"},
         true},
        {"packet buffer",
         [](KSoc& c) { c.kernelMemoryRefused = true; },
         {"err: ERRO FATAL, no kernel memory for the PRU PACKET BUFFER!"},
         true},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        chip.Reset();
        c.inject(chip);
        EXPECT_EQ(kpol_init(&device, &kpol_offloader), 0);
        EXPECT_EQ(chip.KernelLog(), c.log);
        EXPECT_EQ(chip.DeviceAdded(), c.device);
        EXPECT_EQ(chip.MemoryClaimed(KSoc::PruBase), c.device);
        ASSERT_EQ(kpol_open(), 0);
        // No packet buffer to fill: refused, never written through a null.
        if (chip.KernelAllocations() == 0) {
            EXPECT_EQ(Configure(1032, 3, {}), -ENOMEM);
            EXPECT_EQ(Push(Bytes(1032)), -EFAULT);
        }
        EXPECT_EQ(kpol_mmap_check(0, 4096),
                  c.name == std::string("local RAM") || !c.device ? -EINVAL : 0);
        kpol_release();
        kpol_exit();
        EXPECT_EQ(chip.foreignReleases, 0);
        EXPECT_EQ(chip.clockEnables, 0);
    }
}

TEST_F(KPolDriverTest, RegistrationFailureFailsTheLoad) {
    chip.busyRegions.insert(KPOL_MAJOR);
    EXPECT_EQ(kpol_init(&device, &kpol_offloader), -ENODEV);
    EXPECT_EQ(chip.KernelLog(), (Lines{"warn: kPOL: can't register device major 242 [-16]"}));
    EXPECT_FALSE(chip.DeviceAdded());
}

TEST_F(KPolDriverTest, OpenIsExclusiveAndForgetsTheStream) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    EXPECT_EQ(kpol_open(), -EBUSY);
    ASSERT_EQ(Configure(100, 2, {}), 0);
    ASSERT_EQ(Push(Bytes(100, 1)), 0);
    kpol_release();
    ASSERT_EQ(kpol_open(), 0);
    // Unconfigured again: an empty set, handed over at once.
    EXPECT_EQ(Push(Bytes(4, 2)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    kpol_release();
}

TEST_F(KPolDriverTest, ConfigureDescribesTheStreamAndPrefillsEveryHeader) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    chip.SetArmRam(0x00, 2);
    const Bytes header = {0x80, 0x08, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(Configure(1032, 3, header), 0);
    const uint32_t bus = chip.ArmRam(0x04);
    EXPECT_EQ(PacketBuffer(8192).size(), 8192u) << "word 0x04 is the packet buffer";
    (void)bus;
    EXPECT_EQ(BlockWords(0x08, 0x30),
              (std::vector<uint32_t>{1032, 0x0A00000A, 0x0100000A, 0x89138813, 0x33221102, 0x5544,
                                     0xC3B2A102, 0xE5D4, 3, 1}));
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    const Bytes buffer = PacketBuffer(3096);
    for (size_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(Bytes(buffer.begin() + slot * 1032, buffer.begin() + slot * 1032 + 8), header)
            << slot;
    // Word 0x2C counts every configure.
    ASSERT_EQ(Configure(1032, 3, header), 0);
    EXPECT_EQ(chip.ArmRam(0x2C), 2u);
    kpol_release();
}

TEST_F(KPolDriverTest, TheLastPushOfASetHandsItToTheTransmitProgram) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    ASSERT_EQ(Configure(1032, 3, Bytes(8, 0xAA)), 0);
    chip.SetPru(kPru0Control, 0xE);  // running, asleep
    EXPECT_EQ(Push(Bytes(1024, 1)), 0);
    EXPECT_EQ(Push(Bytes(1024, 2)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    EXPECT_EQ(Push(Bytes(1024, 3)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    EXPECT_EQ(chip.Pru(kPru0Control), 0xAu) << "PRU 0 woken";
    Bytes expected;
    for (uint8_t fill : {1, 2, 3}) {
        expected.insert(expected.end(), 8, 0xAA);
        expected.insert(expected.end(), 1024, fill);
    }
    EXPECT_EQ(PacketBuffer(3096), expected);
    // The next set while the first still goes out: stored, but refused.
    for (uint8_t fill : {4, 5})
        EXPECT_EQ(Push(Bytes(1024, fill)), 0);
    EXPECT_EQ(Push(Bytes(1024, 6)), -EBUSY);
    EXPECT_EQ(PacketBuffer(3096)[2 * 1032 + 8], 6);
    // A configure while a set is pending clears the command.
    EXPECT_EQ(Configure(1032, 3, Bytes(8, 0xAA)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    kpol_release();
}

// The transmit program as the board simulator runs it: woken with a set
// waiting, it sends every packet of the set whole, headers and payloads as
// the pushes left them, then sets the command back to idle and sleeps until
// the driver wakes it again.
TEST_F(KPolDriverTest, TheWokenTransmitProgramSendsTheSetAndGoesBackToIdle) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    ASSERT_EQ(Configure(20, 3, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8}), 0);
    EXPECT_FALSE(chip.mcasp.RunOffloader()) << "no set waits";
    for (uint8_t fill : {1, 2}) {
        ASSERT_EQ(Push(Bytes(12, fill)), 0);
        EXPECT_FALSE(chip.mcasp.RunOffloader()) << "the set is not complete";
    }
    EXPECT_TRUE(chip.mcasp.PruFrames().empty());
    ASSERT_EQ(Push(Bytes(12, 3)), 0);
    ASSERT_TRUE(chip.mcasp.RunOffloader());
    EXPECT_EQ(chip.ArmRam(0x00), 0u) << "back to idle";
    EXPECT_TRUE(chip.Pru(kPru0Control) & 0x4) << "asleep";
    EXPECT_FALSE(chip.mcasp.RunOffloader()) << "a set goes out once";
    // The next set: the driver wakes the program again.
    for (uint8_t fill : {4, 5, 6})
        ASSERT_EQ(Push(Bytes(12, fill)), 0);
    ASSERT_TRUE(chip.mcasp.RunOffloader());
    const std::vector<Bytes> frames = chip.mcasp.PruFrames();
    ASSERT_EQ(frames.size(), 6u);
    constexpr size_t kHeaders = 14 + 20 + 8;
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(frames[k].size(), kHeaders + 20);
        // To the server's MAC from the local one, UDP from port 5000 to 5001.
        EXPECT_EQ(Bytes(frames[k].begin(), frames[k].begin() + 12),
                  (Bytes{0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
        EXPECT_EQ(Bytes(frames[k].begin() + 34, frames[k].begin() + 38),
                  (Bytes{0x13, 0x88, 0x13, 0x89}));
        Bytes packet = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8};
        packet.insert(packet.end(), 12, uint8_t(k + 1));
        EXPECT_EQ(Bytes(frames[k].begin() + kHeaders, frames[k].end()), packet);
    }
    kpol_release();
}

// The combined driver's programs are not the offloader's: waking them sends
// nothing through this path.
TEST_F(KPolDriverTest, OnlyTheOffloadersOwnProgramSendsPushedSets) {
    ASSERT_EQ(kpol_init(&device, &kpol_port_offload), 0);
    loaded = true;
    EXPECT_EQ(kpol_start_transmit(), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    EXPECT_FALSE(chip.mcasp.RunOffloader());
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    EXPECT_TRUE(chip.mcasp.PruFrames().empty());
}

TEST_F(KPolDriverTest, AFailedPushChangesNothing) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    ASSERT_EQ(Configure(1032, 3, {}), 0);
    EXPECT_EQ(Push(Bytes(1032, 1)), 0);
    const Bytes before = PacketBuffer(3096);
    EXPECT_EQ(kpol_ioctl(KPOL_PUSH_PACKET, 0x100), -EFAULT);
    EXPECT_EQ(PacketBuffer(3096), before);
    // The set still completes with two more pushes, not one.
    EXPECT_EQ(Push(Bytes(1032, 2)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    EXPECT_EQ(Push(Bytes(1032, 3)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    kpol_release();
}

TEST_F(KPolDriverTest, ASetOfExactlyTheFillableBytesPasses) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    ASSERT_EQ(Configure(1024, 4, Bytes(4, 0x11)), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Push(Bytes(1020, 0x22)), 0);
    EXPECT_EQ(Push(Bytes(1020, 0x33)), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    EXPECT_EQ(PacketBuffer(4096)[4095], 0x33);
    kpol_release();
}

struct Refusal {
    const char* name;
    KpolHeader header;
    long result;
};

TEST_F(KPolDriverTest, ARefusedConfigureLeavesTheStreamAsItWas) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    ASSERT_EQ(Configure(1032, 3, Bytes(8, 0x5A)), 0);
    ASSERT_EQ(Push(Bytes(1024, 7)), 0);
    const uint32_t headerData = UserBytes(Bytes(2000, 0x66));
    const Refusal cases[] = {
        {"header longer than the packet", Header(100, 2, 101, headerData), -EINVAL},
        {"set above the fillable bytes", Header(1032, 4, 8, headerData), -EINVAL},
        {"set one byte too many", Header(4097, 1, 8, headerData), -EINVAL},
        {"product overflows", Header(0x80000000u, 2, 8, headerData), -EINVAL},
        {"unreadable header bytes", Header(1032, 3, 8, 0x100), -EFAULT},
    };
    const std::vector<uint32_t> block = BlockWords(0x00, 0x30);
    const Bytes buffer = PacketBuffer(3096);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallIoctl(kpol_ioctl, KPOL_CONFIGURE, c.header).result, c.result);
        if (c.result == -EINVAL) {
            EXPECT_EQ(BlockWords(0x00, 0x30), block);
            EXPECT_EQ(PacketBuffer(3096), buffer);
        }
    }
    // An unreadable record.
    EXPECT_EQ(kpol_ioctl(KPOL_CONFIGURE, 0x100), -EFAULT);
    kpol_release();
}

TEST_F(KPolDriverTest, OtherCommandsDoNothing) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    const std::vector<uint32_t> block = BlockWords(0x00, 0x60);
    for (unsigned cmd : {0u, 0xC0285002u, unsigned(KMCASP_CONFIGURE), 0x5010u})
        EXPECT_EQ(kpol_ioctl(cmd, 0), 0) << std::hex << cmd;
    EXPECT_EQ(BlockWords(0x00, 0x60), block);
    kpol_release();
}

TEST_F(KPolDriverTest, AMappingMustStayInsideTheLocalRam) {
    Load();
    struct Case {
        unsigned long page;
        unsigned long length;
        int result;
    };
    const Case cases[] = {{0, 8192, 0},       {1, 4096, 0},       {0, 4096, 0},
                          {1, 8192, -EINVAL}, {0, 8193, -EINVAL}, {2, 4096, -EINVAL},
                          {2, 0, -EINVAL}};
    for (const Case& c : cases)
        EXPECT_EQ(kpol_mmap_check(c.page, c.length), c.result) << c.page << " " << c.length;
}

// The combined port driver's /dev/kpol: the programs are loaded and the
// interface block mapped as above, but the offload runs through the audio
// port, so every command points the audio daemon there.
class KPortOffloadTest : public KPolDriverTest {
protected:
    void Load() {
        ASSERT_EQ(kpol_init(&device, &kpol_port_offload), 0);
        loaded = true;
    }
    size_t Printouts() {
        size_t n = 0;
        for (const std::string& line : chip.KernelLog())
            n += line == "info: PRU TxP:0000012c RxPDiff:-003 Sbufs:0000abcd BuffSz:0408";
        return n;
    }
};

TEST_F(KPortOffloadTest, LoadsItsOwnProgramsAndNoPacketBuffer) {
    chip.SetArmRam(0x08, 77);
    Load();
    for (uint32_t i = 0; i < KPOL_OFFLOAD_FW_BYTES / 4; ++i)
        ASSERT_EQ(chip.Pru(0x8000 + 4 * i), 0x74300000u | i) << i;
    EXPECT_EQ(chip.Pru(0x8000 + KPOL_OFFLOAD_FW_BYTES), 0u);
    for (uint32_t i = 0; i < KPOL_OFFLOAD_FW_RX_BYTES / 4; ++i)
        ASSERT_EQ(chip.Pru(0xC000 + 4 * i), 0x72310000u | i) << i;
    EXPECT_EQ(chip.ArmRam(0x08), 77u) << "the packet size stays the port's";
    EXPECT_EQ(chip.KernelAllocations(), 0u);
    EXPECT_EQ(chip.PruControlWrites(kPru0Control), (std::vector<uint32_t>{0, 0, 0xA}));
}

TEST_F(KPortOffloadTest, EveryCommandPointsToTheAudioPort) {
    Load();
    ASSERT_EQ(kpol_open(), 0);
    const std::vector<uint32_t> block = BlockWords(0x00, 0x60);
    for (unsigned cmd : {unsigned(KPOL_CONFIGURE), unsigned(KPOL_PUSH_PACKET), 0u})
        EXPECT_EQ(kpol_ioctl(cmd, chip.UserPut(Header(1032, 3, 0, 0))), -61440) << cmd;
    EXPECT_EQ(BlockWords(0x00, 0x60), block);
    EXPECT_EQ(kpol_mmap_check(1, 4096), 0);
    EXPECT_EQ(kpol_mmap_check(2, 4096), -EINVAL);
    kpol_release();
}

TEST_F(KPortOffloadTest, ASecondOpenSwitchesTheCounterPrintoutOnAndAThirdOff) {
    Load();
    chip.SetArmRam(0x50, 300);
    chip.SetArmRam(0x54, uint32_t(-3));
    chip.SetArmRam(0x58, 0xABCD);
    chip.SetArmRam(0x5C, 1032);
    ASSERT_EQ(kpol_open(), 0);
    const int idle = TestClock().Waiters();
    EXPECT_EQ(kpol_open(), -EBUSY);
    // One line at once, then one every 500 ms of the clock.
    ASSERT_TRUE(TestClock().AwaitWaiters(idle + 1, 5000));
    EXPECT_EQ(Printouts(), 1u);
    TestClock().Advance(499);
    ASSERT_TRUE(TestClock().AwaitWaiters(idle + 1, 5000));
    EXPECT_EQ(Printouts(), 1u);
    TestClock().Advance(1);
    for (int i = 0; i < 1000 && Printouts() < 2; ++i)
        ASSERT_TRUE(TestClock().AwaitWaiters(idle + 1, 5000));
    EXPECT_EQ(Printouts(), 2u);
    EXPECT_EQ(kpol_open(), -EBUSY);  // stops it, and waits for its end
    TestClock().Advance(5000);
    EXPECT_EQ(Printouts(), 2u);
    EXPECT_EQ(TestClock().Waiters(), idle);
    // On again: unload stops it as well.
    EXPECT_EQ(kpol_open(), -EBUSY);
    ASSERT_TRUE(TestClock().AwaitWaiters(idle + 1, 5000));
    kpol_release();
}

TEST_F(KPortOffloadTest, TheAudioPortStartsAndStopsTheTransmitProgram) {
    Load();
    chip.SetPru(kPru0Control, 0xE);
    EXPECT_EQ(kpol_start_transmit(), 0);
    EXPECT_EQ(chip.ArmRam(0x00), 2u);
    EXPECT_EQ(chip.Pru(kPru0Control), 0xAu);
    chip.SetPru(kPru0Control, 0xB);
    chip.SetArmRam(0x2C, 5);
    kpol_stop();
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
    EXPECT_EQ(chip.ArmRam(0x2C), 0u);
    EXPECT_EQ(chip.Pru(kPru0Control), 0xAu) << "PRU 0 held in reset";
    kpol_exit();
    loaded = false;
    // Without the packet-engine registers the port cannot start it.
    chip.Reset();
    chip.unmappable.insert(KSoc::PruBase);
    ASSERT_EQ(kpol_init(&device, &kpol_port_offload), 0);
    loaded = true;
    EXPECT_EQ(kpol_start_transmit(), -ESRCH);
    kpol_stop();
    EXPECT_EQ(chip.ArmRam(0x00), 0u);
}

TEST(KPolRecords, IoctlNumbersOfThePortsAndEngines) {
    EXPECT_EQ(sizeof(KmcaspConfig), 16u);
    EXPECT_EQ(sizeof(KmcaspBurst), 20u);
    EXPECT_EQ(sizeof(KmcaspBurstVector), 16u);
    EXPECT_EQ(sizeof(KmcaspVector), 12u);
    EXPECT_EQ(sizeof(KmcaspPruConfig), 36u);
    const std::array<std::pair<unsigned long, unsigned long>, 11> numbers = {{
        {KMCASP_CONFIGURE, 0xC0105001},
        {KMCASP_BURST_RW, 0xC0145010},
        {KMCASP_BURST_VECTOR_RW, 0xC0105011},
        {KMCASP_GPIO_RW, 0xC00C5040},
        {KMCASP_PRU_STATUS, 0xC0105060},
        {KMCASP_PRU_START, 0xC0245099},
        {KMCASP_PRU_PAUSE, 0xC024509A},
        {KMCASP_AUDIO_STATS, 0xC0085060},
        {KPOL_CONFIGURE, 0xC0285001},
        {KPOL_PUSH_PACKET, 0xC0045010},
        {KMCASP_CONFIG, 0xC0105001},
    }};
    for (const auto& [value, expected] : numbers)
        EXPECT_EQ(value, expected) << std::hex << expected;
}

}  // namespace
}  // namespace drivers::test
