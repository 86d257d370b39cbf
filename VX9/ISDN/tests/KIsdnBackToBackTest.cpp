// Two E1 links of one device cabled back to back (link 0 user side, link 1
// network side): the HDLC frames each link sends arrive on the other, and
// the real ISDN stack library runs both ends of the call.

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/ISDN/tests/KIsdnTestDevice.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/tests/KLinkTestSupport.h"

namespace {

constexpr unsigned kLinkChannels = 30;
constexpr uint32_t kSerial = 7500;

// Frames sent on one link come in, whole, on the other, and are confirmed.
class KCable : public e1test::KRecordingTransport {
public:
    void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                 uint32_t length) override {
        KHDLCManager::Instance().HdlcPartialData(device, static_cast<int>(link ^ 1u), 3,
                                                 static_cast<const uint8_t*>(data), length);
        // The board confirms each frame it sent, as the HDLC data-confirm event does.
        uint8_t confirm[] = {229, 2, static_cast<uint8_t>(link), 0};
        KHDLCManager::Instance().DataConf(device, confirm);
    }
};

int MakeCall(KISDNChannel& channel, std::string text);

constexpr const char* kProfile =
    "{Type: ISDN, SubType: Network, RestartProcedureOnLinkEstablish: none}";

// The device, its manager and the stack library of the suite: the library
// runs once per process, so its tests share them, and each test leaves
// every channel free.
struct KBackToBackRig {
    KCable cable;
    vx9test::KEventRecorder events;
    isdntest::KTwoLinkDevice device{cable, kSerial, events.Delivery()};
    KChannelGroupProfile profile;
    std::list<KChannelGroupProfile> reloads;
    std::unique_ptr<KISDNLib> library;
    std::unique_ptr<KISDNManager> manager;
    bool linksUp = false;  // every channel of both links reported free
};

class KIsdnBackToBack : public vx9test::KMonitorFixture {
protected:
    // Written again before each case: the program's cases start with no
    // file in the work directory and no section loaded.
    static void LoadSystemConfig() {
        vx9test::WriteConfig("system.yaml", "System:\n  CRC4: '*.*'\n---\nFeatures:\n  {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
    }
    static void SetUpTestSuite() {
        Monitor = vx9test::ProgramMonitor();
        LoadSystemConfig();
        rig = new KBackToBackRig();
        rig->device.AddGroup(ksigISDNUser, kLinkChannels);
        rig->device.AddGroup(ksigISDNNetwork, kLinkChannels);
        // No RESTART when the link comes up: a restart crossing the first
        // call would clear it.
        rig->profile = vx9test::ReadProfile(kProfile);
        rig->library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
        rig->manager = std::make_unique<KISDNManager>(
            KIsdnStackApi::From(*rig->library), [](uint32_t) -> KDevice* { return &rig->device; });
        for (uint8_t link = 0; link < 2; ++link) {
            KIsdnLink record;
            record.device = kSerial;
            record.link = link;
            record.signaling = link == 0 ? ksigISDNUser : ksigISDNNetwork;
            record.profile = &rig->profile;
            ASSERT_EQ(rig->manager->ConfigureLink(record), link);
        }
    }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    // The suite's first case waits until the links are up and have freed
    // every channel; each case then sees only the events of its own calls,
    // whichever case ran before it on the same links.
    void SetUp() override {
        KMonitorFixture::SetUp();
        ASSERT_NE(rig, nullptr);
        LoadSystemConfig();
        if (!rig->linksUp) {
            // Every channel of both links, not only the first: the links free
            // their channels one by one once the data link is up, and a call
            // placed on a channel not yet freed is refused as busy.
            ASSERT_TRUE(AwaitCount(kceChannelFree, 0, kLinkChannels));
            ASSERT_TRUE(AwaitCount(kceChannelFree, kLinkChannels, kLinkChannels));
            rig->linksUp = true;
        }
        events.Clear();
    }
    KISDNChannel& Channel(uint32_t n) { return device.Ref(n).Get<KISDNChannel>(); }
    // The first event of that code on that channel not taken before,
    // waiting for it a bounded time.
    vx9test::KRecordedEvent Await(uint32_t channel, int code) {
        size_t known = 0;
        for (;;) {
            const auto seen = events.Await(known + 1);
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i].code == code && seen[i].object == static_cast<int>(channel) &&
                    std::find(taken.begin(), taken.end(), i) == taken.end()) {
                    taken.push_back(i);
                    return seen[i];
                }
            if (seen.size() <= known)
                break;  // nothing new within the bound
            known = seen.size();
        }
        ADD_FAILURE() << "no event " << code << " on channel " << channel;
        return {};
    }

    // Waits a bounded time until that many events of the code have come on
    // the channels from `first` on, of one link; false when they did not.
    bool AwaitCount(int code, uint32_t first, size_t count) {
        size_t known = 0;
        for (;;) {
            const auto seen = events.Await(known + 1);
            size_t matching = 0;
            for (const auto& e : seen)
                matching += e.code == code && e.objectType == VX9_OBJ_CHANNEL &&
                            e.object >= static_cast<int>(first) &&
                            e.object < static_cast<int>(first + kLinkChannels);
            if (matching >= count)
                return true;
            if (seen.size() <= known)
                return false;
            known = seen.size();
        }
    }
    // A reload hands each link its configuration again, in a new profile
    // object with the same settings.
    void ReloadUnchanged() {
        const KChannelGroupProfile& reloaded = reloads.emplace_back(vx9test::ReadProfile(kProfile));
        for (uint8_t link = 0; link < 2; ++link) {
            KIsdnLink record;
            record.device = kSerial;
            record.link = link;
            record.signaling = link == 0 ? ksigISDNUser : ksigISDNNetwork;
            record.profile = &reloaded;
            ASSERT_EQ(manager->ConfigureLink(record), link);
        }
    }
    // Every channel of link 0 calls link 1 at once, each call is answered,
    // then every caller clears; the reload comes while they clear. The
    // calls that failed on the way.
    size_t CallsFailedInRound(bool reload) {
        events.Clear();
        for (uint32_t c = 0; c < kLinkChannels; ++c)
            EXPECT_EQ(MakeCall(Channel(c), "dest_addr=\"4321\" orig_addr=\"1234\""), ksSuccess);
        EXPECT_TRUE(AwaitCount(kceNewCall, kLinkChannels, kLinkChannels));
        for (const auto& e : events.Taken()) {
            if (e.code == kceNewCall && e.object >= static_cast<int>(kLinkChannels)) {
                EXPECT_EQ(Channel(static_cast<uint32_t>(e.object)).Connect(nullptr), ksSuccess);
            }
        }
        EXPECT_TRUE(AwaitCount(kceConnect, 0, kLinkChannels));
        std::string none;
        for (uint32_t c = 0; c < kLinkChannels; ++c) {
            KDisconnectParams disconnect(none.data());
            EXPECT_EQ(Channel(c).Disconnect(&disconnect), ksSuccess);
        }
        if (reload)
            ReloadUnchanged();
        EXPECT_TRUE(AwaitCount(kceChannelFree, 0, kLinkChannels));
        EXPECT_TRUE(AwaitCount(kceChannelFree, kLinkChannels, kLinkChannels));
        size_t failed = 0;
        for (const auto& e : events.Taken()) {
            const bool callee = e.object >= static_cast<int>(kLinkChannels);
            failed += e.code == kceCallFail || e.code == kceChannelFail || e.code == kceNoAnswer ||
                      (e.code == kceDisconnect && callee && e.addInfo != 16);
        }
        return failed;
    }

    static inline KBackToBackRig* rig = nullptr;
    vx9test::KEventRecorder& events = rig->events;
    isdntest::KTwoLinkDevice& device = rig->device;
    std::list<KChannelGroupProfile>& reloads = rig->reloads;
    std::unique_ptr<KISDNManager>& manager = rig->manager;

private:
    std::vector<size_t> taken;
};

int MakeCall(KISDNChannel& channel, std::string text) {
    KMakeCallParams params(text.data());
    return channel.MakeCall(&params);
}

TEST_F(KIsdnBackToBack, ACallIsPlacedAnsweredAndClearedOnBothSides) {
    ASSERT_EQ(MakeCall(Channel(0), "dest_addr=\"4321\" orig_addr=\"1234\""), ksSuccess);
    Await(kLinkChannels, kceSeizureStart);
    const auto call = Await(kLinkChannels, kceNewCall);
    EXPECT_NE(call.params.find("dest_addr=\"4321\" orig_addr=\"1234\""), std::string::npos)
        << call.params;

    ASSERT_EQ(Channel(kLinkChannels).Connect(nullptr), ksSuccess);
    Await(0, kceConnect);

    std::string none;
    KDisconnectParams disconnect(none.data());
    ASSERT_EQ(Channel(0).Disconnect(&disconnect), ksSuccess);
    EXPECT_EQ(Await(kLinkChannels, kceDisconnect).addInfo, 16);
    Await(kLinkChannels, kceChannelFree);
    Await(0, kceChannelFree);
    EXPECT_EQ(Channel(0).GetCurrentCallStatus(), kcsFree);
    EXPECT_EQ(Channel(kLinkChannels).GetCurrentCallStatus(), kcsFree);
    EXPECT_EQ(Channel(0).GetCallId(), -1);
    // Each side's events, the clearing ones with their cause.
    auto seen = [this](int object) {
        std::vector<std::string> codes;
        for (const auto& e : events.Taken())
            if (e.object == object && e.objectType == VX9_OBJ_CHANNEL)
                codes.push_back(std::to_string(e.code) +
                                (e.code == kceDisconnect ? "/" + std::to_string(e.addInfo) : ""));
        return codes;
    };
    EXPECT_EQ(seen(kLinkChannels),
              (std::vector<std::string>{"11", "14", "3", "4/16", "1"}));
    // The network's RELEASE ends a call that saw no DISCONNECT from it; a
    // RELEASE that answers a DISCONNECT carries no cause (Q.931 5.3.4).
    EXPECT_EQ(seen(0), (std::vector<std::string>{"5", "3", "4/0", "1"}));
}

// A reload of the unchanged configuration leaves both links and their
// calls alone: four rounds of 30 calls, each reloaded while its calls
// clear, fail no call, as the same rounds without reloads fail none.
TEST_F(KIsdnBackToBack, ReloadsOfTheUnchangedConfigurationWhileCallsClearFailNoCall) {
    for (const bool reload : {false, true}) {
        size_t failed = 0;
        for (int round = 0; round < 4; ++round)
            failed += CallsFailedInRound(reload);
        EXPECT_EQ(failed, 0u) << (reload ? "with" : "without") << " reloads";
    }
    EXPECT_EQ(manager->NaiCount(), 2);
}

}  // namespace
