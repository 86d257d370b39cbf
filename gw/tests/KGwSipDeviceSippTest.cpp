// An INVITE from sipp, offered to the application through the SIP device:
// the event text is read back with the API's own parser, as an
// application reads it.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/Devices/tests/ZAruDeviceTestSupport.h"
#include "gw/KGwUserApplicationCallback.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"

namespace zarutest {
namespace {

using namespace std::chrono_literals;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::KSipp;

constexpr int kSipInvite = 29, kSipCancel = 30;

// The events the application's callback received.
struct KApplication {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::string>> events;  // code, text

    bool WaitFor(int code) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 10s, [&] {
            for (const auto& e : events)
                if (e.first == code)
                    return true;
            return false;
        });
    }
    std::string Text(int code) {
        std::lock_guard<std::mutex> hold(mutex);
        for (const auto& e : events)
            if (e.first == code)
                return e.second;
        return "";
    }
};
KApplication* application = nullptr;

class KSipDeviceSipp : public KSipDeviceBench {
protected:
    void SetUp() override {
        if (!KSipp::Available())
            GTEST_SKIP() << "sipp is not installed";
        KSipDeviceBench::SetUp();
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
        application = &received;
        Monitor->SetEventCallback([](int32_t, VX9_EVENT* event) -> int32_t {
            std::lock_guard<std::mutex> hold(application->mutex);
            const char* text = event->ParamSize > 0 ? static_cast<const char*>(event->Params) : "";
            application->events.emplace_back(event->Code, text);
            application->changed.notify_all();
            return 0;
        });
        // The gateway runs already: the device registers its handler all
        // the same.
        device = std::make_unique<ZAruDevice>(99);
        device->Initialize();
        // The stack runs on these settings already: the start's reload
        // keeps it.
        manager.RefreshReloadSnapshot();
        device->StartOperation();
        GlobalParameters[ZAruDevice::SipInviteParameter] = 1;
    }
    void TearDown() override {
        if (device) {
            Monitor->SetEventCallback(nullptr);
            // The device stops the gateway on the recording stack, not the kit.
            manager.SetSipStack(&stack);
            device.reset();
            app.Forward(nullptr);
        }
        application = nullptr;
        KSipDeviceBench::TearDown();
    }

    KScriptedSipApplication app;
    KApplication received;
    std::unique_ptr<ZAruDevice> device;
};

TEST_F(KSipDeviceSipp, DisplayNameCannotAddAnItemToTheInviteText) {
    const std::string gateway =
        "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    KSipp sipp({"-sf", KSipp::Scenario("uac_display_name.xml"), "-m", "1", gateway});
    ASSERT_TRUE(received.WaitFor(kSipInvite)) << sipp.Messages();
    const std::string text = received.Text(kSipInvite);
    const KInviteItems parsed(text);
    EXPECT_EQ(parsed.DestAddr(), "service") << text;
    // The display name as the INVITE wrote it, quoted pairs and all.
    EXPECT_EQ(parsed.OrigDisplay(), R"(x\" dest_addr=\"999)") << text;
    EXPECT_EQ(parsed.OrigAddr(), "sipp") << text;
    EXPECT_TRUE(received.WaitFor(kSipCancel));
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

}  // namespace
}  // namespace zarutest
