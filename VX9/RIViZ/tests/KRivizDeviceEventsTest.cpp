// The module's events reaching its links and channels, the configuration
// a connecting module receives, the comparison of its descriptor, and the
// loss of its connection, against scripted modules over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Links/KLink.h"
#include "VX9/RIViZ/tests/KModuleServerFixture.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"

namespace {

using namespace std::chrono_literals;
using modtest::KScriptedModule;
using modtest::WaitForLog;
using Cmd = KRiviz::Cmd::Codes;
using Evt = KRiviz::Evt::Codes;
using Event = std::pair<int, int>;

class KRivizDeviceEventsTest : public modtest::KModuleServerFixture {
protected:
    void SetUp() override {
        KModuleServerFixture::SetUp();
        module = Connected();
        Flushed();
    }
    void TearDown() override {
        module.reset();
        KModuleServerFixture::TearDown();
    }
    // Waits until the device queued at least count events of that channel.
    std::vector<Event> ChannelEvents(int channel, size_t count) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (seen[channel].size() < count && std::chrono::steady_clock::now() < end) {
            Device().FlushSaveEvents([&](int object, VX9_EVENT* e) {
                if (e->ObjectType == VX9_OBJ_CHANNEL)
                    seen[object].emplace_back(e->Code, e->AddInfo);
            });
            std::this_thread::sleep_for(2ms);
        }
        return seen[channel];
    }
    // Every event the module sent before has been handled.
    void Handled() {
        const size_t before = modtest::LogCount(kSessionLogName, "Invalid link (link=9 max=");
        module->SendEvent(Evt::LINK_ACTIVATED, 9, 0);
        ASSERT_TRUE(WaitForLog(kSessionLogName, "Invalid link (link=9 max=", before + 1));
    }

    static constexpr const char* kSessionLogName = "vx9.obx_comm";
    std::unique_ptr<KScriptedModule> module;
    std::map<int, std::vector<Event>> seen;
};

TEST_F(KRivizDeviceEventsTest, BranchStatesAndPhysicalReportsFailAndRecoverTheLines) {
    // FXS line 2 is channel 62.
    for (uint32_t state : {7u, 3u, 0u, 7u})
        module->SendEvent(Evt::FXS_BRANCH_STATE, 0, 2, rozozi::KPlainData<uint32_t>(state));
    // The recovered line is free again (its telephone on hook).
    EXPECT_EQ(ChannelEvents(62, 4), (std::vector<Event>{{kceChannelFail, 6},
                                                        {kceChannelFail, 2},
                                                        {kceChannelFree, 0},
                                                        {kceChannelFail, 6}}));
    KRiviz::KPhysicalFailure failure;
    failure.failed = 1;
    failure.cause = 9;
    module->SendEvent(Evt::FXS_PHYSICAL_FAILURE, 0, 5, failure);
    EXPECT_EQ(ChannelEvents(65, 1), (std::vector<Event>{{kceChannelFail, 9}}));
    // A line past the group, and a GSM report on a module without GSM.
    module->SendEvent(Evt::FXS_BRANCH_STATE, 0, 8, rozozi::KPlainData<uint32_t>(0));
    module->SendEvent(Evt::GSM_PHYSICAL_FAILURE, 0, 0, failure);
    EXPECT_TRUE(WaitForLog(kSessionLogName, "No GSM channels on this module (id=0)"));
    Handled();
    EXPECT_FALSE(module->IsClosed());
}

TEST_F(KRivizDeviceEventsTest, LinkReportsReachTheirLink) {
    KRiviz::KLinkStatusMsg status;
    status.status = 0x02;
    module->SendEvent(Evt::LINK_STATUS, 1, 0, status);
    KRiviz::KLinkErrorsMsg errors;
    errors.counters[3] = 17;
    module->SendEvent(Evt::LINK_ERRORS, 1, 0, errors);
    Handled();
    EXPECT_EQ(Device().GetLink(1)->GetStatus(), 0x02u);
    EXPECT_EQ(Device().GetLink(1)->GetErrorCounter(3), 17u);
    EXPECT_EQ(Device().GetLink(0)->GetErrorCounter(3), 0u);
    // A short record is refused whole.
    module->SendEvent(Evt::LINK_STATUS, 0, 0, rozozi::KPlainData<uint8_t>(1));
    Handled();
    EXPECT_NE(Device().GetLink(0)->GetStatus(), 1u);
}

TEST_F(KRivizDeviceEventsTest, ADescriptorIsComparedGroupByGroup) {
    struct Row {
        const char* what;
        std::vector<KRiviz::KDeviceDescriptor::KGroupDescr> groups;
        uint32_t mode;
        bool accepted;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"fewer FXS lines", {{30, 0}, {30, 0}, {4, 2}}, 0, true, "Device description has differences (70000)."},
        {"FXO for FXS", {{30, 0}, {30, 0}, {8, 1}}, 0, false, "Device description mismatch (70000)."},
        {"TDM over Ethernet", {{30, 0}, {30, 0}, {8, 2}}, 3, false,
         "Device Model config invalid (70000), TDMoE devices cannot be configured in CTI nor SPX mode."},
        {"SPX", {{30, 0}, {30, 0}, {8, 2}}, 2, false, "Device Model config mismatch (70000)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KRiviz::KDeviceDescriptor received;
        received.serial = 70000;
        received.groups = row.groups;
        received.mode = row.mode;
        EXPECT_EQ(Device().CompareDescriptor(received), row.accepted);
        EXPECT_TRUE(WaitForLog("vx9", row.line));
    }
    KRiviz::KDeviceDescriptor other = modtest::DescriptorOf70000();
    other.serial = 70001;
    EXPECT_FALSE(Device().CompareDescriptor(other));
}

TEST_F(KRivizDeviceEventsTest, CustomTonesFillTheTenSlots) {
    modtest::WriteDspProfiles("[]", R"([{Many: [{Frequency: 1}, {Frequency: 2}, {Frequency: 3},
        {Frequency: 4}, {Frequency: 5}, {Frequency: 6}, {Frequency: 7}, {Frequency: 8},
        {Frequency: 9}, {Frequency: 10}, {Frequency: 11}, {Frequency: 12}]},
        {Few: [{Frequency: 425, MinPower: -30}]}])");
    const auto sendWith = [&](const std::string& profile) {
        std::string devices = modtest::kConfigured;
        devices.replace(devices.find("IP: 127.0.0.1"), 13,
                        "IP: 127.0.0.1, CustomTonesProfile: " + profile);
        modtest::WriteDevices(devices);
        const size_t before = module->Count(Cmd::DSP_CUSTOM_DETEC_CONFIG);
        Device().ConfigCustomDetectionProfile();
        EXPECT_TRUE(module->WaitFor(Cmd::DSP_CUSTOM_DETEC_CONFIG, before + 10));
        auto all = module->Received(Cmd::DSP_CUSTOM_DETEC_CONFIG);
        return std::vector<comm::KEnvelope>(all.begin() + static_cast<long>(before), all.end());
    };
    // Read as the module reads it: the record's own 20 bytes, all of them.
    const auto tone = [](const comm::KEnvelope& e) {
        EXPECT_EQ(e.payload.GetSize(), 20u);
        DspDefs::CustomDetectionTone record;
        e.GetPayload(record);
        return record;
    };
    auto many = sendWith("Many");
    ASSERT_EQ(many.size(), 10u);
    EXPECT_EQ(many[9].id, 9u);
    EXPECT_EQ(tone(many[9]).Frequency, 10u);
    EXPECT_TRUE(WaitForLog("vx9", "CustomTonesProfile: \"Many\", ignoring last 2 tones (max supported = 10)."));
    auto few = sendWith("Few");
    ASSERT_EQ(few.size(), 10u);
    EXPECT_EQ(tone(few[0]).Frequency, 425u);
    EXPECT_EQ(tone(few[0]).MinPower, -30);
    EXPECT_EQ(tone(few[1]).Frequency, 0u);
    EXPECT_EQ(tone(few[1]).Tolerance, 5.0f);
    EXPECT_EQ(tone(few[1]).ValidationTime, 40u);
    EXPECT_EQ(tone(few[1]).MinPower, -36);
    EXPECT_EQ(few[9].id, 9u);
    auto none = sendWith("Nothing");
    ASSERT_EQ(none.size(), 10u);
    EXPECT_EQ(tone(none[0]).Frequency, 0u);
    EXPECT_TRUE(WaitForLog("vx9", "CustomTonesProfile: \"Nothing\", is empty or does't exist."));
}

TEST_F(KRivizDeviceEventsTest, AReloadReplacesTheChangedLinksAndSendsTheR2ProfileOfR2LinksOnly) {
    const std::string profiles =
        "- Lines: {Type: FXS}\n  R2 line: {Type: R2, SeizeConfirmationTimeout: 2500}\n"
        "  ISDN line: {Type: ISDN}";
    const auto withLinks = [&](const char* first, const char* second) {
        std::string devices = modtest::kConfigured;
        devices.replace(devices.find("{0: {Type: E1}}, {1: {Type: E1}}"), 32,
                        rozozi::fstring("{0: {Type: E1, Profile: %s}}, {1: {Type: E1, Profile: %s}}",
                                        first, second));
        modtest::WriteDevices(devices, profiles);
    };
    const auto r2Profiles = [&](size_t expected) {
        EXPECT_TRUE(module->WaitFor(Cmd::R2_SET_LINK_PROFILE, expected));
        return module->Received(Cmd::R2_SET_LINK_PROFILE);
    };
    const auto u32At = [](const comm::KEnvelope& e, size_t offset) {
        rozozi::KBufferHolder bytes;
        e.GetPayload(bytes);
        EXPECT_EQ(bytes.GetSize(), KRivizDevice::R2LinkProfileSize);
        const uint8_t* p = bytes.GetData() + offset;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    withLinks("R2 line", "R2 line");
    Device().ConfigReloaded();
    auto sent = r2Profiles(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 0u);
    EXPECT_EQ(sent[1].id, 1u);
    EXPECT_EQ(u32At(sent[1], 4), 2500u);
    EXPECT_EQ(u32At(sent[1], 172), 0u);
    EXPECT_EQ(u32At(sent[1], 180), 4u);
    EXPECT_EQ(u32At(sent[1], 184), 1u);
    EXPECT_EQ(Device().GetChannelList().GetGroup(0)->GetSignaling(), ksigR2Digital);
    EXPECT_EQ(Device().GetChannelList().GetGroup(1)->GetSignaling(), ksigR2Digital);

    withLinks("R2 line", "ISDN line");
    Device().ConfigReloaded();
    sent = r2Profiles(3);
    Handled();
    ASSERT_EQ(module->Count(Cmd::R2_SET_LINK_PROFILE), 3u);
    EXPECT_EQ(sent[2].id, 0u);
    EXPECT_EQ(Device().GetChannelList().GetGroup(0)->GetSignaling(), ksigR2Digital);
    EXPECT_EQ(Device().GetChannelList().GetGroup(1)->GetSignaling(), ksigISDNUser);
}

TEST_F(KRivizDeviceEventsTest, ALostModuleFailsItsLinksAndLinesAndComesBackConfigured) {
    const size_t configs = module->Count(Cmd::LINK_CONFIG_SEND);
    const size_t ended = modtest::LogCount(kSessionLogName, "terminated");
    module.reset();
    ASSERT_TRUE(WaitForLog(kSessionLogName, "terminated", ended + 1));
    EXPECT_FALSE(Device().IsReady());
    EXPECT_FALSE(Device().IsConfigured());
    EXPECT_EQ(Device().GetLink(0)->GetStatus(), static_cast<uint32_t>(kesNotInitialized));
    EXPECT_EQ(Device().GetLink(1)->GetStatus(), static_cast<uint32_t>(kesNotInitialized));
    for (int line = 60; line < 68; ++line)
        EXPECT_EQ(ChannelEvents(line, 1), (std::vector<Event>{{kceChannelFail, 0x1000}})) << line;
    // A reload while it is away changes nothing and sends nothing.
    Device().ConfigReloaded();
    EXPECT_FALSE(Device().IsConfigured());

    module = Connected();
    EXPECT_TRUE(Device().IsReady());
    EXPECT_EQ(module->Count(Cmd::LINK_CONFIG_SEND), 2u) << "was " << configs;
    KRiviz::KLinkStatusMsg up;
    module->SendEvent(Evt::LINK_STATUS, 0, 0, up);
    module->SendEvent(Evt::LINK_STATUS, 1, 0, up);
    Handled();
    EXPECT_EQ(Device().GetLink(0)->GetStatus(), 0u);
    EXPECT_EQ(Device().GetLink(1)->GetStatus(), 0u);
}

}  // namespace
