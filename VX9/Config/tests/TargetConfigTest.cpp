/*
 * Tests the lookups that FeaturesConfig and DSPConfig offer on their YAML documents, from before
 * the first load to after a reload. Documents arrive either as a node handed to
 * KConfigReloader::Reload or, through the KConfig singleton, from system.yaml. A load replaces the
 * document as a whole, while a document already fetched stays usable.
 */
#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/TargetConfig.h"

namespace config {
namespace {

using test::MessageOf;

TEST(TargetConfig, LookupsBeforeTheFirstLoadAreRefused) {
    FeaturesConfig features;
    bool on = true;
    EXPECT_EQ(
        MessageOf<KBaseException>([&] { on = features.IsSwitchOn("AutoAGC", 1, 0, "E1", 0); }),
        "Feature configs not yet loaded (cfg=AutoAGC)");
    // The lookup throws before it can assign, so the variable keeps its initial value.
    EXPECT_TRUE(on);
    EXPECT_STREQ(_TargetConfigType::ToString(_TargetConfigType::DSP), "DSP");
    EXPECT_EQ(features.GetDocumentName(), "Features");
}

TEST(TargetConfig, AReloadReplacesTheDocumentWhole) {
    DSPConfig dsp;
    KConfigReloader::Reload(dsp, false, YAML::Load("{AgcGain: {'*.*': 3, '5.*': 4}}"));
    // Held across the reload on purpose: the lookup in it further down must still find the old
    // gain of 4, not the new 7.
    const auto held = dsp.GetDocument("AgcGain");
    int gain = 0;
    EXPECT_TRUE(dsp.GetValue("AgcGain", gain, 5, 0, "E1", 0));
    EXPECT_EQ(gain, 4);
    KConfigReloader::Reload(dsp, false, YAML::Load("{AgcGain: {'*.*': 7}}"));
    EXPECT_TRUE(dsp.GetValue("AgcGain", gain, 5, 0, "E1", 0));
    EXPECT_EQ(gain, 7);
    EXPECT_TRUE(GetValue(*held, "AgcGain", gain, 5, 0, "E1", 0));
    EXPECT_EQ(gain, 4);
}

TEST(TargetConfig, TheSingletonReadsItsDocumentOfSystemYaml) {
    test::WriteConfigFile(
        "system.yaml",
        "System: {}\n---\nFeatures:\n  AutoAGC: '4711.[0-3]'\n  DropCollectCalls:\n"
        "    '*.*': {AutoBlock: [x]}\n");
    FeaturesConfig* features = KConfig<FeaturesConfig>::instance();
    // The range 0-3 is held against the last argument here: 2 is inside and 4 is outside.
    EXPECT_TRUE(features->IsSwitchOn("AutoAGC", 4711, 0, "FXS", 2));
    EXPECT_FALSE(features->IsSwitchOn("AutoAGC", 4711, 0, "FXS", 4));
    int delay = 0;
    EXPECT_FALSE(features->GetValue("DoubleAnswerDelay", delay, 1, 0, "E1", 0));
}

}  // namespace
}  // namespace config
