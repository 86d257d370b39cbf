// Two E1 links of the simulated module, cabled to each other, run by the
// board's framer manager in its own process against the library's module
// server on loopback: the host configures and starts them, both come up,
// a pulled cable takes both down, and CAS bits set on one link arrive on
// the other.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VX9/Channels/KCASChannel.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Links/KLink.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "tests/integration/KModuleHostFixture.h"

using namespace std::chrono_literals;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

namespace {

constexpr uint32_t Serial = 4712;

class KBoardFramerHostTest : public KModuleHostFixture {
protected:
    // Link events of the device (physical up and down), in order, per link.
    void CollectLinkEvents() {
        device->FlushSaveEvents([&](int object, VX9_EVENT* e) {
            if (e->ObjectType == VX9_OBJ_LINK)
                linkEvents[object].push_back(e->Code);
        });
    }
    bool HasLinkEvent(int link, int code) {
        for (int c : linkEvents[link])
            if (c == code)
                return true;
        return false;
    }
    bool BothLinks(uint32_t status, int event) {
        return Eventually([&] {
            CollectLinkEvents();
            for (int l : {0, 1})
                if (device->GetLink(l)->GetStatus() != status || !HasLinkEvent(l, event))
                    return false;
            return true;
        });
    }
    uint8_t ReceivedBits(int link, int position) {
        return KTChannelRef<KCASChannel>(
                   device->GetChannelList().GetGroup(link)->GetChannel(position))
            ->GetReceivedBits();
    }

    std::map<int, std::vector<int>> linkEvents;
};

TEST_F(KBoardFramerHostTest, CabledLinksComeUpGoDownTogetherAndCarryTheirCasBits) {
    const std::string systemFile = KTestEnvironment::Get().WorkDir() + "/config/system.yaml";
    KTestEnvironment::WriteFile(systemFile,
                                "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
    modtest::WriteDevices(
        "- 4712: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: CAS line}}, "
        "{1: {Type: E1, Profile: CAS line}}]}",
        "- CAS line: {Type: CAS PBX}");
    KRivizInitializer::Instance().LoadFixedList();
    device = KRivizInitializer::Instance().TakeDevice(Serial);
    ASSERT_TRUE(device);
    device->Initialize();
    StartServerAndFramer(Serial);
    if (HasFatalFailure())
        return;

    // Configured and started by the host: no alarm and up on both links.
    ASSERT_TRUE(BothLinks(0, KLink::EvPhysicalLinkUp)) << module->Out();

    // The cable pulled: LOS on both, then down once the loss delay ends.
    linkEvents.clear();
    ASSERT_TRUE(module->Signal(SIGUSR1));
    ASSERT_TRUE(module->WaitForOutput("framer: unplugged\n")) << module->Out();
    EXPECT_TRUE(BothLinks(1, KLink::EvPhysicalLinkDown)) << module->Out();

    // Back in: up again, and the CAS bits of link 0 position 3 reach link
    // 1 position 3.
    linkEvents.clear();
    ASSERT_TRUE(module->Signal(SIGUSR2));
    ASSERT_TRUE(BothLinks(0, KLink::EvPhysicalLinkUp)) << module->Out();
    rozozi::KPlainData<uint8_t> bits(0b1101);
    ASSERT_TRUE(device->SendToClient(KRiviz::Cmd::CAS_SET_STATE, 0, 3, bits));
    EXPECT_TRUE(Eventually([&] { return ReceivedBits(1, 3) == 13; }))
        << int(ReceivedBits(1, 3)) << module->Out();

    ASSERT_TRUE(module->Signal(SIGTERM));
    EXPECT_EQ(module->Wait(), 0) << module->Out();
    EXPECT_EQ(module->Out().find("protocol error"), std::string::npos) << module->Out();
    EXPECT_EQ(module->Out().find("device fault"), std::string::npos) << module->Out();
    EXPECT_NE(module->Out().find("framer: stopped\n"), std::string::npos) << module->Out();
    module.reset();
}

}  // namespace
