// The host's ISDN stack on the two cabled E1 links of the board's framer
// manager, run in its own process against the library's module server:
// link 0 the user side, link 1 the network side. The D-channel frames the
// host's stack sends go through the board's HDLC transport and the cable to
// the other link's controller and back up to the host; the cable's tap
// writes them to a pcap file, which tshark must read as LAPD and Q.931 with
// no malformed packet.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KExec.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/Links/KLink.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "tests/integration/KModuleHostFixture.h"
#include "tests/support/KTsharkFile.h"

using namespace std::chrono_literals;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

namespace {

constexpr uint32_t Serial = 4713;

// The Q.931 message types of the I frames in a pcap file of link type 203
// (the Q.921 frame as it is), read as far as the file is written.
std::multiset<int> Q931MessageTypes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    std::multiset<int> types;
    size_t at = 24;  // the file header
    while (at + 16 <= file.size()) {
        const uint32_t length = uint32_t(file[at + 8]) | uint32_t(file[at + 9]) << 8 |
                                uint32_t(file[at + 10]) << 16 | uint32_t(file[at + 11]) << 24;
        at += 16;
        if (at + length > file.size())
            break;
        const uint8_t* frame = file.data() + at;
        // Address (2), I-frame control (2), then discriminator 8, the call
        // reference's length and value, the message type.
        if (length >= 7 && (frame[2] & 1) == 0 && frame[4] == 0x08) {
            const size_t type = 6 + (frame[5] & 0x0F);
            if (type < length)
                types.insert(frame[type]);
        }
        at += length;
    }
    return types;
}

class KBoardIsdnTapTest : public KModuleHostFixture {
protected:
    void TearDown() override {
        if (module && module->Signal(SIGTERM)) {
            EXPECT_EQ(module->Wait(), 0) << module->Out();
        }
        module.reset();
        server.reset();
        manager.reset();
        KModuleHostFixture::TearDown();
    }
    bool Seen(int type, size_t count = 1) {
        return Eventually([&] { return Q931MessageTypes(capture).count(type) >= count; });
    }
    KTChannelRef<KISDNChannel> Channel(int link) {
        return KTChannelRef<KISDNChannel>(device->GetChannelList().GetGroup(link)->GetChannel(0));
    }

    std::string Decoded() const {
        return rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "-n", "-r", capture});
    }

    std::string capture;
    std::unique_ptr<KISDNLib> library;
    std::unique_ptr<KISDNManager> manager;
};

TEST_F(KBoardIsdnTapTest, TheHostStacksFramesCrossTheCableAndDecodeAsLapdAndQ931) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    capture = KTestEnvironment::Get().Root() + "/d-channel.pcap";
    const std::string systemFile = KTestEnvironment::Get().WorkDir() + "/config/system.yaml";
    KTestEnvironment::WriteFile(systemFile,
                                "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
    config::KConfig<config::FeaturesConfig>::instance(true);
    config::KConfig<config::SystemConfig>::instance(true);
    // No restarts when the links come up: the board reports a link up only
    // after its debounce, when the stacks may have established their data
    // links already, and the new establishment would drop what they queued.
    modtest::WriteDevices(
        "- 4713: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: User}}, "
        "{1: {Type: E1, Profile: Network}}]}",
        "- User: {Type: ISDN, RestartProcedureOnLinkEstablish: none}\n"
        "- Network: {Type: ISDN, SubType: Network, RestartProcedureOnLinkEstablish: none}");
    // The stack first: the device registers its ISDN links when it takes
    // its configuration.
    library = std::make_unique<KISDNLib>(PRISTK_LIBRARY);
    manager = std::make_unique<KISDNManager>(KIsdnStackApi::From(*library),
                                             [this](uint32_t) -> KDevice* { return device.get(); });
    KRivizInitializer::Instance().LoadFixedList();
    device = KRivizInitializer::Instance().TakeDevice(Serial);
    ASSERT_TRUE(device);
    device->Initialize();
    StartServerAndFramer(Serial, {capture});
    if (HasFatalFailure())
        return;

    constexpr int Setup = 0x05, CallProceeding = 0x02, Disconnect = 0x45, Release = 0x4D,
                  ReleaseComplete = 0x5A;
    // Both links reported up (the stacks' data links are established anew
    // then).
    int linksUp = 0;
    ASSERT_TRUE(Eventually([&] {
        device->FlushSaveEvents([&](int, VX9_EVENT* e) {
            if (e->ObjectType == VX9_OBJ_LINK && e->Code == KLink::EvPhysicalLinkUp)
                ++linksUp;
        });
        return linksUp == 2;
    })) << module->Out();

    // A call from the user side, cleared by it once the network proceeds.
    std::string text = "dest_addr=\"4321\" orig_addr=\"1234\"";
    KMakeCallParams params(text.data());
    ASSERT_TRUE(Eventually([&] { return Channel(0)->MakeCall(&params) == ksSuccess; }));
    ASSERT_TRUE(Seen(Setup) && Seen(CallProceeding)) << module->Out() << Decoded();
    std::string none;
    KDisconnectParams disconnect(none.data());
    ASSERT_EQ(Channel(0)->Disconnect(&disconnect), ksSuccess);
    EXPECT_TRUE(Seen(Disconnect) && Seen(Release) && Seen(ReleaseComplete))
        << module->Out() << Decoded();

    ASSERT_TRUE(module->Signal(SIGTERM));
    EXPECT_EQ(module->Wait(), 0) << module->Out();
    module.reset();

    int status = -1;
    const std::string protocols = rozozi::test::TsharkFields(
        capture, {"frame.protocols", "q931.message_type"}, &status);
    ASSERT_EQ(status, 0) << protocols;
    for (const char* wanted : {"lapd", "lapd:q931", "0x05", "0x02", "0x45", "0x4d", "0x5a"})
        EXPECT_NE(protocols.find(wanted), std::string::npos) << wanted << "\n" << protocols;
    const std::string malformed = rozozi::test::TsharkFrames(capture, "_ws.malformed", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(malformed, "") << malformed;
}

}  // namespace
