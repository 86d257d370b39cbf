// An INVITE from sipp, offered to the application through the SIP device:
// the event text is read back with the API's own parser, as an
// application reads it; a transfer of the call that the application
// accepts through its channel.

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Devices/tests/ZAruDeviceTestSupport.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/KCommandParams.h"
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
        if (RealChannels()) {
            KChannelFactory::SetClass(ksigSIP, nullptr);
            manager.SetAnswerCommandHandlers();
            manager.SetCallCommandHandlers();
        }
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

    // The channels' own call control instead of the recording channels.
    virtual bool RealChannels() const { return false; }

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

class KSipChannelSipp : public KSipDeviceSipp {
protected:
    bool RealChannels() const override { return true; }
};

// The application's blind transfer of its connected call, through the
// channel's command: sipp takes the REFER and reports the target's 200, and
// the application hears of the success before the channel is free again.
TEST_F(KSipChannelSipp, ABlindTransferOfTheApplicationEndsWithItsSuccessEvent) {
    manager.SetMakeCallHandler();
    KSipp sipp({"-sf", KSipp::Scenario("uas_refer_notify.xml"), "-m", "1"}, KSipp::FreePort(),
               "127.0.0.2");
    ASSERT_TRUE(gwtest::ListeningOn127002(sipp.port));
    device->FlushSaveEvents([](int, VX9_EVENT*) {});
    KChannelRef reference = device->GetChannelList().GetChannel(0);
    auto& channel = reference.Get<KVoIPChannel>();
    std::string call = "dest_addr=\"service\" network_dest_addr=\"127.0.0.2:" +
                       std::to_string(sipp.port) + "\"";
    KMakeCallParams seize(call.data());
    ASSERT_EQ(channel.MakeCall(&seize), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CONNECT)) << sipp.Messages();
    std::string transfer = "dest_addr=\"2000\" network_dest_addr=\"127.0.0.2:5070\"";
    VX9_COMMAND command{0, 0, transfer.data()};
    ASSERT_EQ(KVoIPChannel::CmdUnattendedTransferCall(reference, &command), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CHANNEL_FREE)) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    std::vector<int> codes;
    device->FlushSaveEvents([&](int, VX9_EVENT* event) { codes.push_back(event->Code); });
    const auto success = std::find(codes.begin(), codes.end(), int(kvceUnattendedTransferSuccess));
    ASSERT_NE(success, codes.end());
    EXPECT_NE(std::find(success, codes.end(), int(kceChannelFree)), codes.end());
    EXPECT_EQ(std::find(codes.begin(), codes.end(), int(kvceUnattendedTransferFail)), codes.end());
}

// CM_MAKE_CALL's sip_transport_type is the transport of the call, also when
// the URIs do not name it (UriTransportParam off): a sipp that listens on
// TCP alone answers, and the INVITE names TCP in its Via only.
TEST_F(KSipChannelSipp, TheTransportTypeOfAMakeCallIsTheOneTheInviteTakes) {
    manager.SetMakeCallHandler();
    KSipp sipp({"-sn", "uas", "-t", "t1", "-m", "1"}, KSipp::FreePort(SOCK_STREAM), "127.0.0.2");
    ASSERT_TRUE(gwtest::ListeningOn127002(sipp.port, true));
    KChannelRef reference = device->GetChannelList().GetChannel(0);
    auto& channel = reference.Get<KVoIPChannel>();
    std::string call =
        "dest_addr=\"service\" network_dest_addr=\"127.0.0.2:" + std::to_string(sipp.port) +
        "\" sip_transport_type=\"1\"";
    KMakeCallParams seize(call.data());
    ASSERT_EQ(channel.MakeCall(&seize), ksSuccess);
    const bool connected = events.WaitFor(voip::KGwEvtId::CONNECT);
    if (!connected)
        for (const std::string& line : gwtest::GwLines())
            std::cerr << line << "\n";
    ASSERT_TRUE(connected) << sipp.Messages();
    std::string none;
    KDisconnectParams release(none.data());
    ASSERT_EQ(channel.Disconnect(&release), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CHANNEL_FREE)) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    const std::string messages = sipp.Messages();
    const size_t invite =
        messages.find("INVITE sip:service@127.0.0.2:" + std::to_string(sipp.port) + " SIP/2.0");
    ASSERT_NE(invite, std::string::npos) << messages;
    EXPECT_NE(messages.find("Via: SIP/2.0/TCP ", invite), std::string::npos) << messages;
    EXPECT_EQ(messages.find("transport=tcp"), std::string::npos) << messages;
}

// sipp's call offered on channel 0, answered with the channel's connect and
// cleared by sipp's BYE: the API events in order, and sipp content.
TEST_F(KSipChannelSipp, AnIncomingCallIsAnsweredAndClearedByTheCaller) {
    const std::string gateway =
        "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    // Offered to a channel at once, without asking the application first.
    GlobalParameters[ZAruDevice::SipInviteParameter] = 0;
    // The start's channel-free reports are not the call's.
    device->FlushSaveEvents([](int, VX9_EVENT*) {});
    KSipp sipp({"-sn", "uac", "-s", "2000", "-m", "1", gateway});
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::NEW_CALL)) << sipp.Messages();
    KChannelRef reference = device->GetChannelList().GetChannel(0);
    auto& channel = reference.Get<KVoIPChannel>();
    ASSERT_EQ(channel.GetCurrentCallStatus(), kcsIncoming);
    std::string none;
    KConnectParams answer(none.data());
    ASSERT_EQ(channel.Connect(&answer), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CHANNEL_FREE)) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    std::vector<int> codes;
    std::string offer;
    device->FlushSaveEvents([&](int, VX9_EVENT* event) {
        if (event->Code == kSipInvite)
            return;
        codes.push_back(event->Code);
        if (event->Code == kceNewCall && event->ParamSize > 0)
            offer = static_cast<const char*>(event->Params);
    });
    EXPECT_EQ(offer.rfind("dest_addr=\"2000\" orig_addr=\"sipp\"", 0), 0u) << offer;
    const std::vector<int> expected = {kceNewCall, kceConnect, kceDisconnect, kceChannelFree};
    std::vector<int> calls;
    for (int code : codes)
        if (std::find(expected.begin(), expected.end(), code) != expected.end())
            calls.push_back(code);
    EXPECT_EQ(calls, expected);
}

// Items of an event text as the API's own parser reads them.
class KItems : public KParser {
public:
    KItems(const std::string& text, std::vector<const char*> names)
        : KParser(text.c_str()), keys(std::move(names)), slots(keys.size(), nullptr) {
        keyList = keys.data();
        values = slots.data();
        keyCount = int(keys.size());
        Parse();
    }
    std::string Value(size_t slot) const { return slots[slot] ? slots[slot] : "<none>"; }

private:
    std::vector<const char*> keys;
    std::vector<char*> slots;
};

// sipp's call answered on channel 0; sipp refers it to a second sipp. The
// application reads EV_SIP_TRANSFER_RECEIVED, consents with
// CM_SIP_ACCEPT_TRANSFER_CALL and is told of the result once the target
// answered; the channel then carries the call to the target.
TEST_F(KSipChannelSipp, ATransferOfTheCallIsReportedAndTheApplicationsConsentMovesTheChannel) {
    GlobalParameters[ZAruDevice::SipInviteParameter] = 0;
    device->FlushSaveEvents([](int, VX9_EVENT*) {});
    const uint16_t targetPort = KSipp::FreePort();
    KSipp target({"-sn", "uas", "-m", "1"}, targetPort, "127.0.0.2");
    ASSERT_TRUE(gwtest::ListeningOn127002(targetPort)) << "sipp did not bind its socket";
    const std::string gateway =
        "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    KSipp transferor({"-sf", KSipp::Scenario("uac_refer_accepted.xml"), "-key", "target_port",
                      std::to_string(targetPort), "-m", "1", gateway});
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::NEW_CALL)) << transferor.Messages();
    KChannelRef reference = device->GetChannelList().GetChannel(0);
    auto& channel = reference.Get<KVoIPChannel>();
    std::string none;
    KConnectParams answer(none.data());
    ASSERT_EQ(channel.Connect(&answer), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::TRANSFER_RECEIVED)) << transferor.Messages();
    std::string received;
    device->FlushSaveEvents([&](int, VX9_EVENT* event) {
        if (event->Code == kvceSipTransferReceived && event->ParamSize > 0)
            received = static_cast<const char*>(event->Params);
    });
    const KItems items(received, {"dest_addr", "network_dest_addr", "dest_port", "attended"});
    EXPECT_EQ(items.Value(0), "2000") << received;
    EXPECT_EQ(items.Value(1), "127.0.0.2") << received;
    EXPECT_EQ(items.Value(2), std::to_string(targetPort)) << received;
    EXPECT_EQ(items.Value(3), "0") << received;

    VX9_COMMAND consent{0, 0, nullptr};
    EXPECT_EQ(KVoIPChannel::CmdAcceptTransferCall(reference, &consent), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::TRANSFER_RESULT)) << transferor.Messages();
    EXPECT_EQ(transferor.Wait(), 0) << transferor.Messages();
    EXPECT_EQ(channel.GetCurrentCallStatus(), kcsIncoming) << "the channel goes on with the target";
    EXPECT_EQ(channel.Disconnect(nullptr), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CHANNEL_FREE));
    EXPECT_EQ(target.Wait(), 0) << target.Messages();
    std::vector<int> codes;
    std::string result;
    device->FlushSaveEvents([&](int, VX9_EVENT* event) {
        codes.push_back(event->Code);
        if (event->Code == kvceSipTransferResult && event->ParamSize > 0)
            result = static_cast<const char*>(event->Params);
    });
    EXPECT_EQ(KItems(result, {"success"}).Value(0), "true") << result;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kceDisconnect), 0) << "the old call's end is not the channel's";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kceChannelFree), 1);
}

// The application's SIP digits in sipp's answered call: CM_SIP_DIAL_DTMF
// with type 3 sends one telephone-event INFO per digit (RFC 4733 event,
// end bit and volume 10, duration 160), each answered 200 by sipp.
TEST_F(KSipChannelSipp, SipDigitsGoAsTelephoneEventInfos) {
    const std::string gateway =
        "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort('U'));
    GlobalParameters[ZAruDevice::SipInviteParameter] = 0;
    KSipp sipp({"-sf", KSipp::Scenario("uac_telephone_event.xml"), "-m", "1", gateway});
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::NEW_CALL)) << sipp.Messages();
    KChannelRef reference = device->GetChannelList().GetChannel(0);
    std::string none;
    KConnectParams answer(none.data());
    ASSERT_EQ(reference.Get<KVoIPChannel>().Connect(&answer), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CONNECT)) << sipp.Messages();
    // The digit times of the default generation settings.
    auto* dsp = [] {
        try {
            return config::KConfig<config::DSPConfig>::instance();
        } catch (const std::exception&) {
            return config::KConfig<config::DSPConfig>::object;
        }
    }();
    config::KConfigReloader::Reload(*dsp, false, YAML::Load("{}"));
    std::string digits = "type=\"3\" dtmf=\"12\"";
    VX9_COMMAND command{176, 0, digits.data()};
    ASSERT_EQ(KVoIPChannel::CmdSipDialDtmf(reference, &command), ksSuccess);
    ASSERT_TRUE(events.WaitFor(voip::KGwEvtId::CHANNEL_FREE)) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    // sipp's trace ends a body at its first zero byte: the event and its
    // end-and-volume byte show, and the length says the duration came too.
    const std::string trace = sipp.Messages();
    const size_t first = trace.find("Content-Length: 4");
    ASSERT_NE(first, std::string::npos) << trace;
    const size_t second = trace.find("Content-Length: 4", first + 1);
    ASSERT_NE(second, std::string::npos) << trace;
    EXPECT_LT(trace.find("\x01\x8A", first), second);
    EXPECT_NE(trace.find("\x02\x8A", second), std::string::npos);
}

}  // namespace
}  // namespace zarutest
