// The module server against scripted modules over loopback: hello,
// descriptor, refusals, the handler table, relays to the media server and
// the end of a session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "VX9/KMonitor.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "VX9/RIViZ/tests/KModuleServerFixture.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "VX9/RIViZ/tests/KScriptedModule.h"
#include "VX9/Interface/ZAruConnection.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

using namespace std::chrono_literals;
using modtest::KScriptedModule;
using modtest::WaitForLog;

namespace {

using modtest::DescriptorOf70000;
using modtest::kServerLog;
using modtest::kSessionLog;

class KRivizServerTest : public modtest::KModuleServerFixture {};

TEST_F(KRivizServerTest, HelloThenDescriptorBindsTheModuleAndItsConfigurationIsSent) {
    KScriptedModule module(Port(), "OBX-70000");
    ASSERT_TRUE(module.Hello().IsComm(comm::kcmHelloV2));
    comm::KHelloMsg hello;
    module.Hello().GetPayload(hello);
    EXPECT_EQ(hello.service, comm::KHelloMsg::VX9);
    EXPECT_EQ(hello.major, 3u);
    EXPECT_EQ(hello.minor, 4u);
    EXPECT_EQ(hello.build, 5u);
    EXPECT_EQ(module.ConnectionId().rfind("OBX-70000", 0), 0u) << module.ConnectionId();

    // Not bound before the descriptor: the module stays connected.
    KRiviz::KLinkStatusMsg status;
    module.SendEvent(KRiviz::Evt::LINK_STATUS, 0, 0, status);
    ASSERT_TRUE(WaitForLog(kSessionLog, "Ignoring message before device descriptor. (ENV("));
    EXPECT_FALSE(module.IsClosed());
    EXPECT_FALSE(Device().IsClientActive());

    module.SendEvent(KRiviz::Evt::DEVICE_DESCR, 0, 0, DescriptorOf70000());
    ASSERT_TRUE(module.WaitFor(KRiviz::Cmd::ECHOCANCELLER_RETRIEVE));
    EXPECT_TRUE(WaitForLog(kServerLog, "OBX module connected (70000)"));
    EXPECT_TRUE(Device().IsClientActive());
    EXPECT_TRUE(Device().IsReady());
    // The whole configuration went out before the echo-canceller question:
    // both links, their start, one detection profile and ten custom tones.
    EXPECT_EQ(module.Received(KRiviz::Cmd::LINK_CONFIG_SEND).size(), 2u);
    EXPECT_EQ(module.Received(KRiviz::Cmd::LINK_START).size(), 2u);
    EXPECT_FALSE(Device().IsResendMarked(1));
    EXPECT_EQ(module.Received(KRiviz::Cmd::DSP_DETEC_PROFILE_CONFIG).size(), 1u);
    EXPECT_EQ(module.Received(KRiviz::Cmd::DSP_SET_CHANNEL_PROFILE).size(), 68u);
    EXPECT_EQ(module.Received(KRiviz::Cmd::DSP_CUSTOM_DETEC_CONFIG).size(), 10u);
    const auto distances = module.Received(KRiviz::Cmd::FXS_LINE_DISTANCE);
    ASSERT_EQ(distances.size(), 8u);
    EXPECT_EQ(distances[7].id, 7u);
    EXPECT_EQ(distances[7].payload.GetSize(), 4u);
    // The bypass status of the one link pair.
    auto bypass = module.Received(KRiviz::Cmd::LINK_BYPASS_STATUS);
    ASSERT_EQ(bypass.size(), 1u);
    EXPECT_EQ(bypass[0].id, 0u);
    EXPECT_EQ(Flushed(), (std::vector<std::pair<int, int>>{{245, 1}}));

    // Commands reach the module now.
    const uint8_t raw[] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(Device().DirectCommand(1, raw, 5), ksSuccess);
    ASSERT_TRUE(module.WaitFor(KRiviz::Cmd::DIRECT_COMMAND));
    rozozi::KBufferHolder bytes;
    module.Received(KRiviz::Cmd::DIRECT_COMMAND)[0].GetPayload(bytes);
    ASSERT_EQ(bytes.GetSize(), 6u);
    EXPECT_EQ(bytes.GetData()[5], 0);
    Device().SevranoStart(7);
    ASSERT_TRUE(module.WaitFor(KRiviz::Cmd::LINK_BYPASS_START));
    rozozi::KPlainData<uint32_t> parameter;
    module.Received(KRiviz::Cmd::LINK_BYPASS_START)[0].GetPayload(parameter);
    EXPECT_EQ(parameter.value, 7u);
}

TEST_F(KRivizServerTest, UnknownSerialGetsTerminateWithItsDescriptorAndIsClosed) {
    KScriptedModule module(Port());
    KRiviz::KDeviceDescriptor stranger;
    stranger.serial = 5555;
    module.SendEvent(KRiviz::Evt::DEVICE_DESCR, 0, 0, stranger);
    ASSERT_TRUE(module.WaitFor(KRiviz::Cmd::TERMINATE));
    const comm::KEnvelope terminate = module.Received(KRiviz::Cmd::TERMINATE)[0];
    EXPECT_TRUE(terminate.sync);
    rozozi::kstring reason;
    terminate.GetPayload(reason);
    EXPECT_EQ(reason, "OBX module not configured: DD(serial=5555,t=CTI,v=0,i=0,g<0>)");
    EXPECT_TRUE(module.WaitClosed());
    EXPECT_TRUE(WaitForLog(kSessionLog, "initialization error, failed"));
}

TEST_F(KRivizServerTest, RefusalsOfAMatchingSerial) {
    const struct {
        const char* name;
        KRiviz::KDeviceDescriptor descriptor;
        const char* reason;
    } cases[] = {
        // Another address than the one configured.
        {"address",
         [] {
             KRiviz::KDeviceDescriptor d;
             d.serial = 4004;
             d.groups = {{30, 0}};
             return d;
         }(),
         "OBX module 4004 connected from 127.0.0.1, configured address is 10.9.9.9"},
        {"group type",
         [] {
             KRiviz::KDeviceDescriptor d = DescriptorOf70000();
             d.groups[2].type = KRiviz::KChannelType::FXO;
             return d;
         }(),
         "Device init fail - Descriptor mismatch"},
        {"TDM over Ethernet",
         [] {
             KRiviz::KDeviceDescriptor d = DescriptorOf70000();
             d.mode = KRiviz::KDeviceDescriptor::WireTdmOverEthernetMode;
             return d;
         }(),
         "Device init fail - Descriptor mismatch"},
    };
    for (const auto& c : cases) {
        KScriptedModule module(Port());
        module.SendEvent(KRiviz::Evt::DEVICE_DESCR, 0, 0, c.descriptor);
        ASSERT_TRUE(module.WaitFor(KRiviz::Cmd::TERMINATE)) << c.name;
        rozozi::kstring reason;
        module.Received(KRiviz::Cmd::TERMINATE)[0].GetPayload(reason);
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_TRUE(module.WaitClosed()) << c.name;
    }
    EXPECT_FALSE(Device().IsClientActive());
}

TEST_F(KRivizServerTest, ASecondConnectionOfTheModuleIsRefusedAndTheFirstGoesOn) {
    auto first = Connected();
    KScriptedModule second(Port());
    second.SendEvent(KRiviz::Evt::DEVICE_DESCR, 0, 0, DescriptorOf70000());
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_TRUE(WaitForLog(kSessionLog, "initialization error, unable to set communicator"));
    EXPECT_FALSE(first->IsClosed());
    EXPECT_TRUE(Device().SendToClient(KRiviz::Cmd::LINK_START, 1, 0));
    EXPECT_TRUE(first->WaitFor(KRiviz::Cmd::LINK_START));
}

TEST_F(KRivizServerTest, EventsWithoutHandlerOrOutOfTheTableAreLoggedAndTheSessionGoesOn) {
    auto module = Connected();
    module->SendEvent(KRiviz::Evt::DSP_PULSE_DETECTED);
    module->SendEvent(KRiviz::Evt::MEDIA_CONTROL_EVENT);
    module->SendEvent(86);
    module->Send(9, 1, 0, 0, rozozi::KEmptyData());
    // A handler that fails (no FXO line on this module) is logged too.
    module->SendEvent(KRiviz::Evt::FXO_RING_CHANGED, 0, 0, rozozi::KPlainData<int32_t>(1));
    EXPECT_TRUE(WaitForLog(kSessionLog, "No handler registered to message: ENV("));
    EXPECT_TRUE(WaitForLog(kSessionLog, ",m4,c34,"));
    EXPECT_TRUE(WaitForLog(kSessionLog, "Exception on process message ( ENV("));
    EXPECT_TRUE(WaitForLog(kSessionLog, "No module handler to message: ENV("));
    EXPECT_TRUE(WaitForLog(kSessionLog, "No FXO channels on this module (id=0)"));
    EXPECT_FALSE(module->IsClosed());
    EXPECT_TRUE(Device().SendToClient(KRiviz::Cmd::LINK_STOP, 0, 0));
    EXPECT_TRUE(module->WaitFor(KRiviz::Cmd::LINK_STOP));
}

TEST_F(KRivizServerTest, MediaMessagesOfTheModuleReachTheMediaServerAsTheSessionsDevice) {
    auto module = Connected();
    // The module names another device: the relay names its own.
    module->Send(KRiviz::MediaRelayModule, 30, 12345, 7, rozozi::KPlainData<uint32_t>(9));
    ASSERT_TRUE(media.WaitForEnvelope(4, 30, 10s));
    const auto relayed = media.Requests(4, 30);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].group, 70000u);
    EXPECT_EQ(relayed[0].id, 7u);
    EXPECT_EQ(relayed[0].payload.GetSize(), 4u);
}

TEST_F(KRivizServerTest, LossTellsTheDeviceTheMediaServerAndTheApplicationInOrder) {
    auto module = Connected();
    Device().SevranoStart(7);
    Flushed();
    const size_t ended = modtest::LogCount(kSessionLog, "terminated");
    module.reset();
    ASSERT_TRUE(media.WaitForEnvelope(2, KClientSession::DeviceDownCode, 10s));
    const auto down = media.Requests(2, KClientSession::DeviceDownCode)[0];
    EXPECT_EQ(down.group, 70000u);
    rozozi::KPlainData<uint32_t> channels;
    down.GetPayload(channels);
    EXPECT_EQ(channels.value, 68u);
    ASSERT_TRUE(WaitForLog(kSessionLog, "terminated", ended + 1));
    EXPECT_FALSE(Device().IsClientActive());
    EXPECT_FALSE(Device().IsReady());
    // The links and channels failed before the application was told.
    const auto events = Flushed();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (std::pair<int, int>{245, 0}));
    // Dropped, not sent, while no module is connected.
    EXPECT_FALSE(Device().SendToClient(KRiviz::Cmd::LINK_START, 0, 0));
    // The module may come back; its bypass is armed again.
    auto again = Connected();
    EXPECT_TRUE(Device().IsReady());
    ASSERT_TRUE(again->WaitFor(KRiviz::Cmd::LINK_BYPASS_START));
    rozozi::KPlainData<uint32_t> parameter;
    again->Received(KRiviz::Cmd::LINK_BYPASS_START)[0].GetPayload(parameter);
    EXPECT_EQ(parameter.value, 7u);
}

TEST_F(KRivizServerTest, LossIsReportedEvenWhenTheMediaServerCannotBeTold) {
    auto module = Connected();
    Flushed();
    mediaOpen = false;
    const size_t ended = modtest::LogCount(kSessionLog, "terminated");
    module.reset();
    ASSERT_TRUE(WaitForLog(kServerLog, "not sent to the media server - Hmp Connection was closed"));
    ASSERT_TRUE(WaitForLog(kSessionLog, "terminated", ended + 1));
    const auto events = Flushed();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (std::pair<int, int>{245, 0}));
}

TEST_F(KRivizServerTest, SilentConnectionsAreClosedAndPendingOnesCapped) {
    // One that never answers the hello, two that never send a descriptor.
    rozozi::KClientSocket mute;
    mute.Open("127.0.0.1", Port());
    ASSERT_TRUE(server->AwaitSessions(1, 10000));
    ASSERT_EQ(server->SessionCount(), 1u);
    KScriptedModule silent(Port());
    auto another = std::make_unique<KScriptedModule>(Port());
    // A fourth one waiting is over the cap of 3: refused before its hello.
    rozozi::KClientSocket over;
    over.Open("127.0.0.1", Port());
    EXPECT_TRUE(WaitForLog(kServerLog, "OBX control sessions wait for their descriptor"));
    // Closed once the time-out has passed.
    EXPECT_TRUE(silent.WaitClosed(10s));
    EXPECT_TRUE(another->WaitClosed(10s));
    EXPECT_TRUE(WaitForLog(kSessionLog, "No device descriptor within 2000 ms", 3));
    EXPECT_TRUE(WaitForLog(kServerLog, "Device session closed - Handshake failed. OBX firmware"));
}

// A cap below the two configured modules: both may wait for their
// descriptor at once, a third connection may not.
TEST_F(KRivizServerTest, EveryConfiguredModuleMayWaitForItsDescriptorAtOnce) {
    KRivizServer::KOptions options;
    options.maxPendingSessions = 1;
    server.reset();
    server = std::make_unique<KRivizServer>(
        KRivizInitializer::Instance(), [](const comm::KEnvelope&) {}, options);
    server->Start("127.0.0.1", 0);
    const size_t refused =
        modtest::LogCount(kServerLog, "OBX control sessions wait for their descriptor");
    KScriptedModule first(Port());
    KScriptedModule second(Port());
    EXPECT_TRUE(server->AwaitSessions(2, 10000));
    EXPECT_EQ(server->SessionCount(), 2u);
    EXPECT_EQ(modtest::LogCount(kServerLog, "OBX control sessions wait for their descriptor"),
              refused);
    rozozi::KClientSocket over;
    over.Open("127.0.0.1", Port());
    EXPECT_TRUE(WaitForLog(kServerLog, "2 OBX control sessions wait for their descriptor"));
}

TEST_F(KRivizServerTest, ShutdownEndsEverySession) {
    auto module = Connected();
    server->Shutdown();
    EXPECT_TRUE(module->WaitClosed());
    EXPECT_EQ(server->SessionCount(), 0u);
    EXPECT_FALSE(Device().IsClientActive());
}

}  // namespace
