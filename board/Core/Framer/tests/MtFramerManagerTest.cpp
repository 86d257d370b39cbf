// The framer manager on the trunk modules' stand-in: the link configuration
// command and its log lines, the clock reference following the links' sync,
// the PLL supervision and the trunk audio refusal. The passes are driven by
// the test (the framer thread waits on the program's virtual clock, which
// these tests never move).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <atomic>
#include <chrono>
#include <thread>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Core/KRivizClient.h"
#include "tests/support/KScriptedCommServer.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/Framer/tests/KFramerTestSupport.h"
#include "board/Core/tests/KHostAddressSupport.h"

namespace board::test {
namespace {

class MtFramerManagerTest : public KFourLinkBoardTest {
protected:
    MtFramerManagerTest() {
        // Links 0 and 1 run against far ends of their own (framers 0x10
        // and 0x11, the framers of links 2 and 3, never configured).
        trunk.Cable(0x00, 0x10);
        trunk.Cable(0x01, 0x11);
        // The control port is open before the peripherals start, as on the
        // module.
        FpgaTrunkV2CommandSet::Ref().ReadRegister(0, 0x3F);
        MtFramerManager::Init(4);
    }
    ~MtFramerManagerTest() override { MtFramerManager::Terminate(); }

    static KRiviz::KLinkConfig Config(bool sync = true, uint32_t mode = 1) {
        KRiviz::KLinkConfig config;
        config.lineType = mode;
        config.clockFromLine = sync ? 1 : 0;
        config.cas = 1;
        config.startTime = 200;
        return config;
    }
    // LINK_CONFIG_SEND as the host sends it.
    static void SendConfig(uint32_t link, const KRiviz::KLinkConfig& config) {
        comm::KEnvelope envelope(KRiviz::ControlModule, KRiviz::Cmd::LINK_CONFIG_SEND, link, 0,
                                 config);
        LinkHandler::Config(nullptr, envelope);
    }
    static void Passes(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            MtFramerManager::Pass();
    }
    // The new lines that contain the text.
    // The new lines that contain the text, after their board prefix.
    std::vector<std::string> LinesWith(const std::string& text) {
        std::vector<std::string> found;
        FlushLog();
        for (const KBoardLine& line : NewLines()) {
            const size_t prefix = line.text.find("|D");
            const size_t end = line.text.find("| ", prefix == std::string::npos ? 0 : prefix);
            if (prefix == std::string::npos || end == std::string::npos)
                continue;
            const std::string body = line.text.substr(end + 2);
            if (body.find(text) != std::string::npos)
                found.push_back(body);
        }
        return found;
    }
    // Passes until a new line with the text appears; false after limit.
    bool PassUntil(const std::string& text, uint32_t limit) {
        const size_t seen = LinesWith(text).size();
        for (uint32_t i = 0; i < limit; ++i) {
            MtFramerManager::Pass();
            if (LinesWith(text).size() > seen)
                return true;
        }
        return false;
    }

};

// The same with the module's client connected to a scripted host, which
// records the events the manager sends.
class MtFramerManagerHostTest : public MtFramerManagerTest {
protected:
    MtFramerManagerHostTest() : host(comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 4, 7)) {
        components.StartInternalServices();
        HardwareInit::NeverReboot = true;
        KRiviz::KRivizClient::CommunicationReady = false;
        // The keep-alive would probe on every jump of the virtual clock.
        KRiviz::KRivizClient::Times.keepAliveIdleMs = 1u << 30;
        KRiviz::KRivizClient::Times.keepAliveCheckMs = 1u << 30;
        SystemInfo::Ref().Loaded = true;
        SystemInfo::Ref().MacBoardNumber = 77;
        PointClientAt(host.Up());
        KRiviz::KRivizClient::Instance();
        EXPECT_TRUE(host.WaitForEnvelope(KRiviz::ControlModule, KRiviz::Evt::DEVICE_DESCR,
                                         std::chrono::seconds(10)));
    }
    ~MtFramerManagerHostTest() override {
        // The framer thread ends before the clock moves for the client's
        // stop.
        MtFramerManager::Terminate();
        std::atomic<bool> done{false};
        std::thread stop([&] {
            KBoardComponents real;
            real.DisconnectClient();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            TestClock().Advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.join();
        KRiviz::KRivizClient::Times = comm::KCommClientTimes();
    }
    // The clock reference events the host received, as "code/id".
    std::vector<std::string> SyncEvents() {
        std::vector<std::string> events;
        for (const comm::KEnvelope& e : host.Received())
            if (e.module == KRiviz::ControlModule &&
                (e.code == KRiviz::Evt::LINE_SYNC_MODE || e.code == KRiviz::Evt::HOLDOVER_MODE ||
                 e.code == KRiviz::Evt::FREERUN_MODE))
                events.push_back(std::to_string(e.code) + "/" + std::to_string(e.id));
        return events;
    }
    bool WaitForSyncEvents(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (SyncEvents().size() < n && std::chrono::steady_clock::now() < deadline)
            host.WaitForReceived(host.Received().size() + 1, std::chrono::milliseconds(50));
        return SyncEvents().size() >= n;
    }

    rozozi::test::KScriptedCommServer host;
};

TEST_F(MtFramerManagerTest, TheLinkConfigurationCommandSetsTheLineUpAndReopensARunningLink) {
    SendConfig(0, Config());
    EXPECT_EQ(LinesWith("Set link impedance"),
              std::vector<std::string>{"Set link impedance 0 to 120 ohms"});
    EXPECT_EQ(LinesWith("Configuring framer"),
              std::vector<std::string>{
                  "Configuring framer[0] with: CAS=enabled, HDLC[0]=disabled (Sync)"});
    EXPECT_EQ(MtFramerManager::ValidSyncReference, 1u);

    SendConfig(2, Config(false, 5));
    EXPECT_EQ(LinesWith("Unknown mode"),
              std::vector<std::string>{"Unknown mode (5) for link 2, using default (E1)..."});
    EXPECT_EQ(KEmbeddedBoard::TType, 1);
    EXPECT_EQ(LinesWith("Set link impedance").back(), "Set link impedance2 to 75 ohms");
    EXPECT_EQ(LinesWith("Configuring framer").back(),
              "Configuring framer[2] with: CAS=enabled, HDLC[0]=disabled");

    // Configured again while it runs: stopped, closed and opened anew.
    MtFramerManager::StartLink(0);
    Passes(10);
    EXPECT_TRUE(LinesWith("was running").empty());
    SendConfig(0, Config(false));
    EXPECT_EQ(LinesWith("was running"), std::vector<std::string>{"Link 0 was running."});
    EXPECT_EQ(MtFramerManager::ValidSyncReference, 0u) << "sync flag off now";
    EXPECT_TRUE(LinesWith(") = ").empty()) << "no framer operation failed";
}

TEST_F(MtFramerManagerHostTest, TheClockReferenceFollowsTheLowestUsableLink) {
    Passes(20);
    EXPECT_EQ(LinesWith("CurrentSyncReference"),
              std::vector<std::string>{"CurrentSyncReference = freerun"})
        << "before any usable link: free run, nothing else";
    EXPECT_EQ(trunk.clockSelections, std::vector<uint8_t>{});

    for (uint32_t l : {0u, 1u}) {
        SendConfig(l, Config());
        MtFramerManager::StartLink(l);
    }
    ASSERT_TRUE(PassUntil("CurrentSyncReference = link 0", 10));
    EXPECT_EQ(MtFramerManager::CurrentSyncReference, 1u);

    struct {
        uint8_t framer;
        bool plugged;
        const char* reference;
        uint32_t current;
        uint8_t selection;  // the clock link selection sent, 0: none
    } const steps[] = {
        {0x00, false, "CurrentSyncReference = link 1", 2, 0x02},
        {0x01, false, "CurrentSyncReference = holdover", 1u << 4, 0},
        {0x00, true, "CurrentSyncReference = link 0", 1, 0x01},
        {0x01, true, "", 1, 0},
    };
    for (const auto& step : steps) {
        trunk.clockSelections.clear();
        trunk.Plug(step.framer, step.plugged);
        if (*step.reference)
            EXPECT_TRUE(PassUntil(step.reference, 10)) << step.reference;
        else
            Passes(10);
        EXPECT_EQ(MtFramerManager::CurrentSyncReference, step.current) << step.reference;
        EXPECT_EQ(trunk.clockSelections,
                  step.selection ? std::vector<uint8_t>{step.selection} : std::vector<uint8_t>{})
            << step.reference;
    }
    EXPECT_EQ(LinesWith("CurrentSyncReference").size(), 5u) << "link 1 back changes nothing";
    // LINE_SYNC_MODE (29) with the link, HOLDOVER_MODE (30); free run was
    // never announced.
    ASSERT_TRUE(WaitForSyncEvents(4));
    EXPECT_EQ(SyncEvents(), (std::vector<std::string>{"29/0", "29/1", "30/0", "29/0"}));
    MtFramerManager::ReportSyncReference();
    ASSERT_TRUE(WaitForSyncEvents(5));
    EXPECT_EQ(SyncEvents().back(), "29/0") << "the reference in use, reported again";
}

// The state a link LED was last driven to: the first LED is the framer
// control byte's bit 0, the second its bit 2, set for state 0.
int LedState(uint32_t link, int led) {
    const uint8_t control = FpgaTrunkV2CommandSet::Ref().framerControl[link];
    return (control & (led == 1 ? 0x01 : 0x04)) ? 0 : 1;
}

TEST_F(MtFramerManagerTest, TheLinkLedsFollowTheAlarmAndBlinkEvery350Ms) {
    for (uint32_t l = 0; l < 4; ++l)
        EXPECT_EQ(std::make_pair(LedState(l, 1), LedState(l, 2)), std::make_pair(0, 0)) << l;
    SendConfig(0, Config());
    MtFramerManager::StartLink(0);
    // "No alarm" reported at tick 10: the second LED to 1, the first kept.
    Passes(12);
    EXPECT_EQ(std::make_pair(LedState(0, 1), LedState(0, 2)), std::make_pair(0, 1));
    // The blink step at 352 ms (pass 22) and 704 ms (pass 44): the phase
    // on the first LED of a link without alarm.
    Passes(10);
    EXPECT_EQ(std::make_pair(LedState(0, 1), LedState(0, 2)), std::make_pair(1, 1));
    Passes(22);
    EXPECT_EQ(std::make_pair(LedState(0, 1), LedState(0, 2)), std::make_pair(0, 1));
    // A loss of signal: the first LED to 1 at once, the second keeps its
    // state until the next blink puts the phase on it.
    trunk.Plug(0x00, false);
    Passes(1);
    EXPECT_EQ(std::make_pair(LedState(0, 1), LedState(0, 2)), std::make_pair(1, 1));
    Passes(21);
    EXPECT_EQ(std::make_pair(LedState(0, 1), LedState(0, 2)), std::make_pair(1, 1))
        << "phase 1 at 1056 ms";
    Passes(22);
    EXPECT_EQ(std::make_pair(LedState(0, 1), LedState(0, 2)), std::make_pair(1, 0))
        << "phase 0 at 1408 ms";
}

TEST_F(MtFramerManagerTest, APllCounterJumpIsMeasuredTheShortWayRound) {
    {
        std::lock_guard<std::mutex> hold(trunk.lock);
        trunk.interrupts = 0xFFFFF8;
    }
    // First poll 250 ms after the start: 16 passes.
    Passes(16);
    ASSERT_EQ(LinesWith("DPLL Status").size(), 1u);
    EXPECT_TRUE(LinesWith("with jitter").empty()) << "the first reading has nothing to compare";
    {
        std::lock_guard<std::mutex> hold(trunk.lock);
        trunk.interrupts = 0x000002;
    }
    ASSERT_TRUE(PassUntil("with jitter", 5000 / 16 + 2));
    EXPECT_EQ(LinesWith("with jitter"),
              std::vector<std::string>{"DPLL Counter (0x2) with jitter: 0xa/d'10"});
    const std::string status = LinesWith("DPLL Status").back();
    EXPECT_EQ(status.rfind("DPLL Status: 0x", 0), 0u) << status;
    EXPECT_NE(status.find(" \"speed="), std::string::npos) << status;
}

TEST_F(MtFramerManagerTest, ATrunkChannelWithAWrongTimeslotIsNotSwitched) {
    const size_t commands = fpga.Commands();
    SwitchTrunkAudio(0, 3, 128, 1);
    EXPECT_EQ(LinesWith("wrong timeslot"),
              std::vector<std::string>{"requested to enable channel 3 with wrong timeslot 128"});
    EXPECT_EQ(fpga.Commands(), commands);
    SwitchTrunkAudio(0, 3, 34, 1);
    EXPECT_GT(fpga.Commands(), commands) << "timeslot 34 is channel 4 of the link";
    EXPECT_EQ(fpga.Switch(uint16_t(layout.TdmChanToTS(0, 0, 4))).written, true);
}

}  // namespace
}  // namespace board::test
