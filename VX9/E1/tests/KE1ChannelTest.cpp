#include "VX9/E1/KE1Channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"

using namespace e1test;

namespace {

using Calls = std::vector<std::string>;
const std::string kTone = "tone 8 track 0";

// The board tests of this program run on the real clock: the channel is
// ticked by hand here.
class KE1ChannelBase : public ::testing::Test {
protected:
    void SetUp() override {
        static KMonitor* const monitor = new KMonitor();
        Monitor = monitor;
        // Timeslots without signalling: the E1 base alone.
        device.AddGroup(ksigInactive, 2);
    }
    KE1Channel& Channel() { return device.Ref(0).Get<KE1Channel>(); }
    // Ticks the channel at each time and gives what reached the transport.
    Calls TickAt(std::initializer_list<uint32_t> ticks) {
        for (uint32_t tick : ticks)
            Channel().SoftTickTimer(tick);
        Calls seen = transport.Calls();
        transport.Clear();
        return seen;
    }
    int Command(int code, const char* text) {
        VX9_COMMAND command{0, code, const_cast<char*>(text)};
        switch (code) {
        case 131:
            return KE1Channel::CmdDialMfc(device.Ref(0), &command);
        case 22:
            return KE1Channel::CmdEndOfNumber(device.Ref(0), &command);
        default:
            return KE1Channel::CmdSendFail(device.Ref(0), &command);
        }
    }

    KRecordingTransport transport;
    KE1LineDevice device{transport};
};

TEST_F(KE1ChannelBase, RingBackPlaysOneSecondOnFourSecondsOff) {
    ASSERT_EQ(Channel().RingBack(nullptr), ksSuccess);
    EXPECT_EQ(TickAt({10000}), Calls{kTone}) << "after a long pause the tone starts at once";
    EXPECT_EQ(TickAt({10500, 11000}), Calls{}) << "1000 ms are not yet more than 1000";
    EXPECT_EQ(TickAt({11001}), Calls{"silence"});
    EXPECT_EQ(TickAt({13000, 15001}), Calls{});
    EXPECT_EQ(TickAt({15002}), Calls{kTone});
    EXPECT_TRUE(Channel().IsAlerting());
}

TEST_F(KE1ChannelBase, AStopInTheOffPhaseEndsAtTheNextBoundaryWithoutTone) {
    Channel().SetAlerting(true);
    TickAt({10000, 11001});
    Channel().SetAlerting(false);
    EXPECT_EQ(TickAt({12000, 15001}), Calls{});
    EXPECT_TRUE(Channel().IsAlerting()) << "still in its off phase";
    EXPECT_EQ(TickAt({15002, 30000}), Calls{});
    EXPECT_FALSE(Channel().IsAlerting());
}

TEST_F(KE1ChannelBase, AConnectCutsARunningToneAtTheNextTick) {
    Channel().SetAlerting(true);
    TickAt({10000});
    Channel().NotifyConnect("", 0, 0);
    EXPECT_EQ(TickAt({10050}), Calls{"silence"});
    EXPECT_FALSE(Channel().IsAlerting());
    EXPECT_EQ(TickAt({20000}), Calls{}) << "no new on phase after a stop";
}

TEST_F(KE1ChannelBase, RingBackOfADisabledChannelSucceedsSilently) {
    Channel().SetRingBackEnabled(false);
    EXPECT_EQ(Channel().RingBack(nullptr), ksSuccess);
    EXPECT_EQ(TickAt({10000, 20000}), Calls{});
}

TEST_F(KE1ChannelBase, AChannelWithoutToneGeneratorStopsItsAlerting) {
    Channel().DspHandlers().Set(KDspFeatures::FrequencyGeneration, nullptr);
    Channel().SetAlerting(true);
    EXPECT_NO_THROW(TickAt({10000}));
    EXPECT_FALSE(Channel().IsAlerting());
}

TEST_F(KE1ChannelBase, DialMfcSendsDigitsUpToTheFirstNonDigit) {
    struct Case {
        const char* digits;
        int result;
        Calls sent;
    } cases[] = {
        {"12a4", ksInvalidParams, {"mfc 1", "mfc 2"}},
        {"0", ksSuccess, {"mfc 10"}},
        {"", ksSuccess, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Command(131, c.digits), c.result) << c.digits;
        EXPECT_EQ(transport.Calls(), c.sent) << c.digits;
        transport.Clear();
    }
    EXPECT_EQ(Command(131, "1234567890123456789012345"), ksSuccess);
    EXPECT_EQ(transport.Calls().size(), 20u) << "the first 20 digits only";
}

TEST_F(KE1ChannelBase, SignallingOperationsOfTheBaseAreNotImplemented) {
    for (int code : {20, 21, 22})
        EXPECT_THROW(Command(code, nullptr), KNotImplementedException) << code;
    EXPECT_THROW(Channel().OnMfcReceived(1), KNotImplementedException);
    EXPECT_THROW(Channel().OnSeizeResult(nullptr), KNotImplementedException);
}

}  // namespace
