/*
 * Drives a board interface through its polling cycle against simulated DSP memory, with the tests
 * playing the board. Put lays a handshake or an event frame into the command area, Update or
 * SendCommands runs the code under test, and Get reads back what it left there. Events come out
 * through the bound device, which files the immediate and the deferred pass separately, and
 * warnings are checked through the API log. Each test calls Bind before it runs a cycle, because
 * the place and size of the area come from the device's layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/Interface/KTestBoardInterface.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "tests/support/KTestClock.h"

using namespace vx9test;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kArea = 0x200;  // data-memory base 0x100 + CmdBufAddr 0x100

// A board device whose command area is at kArea with 0x40 command bytes;
// events are two bytes long.
class KFrameDevice : public KInterfaceDevice {
public:
    int ProcessEvent(int, unsigned char* bytes, KDispatchMode mode, unsigned) override {
        // The two bytes are copied into the record, so a later change to the caller's buffer does
        // not alter what a test compares.
        std::lock_guard<std::mutex> hold(mutex);
        (mode == kdmImmediate ? immediate : deferred).push_back(Bytes(bytes, bytes + 2));
        // The returned length moves the walk on to the next event: with 2, the bytes C5 07 D0 01
        // C6 08 are three events.
        return 2;
    }
    void FlushSaveEvents() override {}
    int DeviceSerial() const override { return 77; }
    bool IsReady() const override { return ready; }
    void DescribeInterface(int, KIntfLayout& layout) const override {
        // The base and the buffer offset must add up to kArea, since Put and Get address the
        // memory directly. Changing only one of them makes the tests look at the wrong words.
        layout.dataMemoryBase = 0x100;
        layout.commandBuffer = 0x100;
        layout.commandHeaderSize = 4;
        layout.maxCommandBytesA = maxCommand;
        layout.maxCommandBytesB = maxCommand;
        layout.keepsStatus = keepsStatus;
    }

    // The initial -1 equals no interface number, so an overflow event is then delivered like the
    // others on both interfaces.
    bool IgnoresBufferOverflow(int interface) const override {
        return interface == ignoresOverflowOn;
    }

    std::mutex mutex;
    std::vector<Bytes> immediate;
    std::vector<Bytes> deferred;
    int ignoresOverflowOn = -1;
    bool ready = true;
    bool keepsStatus = false;
    uint32_t maxCommand = 0x40;
};

// A test board interface that counts its block reads.
class KCountingBoard : public KTestBoardInterface {
public:
    using KTestBoardInterface::KTestBoardInterface;
    // Counted before the failure switch is looked at, so refused reads count too. A refused read
    // never reaches the base class and leaves words as they were.
    bool ReadBlock(uint32_t address, uint16_t* words, uint32_t count) override {
        ++blockReads;
        return !failReads && KTestBoardInterface::ReadBlock(address, words, count);
    }
    int blockReads = 0;
    bool failReads = false;
};

class KInterfaceCycle : public KMonitorFixture {
protected:
    // May be called again within a test to move the same device to another interface number.
    // Number 0 is the A interface, tagged PA in the log.
    void Bind(int number) {
        intf.SetDevice(number, &device);
        intf.SetIntfType(0, 0);
        intf.SetBridge(nullptr, nullptr);
    }
    // The board's side: bytes into the interface memory, one per word.
    void Put(uint32_t address, const Bytes& bytes) {
        // A byte sits in the high half of its 16-bit word, so 0xC5 is stored as 0xC500. Only as
        // many words as there are bytes change; the rest of an earlier frame stays in memory.
        for (size_t n = 0; n < bytes.size(); ++n)
            intf.dsp[address + n] = static_cast<uint16_t>(bytes[n] << 8);
    }
    // The low half of each word is dropped, so a check that must cover the whole word reads
    // intf.dsp directly.
    Bytes Get(uint32_t address, size_t count) {
        Bytes bytes;
        for (size_t n = 0; n < count; ++n)
            bytes.push_back(static_cast<uint8_t>(intf.dsp[address + n] >> 8));
        return bytes;
    }
    void Queue(const Bytes& command) {
        // The first byte of a command is the number of bytes after it: {2, 0xA1, 0xB2} is a block
        // of three bytes that carries two. The block is moved into the interface, which owns it
        // from then on.
        auto block = std::make_unique<uint8_t[]>(command.size());
        std::memcpy(block.get(), command.data(), command.size());
        intf.AddCommand(std::move(block));
    }

    // The clock and the device come before intf, so they are destroyed after it; intf is given the
    // address of both.
    rozozi::test::KSkippingClock clock;
    KFrameDevice device;
    KCountingBoard intf{64, &clock};
};

}  // namespace

TEST_F(KInterfaceCycle, CommandFramesCarryTheCountTheCommandsAndTheInterfacesChecksum) {
    struct KCase {
        int interface;
        std::vector<Bytes> commands;
        Bytes frame;
    };
    // Each frame is the count in two bytes, the command bytes without their length bytes, a zero
    // and the checksum, high byte first. For A1 B2 C3 the bytes add up to 0x216 and the count
    // makes it 0x219, which interface 1 sends. Interface 0 sends one more, 0x21A, as if the
    // acknowledging handshake 0x01 were summed too. An empty frame has the checksum 1 on both.
    const std::vector<KCase> cases = {
        {0, {{2, 0xA1, 0xB2}, {1, 0xC3}}, {0x00, 0x03, 0xA1, 0xB2, 0xC3, 0x00, 0x02, 0x1A, 0x00}},
        {1, {{2, 0xA1, 0xB2}, {1, 0xC3}}, {0x00, 0x03, 0xA1, 0xB2, 0xC3, 0x00, 0x02, 0x19, 0x00}},
        {0, {}, {0x00, 0x00, 0x00, 0x00, 0x01}},
        {1, {}, {0x00, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const KCase& c : cases) {
        Bind(c.interface);
        // The fill shows that the zeros compared below were written by the send and were not
        // already in memory.
        std::fill(intf.dsp.begin(), intf.dsp.end(), 0xEEEE);
        for (const Bytes& command : c.commands)
            Queue(command);
        ASSERT_TRUE(intf.SendCommands());
        EXPECT_EQ(Get(kArea + 1, c.frame.size()), c.frame) << "interface " << c.interface;
        EXPECT_EQ(intf.PendingBytes(), 0u);
    }
}

TEST_F(KInterfaceCycle, AReadyFrameIsDeliveredInBothPassesThenCommandsAreSentAndAcknowledged) {
    device.keepsStatus = true;  // the A interface checks the frame's checksum
    Bind(0);
    Queue({1, 0xC3});
    // The received checksum includes the handshake: 0xFF + 0x02 + 0xC5 + 0x07 = 0x1CD, stored as
    // 01 CD after the zero that ends the events.
    Put(kArea, {0xFF, 0x00, 0x02, 0xC5, 0x07, 0x00, 0x01, 0xCD});
    EXPECT_EQ(intf.Update(), KInterface::CycleDone);
    EXPECT_EQ(device.immediate, (std::vector<Bytes>{{0xC5, 0x07}}));
    // Update has run only the immediate pass; the deferred one waits for this call.
    intf.DispatchEvents();
    EXPECT_EQ(device.deferred, (std::vector<Bytes>{{0xC5, 0x07}}));
    EXPECT_EQ(intf.dsp[kArea], 0x0100) << "acknowledged";
    // The same cycle sends the queued command. Its checksum is 0x01 for the handshake, 0x01 for
    // the count and 0xC3, together 0xC5.
    EXPECT_EQ(Get(kArea + 1, 6), (Bytes{0x00, 0x01, 0xC3, 0x00, 0x00, 0xC5}));
    EXPECT_EQ(ApiLogCount("check sum"), 0u) << ApiLogText();
}

// A buffer-overflow event (0xD0) of the interface the device ignores it on
// ends the walk of that interface's buffer; elsewhere it is an event.
TEST_F(KInterfaceCycle, ABufferOverflowOfTheInterfaceThatIgnoresItEndsTheWalk) {
    device.ignoresOverflowOn = 1;
    for (int interface : {0, 1}) {
        Bind(interface);
        device.immediate.clear();
        // The count of 6 covers three events, with the overflow in the middle. No checksum is
        // supplied, because keepsStatus is still false here.
        Put(kArea, {0xFF, 0x00, 0x06, 0xC5, 0x07, 0xD0, 0x01, 0xC6, 0x08, 0x00});
        EXPECT_EQ(intf.Update(), KInterface::CycleDone);
        const std::vector<Bytes> all = {{0xC5, 0x07}, {0xD0, 0x01}, {0xC6, 0x08}};
        EXPECT_EQ(device.immediate, interface == 1 ? std::vector<Bytes>{all[0]} : all)
            << "interface " << interface;
    }
}

TEST_F(KInterfaceCycle, AFrameWithABadChecksumIsDiscarded) {
    device.keepsStatus = true;
    Bind(0);
    // One more than the right sum of 0x1CD. Neither pass may see the event, although its bytes are
    // well formed.
    Put(kArea, {0xFF, 0x00, 0x02, 0xC5, 0x07, 0x00, 0x01, 0xCE});
    EXPECT_EQ(intf.Update(), KInterface::CycleNoFrame);
    intf.DispatchEvents();
    EXPECT_TRUE(device.immediate.empty());
    EXPECT_TRUE(device.deferred.empty());
    EXPECT_EQ(ApiLogCount("|D77 PA| Got an invalid check sum."), 1u) << ApiLogText();
}

TEST_F(KInterfaceCycle, HandshakesThatCarryNoFrame) {
    struct KCase {
        uint8_t handshake;
        const char* warning;  // null: none
        uint16_t handshakeAfter;
    };
    // The bytes behind each handshake form a complete frame, so only the handshake can be the
    // reason that no event is delivered.
    const std::vector<KCase> cases = {
        {0x00, nullptr, 0x0000},
        {0x01, nullptr, 0x0100},
        {0x42, "Invalid hand shake: 42.", 0x0100},  // re-acknowledged
    };
    Bind(0);
    // Log lines are compared with this starting count; the three cases together may add just one.
    const size_t warnings = ApiLogCount("|D77 PA|");
    for (const KCase& c : cases) {
        Put(kArea, {c.handshake, 0x00, 0x02, 0xC5, 0x07, 0x00, 0x01, 0xCD});
        EXPECT_EQ(intf.Update(), KInterface::CycleNoFrame) << int(c.handshake);
        EXPECT_EQ(intf.dsp[kArea], c.handshakeAfter) << int(c.handshake);
        if (c.warning) {
            EXPECT_EQ(ApiLogCount(c.warning), 1u) << ApiLogText();
        }
    }
    EXPECT_TRUE(device.immediate.empty());
    EXPECT_EQ(ApiLogCount("|D77 PA|"), warnings + 1) << ApiLogText();
}

TEST_F(KInterfaceCycle, ACommandFrameTheBoardRefusesIsWrittenAgainFromTheKeptCopy) {
    Bind(1);
    Queue({2, 0xA1, 0xB2});
    // A frame with a count of 0 has no events but still completes a cycle, and that sends the
    // queued command.
    Put(kArea, {0xFF, 0x00, 0x00});
    ASSERT_EQ(intf.Update(), KInterface::CycleDone);
    const Bytes sent = Get(kArea + 1, 7);
    // Interface 1 sums the count and the bytes only: 0x02 + 0xA1 + 0xB2 = 0x155.
    EXPECT_EQ(sent, (Bytes{0x00, 0x02, 0xA1, 0xB2, 0x00, 0x01, 0x55}));
    // The board wrote over the area and reports the frame's checksum as bad.
    Put(kArea, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    EXPECT_EQ(intf.Update(), KInterface::CycleNoFrame);
    // Nothing was queued in between and the area was overwritten, so equal bytes can only come
    // from the copy kept by the interface.
    EXPECT_EQ(Get(kArea + 1, 7), sent);
    EXPECT_EQ(intf.dsp[kArea], 0x0100);
    EXPECT_EQ(ApiLogCount("Received a check sum error from the board."), 1u) << ApiLogText();
}

TEST_F(KInterfaceCycle, MoreThan51UnusableFramesOfAReadyDeviceFailTheCycle) {
    Bind(0);
    Put(kArea, {0x00});
    // The handshake stays 0 throughout, so each Update adds one unusable frame; 51 are tolerated.
    for (int n = 0; n < 51; ++n)
        ASSERT_EQ(intf.Update(), KInterface::CycleNoFrame) << n;
    try {
        intf.Update();
        // FAIL returns from the test, so the handler below sees only an exception thrown by
        // Update.
        FAIL() << "the 52nd unusable frame passed";
    } catch (const KBaseInterfaceException& e) {
        EXPECT_STREQ(e.what(), "DSP fail, hand shake not acknowledged.(dev=77 intf=0)");
    }
    // A device that is not ready yet never fails its cycles.
    device.ready = false;
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(intf.Update(), KInterface::CycleNoFrame) << n;
}

TEST_F(KInterfaceCycle, CommandsBeyondTheFramesRoomWaitInOrderForTheNextFrame) {
    device.maxCommand = 0x20;  // room for 22 bytes
    Bind(0);
    // Parentheses matter: this is one element of value 20, the length byte, where braces would
    // make two elements. The resize adds the 20 command bytes.
    Bytes big(1, 20);
    big.resize(21, 0xB0);
    Queue(big);
    Queue({3, 0x01, 0x02, 0x03});
    Queue({1, 0x04});  // fits, but queues behind the waiting one
    // Of the 22 bytes of room 20 are taken. Three more would make 23, so that command waits, and
    // the one-byte command waits behind it to keep the order.
    EXPECT_EQ(intf.PendingBytes(), 20u);
    EXPECT_EQ(intf.OverflowCount(), 2u);
    ASSERT_TRUE(intf.SendCommands());
    EXPECT_EQ(Get(kArea + 1, 2), (Bytes{0x00, 20}));
    EXPECT_EQ(intf.PendingBytes(), 4u);
    ASSERT_TRUE(intf.SendCommands());
    // Both waiting commands share this frame: the handshake 1, the count 4 and the bytes 1 + 2 + 3
    // + 4 make 0x0F.
    EXPECT_EQ(Get(kArea + 1, 10), (Bytes{0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x0F, 0x00}));
    // A command no frame can carry is refused, not left to block the rest.
    Bytes huge(1, 23);
    huge.resize(24, 0);
    Queue(huge);
    EXPECT_EQ(intf.PendingBytes(), 0u);
    EXPECT_EQ(intf.OverflowCount(), 0u);
    EXPECT_EQ(ApiLogCount("Command of 23 bytes does not fit a command frame of 22 bytes."), 1u)
        << ApiLogText();
}

TEST_F(KInterfaceCycle, WaitBootAnswers) {
    Bind(0);
    // A wait of 300 gives three reads below, one for each 100, so 50 is too short for a single
    // one.
    EXPECT_EQ(intf.WaitBoot(50), KInterface::BootTimeout);
    EXPECT_EQ(intf.blockReads, 0) << "no read when the wait is below one try";
    Put(kArea, {0x00});
    EXPECT_EQ(intf.WaitBoot(300), KInterface::BootTimeout);
    EXPECT_EQ(intf.blockReads, 3);
    Put(kArea, {0xFF});
    EXPECT_EQ(intf.WaitBoot(300), KInterface::BootDone);
    // A failed read is answered at once as BootFailed, which callers can tell from a board that
    // merely stays silent.
    intf.failReads = true;
    EXPECT_EQ(intf.WaitBoot(300), KInterface::BootFailed);
}

TEST_F(KInterfaceCycle, TheSoftwareIdentityNamesTheInterface) {
    Bind(0);
    const std::string name = "E1 DSP 2.31";
    // The count of 13 is the code 0xC0, the 11 characters of the name and its closing NUL.
    Bytes frame{0xFF, 0x00, static_cast<uint8_t>(name.size() + 2), 0xC0};
    frame.insert(frame.end(), name.begin(), name.end());
    frame.insert(frame.end(), {0x00, 0x00, 0x00, 0x00});
    Put(kArea, frame);
    EXPECT_EQ(intf.Update(), KInterface::CycleDone);
    EXPECT_EQ(intf.GetIntfName(), name);
}

namespace {
std::vector<std::pair<Bytes, int32_t>> watched;
void WatchCommand(unsigned char* command, int32_t device) {
    // Copies the length byte and the bytes it counts, so the record outlives the command block.
    watched.push_back({Bytes(command, command + 1 + command[0]), device});
}
}  // namespace

TEST_F(KInterfaceCycle, TheRawCommandMonitorSeesTheAInterfacesCommands) {
    watched.clear();
    Monitor->SetMonitors(nullptr, &WatchCommand, nullptr);
    Bind(1);  // not the A interface
    Queue({1, 0x11});
    ASSERT_TRUE(intf.SendCommands());
    EXPECT_TRUE(watched.empty());
    Bind(0);
    Queue({2, 0xA1, 0xB2});
    Queue({1, 0xC3});
    ASSERT_TRUE(intf.SendCommands());
    EXPECT_EQ(watched, (std::vector<std::pair<Bytes, int32_t>>{{{2, 0xA1, 0xB2}, 77}, {{1, 0xC3}, 77}}));
    Monitor->SetMonitors(nullptr, nullptr, nullptr);
}
