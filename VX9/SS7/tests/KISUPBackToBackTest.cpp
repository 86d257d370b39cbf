// Two boards whose ISUP signalling links are cabled back to back, on one
// SS7 server: A (1-2-3) signals on device 100's link, B (2-100-5) on device
// 101's, so that a call of the application on a channel of one board
// arrives at the other as a new call, on the process timers in virtual
// time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/tests/KIsupTestSupport.h"
#include "ss7/tests/KIsupCallIam.h"
#include "tests/support/KTestEnvironment.h"

using namespace isupchannel;

namespace {

class KISUPBackToBackTest : public isuptest::KIsupFixture {
protected:
    KISUPBackToBackTest() : KIsupFixture(kCabledBoards, false), pair(stack, manager) {}
    ~KISUPBackToBackTest() override { stack.Finalize(); }

    // Moves virtual time in steps until the condition holds, each step
    // once the frames on the cable and the stack's work are done.
    template <typename Condition>
    bool RunUntil(Condition condition, uint64_t budgetMs) {
        rozozi::KVirtualClock& clock = ss7test::Clock();
        uint64_t passes = TimerManager::CompletedPasses();
        uint64_t sincePass = 0;
        for (uint64_t spent = 0; spent <= budgetMs; spent += kStepMs) {
            Quiet();
            if (condition())
                return true;
            clock.Advance(kStepMs);
            sincePass += kStepMs;
            if (sincePass >= TimerManager::PassPeriodMs) {
                if (!TimerManager::WaitForPassAfter(passes, isuptest::kPatienceMs))
                    return false;
                passes = TimerManager::CompletedPasses();
                sincePass = 0;
            }
        }
        return false;
    }
    void Quiet() {
        for (int i = 0; i < 200; ++i) {
            ss7test::Clock().AwaitWaiters(3, 1);
            if (cable->Idle() && line.Idle() && manager.GetSPRC().WaitIdle(isuptest::kPatienceMs) &&
                server->WaitQueueEmpty(isuptest::kPatienceMs) && cable->Idle() && line.Idle())
                return;
        }
    }
    bool Free(KIsupDevice& device) {
        for (uint32_t n = 0; n < 30; ++n)
            if (device.Channel(n)->GetCurrentCallStatus() != kcsFree)
                return false;
        return true;
    }
    bool Saw(KIsupDevice& device, int chn, int code, size_t n = 1) {
        return device.Events().CountOf(chn, code) >= n;
    }
    int Command(KIsupDevice& device, int chn, int code, std::string params = "") {
        return ChannelCommand(device, chn, code, std::move(params));
    }
    std::string CallStatus(const char* group, uint16_t cic) {
        char state[64] = "";
        rozozi::KReaderMutex reader(stack.Lock());
        for (ISUPCircuit* circuit : Group(group).circuits)
            if (circuit->GetCic() == cic)
                circuit->QueryCircuit("callStatus", state, sizeof state);
        return state;
    }
    // An IAM of A's circuit that asks for the continuity check, queued as
    // the server's requests are.
    void SendCheckedIam(uint16_t cic) {
        rozozi::KReaderMutex reader(stack.Lock());
        std::unique_ptr<ISUPMessage> iam;
        for (ISUPCircuit* circuit : Group("G").circuits)
            if (circuit->GetCic() == cic)
                iam = ss7test::CallIam(*circuit, "1234", 1);  // the check required on this circuit
        ASSERT_TRUE(iam);
        server->QueueMessage(std::move(iam));
    }
    // The state of outgoing call processing on A's circuit.
    int OutgoingState(uint16_t cic) {
        rozozi::KReaderMutex reader(stack.Lock());
        for (ISUPCircuit* circuit : Group("G").circuits)
            if (circuit->GetCic() == cic)
                return circuit->GetCPC()->outgoing->state;
        return -1;
    }
    // Both links in service and every channel of both boards free.
    void BringUp() {
        pair.AddLinks();
        ASSERT_TRUE(RunUntil([&] { return Free(*a) && Free(*b); }, 60000));
    }

    static constexpr uint64_t kStepMs = 10;
    KCabledPair pair;
    KCabledHdlc* cable = pair.cable;
    KToneLine& line = pair.line;
    KSS7Server* server = pair.server.get();
    KIsupDevice* a = pair.a.get();
    KIsupDevice* b = pair.b.get();
};

TEST_F(KISUPBackToBackTest, ACallCrossesTheCableIsAnsweredAndClearedOnBothBoards) {
    BringUp();
    // CIC 7 both ways: channel 6 of each board.
    ASSERT_EQ(Command(*a, 6, 13, "dest_addr=\"1234\" orig_addr=\"5678\""), ksSuccess);
    ASSERT_TRUE(RunUntil([&] { return Saw(*b, 6, EV_NEW_CALL); }, 5000));
    const KEvent call = b->Events().Last(6, EV_NEW_CALL);
    EXPECT_EQ(call.text.rfind("dest_addr=\"1234\" orig_addr=\"5678\" isup_orig_category=\"10\"", 0),
              0u)
        << call.text;
    ASSERT_EQ(Command(*b, 6, 6), ksSuccess);
    ASSERT_TRUE(RunUntil([&] { return Saw(*a, 6, EV_CONNECT) && Saw(*b, 6, EV_CONNECT); }, 5000));
    ASSERT_EQ(Command(*a, 6, 5), ksSuccess);
    ASSERT_TRUE(RunUntil(
        [&] { return Saw(*a, 6, EV_CHANNEL_FREE, 2) && Saw(*b, 6, EV_CHANNEL_FREE, 2); }, 5000));
    EXPECT_EQ(b->Events().Codes(6),
              (std::vector<int>{EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CONNECT,
                                EV_DISCONNECT, EV_CHANNEL_FREE}));
    // Answered without alerting: the success comes with the connection.
    EXPECT_EQ(a->Events().Codes(6),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_CONNECT, EV_CHANNEL_FREE}));
    EXPECT_TRUE(Free(*a) && Free(*b));
    // The application hears of the RLC from the stack's indication, which
    // is on its way before the stack's own release step sets the circuit
    // idle: the circuits are idle by the next pass, not at the event.
    EXPECT_TRUE(RunUntil([&] { return CallStatus("G", 7) == "Free"; }, 1000)) << CallStatus("G", 7);
    EXPECT_EQ(CallStatus("H", 7), "Free");
}

// The continuity check of an IAM runs on the channels' DSP equipment: A's
// transceiver, B's loop. An intact line brings the tone back, the check
// passes and B can answer; a cut one brings nothing, the check fails on
// T24, B's call is released, and neither end keeps equipment on.
TEST_F(KISUPBackToBackTest, TheContinuityCheckRunsOnTheChannelsTestEquipment) {
    constexpr uint8_t T = KToneLine::kTransceiver, L = KToneLine::kLoop, R = KToneLine::kReceiver,
                      N = KToneLine::kNone;
    struct Case {
        const char* name;
        bool cut;
        std::vector<int> reports, aRequests, bRequests, bEvents;
    };
    const Case cases[] = {
        {"intact", false, {1, 0}, {T, R, N}, {L, N},
         {EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CONNECT}},
        {"cut", true, {}, {T, N}, {L, N},
         {EV_CHANNEL_FREE, EV_SEIZURE_START, EV_NEW_CALL, EV_CHANNEL_FREE}},
    };
    BringUp();
    uint32_t chn = 2;  // CIC chn + 1, a circuit of its own per case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.Cut(c.cut);
        const uint16_t cic = uint16_t(chn + 1);
        SendCheckedIam(cic);
        ASSERT_TRUE(RunUntil([&] { return Saw(*b, int(chn), EV_NEW_CALL); }, 5000));
        // B's loop goes once the report is in, whatever it says.
        ASSERT_TRUE(RunUntil([&] { return line.Requests(101, chn).size() == 2; }, 5000));
        if (!c.cut) {
            // Only a passed check lets B's answer go out.
            ASSERT_EQ(Command(*b, int(chn), 6), ksSuccess);
            ASSERT_TRUE(RunUntil([&] { return Saw(*b, int(chn), EV_CONNECT); }, 5000));
        } else {
            ASSERT_TRUE(RunUntil([&] { return Saw(*b, int(chn), EV_CHANNEL_FREE, 2); }, 5000));
        }
        EXPECT_EQ(b->Events().Codes(int(chn)), std::vector<int>(c.bEvents));
        EXPECT_EQ(line.Reports(100, chn), c.reports);
        EXPECT_EQ(line.Requests(100, chn), std::vector<int>(c.aRequests));
        EXPECT_EQ(line.Requests(101, chn), std::vector<int>(c.bRequests));
        ++chn;
    }
}

// B's channel gives its ACM at once, while its circuit still waits for
// A's COT: the ACM is kept and goes out as soon as the check has passed,
// so A's call waits for the answer (its T7 stops) and B's answer 5 s
// later arrives as an ANM.
TEST_F(KISUPBackToBackTest, AnAcmGivenDuringTheContinuityCheckGoesOutOnceItPassed) {
    using Out = CallProcessingControlOutgoing;
    BringUp();
    const uint32_t chn = 9;
    const uint16_t cic = uint16_t(chn + 1);
    SendCheckedIam(cic);
    ASSERT_TRUE(RunUntil([&] { return Saw(*b, int(chn), EV_NEW_CALL); }, 5000));
    ASSERT_TRUE(RunUntil([&] { return line.Requests(101, chn).size() == 2; }, 5000));
    ASSERT_TRUE(RunUntil([&] { return OutgoingState(cic) == Out::WaitForANM; }, 1000))
        << OutgoingState(cic);
    // Nothing moves the call on until B answers.
    EXPECT_FALSE(RunUntil([&] { return OutgoingState(cic) != Out::WaitForANM; }, 5000));
    EXPECT_EQ(CallStatus("H", cic), "Incoming call");
    ASSERT_EQ(Command(*b, int(chn), 6), ksSuccess);
    ASSERT_TRUE(RunUntil([&] { return OutgoingState(cic) == Out::Answered; }, 1000))
        << OutgoingState(cic);
    ASSERT_TRUE(RunUntil([&] { return Saw(*b, int(chn), EV_CONNECT); }, 1000));
}

}  // namespace
