#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ROzozi/KBaseException.h"
#include "VX9/KDeviceProps.h"
#include "VX9/KReporterMsg.h"

TEST(KReporterMsg, DisplayNames) {
    EXPECT_EQ(KReporterMsg::GetString(ksigInactive), "Inactive");
    EXPECT_EQ(KReporterMsg::GetString(ksigInterconnection), "Interconnection");
    EXPECT_EQ(KReporterMsg::GetString(static_cast<KSignaling>(21)), "Invalid Signaling (21)");
    EXPECT_EQ(KReporterMsg::GetString(static_cast<KSignaling>(-1)), "Invalid Signaling (-1)");
}

TEST(KReporterMsg, ReverseLookup) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"ISDN User", 10}, {"isdn USER", 10},    {"RDSI", 10},          {"r2 dtmf", 4},
        {"Analog (FXO)", 0}, {"", 0},            {"R2", 1},             {"RDSI Usu\xE1rio", 10},
        {"RDSI USU\xC1RIO", 0},  // bytes above 127 must match exactly
        {"E+M Cont\xEDnua", 2}, {"isup passive", 19}, {"ISUP", 18},   {"fxs", 11},
        {"ISDN User ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(KReporterMsg::GetSignaling(c.text), c.value) << c.text;
    for (int v = 0; v < ksigCount; ++v) {
        bool noAlias = v == 2 || v == 3 || v == 5 || v == 8 || v == 11 || v == 20;
        EXPECT_EQ(KReporterMsg::GetSignaling(KReporterMsg::GetString(KSignaling(v))), noAlias ? 0 : v) << v;
    }
}

TEST(KDeviceProps, EveryDocumentedModel) {
    std::ifstream in(VX9_TEST_SOURCE_DIR "/data/device_props.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int models = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        KDeviceProps want;
        f >> name >> want.VariantCode >> want.SubModel >> want.VoipChannels >> want.PlayChannels >>
            want.RecordChannels;
        const KDeviceProps& got = KDeviceProps::GetDevProps(name);
        EXPECT_EQ(got.VariantCode, want.VariantCode) << name;
        EXPECT_EQ(got.SubModel, want.SubModel) << name;
        EXPECT_EQ(got.VoipChannels, want.VoipChannels) << name;
        EXPECT_EQ(got.PlayChannels, want.PlayChannels) << name;
        EXPECT_EQ(got.RecordChannels, want.RecordChannels) << name;
        ++models;
    }
    EXPECT_EQ(models, 141);
    EXPECT_EQ(KDeviceProps::InitPropMap().size(), 141u);
}

TEST(KDeviceProps, NameNormalisationAndRefusal) {
    for (const char* n : {"q2e1-600", "Q2E1 600", "q2e1_600", "Q2E1/600"}) {
        const KDeviceProps& p = KDeviceProps::GetDevProps(n);
        EXPECT_EQ(p.PlayChannels, 60) << n;
        EXPECT_EQ(p.SubModel, 0) << n;
    }
    EXPECT_EQ(KDeviceProps::GetDevProps("OBX E1 600 SPX").SubModel, 1);
    for (const char* bad : {"NOMODEL", "", "nomodel"}) {
        try {
            KDeviceProps::GetDevProps(bad);
            FAIL() << bad;
        } catch (const KBaseException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid device name [") + bad + "]");
        }
    }
    KDeviceProps unfilled;
    EXPECT_EQ(unfilled.SubModel, 1);
    EXPECT_EQ(unfilled.PlayChannels, 0);
}
