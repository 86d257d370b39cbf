/*
 * Covers how events injected into a board interface reach its device, how an FPGA image is loaded,
 * and how queued commands come out again. Inject runs the immediate pass at once and leaves a copy
 * of the buffer in the ring; DispatchEvents, or the dispatcher thread, later takes the copies out
 * for the deferred pass and then flushes. The FPGA tests replace the DSP with a hook on memory
 * reads and the bridge with one that records its resets. Both fixtures keep the device, bridge and
 * clock alive longer than the interface that points to them.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "VX9/Interface/KTestBoardInterface.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "tests/support/KTestClock.h"

using namespace vx9test;

namespace {

// A board device whose events are three bytes long unless the table says
// otherwise; it records each pass and may alter the bytes it is given.
class KRecordingDevice : public KInterfaceDevice {
public:
    // One call of ProcessEvent, with the bytes as they were on entry.
    struct KSeen {
        int interface;
        KDispatchMode mode;
        std::vector<uint8_t> bytes;
    };

    int ProcessEvent(int interface, unsigned char* bytes, KDispatchMode mode, unsigned) override {
        // The lock is needed because the deferred pass may run on the dispatcher thread while a
        // test waits or reads.
        std::lock_guard<std::mutex> hold(mutex);
        // Recorded and signalled before the throw and before the byte is changed, so a failing
        // event still counts as seen and a test sees the bytes that were delivered.
        seen.push_back({interface, mode, std::vector<uint8_t>(bytes, bytes + 3)});
        changed.notify_all();
        if (bytes[0] == throwing)
            throw std::runtime_error("handler failed");
        // The immediate pass renumbers the channel byte in place.
        if (mode == kdmImmediate)
            bytes[1] = 0xEE;
        // A length of 0 tells the walk to stop; the event itself has already been recorded.
        return bytes[0] == zeroLength ? 0 : 3;
    }
    void FlushSaveEvents() override { ++flushes; }
    int DeviceSerial() const override { return 4321; }

    // Takes the lock and returns a copy, so it can be used while the dispatcher thread is running.
    std::vector<uint8_t> Codes(KDispatchMode mode) {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<uint8_t> codes;
        for (auto& s : seen)
            if (s.mode == mode)
                codes.push_back(s.bytes[0]);
        return codes;
    }
    bool WaitForDeferred(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        // The count covers the whole life of seen, not the time since the last wait, so a second
        // event is awaited with n = 2. After ten seconds without enough events the result is
        // false.
        return changed.wait_for(hold, std::chrono::seconds(10), [&] {
            size_t deferred = 0;
            for (auto& s : seen)
                deferred += s.mode == kdmDeferred;
            return deferred >= n;
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<KSeen> seen;
    int flushes = 0;
    // A value of 0 switches this and zeroLength off, because the walk ends at code 0 and never
    // hands such an event to the device.
    uint8_t throwing = 0;
    uint8_t zeroLength = 0;
};

class KInterfaceDispatch : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        // The base set-up runs first. Interface 1 is the one tagged PB in the expected log lines.
        intf.SetDevice(1, &device);
    }
    KRecordingDevice device;
    KTestBoardInterface intf{12};
};

TEST_F(KInterfaceDispatch, ImmediatePassAtOnceDeferredPassOnACopyThenFlush) {
    intf.Inject({0x21, 5, 9, 0x22, 6, 9});
    EXPECT_EQ(device.Codes(kdmImmediate), (std::vector<uint8_t>{0x21, 0x22}));
    EXPECT_TRUE(device.Codes(kdmDeferred).empty());
    EXPECT_EQ(device.flushes, 0);

    intf.DispatchEvents();
    // Two events in two passes give four records: 0 and 1 are the immediate pass, 2 and 3 the
    // deferred one. Reading seen without the lock relies on DispatchEvents doing its work on this
    // thread.
    ASSERT_EQ(device.seen.size(), 4u);
    // The immediate pass's change of the channel byte does not reach the copy.
    EXPECT_EQ(device.seen[2].bytes, (std::vector<uint8_t>{0x21, 5, 9}));
    EXPECT_EQ(device.seen[3].bytes, (std::vector<uint8_t>{0x22, 6, 9}));
    EXPECT_EQ(device.seen[2].interface, 1);
    EXPECT_EQ(device.flushes, 1);
    EXPECT_EQ(intf.Ring().Queued(), 0);
}

TEST_F(KInterfaceDispatch, NoDeliveryWithoutCallback) {
    // The registration decides only about the flush; the deferred pass still delivers the event.
    intf.SetCallbackRegistered(false);
    intf.Inject({0x21, 1, 1});
    intf.DispatchEvents();
    EXPECT_EQ(device.Codes(kdmDeferred).size(), 1u);
    EXPECT_EQ(device.flushes, 0);
}

TEST_F(KInterfaceDispatch, HandlerExceptionDropsTheRestOfThatBufferOnly) {
    device.throwing = 0x33;
    // 0x24 shares a buffer with the throwing 0x33 and is lost in both passes, while 0x25 arrives
    // in a buffer of its own and is delivered.
    intf.Inject({0x21, 1, 1, 0x33, 2, 2, 0x24, 3, 3});
    intf.Inject({0x25, 4, 4});
    EXPECT_EQ(device.Codes(kdmImmediate), (std::vector<uint8_t>{0x21, 0x33, 0x25}));
    intf.DispatchEvents();
    EXPECT_EQ(device.Codes(kdmDeferred), (std::vector<uint8_t>{0x21, 0x33, 0x25}));
    // Two lines, since the same event throws once in each pass.
    EXPECT_EQ(ApiLogCount("PB| Exception [handler failed] processing event 0x33 "), 2u)
        << ApiLogText();
}

TEST_F(KInterfaceDispatch, WalkEnds) {
    struct KCase {
        const char* what;
        std::vector<uint8_t> buffer;
        std::vector<uint8_t> codes;
    };
    // The buffers of the last three cases are twelve bytes long, the number the fixture passes to
    // intf. The device returns 3 for the identity code 192 as well, yet 0x22 is found behind the
    // NUL, so the walk must step by the text and not by that length.
    const std::vector<KCase> cases = {
        {"code 0", {0x21, 1, 1, 0, 9, 9, 0x22, 1, 1}, {0x21}},
        {"length 0", {0x21, 1, 1, 0x40, 1, 1, 0x22, 1, 1}, {0x21, 0x40}},
        {"buffer end", {0x21, 1, 1, 0x22, 1, 1, 0x23, 1, 1, 0x24, 1, 1}, {0x21, 0x22, 0x23, 0x24}},
        // The identity text runs to its NUL, the next event follows it.
        {"identity text", {0x21, 1, 1, 192, 'V', '1', '.', '2', 0, 0x22, 1, 1}, {0x21, 192, 0x22}},
        {"identity without NUL",
         {192, 'V', '1', '.', '2', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
         {192}},
    };
    device.zeroLength = 0x40;
    for (const KCase& c : cases) {
        device.seen.clear();
        intf.Inject(c.buffer);
        EXPECT_EQ(device.Codes(kdmImmediate), c.codes) << c.what;
        intf.DispatchEvents();
        EXPECT_EQ(device.Codes(kdmDeferred), c.codes) << c.what;
    }
}

TEST_F(KInterfaceDispatch, OverflowIsAWarningOfDeviceAndInterface) {
    // With 200 slots this makes 201 buffers, whose second byte runs from 0 to 200. The last one
    // pushes out buffer 0, which leaves 1 to 200.
    for (int i = 0; i < KEventBufferList::SlotCount + 1; ++i)
        intf.Inject({0x21, static_cast<uint8_t>(i), 0});
    EXPECT_EQ(ApiLogCount("|D4321 PB| Circular event buffer overflow, buffer ignored H1 T1 C200"),
              1u)
        << ApiLogText();
    // The newest buffers survive; the first one was replaced.
    device.seen.clear();
    intf.DispatchEvents();
    ASSERT_EQ(device.seen.size(), 200u);
    EXPECT_EQ(device.seen.front().bytes[1], 1);
    EXPECT_EQ(device.seen.back().bytes[1], 200);
}

TEST_F(KInterfaceDispatch, DispatcherThreadRunsAtEachPulse) {
    intf.StartDispatcher();
    intf.Inject({0x21, 1, 1});
    ASSERT_TRUE(device.WaitForDeferred(1));
    // Sent only after the first event has been delivered, so the thread has to wake a second time.
    // Both injected together could pass with a single wake-up.
    intf.Inject({0x22, 1, 1});
    ASSERT_TRUE(device.WaitForDeferred(2));
    intf.StopDispatcher();
    EXPECT_EQ(device.Codes(kdmDeferred), (std::vector<uint8_t>{0x21, 0x22}));
}

// ---- FPGA loading

class KResettingBridge : public KBridge {
public:
    void StartInitialization() override {}
    void FinishInitialization() override {}
    // The attempt is recorded even when it fails. The text left in errorText is what the caller's
    // exception is expected to carry.
    bool Reset(KBoardHandle board, bool hard) override {
        resets.push_back({board, hard});
        if (!ok)
            errorText = "Could not setup the PCI interface properly.";
        return ok;
    }
    std::vector<std::pair<KBoardHandle, bool>> resets;
    bool ok = true;
};

class KFpgaStep : public ::testing::Test {
protected:
    void SetUp() override {
        auto context = std::make_unique<KBridgeContext>();
        // The address of boardTag serves as a handle that a test can recognise; the int itself is
        // never read.
        context->board = &boardTag;
        intf.SetBridge(&bridge, std::move(context));
        intf.SetFpgaWaitMs(2000);
    }
    // The DSP finishes the image on the third read of the done word.
    void FinishWith(uint16_t code) {
        // The code is captured by value, as the hook runs long after FinishWith has returned. The
        // test for exactly the third read means that reads must be set back to 0 before the same
        // interface is used for another load.
        intf.onRead = [code](KTestBoardInterface& t, uint32_t address) {
            if (address == kDone && t.reads == 3) {
                t.dsp[kDone] = 1;
                t.dsp[kDone + 1] = code;
            }
        };
    }
    static constexpr uint32_t kDone = 0x100;
    int boardTag = 0;
    KResettingBridge bridge;
    // The waits for the DSP run on a clock of their own: a program clock
    // that another test of this program installed would never move.
    rozozi::test::KSkippingClock clock;
    KTestBoardInterface intf{64, &clock};
};

TEST_F(KFpgaStep, LoadsFromDataFolderWaitsThenHardResets) {
    FinishWith(0);
    intf.FpgaStep("fpga1.qfw", kDone);
    ASSERT_EQ(intf.files.size(), 1u);
    EXPECT_EQ(intf.files[0], rozozi::test::KTestEnvironment::Get().WorkDir() + "/data/fpga1.qfw");
    ASSERT_EQ(bridge.resets.size(), 1u);
    EXPECT_EQ(bridge.resets[0].first, &boardTag);
    // The second member is the hard flag.
    EXPECT_TRUE(bridge.resets[0].second);
}

TEST_F(KFpgaStep, FailuresThrowAndDoNotPassForSuccess) {
    FinishWith(7);
    EXPECT_THROW(
        {
            try {
                intf.FpgaStep("fpga1.qfw", kDone);
            } catch (const KBaseInterfaceException& e) {
                EXPECT_STREQ(e.what(), "Error loading FPGA, code 7");
                // Thrown again after the text is compared, because EXPECT_THROW must still see the
                // exception to check its type.
                throw;
            }
        },
        KBaseInterfaceException);
    // A load that the DSP reports as failed must not reach the reset.
    EXPECT_TRUE(bridge.resets.empty());

    // A DSP that never finishes.
    intf.onRead = nullptr;
    // The first load left the done word at 1, which would look like an image that has already
    // finished.
    intf.dsp[kDone] = 0;
    intf.SetFpgaWaitMs(20);
    EXPECT_THROW(intf.FpgaStep("fpga1.qfw", kDone), KBaseInterfaceException);

    FinishWith(0);
    // The earlier loads have moved the counter on, so without this the hook would not fire at the
    // third read.
    intf.reads = 0;
    bridge.ok = false;
    try {
        intf.FpgaStep("fpga1.qfw", kDone);
        FAIL() << "reset failure passed";
    } catch (const KBaseInterfaceException& e) {
        EXPECT_STREQ(e.what(), "Could not setup the PCI interface properly.");
    }
}

TEST_F(KFpgaStep, ImageLoadFailurePropagates) {
    intf.failSend = true;
    EXPECT_THROW(intf.FpgaStep("fpga1.qfw", kDone), KBaseInterfaceException);
    // No read at all: the wait for the done word is not entered when the image could not be sent.
    EXPECT_EQ(intf.reads, 0);
}

}  // namespace

namespace {

std::unique_ptr<uint8_t[]> Block(std::vector<uint8_t> bytes) {
    // Builds the form AddCommand takes, a length byte and then the bytes. The length must fit in
    // one byte, so at most 255 can be passed.
    auto block = std::make_unique<uint8_t[]>(bytes.size() + 1);
    block[0] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get() + 1);
    return block;
}

TEST(KInterfaceCommands, BlocksLeaveOldestFirstWithTheirBytes) {
    KTestBoardInterface intf;
    intf.AddCommand(Block({0x50, 1, 2}));
    // A null block is ignored and leaves no empty entry between its neighbours.
    intf.AddCommand(nullptr);
    intf.AddCommand(Block({0x24, 7}));
    EXPECT_EQ(intf.Commands(), (std::vector<std::vector<uint8_t>>{{0x50, 1, 2}, {0x24, 7}}));
    // Commands empties the queue as it reads it, and returns the blocks without their length byte.
    EXPECT_TRUE(intf.Commands().empty());
}

}  // namespace
