#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "VX9/Interface/KATInterface.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "tests/support/KTestClock.h"

using namespace vx9test;
using Bytes = std::vector<uint8_t>;

namespace {

// The bulk endpoints of a USB board: what the host wrote, and the answers
// the board gives to its reads, one per read.
class KBulkBoard : public KBridge {
public:
    KBulkBoard() : KBridge(kbtUsb) {}
    void StartInitialization() override {}
    void FinishInitialization() override {}
    int WriteBuffer(KBridgeContext*, int, const void* data, int length) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        written.emplace_back(bytes, bytes + length);
        return length;
    }
    int ReadBuffer(KBridgeContext*, int, void* data, int length) override {
        if (answers.empty())
            return 0;
        Bytes answer = answers.front();
        answers.pop_front();
        const int n = std::min(length, static_cast<int>(answer.size()));
        std::memcpy(data, answer.data(), static_cast<size_t>(n));
        return n;
    }
    std::vector<Bytes> written;
    std::deque<Bytes> answers;
};

class KUsbDevice : public KInterfaceDevice {
public:
    int ProcessEvent(int, unsigned char* bytes, KDispatchMode mode, unsigned) override {
        if (mode == kdmImmediate)
            seen.push_back(Bytes(bytes, bytes + 2));
        return 2;
    }
    void FlushSaveEvents() override {}
    int DeviceSerial() const override { return 9; }
    bool IsReady() const override { return ready; }
    void DescribeInterface(int, KIntfLayout& layout) const override {
        layout.usbCommandBytes = 0x40;
    }
    std::vector<Bytes> seen;
    bool ready = true;
};

Bytes Answer(uint16_t type, const Bytes& data) {
    Bytes packet(data);
    packet.insert(packet.begin(), KATInterface::PacketHeader, 0);
    KATInterface::PackCRC(packet.data(), type, static_cast<uint16_t>(data.size()));
    return packet;
}

class KUsbCycle : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        intf.SetDevice(0, &device);
        intf.SetBridge(&board, std::make_unique<KBridgeContext>());
    }
    void Queue(const Bytes& command) {
        auto block = std::make_unique<uint8_t[]>(command.size());
        std::memcpy(block.get(), command.data(), command.size());
        intf.AddCommand(std::move(block));
    }
    rozozi::test::KSkippingClock clock;
    KBulkBoard board;
    KUsbDevice device;
    KATInterface intf{&clock};
};

}  // namespace

TEST_F(KUsbCycle, PacketsCarryTheirTypeLengthAndSum) {
    uint8_t request[8];
    EXPECT_EQ(KATInterface::PackCRC(request, 3, 0), 8);
    EXPECT_EQ(Bytes(request, request + 8), (Bytes{0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00}));
    EXPECT_EQ(Answer(4, {0xAB, 0xCD}),
              (Bytes{0x02, 0x00, 0x04, 0x00, 0x7A, 0x01, 0x04, 0x00, 0xAB, 0xCD}));
    Bytes damaged = Answer(2, {0xC5, 0x07});
    EXPECT_TRUE(KATInterface::CheckCRC(damaged.data()));
    damaged[9] ^= 1;
    EXPECT_FALSE(KATInterface::CheckCRC(damaged.data()));
}

TEST_F(KUsbCycle, CommandsGoOutOnlyWhenTheBoardsAnswerWelcomesThem) {
    Queue({2, 0xAB, 0xCD});
    board.answers = {Answer(1, {0xC5, 0x07}), Answer(2, {0xC6, 0x08})};
    EXPECT_EQ(intf.Cycle(), KInterface::CycleDone);
    EXPECT_EQ(board.written.size(), 1u) << "type 1: events only";
    EXPECT_EQ(device.seen, (std::vector<Bytes>{{0xC5, 0x07}}));
    EXPECT_EQ(intf.Cycle(), KInterface::CycleDone);
    ASSERT_EQ(board.written.size(), 3u);
    EXPECT_EQ(board.written[1], (Bytes{0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00}));
    EXPECT_EQ(board.written[2], (Bytes{0x02, 0x00, 0x04, 0x00, 0x7A, 0x01, 0x04, 0x00, 0xAB, 0xCD}));
    EXPECT_EQ(device.seen.back(), (Bytes{0xC6, 0x08}));
}

TEST_F(KUsbCycle, UnusableAnswersAreWarnedAndNotDecoded) {
    Bytes badSum = Answer(2, {0xC5, 0x07});
    badSum[8] ^= 1;
    Bytes truncated = Answer(2, {0xC5, 0x07});
    truncated.pop_back();
    struct KCase {
        Bytes answer;
        const char* warning;
    };
    const std::vector<KCase> cases = {
        {badSum, "Invalid CRC in event buffer"},
        {truncated, "Error receiving evet buffer, unknow response"},
        {Answer(5, {}), "Error receiving evet buffer, unknow response"},
        {Bytes{1, 2, 3}, "error: bulk read failed in command size request 3"},
    };
    for (const KCase& c : cases) {
        board.answers = {c.answer};
        EXPECT_EQ(intf.Cycle(), KInterface::CycleNoFrame) << c.warning;
        EXPECT_GE(ApiLogCount(c.warning), 1u) << ApiLogText();
    }
    EXPECT_TRUE(device.seen.empty());
}

TEST_F(KUsbCycle, MoreThan51FailedReadsOfAnActiveBoardMarkItGone) {
    for (int n = 0; n < 52; ++n)
        EXPECT_EQ(intf.Cycle(), KInterface::CycleNoFrame);
    EXPECT_TRUE(intf.IsGone());
    EXPECT_EQ(ApiLogCount("USB read fail, device unplugged?"), 1u) << ApiLogText();
}

TEST_F(KUsbCycle, ABoardWhoseApplicationDoesNotAnswerIsNotStarted) {
    try {
        intf.StartCommunication();
        FAIL() << "started without an answer";
    } catch (const KBaseInterfaceException& e) {
        EXPECT_STREQ(e.what(), "QATUSB: device not interrupted(dev=9 intf=0)");
    }
    EXPECT_TRUE(board.written.empty());
}
