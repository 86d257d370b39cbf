#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "ROzozi/KConfig.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/KDevice.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/tests/KApiTestFixture.h"
#include "VX9/tests/KBareDevice.h"
#include "VX9/tests/KFailureOf.h"
#include "VX9/tests/KTestChannels.h"

using namespace vx9test;

namespace {

// A device whose channel handlers, media and fax routes record what they get.
// Its channels are ISDN channels but for an inactive one where asked.
class KRoutingDevice : public KChannelTestDevice {
public:
    KRoutingDevice(uint32_t deviceType, uint32_t channels, unsigned mapped, unsigned inactive = ~0u)
        : KChannelTestDevice(deviceType) {
        if (inactive < mapped) {
            AddSome(ksigISDNUser, inactive);
            AddGroup(ksigInactive, 1);
            AddSome(ksigISDNUser, mapped - inactive - 1);
        } else {
            AddGroup(ksigISDNUser, mapped);
        }
        channelCount = channels;
    }
    const char* GetDeviceFileName() const override { return "routing.dat"; }

    int MediaCommand(VX9_COMMAND* command) override {
        ++media;
        return 40 + command->Code % 10;
    }
    int FaxCommand(VX9_COMMAND*) override {
        ++fax;
        return 33;
    }

    int media = 0, fax = 0;

private:
    void AddSome(KSignaling signaling, unsigned count) {
        if (count > 0)
            AddGroup(signaling, count);
    }
};

// What the last handler saw.
struct KHandled {
    int channel = -1;  // the channel number, -1 for the device
    KDevice* device = nullptr;
    int object = -1;
    long held = 0;  // references to the channel, the handler's own included
    int calls = 0;
};
KHandled handled;
int handlerResult = ksSuccess;
bool handlerThrows = false;

int ChannelHandler(KChannelRef* ref, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KChannelInstance* instance = ref->GetInstance();
    handled = {static_cast<int>((*ref)->GetTimeSlot()), nullptr, command->Object,
               instance->GetRefCount(), handled.calls + 1};
    if (handlerThrows)
        throw KChannelRefException("handler failed");
    return handlerResult;
}

int DeviceHandler(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    handled = {-1, device, command->Object, 0, handled.calls + 1};
    return 21;
}

constexpr int kChannelCode = 10;
constexpr int kDeviceCode = 11;
constexpr int kMediaCode = 12;
constexpr int kMixerCode = 13;
constexpr int kBareCode = 14;  // a channel row whose handler is the default

class KDeviceRouting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ProtocolDefsManager, nullptr);
        ProtocolDefsManager = new KProtocolDefsManager();
        handled = {};
        handlerResult = ksSuccess;
        handlerThrows = false;
    }
    void TearDown() override {
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
    }
    // Rows of every kind for the device's type.
    void Define(KRoutingDevice& device) {
        Row(device, kChannelCode, kokChannel, reinterpret_cast<KDefHandler>(&ChannelHandler));
        Row(device, KDevice::CmDisconnect, kokChannel,
            reinterpret_cast<KDefHandler>(&ChannelHandler));
        for (int code = KDevice::CmFaxFirst - 1; code <= KDevice::CmFaxLast + 1; ++code)
            Row(device, code, kokChannel, reinterpret_cast<KDefHandler>(&ChannelHandler));
        Row(device, kDeviceCode, kokDevice, reinterpret_cast<KDefHandler>(&DeviceHandler));
        Row(device, kMediaCode, kokMedia, nullptr);
        Row(device, kMixerCode, kokMixer, reinterpret_cast<KDefHandler>(&DeviceHandler));
        Row(device, kBareCode, kokChannel, nullptr);
        Row(device, KDevice::CmHardReset, kokMedia, nullptr);
    }
    static void Row(KRoutingDevice& device, int code, int kind, KDefHandler handler) {
        device.InitCmdDef(code, handler)->ObjectKind = static_cast<uint32_t>(kind);
    }
    static int Send(KDevice& device, int object, int code) {
        VX9_COMMAND command{object, code, nullptr};
        return device.SendCommand(&command);
    }
};

TEST_F(KDeviceRouting, ObjectNumbersReachTheirChannels) {
    struct Case {
        uint32_t type;
        int object;
        int result;
        int channel;  // reached, -1 for none
    } cases[] = {
        {24, 0, ksSuccess, 0},         {24, 29, ksSuccess, 29},       {24, 30, ksSuccess, 60},
        {24, 59, ksSuccess, 89},       {3, 45, ksSuccess, 75},        {2, 30, ksSuccess, 30},
        {24, 60, ksInvalidParams, -1}, {24, -1, ksInvalidParams, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " object " << c.object);
        KRoutingDevice device(c.type, 60, 90);
        Define(device);
        handled = {};
        EXPECT_EQ(Send(device, c.object, kChannelCode), c.result);
        EXPECT_EQ(handled.channel, c.channel);
        if (c.channel >= 0) {
            EXPECT_EQ(handled.object, c.object);
            EXPECT_EQ(handled.held, 1) << "the handler works on a counted reference";
            EXPECT_EQ(device.Held(static_cast<unsigned>(c.channel)), 0);
        }
    }
}

TEST_F(KDeviceRouting, ChannelsPastTheMapThrow) {
    KRoutingDevice device(2, 10, 5);
    Define(device);
    EXPECT_THROW(Send(device, 7, kChannelCode), std::out_of_range);
    EXPECT_EQ(handled.calls, 0);
}

TEST_F(KDeviceRouting, InactiveChannelAnswersInvalidStateWithOneTrace) {
    EnableApiTraces();
    KRoutingDevice device(24, 60, 90, 60);
    Define(device);
    const std::string before = LogText("vx9");
    EXPECT_EQ(Send(device, 30, 0x0A), ksInvalidState);
    EXPECT_EQ(handled.calls, 0);
    const std::string added = LogText("vx9").substr(before.size());
    EXPECT_EQ(rozozi::test::SplitLines(added).size(), 1u) << added;
    EXPECT_NE(added.find("Channel is not enabled, command 0x0a failed"), std::string::npos)
        << added;
    EXPECT_NE(added.find("D7300 C60| "), std::string::npos)
        << "the mapped channel is named: " << added;
}

TEST_F(KDeviceRouting, RoutesByTheRowKind) {
    KRoutingDevice device(2, 4, 4);
    Define(device);
    EXPECT_EQ(Send(device, 3, kDeviceCode), 21);
    EXPECT_EQ(handled.device, &device);
    EXPECT_EQ(handled.object, 3) << "a device command's object is not checked";
    EXPECT_EQ(Send(device, 0, kMediaCode), 42);
    EXPECT_EQ(device.media, 1);
    EXPECT_EQ(Send(device, 0, kMixerCode), ksFail);
    EXPECT_EQ(Send(device, 0, kBareCode), ksNotAvailable);
    EXPECT_EQ(Send(device, 0, 300), ksNotAvailable) << "no row, no routing";
    EXPECT_EQ(Send(device, 0, -3), ksNotAvailable);
    handlerResult = ksBusy;
    EXPECT_EQ(Send(device, 1, kChannelCode), ksBusy);
}

TEST_F(KDeviceRouting, AnUnservedCommandIsNoticedOncePerCodeAndDevice) {
    KRoutingDevice device(7, 4, 4), other(7, 4, 4);
    Define(device);
    const std::string before = LogText("vx9");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Send(device, 0, kBareCode), ksNotAvailable);
        EXPECT_EQ(Send(device, 0, 300), ksNotAvailable);
    }
    EXPECT_EQ(Send(other, 0, kBareCode), ksNotAvailable);
    const std::string added = LogText("vx9").substr(before.size());
    const auto lines = rozozi::test::SplitLines(added);
    ASSERT_EQ(lines.size(), 3u) << added;
    char bare[64];
    std::snprintf(bare, sizeof bare, "Command 0x%02X is not available on this device type",
                  kBareCode);
    EXPECT_NE(lines[0].find(bare), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Command 0x12C is not available"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(bare), std::string::npos) << "each device notices for itself";
    EXPECT_NE(lines[0].find("|D7300| "), std::string::npos) << "the line names its device";
}

TEST_F(KDeviceRouting, FaxCodesGoToTheFaxHandler) {
    KRoutingDevice device(2, 4, 4);
    Define(device);
    for (int code = KDevice::CmFaxFirst - 1; code <= KDevice::CmFaxLast + 1; ++code) {
        const bool fax = code >= KDevice::CmFaxFirst && code <= KDevice::CmFaxLast;
        EXPECT_EQ(Send(device, 1, code), fax ? 33 : ksSuccess) << code;
    }
    EXPECT_EQ(device.fax, 6);
    EXPECT_EQ(handled.calls, 2);
}

TEST_F(KDeviceRouting, InactiveDeviceServesOnlyMedia) {
    KRoutingDevice device(2, 4, 4);
    Define(device);
    device.ready = false;
    EXPECT_EQ(Send(device, 0, kDeviceCode), ksFail);
    EXPECT_EQ(Send(device, 0, kChannelCode), ksFail);
    EXPECT_EQ(Send(device, 0, kMediaCode), 42);
    EXPECT_EQ(Send(device, 0, KDevice::CmHardReset), ksFail) << "not to the media handler";
    EXPECT_EQ(Send(device, 0, 300), ksNotAvailable);
    EXPECT_EQ(device.media, 1);
    EXPECT_EQ(handled.calls, 0);
    device.ready = true;
    EXPECT_EQ(Send(device, 0, KDevice::CmHardReset), ksFail);
}

TEST_F(KDeviceRouting, DisconnectDuringACallCountsEvenWhenTheHandlerFails) {
    struct Case {
        int status;
        bool throws;
        uint32_t counted;
    } cases[] = {{0, false, 0}, {1, false, 1}, {2, true, 1}, {4, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call status " << c.status);
        KRoutingDevice device(2, 4, 4);
        Define(device);
        KChannelRef ref = device.Ref(2);
        KMixerChannel& channel = *ref;
        if (c.status == kcsFail)
            channel.NotifyChannelFail(0);
        else if (c.status != kcsFree)
            channel.OnCallBegin(static_cast<KCallStatus>(c.status));
        handlerThrows = c.throws;
        if (c.throws)
            EXPECT_THROW(Send(device, 2, KDevice::CmDisconnect), KChannelRefException);
        else
            EXPECT_EQ(Send(device, 2, KDevice::CmDisconnect), ksSuccess);
        EXPECT_EQ(channel.GetStatistic(KDevice::DisconnectStatistic), c.counted);
        EXPECT_EQ(device.Held(2), 1) << "the routing reference is released";
        handlerThrows = false;
        EXPECT_EQ(Send(device, 2, kChannelCode), ksSuccess);
        EXPECT_EQ(channel.GetStatistic(KDevice::DisconnectStatistic), c.counted);
    }
}

TEST_F(KDeviceRouting, SharedRowsOfTheDeviceType) {
    KRoutingDevice first(5, 4, 4), second(5, 4, 4), other(6, 4, 4);
    EXPECT_EQ(first.GetCmdDef(kDeviceCode), second.GetCmdDef(kDeviceCode));
    EXPECT_NE(first.GetCmdDef(kDeviceCode), other.GetCmdDef(kDeviceCode));
    EXPECT_EQ(first.GetCmdDef(256), nullptr);
    EXPECT_EQ(KRoutingDevice(25, 4, 4).GetCmdDef(1), nullptr);
    first.InitCmdDef(kDeviceCode, reinterpret_cast<KDefHandler>(&DeviceHandler))->ObjectKind =
        kokDevice;
    EXPECT_EQ(Send(second, 0, kDeviceCode), 21);
    first.InitCmdDef(kDeviceCode, nullptr);
    EXPECT_EQ(Send(second, 0, kDeviceCode), ksNotAvailable);
}

}  // namespace

namespace {

using rozozi::test::KTestEnvironment;

std::string Described(KDevice& device) {
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    device.DescribeDevice(file);
    fclose(file);
    std::string result(text, size);
    free(text);
    return result;
}

TEST(KDeviceBase, TheFirstPropertiesAreKept) {
    KRoutingDevice device(2, 4, 4);
    EXPECT_EQ(device.GetProps().SubModel, 1);
    device.SetProps({7, 2, 3, 4, 5});
    device.SetProps({8, 0, 9, 0, 6});
    EXPECT_EQ(device.GetOriginalProps().VariantCode, 7);
    EXPECT_EQ(device.GetOriginalProps().RecordChannels, 5);
    EXPECT_EQ(device.GetProps().VariantCode, 8);
    EXPECT_EQ(device.GetProps().VoipChannels, 9);
}

TEST(KDeviceBase, DescribesItselfAndRefusesLinks) {
    KRoutingDevice device(24, 60, 90);
    EXPECT_EQ(Described(device), "serial:7300\n\tDevType: 24\n\tSubModel: 0\n\tChannels: 60\n");
    EXPECT_EQ(device.GetLinkCount(), 0);
    EXPECT_EQ(FailureOf([&] { device.GetLinkSignaling(0); }),
              "Device does not have links (dev=7300)");
    VX9_LINK_STATUS status;
    EXPECT_EQ(FailureOf([&] { device.GetLinkStatus(1, &status); }),
              "Device does not have links (dev=7300)");
}

TEST(KDeviceBase, InitializeReadsTheDescriptorOfTheDataFolder) {
    KRoutingDevice device(2, 4, 4);
    const std::string path = KTestEnvironment::Get().WorkDir() + "/data/routing.dat";
    std::remove(path.c_str());
    EXPECT_THROW(device.Initialize(), KBaseException);
    KTestEnvironment::WriteFile(path, "Interfaces=2\n");
    device.Initialize();
    EXPECT_EQ(device.Descriptor().GetInteger("interfaces"), 2);
}

TEST(KDeviceBase, TheDeviceEntryIsLookedUpOnce) {
    const std::string folder = KTestEnvironment::Get().WorkDir() + "/config/";
    KTestEnvironment::WriteFile(folder + "profiles.yaml",
                                "ChannelGroupProfiles:\n- Phones: {Type: FXS}\n");
    KTestEnvironment::WriteFile(folder + "system.yaml", "System: {}\n");
    const std::string path = folder + "devices.yaml";
    KTestEnvironment::WriteFile(path,
                                "Devices:\n- 7300: {Type: QFXS300, ChannelGroups: [{0-7: "
                                "{Type: FXS, Profile: Phones}}]}\n");
    config::KConfig<config::DeviceConfigs>::instance(true);
    KRoutingDevice device(2, 4, 4);
    const auto entry = device.GetConfig();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ChannelCount(), 8u);
    KTestEnvironment::WriteFile(path,
                                "Devices:\n- 7300: {Type: QFXS300, ChannelGroups: [{0-3: "
                                "{Type: FXS, Profile: Phones}}]}\n");
    config::KConfig<config::DeviceConfigs>::instance(true);
    EXPECT_EQ(device.GetConfig(), entry);
    EXPECT_EQ(KRoutingDevice(2, 4, 4).GetConfig()->ChannelCount(), 4u);
}

}  // namespace
