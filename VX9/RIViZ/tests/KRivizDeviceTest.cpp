#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventBlock.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Links/KLinkChannels.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"

using modtest::MakeModule;

namespace {

class KRivizDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { modtest::WriteDevices(modtest::kModules); }
};

struct KDelivered {
    int object, objectInfo, device;
    bool operator==(const KDelivered&) const = default;
};

// Queues one event of the object type on the module and flushes it.
KDelivered Through(KRivizDevice& module, int object, int objectType, int objectInfo) {
    module.EnqueueEvent(object, NewEventBlock(1, 0, 0, objectInfo, nullptr, 0, objectType));
    std::vector<KDelivered> seen;
    module.FlushSaveEvents([&](int o, VX9_EVENT* e) {
        seen.push_back({o, e->ObjectInfo, e->DeviceId});
    });
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? KDelivered{} : seen[0];
}

TEST_F(KRivizDeviceTest, GroupsAndModelGiveTypeChannelsAndLinks) {
    const struct {
        uint32_t serial;
        int type, channels, links;
        bool echo;
    } cases[] = {
        // The last group kind decides: E1, E1, FXS is an FXS module.
        {70000, 20, 68, 2, true}, {4001, 24, 120, 4, false}, {4002, 23, 24, 0, false},
        {4003, 22, 38, 1, true},  {4004, 18, 30, 1, true},
    };
    for (const auto& c : cases) {
        auto module = MakeModule(c.serial);
        EXPECT_EQ(module->GetDeviceType(), c.type) << c.serial;
        EXPECT_EQ(module->GetChannelCount(), c.channels) << c.serial;
        EXPECT_EQ(module->GetLinkCount(), c.links) << c.serial;
        EXPECT_EQ(module->HasEchoCanceller(), c.echo) << c.serial;
        EXPECT_EQ(module->GetSerial(), static_cast<int>(c.serial));
        EXPECT_FALSE(module->IsReady()) << c.serial;
    }
}

TEST_F(KRivizDeviceTest, ChannelsAreNumberedAcrossTheGroupsAndLinksOwnTheirGroups) {
    auto module = MakeModule(70000);
    KChannelList& list = module->GetChannelList();
    ASSERT_EQ(list.GetGroupCount(), 3u);
    EXPECT_EQ(list.GetGroup(0)->GetCount(), 30u);
    EXPECT_EQ(list.GetGroup(2)->GetSignaling(), ksigAnalogFXS);
    EXPECT_EQ(module->GetLinkFromChannel(0)->GetIndex(), 0u);
    EXPECT_EQ(module->GetLinkFromChannel(29)->GetIndex(), 0u);
    EXPECT_EQ(module->GetLinkFromChannel(30)->GetIndex(), 1u);
    EXPECT_EQ(module->GetLinkFromChannel(59)->GetIndex(), 1u);
    EXPECT_EQ(module->GetFxsGroup(), list.GetGroup(2));
    try {
        module->GetLinkFromChannel(60);
        ADD_FAILURE() << "an FXS line has a link";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Channel does not belong to a link! (dev=70000 ch=60)");
    }
    EXPECT_THROW(module->GetLink(2), KBaseException);
}

TEST_F(KRivizDeviceTest, RecordingModuleRenumbersItsChannelEventsAndCountsCustomerLinks) {
    struct KCase {
        int object, objectType, objectInfo;
        KDelivered expected;
    };
    const KCase cases[] = {
        {5, VX9_OBJ_CHANNEL, 0, {5, 0, 4001}},   {29, VX9_OBJ_CHANNEL, 0, {29, 0, 4001}},
        {30, VX9_OBJ_CHANNEL, 0, {0, 1, 4001}},  {45, VX9_OBJ_CHANNEL, 0, {15, 1, 4001}},
        {60, VX9_OBJ_CHANNEL, 0, {30, 2, 4001}}, {75, VX9_OBJ_CHANNEL, 0, {45, 2, 4001}},
        {61, VX9_OBJ_CHANNEL, 7, {31, 7, 4001}}, {31, VX9_OBJ_CHANNEL, 3, {1, 3, 4001}},
        {45, VX9_OBJ_LINK, 0, {45, 0, 4001}},    {-1, VX9_OBJ_DEVICE, 0, {-1, 0, 4001}},
    };
    auto recording = MakeModule(4001);
    for (const KCase& c : cases)
        EXPECT_EQ(Through(*recording, c.object, c.objectType, c.objectInfo), c.expected)
            << "object " << c.object << " type " << c.objectType;
    VX9_DEVICE_CONFIG config{};
    config.Reserved = 77;
    EXPECT_EQ(recording->GetDeviceConfig(&config), ksSuccess);
    EXPECT_EQ(config.LinkCount, 2);
    EXPECT_EQ(config.ChannelCount, 60);
    EXPECT_EQ(config.EnabledChannelCount, 60);
    EXPECT_EQ(config.Reserved, 77);

    auto other = MakeModule(4004);
    EXPECT_EQ(Through(*other, 45, VX9_OBJ_CHANNEL, 0), (KDelivered{45, 0, 4004}));
}

TEST_F(KRivizDeviceTest, ModuleConfigRecordHoldsAddressIdentificationAndGroups) {
    auto module = MakeModule(70000);
    VX9_OBX_CONFIG config;
    memset(&config, 0xEE, sizeof config);
    EXPECT_EQ(module->GetDeviceConfig(&config), ksSuccess);
    EXPECT_STREQ(config.Address, "10.1.2.3");
    const uint8_t identification[] = {0x0A, 0x5C, 0x71, 0x01, 0x11, 0x70};
    EXPECT_EQ(memcmp(config.Identification, identification, 6), 0);
    EXPECT_EQ(config.Identification[6], 0xEE);  // bytes 46-47 are left alone
    EXPECT_EQ(config.Groups[0].Signaling, ksigInactive);
    EXPECT_EQ(config.Groups[0].ChannelCount, 30);
    EXPECT_EQ(config.Groups[2].Signaling, ksigAnalogFXS);
    EXPECT_EQ(config.Groups[2].ChannelCount, 8);
    EXPECT_EQ(config.Groups[3].ChannelCount, 0);
    EXPECT_EQ(config.Groups[15].Signaling, 0);

    // An address of 43 characters keeps 39 and its end.
    auto longAddress = MakeModule(4004);
    EXPECT_EQ(longAddress->GetDeviceConfig(&config), ksSuccess);
    EXPECT_EQ(strlen(config.Address), 39u);
    EXPECT_EQ(config.Address[39], '\0');
}

TEST_F(KRivizDeviceTest, SummaryNamesModelAddressAndCustomerLinks) {
    const auto describe = [](KRivizDevice& module) {
        char* text = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&text, &size);
        module.DescribeDevice(file);
        fclose(file);
        std::string described(text, size);
        free(text);
        return described;
    };
    auto module = MakeModule(70000);
    EXPECT_EQ(describe(*module),
              "OBXE16000 serial: 70000 model: 0 channel: 68\n"
              "\tConfigured IP: 10.1.2.3\n"
              "\tChannels: 68\n"
              "\tEcho cancellers: 68 cancellers with 64ms connected to the network interface\n"
              "\tLink 0\n\t\tSignaling: Inactive\n\t\tClock: Generating clock\n"
              "\t\tCRC4: Disabled\n\t\tPrefix on incoming calls: Disabled\n"
              "\tLink 1\n\t\tSignaling: Inactive\n\t\tClock: Generating clock\n"
              "\t\tCRC4: Disabled\n\t\tPrefix on incoming calls: Disabled\n");
    // Links 0-1 and 2-3 of the recording module are its customer links 0 and 1.
    auto recording = MakeModule(4001);
    const std::string text = describe(*recording);
    EXPECT_EQ(text.find("Echo cancellers"), std::string::npos);
    EXPECT_NE(text.find("\tLink 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\tLink 2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\tLink 3\n"), std::string::npos) << text;
}

TEST_F(KRivizDeviceTest, NothingReachesAModuleThatIsNotConnected) {
    auto module = MakeModule(4004);
    const uint8_t raw[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(module->DirectCommand(0, raw, 5), ksNotConnected);
    VX9_COMMAND command{};
    command.Code = 241;  // CM_RESET_LINK
    EXPECT_EQ(module->SendCommand(&command), ksNotConnected);
    EXPECT_FALSE(module->IsClientActive());
    EXPECT_FALSE(module->SendToClient(KRiviz::Cmd::LINK_START, 0));
}

TEST_F(KRivizDeviceTest, PolledEventsWaitForTheirFlushInOrder) {
    auto module = MakeModule(4001);
    for (int code = 1; code <= 3; ++code)
        module->EnqueueEvent(-1, NewEventBlock(code, 0, 0, 0, nullptr, 0, VX9_OBJ_DEVICE));
    EXPECT_EQ(module->Events().Pending(), 3u);
    std::vector<int> codes;
    module->FlushSaveEvents([&](int, VX9_EVENT* e) {
        codes.push_back(e->Code);
        // Queued while delivering: goes out in the same flush, after the rest.
        if (e->Code == 1)
            module->EnqueueEvent(-1, NewEventBlock(4, 0, 0, 0, nullptr, 0, VX9_OBJ_DEVICE));
    });
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(module->Events().Pending(), 0u);
}

// A passive module taps both directions of a span on a pair of links.
// The system document is written before anything reads it.
TEST(KRivizDeviceConfigTest, APassiveModulePairsItsChannelsAcrossItsLinksAndTakesTheEchoFeature) {
    const std::string work = rozozi::test::KTestEnvironment::Get().WorkDir();
    rozozi::test::KTestEnvironment::WriteFile(
        work + "/config/system.yaml",
        "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {AutoEchoCanceller: '4001.1'}\n"
        "---\nDSP: {}\n");
    modtest::WriteDevices(
        "- 4001: {Type: OBXE1HI300, Links: [{0: {Type: E1, Profile: Tap}}, {1: {Type: E1, "
        "Profile: Tap}}, {2: {Type: E1, Profile: Tap}}, {3: {Type: E1, Profile: Tap}}]}\n"
        "  4004: {Type: OBXE13000, Links: [{0: {Type: E1, Profile: Tap}}]}",
        "- Tap: {Type: R2, SubType: Passive}");
    config::KConfig<config::FeaturesConfig>::instance(true);
    // The channels' start-up reads the command definitions.
    Monitor = new KMonitor();
    ProtocolDefsManager = new KProtocolDefsManager();
    struct KGlobals {
        ~KGlobals() {
            delete ProtocolDefsManager;
            ProtocolDefsManager = nullptr;
            delete Monitor;
            Monitor = nullptr;
        }
    } globals;
    auto module = MakeModule(4001);
    module->Initialize();
    module->SendConfig();
    const auto forward = [&](uint32_t channel) {
        return static_cast<int32_t>(module->GetChannelList().GetChannel(channel)
            .Get<KOpenR2Channel>().GetForwardChannel().Ref()->GetNumber());
    };
    const std::pair<uint32_t, int32_t> pairs[] = {{0, 30}, {5, 35}, {35, 5}, {59, 29},
                                                  {60, 90}, {89, 119}, {95, 65}, {119, 89}};
    for (const auto& [channel, other] : pairs)
        EXPECT_EQ(forward(channel), other) << channel;
    const auto echo = [&](uint32_t channel) {
        return (module->GetChannelAutoEnableFeatures(static_cast<int>(channel)) &
                kcfEchoCanceller) != 0;
    };
    // E1 features go by link: link 1 is channels 30 to 59.
    EXPECT_FALSE(echo(29));
    EXPECT_TRUE(echo(30));
    EXPECT_TRUE(echo(59));
    EXPECT_FALSE(echo(60));
    // One passive link lacks the other direction of its channels.
    auto single = MakeModule(4004);
    single->Initialize();
    EXPECT_THROW(single->SendConfig(), std::out_of_range);
    EXPECT_FALSE(single->IsReady());
}

}  // namespace

namespace {

TEST(KRivizGsmModule, ModemBytesAndStatusReachTheGsmChannels) {
    modtest::WriteDevices(
        R"(- 9002: {Type: OBXMODULARCTI30E1, Links: [{0: {Type: E1}}], ChannelGroups: [{"30-31": {Type: GSM, Profile: Lines}}]})");
    auto module = MakeModule(9002);
    ASSERT_NE(module->GetGsmGroup(), nullptr);
    module->GetChannelList().Initialize();
    // The module's bytes of its modem 1 (channel 31), one line.
    const char line[] = "OK\r\n";
    rozozi::KBufferHolder bytes;
    bytes.Assign(line, 4);
    comm::KEnvelope event(2, KRiviz::Evt::GSM_AT_EVENT, 0, 1, bytes);
    module->GsmAtEventHdlr(event);
    std::vector<std::pair<int, std::string>> seen;
    module->FlushSaveEvents([&](int object, VX9_EVENT* e) {
        if (e->Code == 66)
            seen.emplace_back(object, std::string(static_cast<const char*>(e->Params)));
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{31, "OK"}}));
    // A modem the module does not have.
    comm::KEnvelope past(2, KRiviz::Evt::GSM_AT_EVENT, 0, 2, bytes);
    EXPECT_THROW(module->GsmAtEventHdlr(past), std::exception);
    comm::KEnvelope presence(2, KRiviz::Evt::SIMPD_EVT, 0, 0, rozozi::KPlainData<uint32_t>(1));
    EXPECT_NO_THROW(module->SimPDEventRecvHdlr(presence));

    VX9_GSM_CHANNEL_STATUS status{};
    module->GetGsmStatus(30, &status);
    EXPECT_EQ(status.SignalStrength, 255);
    try {
        module->GetGsmStatus(0, &status);
        ADD_FAILURE() << "an E1 channel has no GSM status";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Invalid channel conversion to KGsmChannel.");
    }
}

}  // namespace
