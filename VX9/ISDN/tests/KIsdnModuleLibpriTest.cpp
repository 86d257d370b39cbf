// libpri as the network on link 0 of an Ethernet-attached module: the
// module stand-in, a process of its own, connects to the library's module
// server on loopback and carries the HDLC frames of its link 0 to libpri
// and back over datagram sockets, in place of its other link; the module
// device, its control session and the stack library run the calls above it.

#include "VX9/ISDN/tests/KIsdnLibpriCalls.h"

#ifdef VX9_HAVE_LIBPRI

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VX9/Config/TargetConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "platform/module/KDatagramLine.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

constexpr uint32_t kSerial = 70000;

// The module server's sessions and the module device's threads wait on the
// program's virtual clock: while it lives, that clock follows real time, as
// the module process and libpri do.
class KRealTimeFollower {
public:
    KRealTimeFollower()
        : follower([this] {
              auto last = std::chrono::steady_clock::now();
              while (!stopping) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto now = std::chrono::steady_clock::now();
                  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
                  if (ms.count() > 0) {
                      vx9test::ChannelClock().Advance(static_cast<uint64_t>(ms.count()));
                      last += ms;
                  }
              }
          }) {}
    ~KRealTimeFollower() {
        stopping = true;
        follower.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread follower;
};

class KIsdnModuleLibpriTest : public isdntest::KLibpriCalls {
protected:
    void SetUp() override {
        KLibpriCalls::SetUp();
        clock = std::make_unique<KRealTimeFollower>();
        ProtocolDefsManager = new KProtocolDefsManager();
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                    "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        // Link 1 carries no signalling: its line has no far end.
        modtest::WriteDevices(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: User}}, "
            "{1: {Type: E1}}]}",
            "- User: {Type: ISDN, RestartProcedureOnLinkEstablish: none, AlwaysSendChannelId: "
            "true}");
        // The stack first: the device registers its ISDN link when it
        // takes its configuration.
        library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
        manager = std::make_unique<KISDNManager>(KIsdnStackApi::From(*library),
                                                 [this](uint32_t) -> KDevice* { return device.get(); });
        KRivizInitializer::Instance().LoadFixedList();
        device = KRivizInitializer::Instance().TakeDevice(kSerial);
        ASSERT_TRUE(device);
        device->Initialize();
        server = std::make_unique<KRivizServer>(
            KRivizInitializer::Instance(), [](const comm::KEnvelope&) {}, KRivizServer::KOptions());
        server->Start("127.0.0.1", 0);

        // libpri's end of the module's link 0: the module's frames wait in
        // the queue for the test's thread.
        const std::string path = KTestEnvironment::Get().Root() + "/line0";
        line = std::make_unique<modulesim::KDatagramLine>(path, path + ".module");
        ASSERT_TRUE(line->Bound());
        line->Start([this](const uint8_t* data, size_t size) { toPeer.Push(data, size); });
        StartPeer([this](const isdntest::KLibpriPeer::Frame& frame) {
            line->Send(frame.data(), frame.size());
        });
        module = std::make_unique<rozozi::test::KChildProcess>(std::vector<std::string>{
            PELMO_MODULE_STANDIN, std::to_string(kSerial), "127.0.0.1",
            std::to_string(server->GetPort()), "--retry-ms", "20", "--equipment", path});
        ASSERT_TRUE(module->Started());
    }
    void TearDown() override {
        if (module && module->Signal(SIGTERM)) {
            EXPECT_EQ(module->Wait(), 0) << module->Out();
        }
        if (HasFailure() && module)
            std::cerr << module->Out();
        module.reset();
        server.reset();
        manager.reset();
        device.reset();
        line.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        clock.reset();
        KLibpriCalls::TearDown();
    }
    KDevice& Device() override { return *device; }
    void CollectEvents() override { device->FlushSaveEvents(events.Delivery()); }

    std::unique_ptr<KRealTimeFollower> clock;
    std::unique_ptr<KRivizDevice> device;
    std::unique_ptr<KRivizServer> server;
    std::unique_ptr<modulesim::KDatagramLine> line;
    std::unique_ptr<rozozi::test::KChildProcess> module;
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
