/*
 * Runs device documents through KConfigReloader::Reload, which checks a document and then applies
 * it, and inspects the resulting entries. An entry numbers the channels of its device from 0,
 * links first and channel groups after them, and most tests compare these ranges. Others check the
 * messages of refused documents, that a refused reload leaves the running entries as they were,
 * and that an entry held by a reader outlives a reload. The final test does the last of these with
 * a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KConfigTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"

namespace config {
namespace {

using test::MessageOf;
using KReloadError = KTemplateException<KReloadable>;
using Range = std::pair<uint32_t, uint32_t>;

// Gives each test an empty device section and the files its documents depend on. The channel group
// profiles have to exist beforehand, since a device naming an unknown one is refused.
class DeviceConfigsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteConfigFile("profiles.yaml",
                              "ChannelGroupProfiles:\n"
                              "- E1 ISDN: {Type: ISDN}\n"
                              "  Phones: {Type: FXS}\n"
                              "  Trunk: {Type: FXO}\n");
        test::WriteConfigFile("system.yaml", "System: {}\n");
    }

    // Validates and applies a document as a reload does.
    void Apply(const std::string& yaml) {
        KConfigReloader::Reload(devices, false, YAML::Load(yaml));
    }

    std::string Refusal(const std::string& yaml) {
        return MessageOf<KBaseException>([&] { Apply(yaml); });
    }

    // The first and last channel of each group, both inclusive, in the order in which the entry
    // keeps them.
    std::vector<Range> Ranges(uint32_t serial) {
        std::vector<Range> ranges;
        for (const auto& group : devices.Get(serial)->GetGroups())
            ranges.emplace_back(group.First, group.Last);
        return ranges;
    }

    DeviceConfigs devices;
};

// An E1 link takes 30 channels and a T1 link 24, each starting where the one before ended: 0 to
// 29, 30 to 53, 54 to 83. A link without a Type counts as E1, and the link numbers run on across
// the list items.
TEST_F(DeviceConfigsTest, LinksTakeConsecutiveChannelsByTheirType) {
    Apply(R"(
- 4711:
    Type: Q2E1600
    Links:
    - 0: {Type: E1, Profile: E1 ISDN, Name: first}
      1: {Type: T1, Profile: E1 ISDN, Name: second}
    - 2: {Profile: E1 ISDN}
)");
    EXPECT_EQ(Ranges(4711), (std::vector<Range>{{0, 29}, {30, 53}, {54, 83}}));
    const auto entry = devices.Get(4711);
    EXPECT_EQ(entry->ChannelCount(), 84u);
    EXPECT_EQ(entry->GetTypeName(1), "T1");
    EXPECT_EQ(entry->GetTypeName(2), "E1");
    EXPECT_EQ(entry->GetLinkName(0), "first");
    EXPECT_EQ(entry->GetLinkName(2), "");
    EXPECT_EQ(entry->ChannelGroup(1)->GetSignaling(), ksigISDNUser);
    EXPECT_FALSE(entry->IsModule());
    // Three links have the indexes 0 to 2, so 3 is the first that is refused.
    EXPECT_EQ(MessageOf<KBaseException>([&] { entry->GetGroup(3); }),
              "Channel group index 3 is not configured (GetGroup)");
}

// The added group always has 30 channels here, although the link is a T1 with 24: 0 to 23 for the
// link, then 24 to 53. Q1E1300 and QGWIP get no such group.
TEST_F(DeviceConfigsTest, TwoReceiveSidesDoubleEveryLink) {
    struct Case {
        const char* type;
        std::vector<Range> ranges;
    };
    for (const Case& c : {Case{"QPR300", {{0, 23}, {24, 53}}},
                          Case{"QFXO80HI", {{0, 23}, {24, 53}}}, Case{"Q1E1300", {{0, 23}}},
                          // Model names shorter than the place of "HI" simply have none.
                          Case{"QGWIP", {{0, 23}}}}) {
        DeviceConfigs section;
        KConfigReloader::Reload(
            section, false,
            YAML::Load(rozozi::fstring("[{1: {Type: %s, Links: [{0: {Type: T1}}]}}]", c.type)));
        std::vector<Range> ranges;
        for (const auto& group : section.Get(1)->GetGroups())
            ranges.emplace_back(group.First, group.Last);
        EXPECT_EQ(ranges, c.ranges) << c.type;
    }
}

// A group is given as a range or as a single number, which may be hexadecimal: 0x22 is channel 34.
// The type is recognized in small letters, yet its name is kept as written.
TEST_F(DeviceConfigsTest, ChannelGroupsFollowTheLinks) {
    Apply(R"(
- 10:
    Type: QFXS300
    Links: [{0: {Profile: E1 ISDN}}]
    ChannelGroups:
    - 30-33: {Type: fxs, Profile: Phones}
      40-41: {Type: FXO, Profile: Trunk}
    - 0x22: {Type: FXO, Profile: Trunk}
- 11:
    Type: QFXS300
    ChannelGroups:
    - 0-3: {Type: FXS, Profile: Phones}
    - 4-5: {Type: FXS}
    - 6-7: {Type: FXS, Profile: Phones}
)");
    EXPECT_EQ(Ranges(10), (std::vector<Range>{{0, 29}, {30, 33}, {34, 34}}));
    const auto entry = devices.Get(10);
    EXPECT_EQ(entry->GetTypeName(1), "fxs");
    EXPECT_EQ(entry->GetGroup(1).ProfileName, "Phones");
    EXPECT_EQ(entry->GetLinkName(1), "");
    // A group without its profile ends the list there.
    EXPECT_EQ(Ranges(11), (std::vector<Range>{{0, 3}}));
    // The position is that of the key 4-5. The complete group 6-7 after it is dropped as well.
    EXPECT_TRUE(test::Logged("| Channel groups from line=13,col=7 on ignored"));
}

// Link types must match exactly, so e1 is refused, unlike the fxs of a channel group. Link numbers
// may leave no gap: with 0 and 2 configured, link 1 is looked for and not found. Overlap is
// detected whether the later group lies inside the earlier one or encloses it. A lone group
// without a profile is skipped, which leaves the device with nothing to run.
TEST_F(DeviceConfigsTest, RefusesBadDevices) {
    struct Case {
        const char* yaml;
        const char* message;
    };
    const Case cases[] = {
        {"[{1: {Links: [{0: {}}]}}]", "Invalid device type in devices.yaml"},
        {"[{1: {Type: Q9XYZ, Links: [{0: {}}]}}]", "Invalid device name [Q9XYZ]"},
        {"[{1: {Type: Q2E1600, Links: [{0: {Type: e1}}]}}]", "Invalid link type: e1"},
        {"- 1:\n    Type: Q2E1600\n    Links: [{0: {}, 2: {}}]\n",
         "Could not find configuration for link 1 (2 configured links - line=2,col=5)"},
        {"- 1:\n    Type: QFXS300\n    ChannelGroups: [{0-3: {Type: E1, Profile: Phones}}]\n",
         "Invalid value for 'Type' at line=3,col=21"},
        {"- 1:\n    Type: QFXS300\n    ChannelGroups: [{0-3: {Type: FXS}}]\n",
         "Device has no links or channel groups (line=2,col=5)"},
        {"[{1: {Type: QFXS300, ChannelGroups: [{3-0: {Type: FXS, Profile: Phones}}]}}]",
         "Error decoding range string \"3-0\", invalid interval"},
        {"[{1: {Type: QFXS300, ChannelGroups: [{0-20: {Type: FXS, Profile: Phones}}, "
         "{5-10: {Type: FXS, Profile: Trunk}}]}}]",
         "ChannelGroup (5-10: Trunk) overlaps with (0-20:Phones)"},
        {"[{1: {Type: QFXS300, ChannelGroups: [{5-10: {Type: FXS, Profile: Phones}}, "
         "{0-20: {Type: FXS, Profile: Trunk}}]}}]",
         "ChannelGroup (0-20: Trunk) overlaps with (5-10:Phones)"},
        {"[{1: {Type: Q2E1600, Links: [{0: {Profile: Nobody}}]}}]",
         "Invalid profile name \"Nobody\" (ChannelGroupProfiles - profiles.yaml)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(c.yaml), c.message) << c.yaml;
    // None of the refused documents left an entry behind.
    EXPECT_TRUE(devices.GetEntries()->empty());
}

// The address of device 2 is ignored without an error, because its type is not a module.
TEST_F(DeviceConfigsTest, OnlyModulesReadAddressAndTones) {
    Apply(R"(
- 1: {Type: OBXE13000, IP: 10.0.0.5, CustomTonesProfile: br, Links: [{0: {}}]}
  2: {Type: Q1E1300, IP: 10.0.0.6, Links: [{0: {}}]}
)");
    EXPECT_TRUE(devices.Get(1)->IsModule());
    EXPECT_EQ(devices.Get(1)->GetIP(), "10.0.0.5");
    EXPECT_EQ(devices.Get(1)->GetCustomTonesProfile(), "br");
    EXPECT_FALSE(devices.Get(2)->IsModule());
    EXPECT_EQ(devices.Get(2)->GetIP(), "");
    // A link that names no profile gets "Deactivated".
    EXPECT_EQ(devices.Get(2)->GetGroup(0).ProfileName, "Deactivated");
}

TEST_F(DeviceConfigsTest, ALinkKeepsItsOperatingModeWhileRunning) {
    Apply("[{1: {Type: Q2E1600, Links: [{0: {Type: E1}}]}}]");
    const auto before = devices.Get(1);
    EXPECT_EQ(Refusal("[{1: {Type: Q2E1600, Links: [{0: {Type: T1}}]}}]"),
              "Trying to change link 0 operating mode on-the-fly!");
    // Compares the pointers: the running entry was not even replaced by an equal one.
    EXPECT_EQ(devices.Get(1), before);
    // A link added next to the running ones is no change of mode.
    Apply("[{1: {Type: Q2E1600, Links: [{0: {Type: E1}, 1: {Type: T1}}]}}]");
    EXPECT_EQ(Ranges(1), (std::vector<Range>{{0, 29}, {30, 53}}));
    // A fresh start takes any mode.
    DeviceConfigs fresh;
    KConfigReloader::Reload(fresh, false,
                            YAML::Load("[{1: {Type: Q2E1600, Links: [{0: {Type: T1}}]}}]"));
    EXPECT_EQ(fresh.Get(1)->GetTypeName(0), "T1");
}

// The change to device 1 is valid by itself, but device 2 would switch from E1 to T1. The whole
// document is therefore refused, and the name of device 1 stays a.
TEST_F(DeviceConfigsTest, AReloadAppliesAllOrNothing) {
    Apply("[{1: {Type: Q2E1600, Links: [{0: {Name: a}}]}, 2: {Type: Q2E1600, Links: [{0: {}}]}}]");
    const auto entries = devices.GetEntries();
    const auto held = devices.Get(1);
    EXPECT_EQ(Refusal("[{1: {Type: Q2E1600, Links: [{0: {Name: b}}]}, 2: {Type: Q2E1600, Links: "
                      "[{0: {Type: T1}}]}}]"),
              "Trying to change link 0 operating mode on-the-fly!");
    // The same table of entries is still in force, not a rebuilt one.
    EXPECT_EQ(devices.GetEntries(), entries);
    EXPECT_EQ(devices.Get(1)->GetLinkName(0), "a");
    // A device left out of the document keeps its entry; a reader keeps what it holds.
    Apply("[{1: {Type: Q2E1600, Links: [{0: {Name: c}}]}}]");
    EXPECT_EQ(devices.Get(1)->GetLinkName(0), "c");
    EXPECT_EQ(held->GetLinkName(0), "a");
    EXPECT_EQ(devices.Get(2)->ChannelCount(), 30u);
    EXPECT_EQ(MessageOf<KBaseException>([&] { devices.Get(3); }),
              "Can't find configuration for device with serial number: 3 (Get)");
}

// In the file the devices stand under the key "Devices", while the other tests pass the list below
// it directly.
TEST_F(DeviceConfigsTest, TheSingletonLoadsDevicesYaml) {
    test::WriteConfigFile("devices.yaml",
                          "Devices:\n- 77: {Type: QFXS300, ChannelGroups: [{0-7: "
                          "{Type: FXS, Profile: Phones}}]}\n");
    DeviceConfigs* section = KConfig<DeviceConfigs>::instance();
    EXPECT_EQ(section->Get(77)->ChannelGroup(0)->GetSignaling(), ksigAnalogFXS);
    EXPECT_EQ(section->Get(77)->GetTypeName(0), "FXS");
}

}  // namespace
}  // namespace config

namespace config {
namespace {

// Readers on another thread while the document is applied again and again:
// every entry a reader got stays whole and readable (the sanitizers watch).
TEST_F(DeviceConfigsTest, ReadersNeverSeeAReloadFreeWhatTheyHold) {
    // An entry must exist before the thread starts: Get throws for an unknown serial number, and
    // an exception leaving the thread would end the program.
    Apply("[{1: {Type: Q2E1600, Links: [{0: {Name: a}}]}}]");
    std::atomic<bool> done{false};
    std::atomic<unsigned> reads{0};
    std::thread reader([&] {
        while (!done) {
            const auto entry = devices.Get(1);
            const rozozi::kstring name = entry->GetLinkName(0);
            // Either name is right, depending on which document was in force when the entry was
            // fetched. Anything else ends the reader.
            if (entry->ChannelCount() != 30 || (name != "a" && name != "b"))
                return;
            ++reads;
        }
    });
    // Alternates between b and a, so every round really publishes a different entry while the
    // reader may still hold the previous one.
    for (int i = 0; i < 200; ++i)
        Apply(i % 2 ? "[{1: {Type: Q2E1600, Links: [{0: {Name: a}}]}}]"
                    : "[{1: {Type: Q2E1600, Links: [{0: {Name: b}}]}}]");
    // Has to come before the join, which would otherwise wait forever for a loop that has no
    // reason to end.
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0u);
}

}  // namespace
}  // namespace config
