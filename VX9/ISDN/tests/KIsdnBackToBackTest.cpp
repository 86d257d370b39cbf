// Two E1 links of one device cabled back to back (link 0 user side, link 1
// network side): the HDLC frames each link sends arrive on the other, and
// the real ISDN stack library runs both ends of the call.

#include <gtest/gtest.h>

#include <algorithm>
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

class KIsdnBackToBack : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        vx9test::WriteConfig("system.yaml", "System:\n  CRC4: '*.*'\n---\nFeatures:\n  {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        device.AddGroup(ksigISDNUser, kLinkChannels);
        device.AddGroup(ksigISDNNetwork, kLinkChannels);
        // No RESTART when the link comes up: a restart crossing the first
        // call would clear it.
        profile = vx9test::ReadProfile(
            "{Type: ISDN, SubType: Network, RestartProcedureOnLinkEstablish: none}");
        library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
        manager = std::make_unique<KISDNManager>(KIsdnStackApi::From(*library),
                                                 [this](uint32_t) -> KDevice* { return &device; });
        for (uint8_t link = 0; link < 2; ++link) {
            KIsdnLink record;
            record.device = kSerial;
            record.link = link;
            record.signaling = link == 0 ? ksigISDNUser : ksigISDNNetwork;
            record.profile = &profile;
            ASSERT_EQ(manager->ConfigureLink(record), link);
        }
    }
    void TearDown() override {
        manager.reset();
        KMonitorFixture::TearDown();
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

    KCable cable;
    vx9test::KEventRecorder events;
    isdntest::KTwoLinkDevice device{cable, kSerial, events.Delivery()};
    KChannelGroupProfile profile;
    std::unique_ptr<KISDNLib> library;
    std::unique_ptr<KISDNManager> manager;

private:
    std::vector<size_t> taken;
};

int MakeCall(KISDNChannel& channel, std::string text) {
    KMakeCallParams params(text.data());
    return channel.MakeCall(&params);
}

TEST_F(KIsdnBackToBack, ACallIsPlacedAnsweredAndClearedOnBothSides) {
    Await(0, kceChannelFree);
    Await(kLinkChannels, kceChannelFree);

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
              (std::vector<std::string>{"1", "11", "14", "3", "4/16", "1"}));
    // The network's RELEASE ends a call that saw no DISCONNECT from it; a
    // RELEASE that answers a DISCONNECT carries no cause (Q.931 5.3.4).
    EXPECT_EQ(seen(0), (std::vector<std::string>{"1", "5", "3", "4/0", "1"}));
}

}  // namespace
