// libpri as the network on the far end of one ISDN link (user side) of a
// board: the link's HDLC frames are carried to libpri's D channel and back.

#include "VX9/ISDN/tests/KIsdnLibpriCalls.h"

#ifdef VX9_HAVE_LIBPRI

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/ISDN/tests/KIsdnTestDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/tests/KLinkTestSupport.h"

namespace {

constexpr uint32_t kSerial = 7700;
constexpr uint32_t kE1Board = 4;  // a type with the E1 command rows

// Link 0's frames wait for the test's thread, which hands them to libpri;
// the board confirms each one as its HDLC data-confirm event does.
class KLibpriCable : public e1test::KRecordingTransport {
public:
    explicit KLibpriCable(isdntest::KFrameQueue& toPeer) : toPeer(toPeer) {}
    void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                 uint32_t length) override {
        if (link != 0)
            return;  // link 1 is not cabled
        toPeer.Push(static_cast<const uint8_t*>(data), length);
        uint8_t confirm[] = {229, 2, static_cast<uint8_t>(link), 0};
        KHDLCManager::Instance().DataConf(device, confirm);
    }

private:
    isdntest::KFrameQueue& toPeer;
};

class KIsdnLibpriTest : public isdntest::KLibpriCalls {
protected:
    void SetUp() override {
        KLibpriCalls::SetUp();
        ProtocolDefsManager = new KProtocolDefsManager();
        vx9test::WriteConfig("system.yaml", "System:\n  CRC4: '*.*'\n---\nFeatures:\n  {}\n");
        config::KConfig<config::FeaturesConfig>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        device = std::make_unique<isdntest::KTwoLinkDevice>(cable, kSerial, events.Delivery(),
                                                            kE1Board);
        device->AddGroup(ksigISDNUser, kCalls);
        device->AddGroup(ksigISDNNetwork, kCalls);
        KChannelBinding::BindCommands(*device);
        KISDNChannel::InstallCommands(*device);
        profile = vx9test::ReadProfile(
            "{Type: ISDN, RestartProcedureOnLinkEstablish: none, AlwaysSendChannelId: true}");
        library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
        manager = std::make_unique<KISDNManager>(KIsdnStackApi::From(*library),
                                                 [this](uint32_t) -> KDevice* { return device.get(); });
        StartPeer([this](const auto& frame) {
            KHDLCManager::Instance().HdlcPartialData(device.get(), 0, 3, frame.data(),
                                                     static_cast<uint32_t>(frame.size()));
        });
        KIsdnLink record;
        record.device = kSerial;
        record.link = 0;
        record.signaling = ksigISDNUser;
        record.profile = &profile;
        ASSERT_EQ(manager->ConfigureLink(record), 0);
    }
    void TearDown() override {
        manager.reset();
        device.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        KLibpriCalls::TearDown();
    }
    KDevice& Device() override { return *device; }

    KLibpriCable cable{toPeer};
    std::unique_ptr<isdntest::KTwoLinkDevice> device;
    KChannelGroupProfile profile;
};

TEST_F(KIsdnLibpriTest, ThirtyCallsEachWayAreAnsweredAndClearedWithCause16) {
    ThirtyCallsEachWay();
}

}  // namespace

#endif  // VX9_HAVE_LIBPRI
