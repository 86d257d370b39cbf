// The features of a channel of a real mixer board: its beep through its own
// mixer.

#include <gtest/gtest.h>

#include "VX9/Channels/MixerFeatures/tests/KMixerFeaturesTestSupport.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

namespace {

class KMixerBoardChannel : public mixtest::KMixerFixture {
protected:
    void TearDown() override {
        mixtest::KMixerFixture::TearDown();
        // The other tests of this program run on the channels' virtual time.
        rozozi::KClock::Install(&vx9test::ChannelClock());
    }
};

TEST_F(KMixerBoardChannel, TheConferenceBeepIsTheBoardCommandOfTheChannelsMixer) {
    vx9test::LoadSection<config::DSPConfig>(
        "{Generation: {'*.*': {BeepFrequency: 1209, BeepDuration: 2048}}}");
    mixtest::KTestBoard& board = Board(2, 2);
    board.SetCtbus(4);
    Intf(1).Commands();
    VX9_COMMAND beep{1, 123, nullptr};
    EXPECT_EQ(KMixerChannel::CmdSendBeep(board.GetChannelList().GetChannel(1), &beep), ksSuccess);
    EXPECT_EQ(Intf(1).Commands(), (std::vector<mixtest::Bytes>{{0x46, 1, 1, 4, 0x40, 0x00}}));
}

}  // namespace
