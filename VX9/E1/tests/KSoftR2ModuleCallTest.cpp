// Host-run R2 on the two links of the module stand-in, cabled to each other
// (profile Type R2, SubType Host): the module only carries the line bits and
// the MFC tones, the host runs both ends. A call from link 0 to link 1
// through the device's command rows, as the API hands the application's
// commands over, is offered with its numbers, answered and cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/E1/tests/KDeviceEvents.h"
#include "VX9/KMonitor.h"
#include "VX9/RIViZ/tests/KModuleStandIn.h"
#include "tests/support/KFreshCase.h"

namespace {

constexpr uint32_t kSerial = 70000;
constexpr uint32_t kCaller = 0;   // link 0, first timeslot
constexpr uint32_t kCallee = 30;  // link 1, first timeslot
constexpr int CmDisconnect = 5;
constexpr int CmConnect = 6;
constexpr int CmMakeCall = 13;

class KSoftR2ModuleCall : public ::testing::Test {
protected:
    void SetUp() override {
        // The API monitor runs the timer service, which ends for good with
        // the first monitor destroyed: one for the program.
        static KMonitor* const monitor = new KMonitor();
        Monitor = monitor;
        standIn = std::make_unique<modtest::KModuleStandIn>(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: HostR2}}, "
            "{1: {Type: E1, Profile: HostR2}}]}",
            "- HostR2: {Type: R2, SubType: Host}");
        ASSERT_TRUE(standIn->Serve(kSerial));
        ASSERT_TRUE(standIn->StartModule());
    }
    void TearDown() override { standIn.reset(); }

    KRivizDevice& Device() { return *standIn->Device(); }
    KChannelRef Channel(uint32_t n) { return Device().GetChannelList().GetChannel(n); }
    int Send(uint32_t channel, int code, std::string text = "") {
        VX9_COMMAND command{static_cast<int32_t>(channel), code, text.data()};
        return Device().SendCommand(&command);
    }
    bool RunUntil(const std::function<bool()>& done) { return events.RunUntil(Device(), done); }
    const modtest::KSeenEvent* Event(uint32_t channel, int code) const {
        return events.Find(channel, code);
    }
    bool Free(uint32_t channel) { return Channel(channel)->GetCurrentCallStatus() == kcsFree; }

    std::unique_ptr<modtest::KModuleStandIn> standIn;
    modtest::KDeviceEvents events{std::chrono::seconds(30)};
};

// The R2 timers run on the timer service, which the first monitor destroyed
// ends for good (the board cases of this program each destroy theirs): the
// call runs in a process of its own.
TEST_F(KSoftR2ModuleCall, ACallFromOneLinkToTheOtherConnectsAndClears) {
    rozozi::test::InOwnProcess([&] {
        [&] {
            ASSERT_TRUE(RunUntil([this] {
                return KChannelFactory::RunsR2OnHost(Channel(kCaller).operator->()) &&
                       KChannelFactory::RunsR2OnHost(Channel(kCallee).operator->()) &&
                       Free(kCaller) && Free(kCallee);
            })) << "both links' channels run R2 on the host and are free";

            ASSERT_EQ(Send(kCaller, CmMakeCall, "dest_addr=\"1234\" orig_addr=\"4321\""),
                      ksSuccess);
            ASSERT_TRUE(RunUntil([this] { return Event(kCallee, kceNewCall) != nullptr; }));
            EXPECT_EQ(Event(kCallee, kceNewCall)->params.rfind("dest_addr=\"1234\"", 0), 0u)
                << Event(kCallee, kceNewCall)->params;
            ASSERT_EQ(Send(kCallee, CmConnect), ksSuccess);
            ASSERT_TRUE(RunUntil([this] {
                return Event(kCaller, kceConnect) != nullptr &&
                       Event(kCallee, kceConnect) != nullptr;
            }));

            events.Clear();
            ASSERT_EQ(Send(kCaller, CmDisconnect), ksSuccess);
            ASSERT_TRUE(RunUntil([this] {
                return Event(kCaller, kceChannelFree) != nullptr &&
                       Event(kCallee, kceChannelFree) != nullptr;
            }));
            EXPECT_NE(Event(kCallee, kceDisconnect), nullptr);
            EXPECT_TRUE(RunUntil([this] { return Free(kCaller) && Free(kCallee); }));
        }();
        // The module's process ends before this one: it would hold the
        // output the parent reads to its end.
        standIn.reset();
    });
}

}  // namespace
