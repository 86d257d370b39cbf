#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/KSysLog.h"
#include "ROzozi/tests/KRunningLogCapture.h"
#include "VX9/Interface/KInterruptInterface.h"
#include "VX9/Interface/KPollingInterface.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "tests/support/KTestClock.h"

using namespace vx9test;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kArea = 0x100;
constexpr auto kLimit = std::chrono::seconds(10);

// A board behind a bridge of plain memory. Its DSP shows one event frame
// after another: the next one as soon as the host acknowledges the last
// one. It keeps every command frame the host acknowledged.
class KScriptedBoard : public KBridge {
public:
    explicit KScriptedBoard(std::deque<Bytes> script = {}) : words(0x400, 0), frames(script) {
        if (!frames.empty())
            Present();
    }
    void StartInitialization() override {}
    void FinishInitialization() override {}

    int ReadBuffer(KBridgeContext*, int address, void* data, int length) override {
        std::lock_guard<std::mutex> hold(mutex);
        ++reads;
        changed.notify_all();
        if (failure)
            throw std::runtime_error("bus fault");
        auto* raw = static_cast<uint8_t*>(data);
        for (int n = 0; n < length / 2; ++n) {
            const uint16_t word = words.at(static_cast<size_t>(address + n));
            raw[2 * n] = static_cast<uint8_t>(word);
            raw[2 * n + 1] = static_cast<uint8_t>(word >> 8);
        }
        return true;
    }
    int WriteBuffer(KBridgeContext*, int address, const void* data, int length) override {
        std::lock_guard<std::mutex> hold(mutex);
        const auto* raw = static_cast<const uint8_t*>(data);
        for (int n = 0; n < length / 2; ++n)
            words.at(static_cast<size_t>(address + n)) =
                static_cast<uint16_t>(raw[2 * n] | raw[2 * n + 1] << 8);
        if (address == static_cast<int>(kArea) && words[kArea] == 0x0100)
            Acknowledged();
        changed.notify_all();
        return true;
    }

    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, kLimit, done);
    }
    int Reads() {
        std::lock_guard<std::mutex> hold(mutex);
        return reads;
    }
    void Fail() {
        std::lock_guard<std::mutex> hold(mutex);
        failure = true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint16_t> words;
    std::deque<Bytes> frames;
    std::vector<Bytes> commandFrames;  // the commands of each acknowledged frame
    int reads = 0;
    bool failure = false;

private:
    uint8_t Byte(uint32_t address) const { return static_cast<uint8_t>(words[address] >> 8); }
    void Acknowledged() {
        const size_t count = static_cast<size_t>(Byte(kArea + 1) << 8 | Byte(kArea + 2));
        if (count > 0) {
            Bytes commands;
            for (size_t n = 0; n < count; ++n)
                commands.push_back(Byte(kArea + 3 + static_cast<uint32_t>(n)));
            commandFrames.push_back(commands);
            words[kArea + 1] = words[kArea + 2] = 0;
        }
        Present();
    }
    // Once the script is done the DSP answers every cycle with no events.
    void Present() {
        Bytes frame{0xFF, 0x00, 0x00};
        if (!frames.empty()) {
            frame = frames.front();
            frames.pop_front();
        }
        for (size_t n = 0; n < frame.size(); ++n)
            words[kArea + n] = static_cast<uint16_t>(frame[n] << 8);
    }
};

// One ready event of two bytes, checksum included.
Bytes EventFrame(uint8_t code, uint8_t data) {
    const auto sum = static_cast<uint16_t>(0xFF + 2 + code + data);
    return {0xFF, 0x00, 0x02, code, data, 0x00, static_cast<uint8_t>(sum >> 8),
            static_cast<uint8_t>(sum)};
}

class KThreadDevice : public KInterfaceDevice {
public:
    int ProcessEvent(int interface, unsigned char* bytes, KDispatchMode mode, unsigned) override {
        std::lock_guard<std::mutex> hold(mutex);
        if (mode == kdmDeferred)
            deferred.push_back({static_cast<uint8_t>(interface), bytes[0], bytes[1]});
        changed.notify_all();
        return 2;
    }
    void FlushSaveEvents() override {}
    int DeviceSerial() const override { return serial; }
    bool IsReady() const override { return ready; }
    bool SkipsDspCheck() const override { return skipCheck; }
    void DescribeInterface(int, KIntfLayout& layout) const override {
        layout.commandBuffer = kArea;
        layout.maxCommandBytesA = 0x40;
        layout.maxCommandBytesB = 0x40;
        layout.keepsStatus = true;
    }
    bool WaitForDeferred(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, kLimit, [&] { return deferred.size() >= n; });
    }
    std::vector<Bytes> Deferred() {
        std::lock_guard<std::mutex> hold(mutex);
        return deferred;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> deferred;  // interface, code, data
    int serial = 5;
    std::atomic<bool> ready{true};
    std::atomic<bool> skipCheck{false};
};

// The system log as the failing threads write it.
std::mutex sysLogMutex;
std::vector<std::string> sysLog;
void RecordSysLog(int, const char* text) {
    std::lock_guard<std::mutex> hold(sysLogMutex);
    sysLog.emplace_back(text);
}

class KBoardThreads : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        previousHook = rozozi::SetSysLogHook(&RecordSysLog);
    }
    void TearDown() override {
        rozozi::SetSysLogHook(previousHook);
        KMonitorFixture::TearDown();
    }
    template <typename Interface>
    void Bind(Interface& intf, KScriptedBoard& board, KThreadDevice& device, int number) {
        intf.SetDevice(number, &device);
        intf.SetIntfType(0, 0);
        intf.SetBridge(&board, std::make_unique<KBridgeContext>());
    }
    static void Queue(KInterface& intf, const Bytes& command) {
        auto block = std::make_unique<uint8_t[]>(command.size());
        std::memcpy(block.get(), command.data(), command.size());
        intf.AddCommand(std::move(block));
    }

    // The threads pace themselves in real time, whatever clock another
    // test of this program installed.
    rozozi::KMonotonicClock clock;
    rozozi::KSysLogHook previousHook = nullptr;
};

// The levels the threads asked the host layer for, from its
// "Thread N priority changed P -> L" lines.
std::multiset<int> RequestedLevels(const std::vector<KRunningLogCapture::Line>& lines) {
    std::multiset<int> levels;
    for (const auto& line : lines) {
        const size_t at = line.text.find(" priority changed ");
        const size_t arrow = line.text.rfind("-> ");
        if (at != std::string::npos && arrow != std::string::npos)
            levels.insert(std::stoi(line.text.substr(arrow + 3)));
    }
    return levels;
}

}  // namespace

TEST_F(KBoardThreads, EachBoardThreadAsksForTheLevelOfItsRole) {
    using Levels = std::multiset<int>;
    KScriptedBoard board({EventFrame(0xC5, 1)});
    KThreadDevice device;
    {
        KInterruptInterface intf(&clock);
        Bind(intf, board, device, 0);
        // The process's own threads that a start brings up (the timer) ask
        // for their levels once: they are running before the lines count.
        intf.StartCommunication();
        intf.StopCommunication();
        // Request and dispatch 2, loop 3; each asks before Start returns.
        KRunningLogCapture log;
        intf.StartCommunication();
        EXPECT_EQ(RequestedLevels(log.Lines()), (Levels{2, 2, 3}));
        intf.StopCommunication();
        // A USB interface's threads: request 3, dispatch 2, loop 4 (over
        // the stopped interface, so that they end at once).
        KRunningLogCapture usb;
        KInterfaceThreads threads(intf, [] { return 0; }, KInterfaceThreads::UsbLevels);
        threads.Start();
        EXPECT_EQ(RequestedLevels(usb.Lines()), (Levels{3, 2, 4}));
        threads.Stop();
    }
    // The shared poller 5 and the dispatcher 2; a board's own poller 5.
    KRunningLogCapture log;
    KPollingInterface polled(&clock);
    Bind(polled, board, device, 0);
    polled.StartCommunication();
    EXPECT_TRUE(log.AwaitLines([](const auto& lines) {
        return RequestedLevels(lines) == Levels{2, 5};
    })) << RequestedLevels(log.Lines()).size();
    polled.StopCommunication();
    KDevPollingInterface own(&clock);
    Bind(own, board, device, 0);
    own.StartCommunication();
    EXPECT_TRUE(log.AwaitLines([](const auto& lines) {
        return RequestedLevels(lines).count(5) == 2;
    }));
    own.StopCommunication();
}

TEST_F(KBoardThreads, AnInterruptInterfaceCyclesDispatchesAndSendsOnItsOwnThreads) {
    KScriptedBoard board({EventFrame(0xC5, 1), EventFrame(0xC6, 2)});
    KThreadDevice device;
    KInterruptInterface intf(&clock);
    Bind(intf, board, device, 0);
    intf.StartCommunication();
    ASSERT_TRUE(device.WaitForDeferred(2));
    EXPECT_EQ(device.Deferred(), (std::vector<Bytes>{{0, 0xC5, 1}, {0, 0xC6, 2}}));
    Queue(intf, {2, 0x2A, 0x01});
    EXPECT_TRUE(board.WaitFor([&] { return !board.commandFrames.empty(); }));
    EXPECT_EQ(board.commandFrames.front(), (Bytes{0x2A, 0x01}));
    intf.StopCommunication();
    EXPECT_TRUE(intf.IsStopped());
    for (const char* thread : {"HandleRequests", "DispatchEvents", "IntrLoop"})
        EXPECT_TRUE(WaitForApiLog(std::string("Leaving ") + thread)) << ApiLogText();
}

TEST_F(KBoardThreads, ABoardThatNeverBootsIsNotStarted) {
    KScriptedBoard board;
    KThreadDevice device;
    rozozi::test::KSkippingClock skipping;
    KInterruptInterface intf(&skipping);
    Bind(intf, board, device, 1);
    try {
        intf.StartCommunication();
        FAIL() << "started without a DSP";
    } catch (const KBaseInterfaceException& e) {
        EXPECT_STREQ(e.what(), "DSP is not responding.(dev=5 intf=1)");
    }
    EXPECT_EQ(board.reads, 50) << "one read every 100 ms for 5000 ms";
}

TEST_F(KBoardThreads, AnUnknownFailureInABoardThreadStopsThatInterfaceOnly) {
    KScriptedBoard failing({EventFrame(0xC5, 1)});
    KScriptedBoard working({EventFrame(0xC7, 3)});
    KThreadDevice device;
    KInterruptInterface broken(&clock);
    KInterruptInterface healthy(&clock);
    Bind(broken, failing, device, 0);
    Bind(healthy, working, device, 1);
    broken.StartCommunication();
    healthy.StartCommunication();
    ASSERT_TRUE(device.WaitForDeferred(2));
    failing.Fail();
    ASSERT_TRUE(WaitForApiLog("FATAL ERROR! Fatal internal error, HandleRequests: (dev=5, intf=0)"))
        << ApiLogText();
    {
        std::lock_guard<std::mutex> hold(sysLogMutex);
        ASSERT_FALSE(sysLog.empty());
        EXPECT_EQ(sysLog.back(), "Fatal internal error, HandleRequests: (dev=5, intf=0) bus fault");
    }
    EXPECT_TRUE(broken.IsStopped());
    // The process and the board's other interface go on.
    EXPECT_FALSE(healthy.IsStopped());
    Queue(healthy, {1, 0x33});
    EXPECT_TRUE(working.WaitFor([&] { return !working.commandFrames.empty(); }));
    broken.StopCommunication();
    healthy.StopCommunication();
}

TEST_F(KBoardThreads, TheSharedPollerServesBoardsInOrderUntilOneIsNotReady) {
    KScriptedBoard firstBoard({EventFrame(0xC5, 1), EventFrame(0xC5, 2)});
    KScriptedBoard secondBoard({EventFrame(0xC8, 4)});
    KThreadDevice first;
    KThreadDevice second;
    second.serial = 6;
    KPollingInterface a(&clock);
    KPollingInterface b(&clock);
    Bind(a, firstBoard, first, 0);
    Bind(b, secondBoard, second, 0);
    a.StartCommunication();
    EXPECT_TRUE(KPollingInterface::PollerRunning());
    ASSERT_TRUE(first.WaitForDeferred(2));
    // While the first board is not ready the pass ends after it.
    first.ready = false;
    second.skipCheck = true;
    b.StartCommunication();
    const int passes = firstBoard.Reads();
    ASSERT_TRUE(firstBoard.WaitFor([&] { return firstBoard.reads > passes + 2; }));
    EXPECT_EQ(secondBoard.Reads(), 0);
    first.ready = true;
    ASSERT_TRUE(second.WaitForDeferred(1));
    EXPECT_EQ(second.Deferred(), (std::vector<Bytes>{{0, 0xC8, 4}}));
    b.StopCommunication();
    EXPECT_TRUE(KPollingInterface::PollerRunning()) << "one interface still polled";
    a.StopCommunication();
    EXPECT_FALSE(KPollingInterface::PollerRunning());
}

TEST_F(KBoardThreads, APerBoardPollerCyclesEveryInterfaceOfItsBoard) {
    KScriptedBoard boardA({EventFrame(0xC5, 1)});
    KScriptedBoard boardB({EventFrame(0xC6, 2)});
    KThreadDevice device;
    KDevPollingInterface a(&clock);
    KDevPollingInterface b(&clock);
    Bind(a, boardA, device, 0);
    Bind(b, boardB, device, 1);
    a.StartCommunication();
    b.StartCommunication();
    EXPECT_EQ(KDevPollingInterface::InterfaceCount(), 2u);
    ASSERT_TRUE(device.WaitForDeferred(2));
    auto events = device.Deferred();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<Bytes>{{0, 0xC5, 1}, {1, 0xC6, 2}}));
    Queue(b, {1, 0x44});
    EXPECT_TRUE(boardB.WaitFor([&] { return !boardB.commandFrames.empty(); }));
    a.StopCommunication();
    b.StopCommunication();
    EXPECT_EQ(KDevPollingInterface::InterfaceCount(), 0u);
}
