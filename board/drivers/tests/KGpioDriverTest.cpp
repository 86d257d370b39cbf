#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "board/drivers/tests/KDriverTestSupport.h"
#include "kgpio.h"
#include "kgpio_core.h"

namespace drivers::test {
namespace {

using soc::KPinChange;
using soc::KSoc;

KgpioDescriptor Pin(uint32_t mux, uint32_t gpio, uint32_t direction = 0, uint32_t value = 0) {
    KgpioDescriptor d{};
    d.mux = mux;
    d.gpio = gpio;
    d.direction = direction;
    d.value = value;
    return d;
}

bool IsZero(const KgpioDescriptor& d) {
    static const KgpioDescriptor zero{};
    return memcmp(&d, &zero, sizeof d) == 0;
}

class KGpioDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestClock();
        chip.Reset();
        ASSERT_EQ(kgpio_init(&device), 0);
    }
    void TearDown() override { kgpio_exit(); }

    KIoctlResult<KgpioDescriptor> Call(unsigned int cmd, const KgpioDescriptor& d) {
        return CallIoctl(kgpio_ioctl, cmd, d);
    }
    // A configured pin as the driver returned it.
    KgpioDescriptor Configure(uint32_t mux, uint32_t gpio, uint32_t direction = 0,
                              uint32_t value = 0) {
        auto done = Call(KGPIO_IOC_CONFIGURE, Pin(mux, gpio, direction, value));
        EXPECT_EQ(done.result, 0) << "gpio " << gpio;
        return done.record;
    }
    uint32_t UserDescriptor(const KgpioDescriptor& d) { return chip.UserPut(d); }

    KSoc& chip = KSoc::Get();
    kos_cdev device{};
};

TEST_F(KGpioDriverTest, ConfigureHandsOutHandlesInOrder) {
    const KgpioDescriptor a = Configure(10, 5, 1, 1);
    const KgpioDescriptor b = Configure(11, 40, 0);
    const KgpioDescriptor c = Configure(12, 159, 1, 0);
    EXPECT_EQ(a.handle, 0u);
    EXPECT_EQ(b.handle, 1u);
    EXPECT_EQ(c.handle, 2u);
    for (const KgpioDescriptor& d : {a, b, c})
        EXPECT_EQ(d.in_use, 1u);
    EXPECT_EQ(chip.Pin(5).label, "kgpio.0");
    EXPECT_EQ(chip.Pin(40).label, "kgpio.1");
    EXPECT_TRUE(chip.Pin(5).output);
    EXPECT_EQ(chip.Level(5), 1);
    EXPECT_FALSE(chip.Pin(40).output);
}

TEST_F(KGpioDriverTest, RefusedConfiguresLeaveTheTableAsItWas) {
    Configure(10, 5);
    // The same multiplexing setting twice.
    EXPECT_EQ(Call(KGPIO_IOC_CONFIGURE, Pin(10, 6)).result, -EINVAL);
    chip.failingMux.insert(20);
    EXPECT_EQ(Call(KGPIO_IOC_CONFIGURE, Pin(20, 7)).result, -EINVAL);
    chip.failingRequests.insert(8);
    EXPECT_EQ(Call(KGPIO_IOC_CONFIGURE, Pin(21, 8)).result, -EINVAL);
    // A record that cannot be read.
    EXPECT_EQ(kgpio_ioctl(KGPIO_IOC_CONFIGURE, 0x4), -EFAULT);
    EXPECT_FALSE(chip.Pin(6).requested);
    EXPECT_EQ(Configure(22, 9).handle, 1u);
}

TEST_F(KGpioDriverTest, FreeZeroesTheDescriptorAndTheSlotIsNotHandedOutAgain) {
    const KgpioDescriptor a = Configure(10, 5);
    auto freed = Call(KGPIO_IOC_FREE, a);
    EXPECT_EQ(freed.result, 0);
    EXPECT_TRUE(IsZero(freed.record));
    EXPECT_FALSE(chip.Pin(5).requested);
    for (unsigned int cmd : {KGPIO_IOC_GET, KGPIO_IOC_SET, KGPIO_IOC_FREE})
        EXPECT_EQ(Call(cmd, a).result, -EINVAL) << std::hex << cmd;
    // Its multiplexing setting is free again, its slot is not.
    EXPECT_EQ(Configure(10, 5).handle, 1u);
}

TEST_F(KGpioDriverTest, GetReadsAndSetDrivesThePin) {
    KgpioDescriptor out = Configure(10, 5, 1, 0);
    KgpioDescriptor in = Configure(11, 6, 0);
    out.value = 1;
    EXPECT_EQ(Call(KGPIO_IOC_SET, out).result, 0);
    EXPECT_EQ(chip.Level(5), 1);
    chip.Pin(6).input = 1;
    auto got = Call(KGPIO_IOC_GET, in);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.record.value, 1u);
    chip.Pin(6).input = 0;
    EXPECT_EQ(Call(KGPIO_IOC_GET, in).record.value, 0u);
}

TEST_F(KGpioDriverTest, AnUnknownCommandCopiesTheRecordInAndOut) {
    const KgpioDescriptor d = Pin(1, 2, 3, 4);
    auto done = Call(0xC01C4BFF, d);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(memcmp(&done.record, &d, sizeof d), 0);
    EXPECT_EQ(kgpio_ioctl(0xC01C4BFF, 0x4), -EFAULT);
    // The last 27 bytes of user memory hold no whole record.
    EXPECT_EQ(kgpio_ioctl(0xC01C4BFF, KSoc::UserBase + KSoc::UserSize - 27), -EFAULT);
}

TEST_F(KGpioDriverTest, TheTableHolds128Pins) {
    for (uint32_t i = 0; i < KGPIO_SLOTS; ++i)
        ASSERT_EQ(Configure(1000 + i, i % 160).handle, i);
    EXPECT_EQ(Call(KGPIO_IOC_CONFIGURE, Pin(5000, 1)).result, -ENOSPC);
}

TEST_F(KGpioDriverTest, InterruptRequestsAreCheckedAgainstTheOwner) {
    const KgpioDescriptor a = Configure(10, 5);
    const KgpioDescriptor b = Configure(11, 6);
    EXPECT_EQ(Call(KGPIO_IOC_WAIT_IRQ, a).result, -EINVAL);
    EXPECT_EQ(Call(KGPIO_IOC_REQUEST_IRQ, Pin(12, 7)).result, -EINVAL);
    EXPECT_EQ(Call(KGPIO_IOC_REQUEST_IRQ, a).result, 0);
    EXPECT_TRUE(chip.IrqRequested(5));
    EXPECT_EQ(Call(KGPIO_IOC_REQUEST_IRQ, b).result, -EINVAL);
    EXPECT_EQ(Call(KGPIO_IOC_FREE_IRQ, b).result, -EINVAL);
    EXPECT_EQ(Call(KGPIO_IOC_WAIT_IRQ, b).result, -EINVAL);
    EXPECT_EQ(Call(KGPIO_IOC_FREE_IRQ, a).result, 0);
    EXPECT_FALSE(chip.IrqRequested(5));
    EXPECT_EQ(Call(KGPIO_IOC_REQUEST_IRQ, b).result, 0);
}

class KGpioWaitTest : public KGpioDriverTest {
protected:
    void SetUp() override {
        KGpioDriverTest::SetUp();
        pin = Configure(10, 5);
        ASSERT_EQ(Call(KGPIO_IOC_REQUEST_IRQ, pin).result, 0);
    }
    // Starts a wait on its own thread and returns once it sleeps.
    std::future<long> StartWait(uint32_t ticks) {
        KgpioDescriptor d = pin;
        d.irq_timeout = ticks;
        const uint32_t address = UserDescriptor(d);
        const int before = TestClock().Waiters();
        auto waiting = std::async(std::launch::async,
                                  [address] { return kgpio_ioctl(KGPIO_IOC_WAIT_IRQ, address); });
        EXPECT_TRUE(TestClock().AwaitWaiters(before + 1, 5000));
        return waiting;
    }
    static bool Ended(std::future<long>& f) {
        return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }

    KgpioDescriptor pin;
};

TEST_F(KGpioWaitTest, AQuietPinTimesOutAfterItsTicks) {
    const uint64_t start = TestClock().NowMs();
    auto waiting = StartWait(100);
    TestClock().Advance(999);
    ASSERT_TRUE(TestClock().AwaitWaiters(1, 5000));
    EXPECT_FALSE(Ended(waiting));
    TestClock().Advance(1);
    EXPECT_EQ(waiting.get(), KGPIO_WAIT_TIMEOUT);
    EXPECT_EQ(TestClock().NowMs() - start, 1000u);
}

TEST_F(KGpioWaitTest, AnEdgeEndsTheWait) {
    auto waiting = StartWait(0);
    EXPECT_TRUE(chip.FallingEdge(5));
    EXPECT_EQ(waiting.get(), KGPIO_WAIT_EDGE);
}

TEST_F(KGpioWaitTest, AnEdgeBeforeTheWaitEndsTheNextWaitAtOnce) {
    // The first wait sets the counter; one edge after it ended is kept.
    auto first = StartWait(0);
    chip.FallingEdge(5);
    ASSERT_EQ(first.get(), KGPIO_WAIT_EDGE);
    chip.FallingEdge(5);
    const uint64_t start = TestClock().NowMs();
    EXPECT_EQ(Call(KGPIO_IOC_WAIT_IRQ, pin).result, KGPIO_WAIT_EDGE);
    EXPECT_EQ(TestClock().NowMs(), start);
}

TEST_F(KGpioWaitTest, ASignalEndsTheWait) {
    auto waiting = StartWait(0);
    chip.SignalWaiters();
    EXPECT_EQ(waiting.get(), KGPIO_WAIT_SIGNAL);
}

TEST_F(KGpioWaitTest, OtherCommandsRunWhileAThreadWaits) {
    auto waiting = StartWait(0);
    KgpioDescriptor out = Configure(11, 6, 1, 0);
    out.value = 1;
    EXPECT_EQ(Call(KGPIO_IOC_SET, out).result, 0);
    EXPECT_FALSE(Ended(waiting));
    chip.FallingEdge(5);
    EXPECT_EQ(waiting.get(), KGPIO_WAIT_EDGE);
}

// The levels of one pin at each change, in order.
std::vector<int> Changes(const std::vector<KPinChange>& trace, unsigned gpio) {
    std::vector<int> levels;
    for (const KPinChange& change : trace)
        if (change.gpio == gpio)
            levels.push_back(change.level);
    return levels;
}

class KGpioSerialTest : public KGpioDriverTest {
protected:
    void SetUp() override {
        KGpioDriverTest::SetUp();
        const uint32_t gpios[4] = {32, 33, 70, 71};
        for (int i = 0; i < 4; ++i)
            pins[i] = UserDescriptor(Configure(20 + i, gpios[i], i < 3 ? 1 : 0, 0));
        chip.ClearTrace();
    }
    KgpioSerial4 Record(uint32_t data, uint32_t count) {
        KgpioSerial4 record{};
        memcpy(record.pins, pins, sizeof pins);
        record.count = count;
        record.data = data;
        return record;
    }
    uint32_t pins[4];
};

TEST_F(KGpioSerialTest, ByteExchangeReadsDataInAndPulsesTheStrobeOnTheLastBit) {
    chip.Pin(71).input = 1;
    const uint8_t bytes[2] = {0xA5, 0x3C};
    const uint32_t data = chip.UserAlloc(2);
    chip.UserWrite(data, bytes, 2);
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_TXRX, Record(data, 2)).result, 0);
    EXPECT_EQ(chip.UserGet<uint16_t>(data), 0xFFFF);
    const std::vector<KPinChange> trace = chip.Trace();
    // Eight clocks per byte; one strobe pulse per byte.
    EXPECT_EQ(Changes(trace, 32).size(), 32u);
    EXPECT_EQ(Changes(trace, 33), (std::vector<int>{1, 0, 1, 0}));
    // The data bits, most significant first, as they stand at each falling
    // clock edge; the strobe rises within the eighth clock.
    int data_out = 0, clocks = 0;
    std::vector<int> bits;
    for (const KPinChange& c : trace) {
        if (c.gpio == 70)
            data_out = c.level;
        if (c.gpio == 32 && c.level == 0)
            bits.push_back(data_out);
        if (c.gpio == 32 && c.level == 1)
            ++clocks;
        if (c.gpio == 33 && c.level == 1) {
            EXPECT_EQ(clocks % 8, 0) << "strobe after clock " << clocks;
        }
    }
    EXPECT_EQ(bits, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(chip.Level(70), 0);
}

TEST_F(KGpioSerialTest, SpiExchangesWordsInModeThree) {
    // The peer answers 0xBEEF, bit by bit, sampled with the clock high.
    const uint16_t answer = 0xBEEF;
    int next = 15;
    chip.Pin(71).responder = [&] {
        EXPECT_EQ(chip.Pin(32).level, 1) << "sampled before the rising edge";
        const int bit = next >= 0 ? (answer >> next) & 1 : 0;
        --next;
        return bit;
    };
    // Clock and chip select idle high.
    for (uint32_t address : {pins[0], pins[1]}) {
        KgpioDescriptor idle = chip.UserGet<KgpioDescriptor>(address);
        idle.value = 1;
        ASSERT_EQ(Call(KGPIO_IOC_SET, idle).result, 0);
    }
    chip.ClearTrace();
    const uint32_t data = chip.UserPut<uint16_t>(0x1234);
    const uint64_t start = chip.Microseconds();
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_SPI, Record(data, 1)).result, 0);
    EXPECT_EQ(chip.UserGet<uint16_t>(data), answer);
    EXPECT_EQ(chip.Microseconds() - start, 40u + 4 + 16 * 4 + 4);
    // Data out changes with the clock low and is taken at the rising edge.
    int clock = 1, data_out = 0;
    uint16_t sent = 0;
    for (const KPinChange& c : chip.Trace()) {
        if (c.gpio == 70) {
            EXPECT_EQ(clock, 0) << "data changed with the clock high";
            data_out = c.level;
        }
        if (c.gpio == 32) {
            clock = c.level;
            if (clock)
                sent = uint16_t((sent << 1) | data_out);
        }
    }
    EXPECT_EQ(sent, 0x1234);
    EXPECT_EQ(Changes(chip.Trace(), 33), (std::vector<int>{0, 1}));
    EXPECT_EQ(chip.Level(32), 1);
    EXPECT_EQ(chip.Level(70), 0);
}

TEST_F(KGpioSerialTest, TheWriterClocksBytesOutMostSignificantBitFirst) {
    KgpioSerialTx record{pins[0], pins[2], 1, chip.UserPut<uint8_t>(0x81)};
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_TX, record).result, 0);
    EXPECT_EQ(Changes(chip.Trace(), 70), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(Changes(chip.Trace(), 32).size(), 16u);
}

TEST_F(KGpioSerialTest, SerialCommandsRefusePinsTheyCannotDrive) {
    const uint32_t data = chip.UserPut<uint16_t>(0);
    KgpioSerial4 record = Record(data, 1);
    // A pin beyond the controller's register blocks.
    record.pins[0] = UserDescriptor(Configure(30, 170, 1));
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_SPI, record).result, -EINVAL);
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_TXRX, record).result, -EINVAL);
    KgpioSerialTx writer{record.pins[0], pins[2], 1, data};
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_TX, writer).result, -EINVAL);
    // A slot not handed out; a descriptor address that faults; a record
    // that faults.
    record = Record(data, 1);
    KgpioDescriptor unknown{};
    unknown.handle = 99;
    unknown.in_use = 1;
    record.pins[3] = UserDescriptor(unknown);
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_SPI, record).result, -EINVAL);
    record.pins[3] = 0x4;
    EXPECT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_SERIAL_TXRX, record).result, -EFAULT);
    EXPECT_EQ(kgpio_ioctl(KGPIO_IOC_SERIAL_SPI, 0x4), -EFAULT);
    EXPECT_TRUE(chip.Trace().empty());
}

TEST(KGpioDriverLoadTest, ABusyRegionRefusesTheLoad) {
    KSoc& chip = KSoc::Get();
    chip.Reset();
    chip.busyRegions.insert(241);
    kos_cdev device{};
    EXPECT_EQ(kgpio_init(&device), -ENODEV);
    EXPECT_EQ(chip.KernelLog(),
              (std::vector<std::string>{"warn: kgpio: can't register device major 241 [-16]"}));
    chip.Reset();
    chip.cdevAddError = -12;
    EXPECT_EQ(kgpio_init(&device), -ENODEV);
    EXPECT_EQ(chip.KernelLog(),
              (std::vector<std::string>{"warn: kgpio.0: error -12 adding device"}));
    EXPECT_FALSE(chip.RegionRegistered(241));
}

TEST(KGpioDriverLoadTest, UnloadGivesBackPinsInterruptAndRegion) {
    TestClock();
    KSoc& chip = KSoc::Get();
    chip.Reset();
    kos_cdev device{};
    ASSERT_EQ(kgpio_init(&device), 0);
    EXPECT_TRUE(chip.RegionRegistered(241));
    auto a = CallIoctl(kgpio_ioctl, KGPIO_IOC_CONFIGURE, Pin(1, 5));
    CallIoctl(kgpio_ioctl, KGPIO_IOC_CONFIGURE, Pin(2, 6));
    ASSERT_EQ(CallIoctl(kgpio_ioctl, KGPIO_IOC_REQUEST_IRQ, a.record).result, 0);
    kgpio_exit();
    EXPECT_FALSE(chip.Pin(5).requested);
    EXPECT_FALSE(chip.Pin(6).requested);
    EXPECT_FALSE(chip.IrqRequested(5));
    EXPECT_FALSE(chip.RegionRegistered(241));
    EXPECT_FALSE(chip.DeviceAdded());
    EXPECT_TRUE(chip.KernelLog().empty());
}

}  // namespace
}  // namespace drivers::test
