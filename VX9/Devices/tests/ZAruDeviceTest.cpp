#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Handlers/KSipDtmfHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/KEventBlock.h"
#include "VX9/KMonitor.h"
#include "VX9/Interface/ZAruConnection.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

using namespace std::chrono_literals;

namespace {

std::string ApiLog() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
}

// What the application's callback received.
struct KApplication {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> seen;  // object, code
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 10s, [&] { return seen.size() >= n; });
    }
};
KApplication* application = nullptr;

int32_t Callback(int32_t object, VX9_EVENT* event) {
    std::lock_guard<std::mutex> hold(application->mutex);
    application->seen.emplace_back(object, event->Code);
    application->changed.notify_all();
    return 0;
}

class KSipDevice : public ::testing::Test {
protected:
    void SetUp() override {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
        application = &app;
    }
    void TearDown() override {
        ZAruDevice::SetChannelCountSource(nullptr);
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        delete Monitor;
        Monitor = nullptr;
        application = nullptr;
    }
    static void Counts(uint32_t voip, uint32_t interconnection) {
        ZAruDevice::SetChannelCountSource([=] {
            return KVoIPChannelCounts{voip, interconnection};
        });
    }
    KApplication app;
};

TEST_F(KSipDevice, ChannelCountsMakeItsCountsAndProperties) {
    Counts(3, 2);
    ZAruDevice device(99);
    device.Initialize();
    EXPECT_EQ(device.GetSerial(), 99);
    EXPECT_EQ(device.GetDeviceType(), 17);
    EXPECT_EQ(device.GetChannelCount(), 5);
    EXPECT_EQ(device.GetVoIPChannelCount(), 3u);
    const KDeviceProps& props = device.GetProps();
    EXPECT_EQ(std::vector<int32_t>({props.VariantCode, props.SubModel, props.VoipChannels,
                                    props.PlayChannels, props.RecordChannels}),
              std::vector<int32_t>({0, 0, 5, 5, 5}));
    VX9_DEVICE_CONFIG config;
    EXPECT_EQ(device.GetDeviceConfig(&config), ksSuccess);
    EXPECT_EQ(std::vector<int32_t>({config.DeviceModel, config.SerialNumber, config.Reserved,
                                    config.LinkCount, config.ChannelCount,
                                    config.EnabledChannelCount, config.VoIPChannelCount}),
              std::vector<int32_t>({0, 99, 0, 0, 5, 5, 5}));

    char text[64] = {};
    FILE* file = fmemopen(text, sizeof text, "w");
    device.DescribeDevice(file);
    fclose(file);
    EXPECT_STREQ(text, "HMP SIP\n\tChannels: 5\n\n");
}

TEST_F(KSipDevice, VoIPChannelsFirstEveryFeatureThroughTheMediaServerDtmfThroughSip) {
    Counts(3, 2);
    ZAruDevice device(99);
    device.Initialize();
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(device.GetChannelSignaling(n), n < 3 ? ksigSIP : ksigInterconnection) << n;
        for (int feature = 0; feature < static_cast<int>(KDspFeatures::Count); ++feature)
            EXPECT_TRUE(device.HasDspFeature(n, feature)) << n << " " << feature;
        KChannelRef channel = device.GetChannelList().GetChannel(static_cast<uint32_t>(n));
        EXPECT_EQ(channel->DspHandlers().Get(KDspFeatures::DtmfGeneration),
                  KSipDtmfHandler::GetInstance());
        EXPECT_EQ(channel->DspHandlers().Get(KDspFeatures::Tdd), &KDevice::HmpDspHandler);
    }
    EXPECT_THROW(device.GetChannelSignaling(5), std::out_of_range);
    // The channel commands (CM_SEIZE, CM_DISCONNECT, CM_MAKE_CALL,
    // CM_SEND_DTMF) reach the SIP channels' class.
    for (int code : {1, 5, 13, 209})
        EXPECT_EQ(device.GetCmdDef(code)->Handler,
                  reinterpret_cast<KDefHandler>(&KChannelBinding::RouteCommand))
            << code;
}

TEST_F(KSipDevice, WithoutChannelsVoIPIsDisabled) {
    ZAruDevice device(99);
    device.Initialize();
    EXPECT_EQ(device.GetChannelCount(), 0);
    EXPECT_NE(ApiLog().find("VoIP disabled (channel count == 0)"), std::string::npos);
}

TEST_F(KSipDevice, OnlyOnePerProcess) {
    auto first = std::make_unique<ZAruDevice>(99);
    first->Initialize();
    ZAruDevice second(100);
    try {
        second.Initialize();
        FAIL() << "a second SIP device was initialised";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "It is not possible initialize more than one HMP device");
    }
    EXPECT_EQ(ZAruDevice::MyInstance, first.get());
    first.reset();
    EXPECT_EQ(ZAruDevice::MyInstance, nullptr);
}

TEST_F(KSipDevice, EventThreadDeliversQueuedEventsOnceTheCallbackIsRegistered) {
    ZAruDevice device(99);
    device.Initialize();
    device.StartOperation();
    for (int code = 1; code <= 3; ++code)
        device.PutEvent(NewEventBlock(code, 0, 0, 0, nullptr, 0, VX9_OBJ_DEVICE));
    EXPECT_EQ(device.Events().Pending(), 3u);
    Monitor->SetEventCallback(&Callback);
    ASSERT_TRUE(app.WaitFor(3));
    device.EnqueueEvent(7, NewEventBlock(4, 0, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    ASSERT_TRUE(app.WaitFor(4));
    EXPECT_EQ(app.seen, (std::vector<std::pair<int, int>>{{-1, 1}, {-1, 2}, {-1, 3}, {7, 4}}));
}

TEST_F(KSipDevice, ReadyWhileTheMediaServerConnectionIsUp) {
    mediaserver::KMediaServerStandIn server;
    const unsigned port = server.Up();
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  MediaServerPort: " + std::to_string(port) + "\n");
    ZAruDevice device(99);
    EXPECT_TRUE(device.IsReady());
    EXPECT_TRUE(device.IsActive());
    ZAruConnection::Close();
    EXPECT_THROW(device.IsReady(), KBaseException);
}

}  // namespace
