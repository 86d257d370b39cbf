// libpri as the network on link 0 of an Ethernet-attached module: the
// module stand-in, a process of its own, connects to the library's module
// server on loopback and carries the HDLC frames of its link 0 to libpri
// and back over datagram sockets, in place of its other link; the module
// device, its control session and the stack library run the calls above it.

#include "VX9/ISDN/tests/KIsdnLibpriCalls.h"

#ifdef VX9_HAVE_LIBPRI

#include <memory>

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
        // Link 1 carries no signalling: its line has no far end.
        standIn = std::make_unique<modtest::KModuleStandIn>(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: User}}, "
            "{1: {Type: E1}}]}",
            "- User: {Type: ISDN, RestartProcedureOnLinkEstablish: none, AlwaysSendChannelId: "
            "true}",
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

}  // namespace

#endif  // VX9_HAVE_LIBPRI
