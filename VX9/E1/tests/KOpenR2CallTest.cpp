// Host-run R2 against OpenR2, an independent R2 stack: link 0 of the module
// stand-in is cabled to OpenR2's timeslot (--r2-equipment), the host runs
// our R2 channel on the link's first timeslot, and calls go both ways in a
// national variant both stacks know, each cleared by either side. The
// compelled register exchange is checked end to end: the numbers and the
// category one side sends are what the other reports (OpenR2 in its
// callbacks, our channel in the events the application gets).
#ifdef VX9_HAVE_OPENR2
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/E1/tests/KDeviceEvents.h"
#include "VX9/E1/tests/KOpenR2Peer.h"
#include "VX9/KMonitor.h"
#include "VX9/RIViZ/tests/KModuleStandIn.h"
#include "tests/support/KFreshCase.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using namespace std::chrono_literals;
using r2interop::KOpenR2Peer;
using rozozi::test::KTestEnvironment;

constexpr uint32_t kSerial = 70000;
constexpr uint32_t kChannel = 0;  // link 0, first timeslot
constexpr int CmDisconnect = 5;
constexpr int CmConnect = 6;
constexpr int CmMakeCall = 13;
// OpenR2's timers run on the wall clock with their defaults: every wait
// ends at its event, the limit only bounds a failure.
constexpr auto kLimit = 30s;

struct KVariant {
    const char* name;
    uint32_t country;  // MfcPatternCountry
    openr2_variant_t variant;
    // The group-II category our channel reports for OpenR2's national
    // subscriber, and OpenR2's reading of the one our channel sends by
    // default (the variant's value of generic category 1).
    int subscriberCategory;
    openr2_calling_party_category_t defaultCategory;
    // The R2 profile's settings for the variant: where OpenR2 ends the
    // calling number with I-12 (and takes I-15 for a restricted one), the
    // profile says so.
    const char* profileSettings;
};

void PrintTo(const KVariant& variant, std::ostream* out) {
    *out << variant.name;
}

// Who places the call and who clears it.
struct KCallCase {
    bool openr2Calls;
    bool callerClears;
};

class KOpenR2Call : public ::testing::TestWithParam<KVariant> {
protected:
    // The module, the host's device and OpenR2 on the variant; in the case's
    // own process.
    void Bring() {
        static KMonitor* const monitor = new KMonitor();
        Monitor = monitor;
        standIn = std::make_unique<modtest::KModuleStandIn>(
            "- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: HostR2}}, "
            "{1: {Type: E1}}]}",
            std::string("- HostR2: {Type: R2, SubType: Host") + GetParam().profileSettings + "}");
        // The variant is the whole system's: set before the channels exist.
        KTestEnvironment::WriteFile(
            KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nSystem: {MfcPatternCountry: " + std::to_string(GetParam().country) +
                "}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
        config::KConfig<config::SystemConfig>::instance(true);
        ASSERT_TRUE(standIn->Serve(kSerial));
        const std::string path = KTestEnvironment::Get().Root() + "/r2line";
        ASSERT_TRUE(standIn->StartModule({"--r2-equipment", path}));
        // OpenR2's idle bits go out once the module's end of the seam is there.
        ASSERT_TRUE(standIn->Process()->WaitForOutput("module: link 0 cabled to the R2 equipment"))
            << standIn->Process()->Out();
        peer = std::make_unique<KOpenR2Peer>(path, GetParam().variant, 10, 4);
        ASSERT_TRUE(peer->Ready()) << peer->Trace();
        ASSERT_TRUE(RunUntil([this] {
            return KChannelFactory::RunsR2OnHost(Channel().operator->()) && Free();
        })) << "the channel runs R2 on the host and is free";
        // OpenR2 calls once it has seen our idle line.
        ASSERT_NE(PeerSays("idle", 0), "") << Story();
    }
    void Release() {
        peer.reset();
        // The module's process ends before this one: it would hold the
        // output the parent reads to its end.
        standIn.reset();
    }

    KRivizDevice& Device() { return *standIn->Device(); }
    KChannelRef Channel() { return Device().GetChannelList().GetChannel(kChannel); }
    int Send(int code, std::string text = "") {
        VX9_COMMAND command{static_cast<int32_t>(kChannel), code, text.data()};
        return Device().SendCommand(&command);
    }
    bool RunUntil(const std::function<bool()>& done) { return events.RunUntil(Device(), done); }
    const modtest::KSeenEvent* Event(int code) const { return events.Find(kChannel, code); }
    bool Seen(int code) const { return Event(code) != nullptr; }
    bool Free() { return Channel()->GetCurrentCallStatus() == kcsFree; }
    // OpenR2's line that starts so, after `from`; its text, "" after the limit.
    std::string PeerSays(const std::string& start, size_t from) {
        const int index = peer->WaitForLine(
            start, std::chrono::duration_cast<std::chrono::milliseconds>(kLimit), from);
        return index < 0 ? "" : peer->Lines()[size_t(index)];
    }
    std::string Story() {
        return peer->Trace() + KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("r2"));
    }

    void OpenR2Calls(bool callerClears);
    void ApplicationCalls(bool callerClears);

    std::unique_ptr<modtest::KModuleStandIn> standIn;
    std::unique_ptr<KOpenR2Peer> peer;
    modtest::KDeviceEvents events{std::chrono::duration_cast<std::chrono::seconds>(kLimit)};
};

// OpenR2 seizes and sends 1234 from 4321, a national subscriber; our
// channel offers the call with them, answers, and the call clears.
void KOpenR2Call::OpenR2Calls(bool callerClears) {
    events.Clear();
    const size_t from = peer->LineCount();
    peer->Post([](openr2_chan_t* channel) {
        openr2_chan_make_call(channel, "4321", "1234",
                              OR2_CALLING_PARTY_CATEGORY_NATIONAL_SUBSCRIBER);
    });
    ASSERT_TRUE(RunUntil([this] { return Seen(kceNewCall); })) << Story();
    const std::string params = Event(kceNewCall)->params;
    EXPECT_NE(params.find("dest_addr=\"1234\""), std::string::npos) << params;
    EXPECT_NE(params.find("orig_addr=\"4321\""), std::string::npos) << params;
    EXPECT_NE(params.find("r2_categ_a=" + std::to_string(GetParam().subscriberCategory)),
              std::string::npos)
        << params;
    EXPECT_NE(PeerSays("accepted", from), "") << Story();

    ASSERT_EQ(Send(CmConnect), ksSuccess);
    EXPECT_NE(PeerSays("answered", from), "") << Story();
    ASSERT_TRUE(RunUntil([this] { return Seen(kceConnect); })) << Story();

    if (callerClears) {
        peer->Post([](openr2_chan_t* channel) {
            openr2_chan_disconnect_call(channel, OR2_CAUSE_NORMAL_CLEARING);
        });
        ASSERT_TRUE(RunUntil([this] { return Seen(kceDisconnect); })) << Story();
    } else {
        ASSERT_EQ(Send(CmDisconnect), ksSuccess);
        EXPECT_NE(PeerSays("disconnect", from), "") << Story();
        peer->Post([](openr2_chan_t* channel) {
            openr2_chan_disconnect_call(channel, OR2_CAUSE_NORMAL_CLEARING);
        });
    }
    EXPECT_NE(PeerSays("end", from), "") << Story();
    ASSERT_TRUE(RunUntil([this] { return Seen(kceChannelFree) && Free(); })) << Story();
}

// Our channel seizes and sends 5678 from 8765 with its default category;
// OpenR2 offers the call with them, accepts and answers, and it clears.
void KOpenR2Call::ApplicationCalls(bool callerClears) {
    events.Clear();
    const size_t from = peer->LineCount();
    ASSERT_EQ(Send(CmMakeCall, "dest_addr=\"5678\" orig_addr=\"8765\""), ksSuccess);
    const std::string offered = PeerSays("offered", from);
    ASSERT_NE(offered, "") << Story();
    EXPECT_EQ(offered, std::string("offered ani=8765 dnis=5678 category=") +
                           openr2_proto_get_category_string(GetParam().defaultCategory))
        << Story();
    peer->Post(
        [](openr2_chan_t* channel) { openr2_chan_accept_call(channel, OR2_CALL_NO_CHARGE); });
    ASSERT_TRUE(RunUntil([this] { return Seen(kceCallSuccess); })) << Story();
    // OpenR2 answers a call it has accepted: once our end has the group-B
    // signal's end.
    ASSERT_NE(PeerSays("accepted", from), "") << Story();
    peer->Post([](openr2_chan_t* channel) { openr2_chan_answer_call(channel); });
    ASSERT_TRUE(RunUntil([this] { return Seen(kceConnect); })) << Story();

    if (callerClears) {
        ASSERT_EQ(Send(CmDisconnect), ksSuccess);
        EXPECT_NE(PeerSays("disconnect", from), "") << Story();
        peer->Post([](openr2_chan_t* channel) {
            openr2_chan_disconnect_call(channel, OR2_CAUSE_NORMAL_CLEARING);
        });
    } else {
        peer->Post([](openr2_chan_t* channel) {
            openr2_chan_disconnect_call(channel, OR2_CAUSE_NORMAL_CLEARING);
        });
        ASSERT_TRUE(RunUntil([this] { return Seen(kceDisconnect); })) << Story();
        ASSERT_EQ(Send(CmDisconnect), ksSuccess);
    }
    EXPECT_NE(PeerSays("end", from), "") << Story();
    ASSERT_TRUE(RunUntil([this] { return Seen(kceChannelFree) && Free(); })) << Story();
}

// The R2 timers run on the timer service, which the first monitor destroyed
// ends for good: each variant's calls run in a process of their own.
TEST_P(KOpenR2Call, CallsBothWaysCarryTheirNumbersAndCategoryAndClearFromEitherSide) {
    rozozi::test::InOwnProcess([&] {
        [&] {
            ASSERT_NO_FATAL_FAILURE(Bring());
            const KCallCase cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
            for (const KCallCase& c : cases) {
                SCOPED_TRACE(std::string(c.openr2Calls ? "OpenR2 calls" : "the application calls") +
                             (c.callerClears ? ", the caller clears" : ", the callee clears"));
                if (c.openr2Calls)
                    ASSERT_NO_FATAL_FAILURE(OpenR2Calls(c.callerClears));
                else
                    ASSERT_NO_FATAL_FAILURE(ApplicationCalls(c.callerClears));
            }
            EXPECT_TRUE(peer->Unmodelled().empty()) << peer->Trace();
            const std::vector<std::string> lines = peer->Lines();
            for (const std::string& line : lines)
                EXPECT_EQ(line.rfind("protocol error", 0), std::string::npos) << peer->Trace();
        }();
        Release();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Variants, KOpenR2Call,
    ::testing::Values(KVariant{"Brazil", config::kmpcBrazil, OR2_VAR_BRAZIL, 1,
                               OR2_CALLING_PARTY_CATEGORY_NATIONAL_SUBSCRIBER, ""},
                      KVariant{"Argentina", config::kmpcArgentina, OR2_VAR_ARGENTINA, 1,
                               OR2_CALLING_PARTY_CATEGORY_NATIONAL_SUBSCRIBER,
                               ", OrigEoNStandard: false"},
                      KVariant{"Venezuela", config::kmpcVenezuela, OR2_VAR_VENEZUELA, 1,
                               OR2_CALLING_PARTY_CATEGORY_NATIONAL_SUBSCRIBER, ""}),
    [](const ::testing::TestParamInfo<KVariant>& info) { return std::string(info.param.name); });

}  // namespace
#endif
