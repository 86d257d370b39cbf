// libpri as the network on link 0 of an Ethernet-attached module: the
// module stand-in, a process of its own, connects to the library's module
// server on loopback and carries the HDLC frames of its link 0 to libpri
// and back over datagram sockets, in place of its other link; the module
// device, its control session and the stack library run the calls above it.

#include "VX9/ISDN/tests/KIsdnLibpriCalls.h"

#ifdef VX9_HAVE_LIBPRI

#include <memory>
#include <string>

#include "VX9/RIViZ/tests/KModuleStandIn.h"
#include "platform/module/KDatagramLine.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

constexpr uint32_t kSerial = 70000;

class KIsdnModuleLibpriTest : public isdntest::KLibpriCalls {
protected:
    void SetUp() override {
        KLibpriCalls::SetUp();
        standIn = std::make_unique<modtest::KModuleStandIn>(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: User}}, "
            "{1: " + LinkOne() + "}]}",
            "- User: {Type: ISDN, RestartProcedureOnLinkEstablish: none, AlwaysSendChannelId: "
            "true" + ProfileMore() + "}",
            &vx9test::ChannelClock());
        // The stack first: the device registers its ISDN link when it
        // takes its configuration.
        library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
        manager = std::make_unique<KISDNManager>(
            KIsdnStackApi::From(*library),
            [this](uint32_t) -> KDevice* { return standIn->Device(); });
        ASSERT_TRUE(standIn->Serve(kSerial));

        // libpri's end of the module's link 0: the module's frames wait in
        // the queue for the test's thread.
        const std::string path = KTestEnvironment::Get().Root() + "/line0";
        line = std::make_unique<modulesim::KDatagramLine>(path, path + ".module");
        ASSERT_TRUE(line->Bound());
        line->Start([this](const uint8_t* data, size_t size) { toPeer.Push(data, size); });
        StartPeer([this](const isdntest::KLibpriPeer::Frame& frame) {
            line->Send(frame.data(), frame.size());
        });
        ASSERT_TRUE(standIn->StartModule({"--equipment", path}));
    }
    void TearDown() override {
        if (standIn) {
            standIn->StopModule();
            standIn->StopServer();
        }
        manager.reset();
        if (standIn)
            standIn->ReleaseDevice();
        line.reset();
        standIn.reset();
        KLibpriCalls::TearDown();
    }
    // Link 1 has no far end: its line is not cabled. Here it carries no
    // signalling.
    virtual std::string LinkOne() const { return "{Type: E1}"; }
    virtual std::string ProfileMore() const { return ""; }
    KDevice& Device() override { return *standIn->Device(); }
    void CollectEvents() override { standIn->Device()->FlushSaveEvents(events.Delivery()); }

    std::unique_ptr<modtest::KModuleStandIn> standIn;
    std::unique_ptr<modulesim::KDatagramLine> line;
};

TEST_F(KIsdnModuleLibpriTest, ThirtyCallsEachWayCrossTheModulesLink) {
    ThirtyCallsEachWay();
    // The module device routes the ISDN channel's own commands to it.
    EXPECT_EQ(Send(0, 31, "secondary_call=\"1\""), ksInvalidState);
}

// CM_ISDN_DISABLE_LINK takes the module's link 0 down as libpri sees it,
// and it stays down while libpri tries to bring it up again itself;
// CM_ISDN_ENABLE_LINK re-establishes it. A link without ISDN is refused.
TEST_F(KIsdnModuleLibpriTest, DisablingAndEnablingTheLinkDropsAndReestablishesIt) {
    ASSERT_TRUE(RunUntil([this] { return peerEvents[PRI_EVENT_DCHAN_UP] == 1; }));
    constexpr int CmIsdnDisableLink = 245;
    constexpr int CmIsdnEnableLink = 246;
    ASSERT_EQ(Send(0, CmIsdnDisableLink, ""), ksSuccess);
    ASSERT_TRUE(RunUntil([this] { return peerEvents[PRI_EVENT_DCHAN_DOWN] == 1; }));
    // libpri repeats its SABME only when T200 ran out without an answer.
    const size_t down = isdntest::KLibpriPeer::Diagnostics().size();
    ASSERT_TRUE(RunUntil([down] {
        const std::string since = isdntest::KLibpriPeer::Diagnostics().substr(down);
        const size_t first = since.find("Sending SABME");
        return first != std::string::npos &&
               since.find("Sending SABME", first + 1) != std::string::npos;
    }));
    EXPECT_EQ(peerEvents[PRI_EVENT_DCHAN_UP], 1u);
    ASSERT_EQ(Send(0, CmIsdnEnableLink, ""), ksSuccess);
    ASSERT_TRUE(RunUntil([this] { return peerEvents[PRI_EVENT_DCHAN_UP] == 2; }));
    EXPECT_EQ(Send(1, CmIsdnDisableLink, ""), ksInvalidParams);
    // Calls run again on the re-established link.
    ASSERT_EQ(Send(0, CmMakeCall, "dest_addr=\"5501\" orig_addr=\"4321\""), ksSuccess);
    EXPECT_TRUE(RunUntil([this] { return Count(kceConnect) == 1; }));
}

// A call the application clears while its link is disabled: its DISCONNECT
// goes once the link is back, and the channel is free on libpri's answer,
// not after T305.
TEST_F(KIsdnModuleLibpriTest, ACallClearedWhileTheLinkIsDisabledIsFreeOnceItIsBack) {
    ASSERT_TRUE(RunUntil([this] { return Count(kceChannelFree) == kCalls; }));
    ASSERT_EQ(Send(0, CmMakeCall, "dest_addr=\"5501\" orig_addr=\"4321\""), ksSuccess);
    ASSERT_TRUE(RunUntil([this] { return Count(kceConnect) == 1; }));
    constexpr int CmIsdnDisableLink = 245;
    constexpr int CmIsdnEnableLink = 246;
    ASSERT_EQ(Send(0, CmIsdnDisableLink, ""), ksSuccess);
    ASSERT_TRUE(RunUntil([this] { return peerEvents[PRI_EVENT_DCHAN_DOWN] == 1; }));
    events.Clear();
    ASSERT_EQ(Send(0, CmDisconnect, ""), ksSuccess);
    ASSERT_EQ(Send(0, CmIsdnEnableLink, ""), ksSuccess);
    EXPECT_TRUE(RunUntil([this] { return Channel(0).GetCurrentCallStatus() == kcsFree; }));
    EXPECT_EQ(hangups, std::vector<int>{kNormalClearing});
}

// Link 1 is an ISDN link whose line has no far end: its D channel never
// comes up.
class KIsdnModuleOneLinkDeadTest : public KIsdnModuleLibpriTest {
protected:
    std::string LinkOne() const override { return "{Type: E1, Profile: User}"; }
    // A lost data link reaches the channels sooner.
    std::string ProfileMore() const override { return ", IsdnTimers: {FailHysteresis: 200}"; }
    size_t StatusEvents() {
        size_t n = 0;
        for (const auto& e : events.Taken())
            n += e.code == KRivizDevice::EvDeviceStatusChanged && e.addInfo == 1;
        return n;
    }
    char LineState(int link, int channel) {
        VX9_LINK_STATUS status{};
        Device().GetLinkStatus(link, &status);
        return status.Channels[channel];
    }
    static constexpr char kFree = 0, kFailed = 33;
};

// The module is ready, with its status event, once its configuration has
// been sent: a link in alarm does not hold it back. Each link's own status
// tells whether its D channel carries calls: the channels of link 0 are
// freed when its D channel comes up, and fail again when it goes down; link
// 1's stay failed and refuse calls; the module stays ready throughout.
TEST_F(KIsdnModuleOneLinkDeadTest, TheModuleIsReadyAndEachLinkTellsWhenItCarriesCalls) {
    ASSERT_TRUE(RunUntil([this] { return Device().IsReady() && StatusEvents() == 1; }));
    ASSERT_TRUE(RunUntil([this] { return Count(kceChannelFree) == kCalls; }))
        << "the data link with libpri came up";
    EXPECT_EQ(LineState(0, 0), kFree);
    EXPECT_EQ(LineState(1, 0), kFailed);
    EXPECT_EQ(Channel(30).GetCurrentCallStatus(), kcsFail);
    EXPECT_EQ(Send(30, CmMakeCall, "dest_addr=\"5501\" orig_addr=\"4321\""), ksBusy);
    ASSERT_EQ(Send(0, CmMakeCall, "dest_addr=\"5501\" orig_addr=\"4321\""), ksSuccess);
    EXPECT_TRUE(RunUntil([this] { return Count(kceConnect) == 1; }));

    constexpr int CmIsdnDisableLink = 245;
    ASSERT_EQ(Send(0, CmIsdnDisableLink, ""), ksSuccess);
    ASSERT_TRUE(RunUntil([this] { return LineState(0, 1) == kFailed; }));
    EXPECT_TRUE(Device().IsReady());
    EXPECT_EQ(StatusEvents(), 1u);
    EXPECT_EQ(Send(1, CmMakeCall, "dest_addr=\"5502\" orig_addr=\"4321\""), ksBusy);
}

}  // namespace

#endif  // VX9_HAVE_LIBPRI
