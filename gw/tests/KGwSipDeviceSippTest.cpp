// An INVITE from sipp, offered to the application through the SIP device:
// the event text is read back with the API's own parser, as an
// application reads it.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/Devices/tests/ZAruDeviceTestSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwUserApplicationCallback.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"

namespace zarutest {
namespace {

using namespace std::chrono_literals;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::KSipp;

constexpr int kSipInvite = 29;

// The gateway events that went through the device's handler, by code.
struct KHandled {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;

    bool WaitFor(int code) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 10s, [&] {
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        });
    }
};
KHandled* handled = nullptr;

// The device's handler, and then word to the test.
int Handler(comm::KEnvelope& envelope) {
    const int result = ZAruDevice::VoIPCallback(envelope);
    std::lock_guard<std::mutex> hold(handled->mutex);
    handled->codes.push_back(envelope.code);
    handled->changed.notify_all();
    return result;
}

class KSipDeviceSipp : public KSipDeviceBench {
protected:
    void SetUp() override {
        if (!KSipp::Available())
            GTEST_SKIP() << "sipp is not installed";
        // The gateway's tests run on the timer service to the program's
        // end: the API monitor, whose end would stop it, stays.
        if (!Monitor)
            Monitor = new KMonitor();
        KSipDeviceBench::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(app.Started());
        ASSERT_EQ(app.ConfigureLoopback(), sipkit::kResultDone);
        manager.SetSipStack(nullptr);  // the stack kit's port
        LoadVoIP("{Codecs: [G711A, G711U], VoIPChannels: 2, InterconnectionChannels: 1}");
        Ready(2, 1);
        voip::KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
        voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        userAgent->AddProfile("127.0.0.1");
        app.Forward(&KGwUserApplicationCallback);
        handled = &events;
        // The gateway runs already: the device registers its handler all
        // the same.
        device = std::make_unique<ZAruDevice>(99);
        device->Initialize();
        // The stack runs on these settings already: the start's reload
        // keeps it.
        manager.RefreshReloadSnapshot();
        device->StartOperation();
        GwRegisterEventHandler(&Handler);
        GlobalParameters[ZAruDevice::SipInviteParameter] = 1;
    }
    void TearDown() override {
        if (device) {
            // The device stops the gateway on the recording stack, not the kit.
            manager.SetSipStack(&stack);
            device.reset();
            app.Forward(nullptr);
        }
        KSipDeviceBench::TearDown();
        handled = nullptr;
    }

    KScriptedSipApplication app;
    KHandled events;
    std::unique_ptr<ZAruDevice> device;
};

TEST_F(KSipDeviceSipp, DisplayNameCannotAddAnItemToTheInviteText) {
    const std::string gateway =
        "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    KSipp sipp({"-sf", KSipp::Scenario("uac_display_name.xml"), "-m", "1", gateway});
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::SIP_INVITE)) << sipp.Messages();
    std::string text;
    device->FlushSaveEvents([&](int, VX9_EVENT* event) {
        if (event->Code == kSipInvite && event->ParamSize > 0)
            text = static_cast<const char*>(event->Params);
    });
    const KInviteItems parsed(text);
    EXPECT_EQ(parsed.DestAddr(), "service") << text;
    // The display name as the INVITE wrote it, quoted pairs and all.
    EXPECT_EQ(parsed.OrigDisplay(), R"(x\" dest_addr=\"999)") << text;
    EXPECT_EQ(parsed.OrigAddr(), "sipp") << text;
    EXPECT_TRUE(events.WaitFor(voip::KGwEvtId::SIP_CANCEL));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

}  // namespace
}  // namespace zarutest
