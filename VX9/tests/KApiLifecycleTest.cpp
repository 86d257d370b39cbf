#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VX9/HWTHandler.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/KReporterMsg.h"
#include "VX9/tests/KApiTestFixture.h"
#include "VX9/tests/KThreadCount.h"

using namespace vx9test;

namespace {

// Compared with the whole journal, so an added, missing or moved step fails the case. Both buses
// start before the devices are added, and finish only after the module server has started.
const std::vector<std::string> kStartOrder = {"validate",
                                              "usb bridge",
                                              "pci bridge",
                                              "isdn manager",
                                              "device manager with watchdog",
                                              "media connection",
                                              "media connect",
                                              "pci start",
                                              "usb start",
                                              "add devices",
                                              "module server start",
                                              "pci finish",
                                              "usb finish"};

// The bridges go in the reverse order of their making, PCI before USB. The ISDN manager is taken
// down in two steps: terminated before the media connection goes, destroyed after everything else.
const std::vector<std::string> kStopOrder = {
    "ss7 finalize",    "ss7 destroyed",          "isdn terminated",          "media disconnect",
    "media destroyed", "module server shutdown", "device manager destroyed", "pci destroyed",
    "usb destroyed",   "isdn destroyed"};

class KApiLifecycle : public KApiFixture {};

// The numbers are those the message names, which are not always those the caller passed.
std::string Incompatible(const char* numbers) {
    return std::string("VX9 version incompatibility. Required by application: ") + numbers +
           ", Minimum/maximum possible version:: 3.0.0/3.4.5";
}

}  // namespace

TEST_F(KApiLifecycle, VersionCheckRefusesOtherVersionsBeforeAnythingElse) {
    Load({});
    // The first three are plausible versions outside 3.0.0 to 3.4.5 and are named as given. The
    // others hold a negative or far too large number, and the message names 1.0.0 in their place.
    const struct {
        int major, minor, build;
        const char* named;
    } refused[] = {{3, 5, 0, "3.5.0"},  {2, 9, 9, "2.9.9"},  {4, 0, 0, "4.0.0"},
                   {-1, 0, 0, "1.0.0"}, {51, 0, 0, "1.0.0"}, {3, 100000, 0, "1.0.0"},
                   {3, 0, -5, "1.0.0"}};
    // A refused version does not count as a start: after all these calls the start with 3.0.0
    // below still runs, and does not answer that the API is already initialized.
    for (const auto& c : refused) {
        const char* text = vx9Start(c.major, c.minor, c.build);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, Incompatible(c.named)) << c.major << "." << c.minor << "." << c.build;
    }
    EXPECT_TRUE(journal.Entries().empty());
    EXPECT_EQ(ProtocolDefsManager, nullptr);
    // The oldest accepted version goes on to the configuration check.
    EXPECT_STREQ(vx9Start(3, 0, 0), "No Pelmo devices found.");
    EXPECT_TRUE(journal.Has("validate"));
}

TEST_F(KApiLifecycle, StartsWithOneDeviceAndStopsInReverseOrder) {
    // Counted before Load, so that threads made by the setup would count as left over too.
    const size_t threadsBefore = ThreadCount();
    Load({.pciDevices = {Board(4711)}, .ss7Manager = true});
    // Build 999 is accepted although the refusal text gives 3.4.5 as the maximum: with 3.4
    // matching, a higher build alone does not refuse the application.
    EXPECT_EQ(vx9Start(3, 4, 999), nullptr) << InitErrorMsg.c_str();
    EXPECT_TRUE(ApiStarted);
    EXPECT_EQ(journal.Entries(), kStartOrder);
    EXPECT_TRUE(LogHas("vx9", "VX9 API 3.4.5 - (rev: 33632)"));
    EXPECT_TRUE(LogHas("vx9", "VX9 successfully started"));
    EXPECT_TRUE(LogHas("sysinfo", "\nDevice 0: test board 4711"));
    ASSERT_NE(WDLib, nullptr);
    ASSERT_NE(WatchDogHandler, nullptr);
    EXPECT_EQ(WatchDogHandler->GetDeviceCount(), 2);
    EXPECT_NO_THROW(CheckState());

    vx9Stop();
    // Leaves out the entries of the start, which the same journal still holds.
    EXPECT_EQ(journal.From("ss7 finalize"), kStopOrder);
    EXPECT_TRUE(ApiStopped);
    EXPECT_TRUE(Monitor->IsStopping());
    // The cast gives pointers of different types one common type for the loop. Monitor is not in
    // the list because it outlives the stop: it is still asked for its state here, and goes only
    // with vx9_fini.
    for (const void* global :
         {static_cast<const void*>(DeviceManager), static_cast<const void*>(PlxBridge),
          static_cast<const void*>(AT91Bridge), static_cast<const void*>(VPDLib),
          static_cast<const void*>(WDLib), static_cast<const void*>(WatchDogHandler),
          static_cast<const void*>(IsdnManager), static_cast<const void*>(ProtocolDefsManager)})
        EXPECT_EQ(global, nullptr);
    EXPECT_EQ(Monitor->GetEventCallback(), nullptr);
    EXPECT_THROW(CheckState(), KTemplateException<_ERROR_InvalidApiState>);
    vx9_fini();
    EXPECT_TRUE(WaitForThreadCount(threadsBefore)) << ThreadCount() << " threads left";
}

TEST_F(KApiLifecycle, StartFailuresReturnTheirTextAndReleaseTheMediaConnection) {
    struct Case {
        const char* name;
        KTestSetup setup;
        std::string text;
    };
    // The board stands second in its setup, so the message names device 1; channel 1 and feature 7
    // come from missingFeature. The signaling name is taken from the reporter, so the expected
    // text follows its wording.
    KDeviceSpec missing = Board(4711, 3);
    missing.missingFeature = {1, 7};
    const std::string signaling = KReporterMsg::GetString(missing.signaling).c_str();
    const Case cases[] = {
        {"no device", {}, "No Pelmo devices found."},
        {"PCI error",
         {.pciDevices = {Board(1)}, .pciError = "PLX driver not found"},
         "PLX driver not found"},
        {"USB error", {.usbError = "USB board without firmware"}, "USB board without firmware"},
        {"DSP feature",
         {.pciDevices = {Board(1), missing}},
         "Bad bad programmer, no donut for you! (Device=1, Channel=1, Signaling=" + signaling +
             " DSP Feature: 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a child process, because a failed start still counts as a start: a
        // second vx9Start in the same process answers "API already initialized". A failed
        // expectation inside the child would not reach this test, so the exit code carries the
        // result and stderr the text.
        EXPECT_EXIT(
            {
                Load(c.setup);
                const char* started = vx9Start(3, 4, 5);
                const std::string text = started ? started : "(started)";
                const bool released =
                    journal.Has("media disconnect") && journal.Has("media destroyed");
                const bool again = std::string(vx9Start(3, 4, 5)) == "API already initialized";
                const bool passed = text == c.text && released && again && LogHas("vx9", c.text);
                if (!passed)
                    fprintf(stderr, "start gave [%s]\n", text.c_str());
                vx9_fini();
                exit(passed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(KApiLifecycle, MissingIdentificationLibraryFailsTheStart) {
    Load({.pciDevices = {Board(1)}});
    // A name that no library of the process answers to: the loader gives an
    // already loaded library (the stand-in of earlier starts, whose own name
    // is bdi.so) for its bare name.
    HelperLibraries.identificationData = "absent-bdi.so";
    const std::string text = vx9Start(3, 4, 5);
    // The loader's own words follow the prefix and differ between systems, so they only have to be
    // present.
    EXPECT_EQ(text.rfind("Error loading absent-bdi.so: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Error loading absent-bdi.so: ").size());
    // The library is loaded before the media connection is made, so this failure has none to
    // release.
    EXPECT_FALSE(journal.Has("media connection"));
    EXPECT_FALSE(ApiStarted);
}

TEST_F(KApiLifecycle, MissingWatchdogLibraryOnlyDisablesTheWatchdog) {
    Load({.pciDevices = {Board(1)}});
    HelperLibraries.watchdog = "/nonexistent/libhwt.so";
    EXPECT_EQ(vx9Start(3, 4, 5), nullptr) << InitErrorMsg.c_str();
    // A start can succeed with both of these null, so code that uses the handler must allow for
    // that.
    EXPECT_EQ(WDLib, nullptr);
    EXPECT_EQ(WatchDogHandler, nullptr);
    EXPECT_TRUE(journal.Has("device manager"));
    EXPECT_TRUE(
        LogHas("vx9", "Watchdog commands disabled [Error loading /nonexistent/libhwt.so: "));
}

TEST_F(KApiLifecycle, ConfigurationErrorKeepsTheLibraryLoaded) {
    Load({.configError = "system.yaml: invalid MfcPatternCountry"});
    EXPECT_STREQ(vx9Start(3, 4, 5), "Configuration system.yaml: invalid MfcPatternCountry");
    EXPECT_FALSE(journal.Has("usb bridge"));
    // CheckState accepts this state although ApiStarted is false: the two do not mean the same.
    EXPECT_NO_THROW(CheckState());
    EXPECT_FALSE(ApiStarted);
}

TEST_F(KApiLifecycle, AStoppedLibraryHoldsNoDescriptorAndNoThread) {
    Load({.pciDevices = {Board(4711)}, .ss7Manager = true});
    // Taken after Load, so descriptors that the setup itself opens are not blamed on the library.
    const std::vector<std::string> before = OpenDescriptors();
    const size_t threadsBefore = ThreadCount();
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr) << InitErrorMsg.c_str();
    vx9Stop();
    EXPECT_EQ(WaitUntilNoneAdded(before), std::vector<std::string>{});
    EXPECT_TRUE(WaitForThreadCount(threadsBefore)) << ThreadCount() << " threads left";
    // The log files closed by the stop open again for a later line.
    Monitor->ApiLog().Info("after the stop");
    EXPECT_TRUE(LogHas("vx9", "after the stop"));
}

TEST_F(KApiLifecycle, SecondStartAndSecondStop) {
    Load({.pciDevices = {Board(1)}});
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr);
    EXPECT_STREQ(vx9Start(3, 4, 5), "API already initialized");
    vx9Stop();
    // The second stop is turned away by the state check and logged; the equal count shows that it
    // took nothing down twice.
    const size_t entries = journal.Entries().size();
    vx9Stop();
    EXPECT_EQ(journal.Entries().size(), entries);
    EXPECT_TRUE(LogHas("vx9", "Unexpected exception [Invalid API state] in vx9Stop"));
}

TEST_F(KApiLifecycle, UnloadStopsAStartedLibrary) {
    Load({.pciDevices = {Board(1)}});
    ASSERT_EQ(vx9Start(3, 4, 5), nullptr);
    // No vx9Stop before this on purpose: the unload has to make that call itself, as the log line
    // shows, and then removes Monitor.
    vx9_fini();
    EXPECT_EQ(Monitor, nullptr);
    EXPECT_TRUE(journal.Has("device manager destroyed"));
    EXPECT_TRUE(LogHas("vx9", "vx9Stop()"));
}

TEST_F(KApiLifecycle, UnloadTakesDownWhatAFailedStartLeft) {
    const size_t threadsBefore = ThreadCount();
    Load({});
    EXPECT_STREQ(vx9Start(3, 4, 5), "No Pelmo devices found.");
    // A failed start releases the media connection itself but leaves the module server and the
    // bridges, which go only here.
    vx9_fini();
    EXPECT_TRUE(journal.Has("module server shutdown"));
    EXPECT_TRUE(journal.Has("pci destroyed"));
    EXPECT_TRUE(WaitForThreadCount(threadsBefore)) << ThreadCount() << " threads left";
}
