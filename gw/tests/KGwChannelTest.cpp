// Gateway channels: binding calls, the free-channel search per pool, and
// the lookup of a call's channel.

#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwChannel;

class KGwChannels : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        Ready(2, 1);
        userAgent = manager.AddUserAgent(Address("192.0.2.1"));
        profile = userAgent->AddProfile("192.0.2.1");
    }
    voip::KGwCall* NewCall() { return userAgent->AddCall(profile, 0xFFFF); }

    voip::KGwUserAgent* userAgent = nullptr;
    voip::KGwProfile* profile = nullptr;
};

TEST_F(KGwChannels, IncomingCallsTakeTheFirstFreeChannelOfTheirPool) {
    EXPECT_EQ(KGwChannel::GetFreeChannel(true), manager.GetChannel(2));
    EXPECT_FALSE(KGwChannel::HasFreeChannel(true));  // reserved now
    manager.GetChannel(0)->IncomingLocked = true;
    EXPECT_EQ(KGwChannel::GetFreeChannel(false), manager.GetChannel(1));
    EXPECT_EQ(KGwChannel::GetFreeChannel(false), nullptr);
    // A locked channel can still be reserved by number.
    EXPECT_TRUE(manager.GetChannel(0)->Reserve());
    EXPECT_FALSE(manager.GetChannel(0)->Reserve());
}

TEST_F(KGwChannels, BindingACallCopiesItsCountersAndUnbindingFreesTheChannel) {
    voip::KGwCall* call = NewCall();
    userAgent->GetCallStatus(call->ConnId)->Counters[3] = 9;
    KGwChannel* channel = manager.GetChannel(1);
    channel->SetCall(call);
    EXPECT_FALSE(channel->Free);
    EXPECT_EQ(channel->Counters[3], 9);
    EXPECT_EQ(manager.GetChannel(*call), channel);
    channel->SetCall(nullptr);
    EXPECT_TRUE(channel->Free);
    EXPECT_EQ(channel->Counters[3], 9);  // kept
    EXPECT_EQ(manager.GetChannel(*call), nullptr);
}

TEST_F(KGwChannels, ACallsChannelFollowsRebinding) {
    voip::KGwCall* first = NewCall();
    voip::KGwCall* second = NewCall();
    EXPECT_EQ(manager.GetChannel(*first), nullptr);
    manager.GetChannel(0)->SetCall(first);
    manager.GetChannel(0)->SetCall(second);
    EXPECT_EQ(manager.GetChannel(*first), nullptr);
    EXPECT_EQ(manager.GetChannel(*second), manager.GetChannel(0));
    manager.RemoveChannels();
    EXPECT_EQ(manager.GetChannel(*second), nullptr);
}

TEST(KGwRtpPorts, RotatingCursorOverTheRange) {
    voip::KGwRtpAddress rtp;
    rtp.MinRtp = 10000;
    rtp.MaxRtp = 10006;
    rtp.NextPort = 10000;
    EXPECT_EQ(rtp.GetFreeMediaPort(), 10000);
    EXPECT_EQ(rtp.GetFreeMediaPort(), 10002);
    EXPECT_EQ(rtp.GetFreeMediaPort(), 10004);
    EXPECT_EQ(rtp.GetFreeMediaPort(), 0);
    rtp.ReservedPorts.erase(10000);
    EXPECT_EQ(rtp.GetFreeMediaPort(), 10000);
    EXPECT_FALSE(rtp.SetFreeMediaPort(10002));
    EXPECT_TRUE(rtp.SetFreeMediaPort(10001));

    voip::KGwRtpAddress narrow;
    narrow.MinRtp = narrow.NextPort = 10000;
    narrow.MaxRtp = 10001;
    EXPECT_EQ(narrow.GetFreeMediaPort(), 0);

    voip::KGwRtpAddress unset;
    unset.Address = "192.0.2.77";
    unset.MinRtp = 10000;
    unset.MaxRtp = 12000;
    KLogMark mark;
    EXPECT_EQ(unset.GetFreeMediaPort(), 0);
    EXPECT_EQ(mark.Count("Next media port not initialized (address=192.0.2.77)"), 1u);
}

}  // namespace
}  // namespace gwtest
