// Two E1 links of E1LC channels cabled back to back: the line bits each
// channel sends reach the channel at the other end through the board's CAS
// event, its DTMF digits as detections. The application drives both ends
// through the device's commands and sees their events.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/tests/KCasWire.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/E1/KE1LCChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "callprogress/KCallProgress.h"

namespace {

constexpr uint32_t kSerial = 7420;
constexpr uint32_t kPerLink = 2;
constexpr uint32_t kCaller = 0;         // link 0
constexpr uint32_t kCalled = kPerLink;  // the same timeslot of link 1
constexpr int kMakeCall = 13, kConnect = 6, kDisconnect = 5;
constexpr int kSeizeSuccess = 9;

// An E1 board's command rows, so that the commands take the library's way.
class KE1LCBoard : public e1test::KE1LineDevice {
public:
    KE1LCBoard(castest::KCasWire& wire) : KE1LineDevice(wire, kSerial, KEventQueue::Mode::Polled) {
        type = 0;
    }
};

struct KSeen {
    int object;
    int code;
    bool operator==(const KSeen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const KSeen& e) {
    return out << "{ch " << e.object << " ev " << e.code << "}";
}

class KE1LCBackToBack : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        previousDefs = ProtocolDefsManager;
        ProtocolDefsManager = new KProtocolDefsManager();
        castest::LoadDocuments(kSerial, "LC: {Type: CAS PBX, SubType: LC}", {"LC", "LC"}, "");
        board = std::make_unique<KE1LCBoard>(wire);
        KChannelBinding::BindCommands(*board);
        KChannelGroup* links[] = {board->AddGroup(ksigE1LC, kPerLink),
                                  board->AddGroup(ksigE1LC, kPerLink)};
        wire.Cable(*board, kPerLink);
        // Both links come up idle: the delayed start-up sends the idle bits.
        for (uint32_t n = 0; n < 2 * kPerLink; ++n) {
            Channel(n).SetChannelResources(links[n / kPerLink]->GetConfig());
            Channel(n).StartUp();
        }
        vx9test::AdvanceTimers(KCASChannel::StartUpDelay);
        wire.Pump();
        for (uint32_t n = 0; n < 2 * kPerLink; ++n) {
            EXPECT_EQ(wire.Take(n), castest::Sent{"L0001"}) << n;
            EXPECT_STREQ(Channel(n).GetStateName(), "Idle") << n;
        }
        Events();
    }
    void TearDown() override {
        board.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = previousDefs;
        KMonitorFixture::TearDown();
    }

    KE1LCChannel& Channel(uint32_t n) { return board->Ref(n).Get<KE1LCChannel>(); }
    int Command(uint32_t channel, int code, std::string text = "") {
        VX9_COMMAND command{static_cast<int32_t>(channel), code,
                            text.empty() ? nullptr : text.data()};
        const int result = board->SendCommand(&command);
        wire.Pump();
        return result;
    }
    std::vector<KSeen> Events() {
        std::vector<KSeen> seen;
        board->FlushSaveEvents([&](int object, VX9_EVENT* event) {
            seen.push_back({object, event->Code});
        });
        return seen;
    }

    KProtocolDefsManager* previousDefs = nullptr;
    castest::KCasWire wire;
    std::unique_ptr<KE1LCBoard> board;
};

TEST_F(KE1LCBackToBack, ACallIsOfferedDialledAnsweredAndCleared) {
    ASSERT_EQ(Command(kCaller, kMakeCall, "dest_addr=\"1234\""), ksSuccess);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{kCalled, kceSeizureStart}, {kCalled, kceNewCall}}));
    EXPECT_EQ(Channel(kCaller).GetCurrentCallStatus(), kcsOutgoing);
    EXPECT_EQ(Channel(kCalled).GetCurrentCallStatus(), kcsIncoming);

    // The called end's dial tone, as the caller's call-progress analysis
    // reports it: the caller dials.
    Channel(kCaller).GetCallProgress().GenerateEvent(kSeizeSuccess, 0);
    wire.Pump();
    std::vector<KSeen> digits(4, KSeen{kCalled, kceDtmfDetected});
    digits.insert(digits.begin(), KSeen{kCaller, kSeizeSuccess});
    EXPECT_EQ(Events(), digits);
    EXPECT_STREQ(Channel(kCaller).GetStateName(), "Dialing");

    ASSERT_EQ(Command(kCalled, kConnect), ksSuccess);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{kCalled, kceConnect}, {kCaller, kceConnect}}));
    EXPECT_STREQ(Channel(kCaller).GetStateName(), "Connected");
    EXPECT_STREQ(Channel(kCalled).GetStateName(), "Connected");

    // The caller clears: the called end is told and goes idle, and its idle
    // bits free the caller.
    ASSERT_EQ(Command(kCaller, kDisconnect), ksSuccess);
    EXPECT_EQ(Events(),
              (std::vector<KSeen>{
                  {kCalled, kceDisconnect}, {kCalled, kceChannelFree}, {kCaller, kceChannelFree}}));
    for (uint32_t n : {kCaller, kCalled}) {
        EXPECT_STREQ(Channel(n).GetStateName(), "Idle") << n;
        EXPECT_EQ(Channel(n).GetCurrentCallStatus(), kcsFree) << n;
    }
    EXPECT_EQ(wire.Take(kCaller), (castest::Sent{"L0101", "D1234", "L0001"}));
    EXPECT_EQ(wire.Take(kCalled), (castest::Sent{"L0101", "L0001"}));
}

}  // namespace
