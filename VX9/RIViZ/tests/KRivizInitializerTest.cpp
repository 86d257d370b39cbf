#include <gtest/gtest.h>

#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "VX9/RIViZ/tests/KScriptedModule.h"

namespace {

// A board between the modules is no module; the modules keep file order.
const char* const kTwoModules =
    R"(- 9001: {Type: OBXMODULARCTI30E1, Links: [{0: {Type: E1}}], ChannelGroups: [{"31-40": {Type: fxs, Profile: Lines}}, {"41-42": {Type: GSM, Profile: Lines}}]}
  4711: {Type: Q2E1600, Links: [{0: {Type: E1}}]}
  100: {Type: OBXFXOHI240, ChannelGroups: [{"1-24": {Type: FXO, Profile: Lines}}]})";

class KRivizInitializerTest : public ::testing::Test {
protected:
    void SetUp() override {
        modtest::WriteDevices(kTwoModules);
        list.LoadFixedList();
    }
    KRivizInitializer list;
};

// The entries of devices that earlier tests of this process configured stay
// in the document's section: positions are looked at relative to 9001.
uint32_t PositionOf(KRivizInitializer& list, int serial) {
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list.GetDevice(i)->GetSerial() == serial)
            return i;
    ADD_FAILURE() << serial << " not listed";
    return 0;
}

TEST_F(KRivizInitializerTest, ConfiguredModulesInFileOrderByPositionOrSerial) {
    const uint32_t first = PositionOf(list, 9001);
    EXPECT_EQ(list.GetDevice(first + 1)->GetSerial(), 100);
    EXPECT_EQ(list.GetDevice(9001), list.GetDevice(first));
    // 100 is a serial, not a position.
    EXPECT_EQ(list.GetDevice(100), list.GetDevice(first + 1));
    const uint32_t pastTheEnd = static_cast<uint32_t>(list.Count());
    for (uint32_t missing : {pastTheEnd, 99u, 4711u}) {
        try {
            list.GetDevice(missing);
            ADD_FAILURE() << missing;
        } catch (const KBaseException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Could not find OBX device " + std::to_string(missing));
        }
    }
    EXPECT_NE(list.TakeDevice(9001), nullptr);
    EXPECT_EQ(list.TakeDevice(9001), nullptr);
    EXPECT_EQ(list.TakeDevice(4711), nullptr);
}

TEST_F(KRivizInitializerTest, DescriptorsComeFromTheEntries) {
    const KRiviz::KDeviceDescriptor modular = KRivizInitializer::BuildDescriptor(9001);
    using G = KRiviz::KDeviceDescriptor::KGroupDescr;
    EXPECT_EQ(modular.groups, (std::vector<G>{{30, 0}, {10, 2}, {2, 3}}));
    EXPECT_FALSE(modular.IsSpx());
    EXPECT_EQ(modular.initialised, 0);
    EXPECT_EQ(modular.modemDevice, 0u);
    EXPECT_EQ(KRivizInitializer::BuildDescriptor(100).groups, (std::vector<G>{{24, 1}}));
    EXPECT_EQ(list.ConfiguredModules().at(PositionOf(list, 100)),
              "DD(serial=100,t=CTI,v=1,i=0,g<1>{FXO,24})");
}

TEST_F(KRivizInitializerTest, MatchingTakesTheModulesModemDeviceAndVoIPCount) {
    KRiviz::KDeviceDescriptor descriptor = KRivizInitializer::BuildDescriptor(100);
    descriptor.mode = 0;
    descriptor.modemDevice = 3;
    descriptor.voipCount = 4;
    // Accepted although the module has no GSM channel for its modem device.
    KRivizDevice* fxo = list.FindFixedDevice(descriptor, nullptr);
    ASSERT_NE(fxo, nullptr);
    EXPECT_TRUE(modtest::WaitForLog(
        "vx9",
        "Descriptor for 'DD(serial=100,t=CTI,v=4,i=0,g<1>{FXO,24})' contains modem device, "
        "but no GSM channels found."));
    VX9_DEVICE_CONFIG config{};
    fxo->GetDeviceConfig(&config);
    EXPECT_EQ(config.VoIPChannelCount, 4);

    // A modular module keeps its configured VoIP count; fewer channels on
    // the module than configured are accepted.
    KRiviz::KDeviceDescriptor modular;
    modular.serial = 9001;
    modular.groups = {{30, 0}, {8, 2}, {2, 3}};
    modular.voipCount = 9;
    modular.modemDevice = 5;
    KRivizDevice* found = list.FindFixedDevice(modular, nullptr);
    ASSERT_NE(found, nullptr);
    found->GetDeviceConfig(&config);
    EXPECT_EQ(config.VoIPChannelCount, 0);
    KRiviz::KDeviceDescriptor unknown;
    unknown.serial = 12;
    EXPECT_EQ(list.FindFixedDevice(unknown, nullptr), nullptr);
    modular.groups[1].type = KRiviz::KChannelType::GSM;
    EXPECT_THROW(list.FindFixedDevice(modular, nullptr), KRivizInitializerException);
}

}  // namespace
