/*
 * Drives ZAruDevice with gateway events, with messages of a test media server and with direct
 * calls, and checks what comes out: the indications in the journal, the events queued for the
 * application, the requests sent to the media server and the API log. Device() sets the channel
 * counts, initialises and usually starts the device, then drops the traces of the start so that a
 * test sees what it caused itself. The device has to be destroyed before the bench is torn down.
 * The KSipDeviceTexts tests need no device, as they call static functions that build or parse
 * texts.
 */
#include <gtest/gtest.h>

#include "VX9/Mixer/KRowHandlers.h"

#include <condition_variable>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Devices/ZAruInstanceUse.h"
#include "VX9/Devices/tests/ZAruDeviceTestSupport.h"
#include "VX9/Handlers/KSipDtmfHandler.h"
#include "VX9/KEventBlock.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "gw/KGwApi.h"
#include "gw/KGwUserApplication.h"

using namespace std::chrono_literals;

namespace zarutest {
namespace {

using Bytes = std::vector<uint8_t>;
using voip::KGwEvtId;

// The id of an event that belongs to no channel. Events queued for it arrive with object -1.
constexpr uint32_t kNoChannel = 0xFFFFFFFF;

// What the device queued: object, code, additional information, text.
struct KQueued {
    int object;
    int code;
    int addInfo;
    std::string text;
    bool operator==(const KQueued&) const = default;
};

// Lets a failed comparison print the events in readable form.
std::ostream& operator<<(std::ostream& out, const KQueued& e) {
    return out << "{" << e.object << ", " << e.code << ", " << e.addInfo << ", " << e.text << "}";
}

// Flushing empties the queue, so a second call returns just what was queued since the first. The
// text is read up to its terminating zero, and an event without parameters gives an empty one.
std::vector<KQueued> TakeEvents(ZAruDevice& device) {
    std::vector<KQueued> taken;
    device.FlushSaveEvents([&](int object, VX9_EVENT* e) {
        std::string text = e->ParamSize > 0 ? static_cast<const char*>(e->Params) : "";
        taken.push_back({object, e->Code, e->AddInfo, text});
    });
    return taken;
}

Bytes Payload(const comm::KEnvelope& e) {
    return Bytes(e.payload.GetData(), e.payload.GetData() + e.payload.GetSize());
}

// Returns what the device's handler answered, so tests can tell a refusal (ksInvalidState), a
// failed delivery (ksFail) and a result passed on from the media server apart. With no device to
// take events the answer is 0.
int SendEvent(uint16_t code, uint32_t id, const rozozi::KSerializable& record) {
    comm::KEnvelope envelope(1, code, 0xFFFFFFFF, id, record);
    return GwSendEvent(envelope);
}

int SendEvent(uint16_t code, uint32_t id) {
    return SendEvent(code, id, rozozi::KEmptyData());
}

// An ISUP IAM (Q.763 table 32): called number 123 (national), category 10,
// calling number 2001 (national, network provided).
const Bytes kIam = {0x01, 0x00, 0x60, 0x01, 0x0a, 0x00, 0x02, 0x06, 0x04, 0x83,
                    0x10, 0x21, 0x03, 0x0a, 0x04, 0x03, 0x13, 0x02, 0x10, 0x00};
// An ISUP REL with cause 16 (normal call clearing).
const Bytes kRel = {0x0c, 0x02, 0x00, 0x02, 0x80, 0x90};

// The call id does not appear in the invite's text; it arrives as the additional information of
// the queued event, 42 in the tests below.
voip::KVoIPSeizeEventMsg PlainInvite() {
    voip::KVoIPSeizeEventMsg r;
    r.dest_addr = "100";
    r.orig_addr = "200";
    r.network_orig_addr = "10.0.0.1";
    r.orig_port = 5060;
    r.call_id = 42;
    return r;
}

class KSipDevice : public KSipDeviceBench {
protected:
    // A device with its channels, started unless told otherwise.
    ZAruDevice& Device(uint32_t voip, uint32_t interconnection, bool start = true) {
        // The counts have to be set first, because Initialize creates the channels and starts the
        // gateway from them.
        Counts(voip, interconnection);
        device = std::make_unique<ZAruDevice>(99);
        device->Initialize();
        if (start)
            device->StartOperation();
        // Starting already journals one indication per channel and sends a reload to the media
        // server. Clearing the journal and moving firstRequest keeps both out of the test's
        // results.
        KJournal::Get().Clear();
        firstRequest = MediaServer().Received().size();
        return *device;
    }
    void TearDown() override {
        // The device goes first, while the gateway and the bench it is connected to still exist.
        device.reset();
        KSipDeviceBench::TearDown();
    }
    std::unique_ptr<ZAruDevice> device;
};

TEST_F(KSipDevice, ChannelCountsStartTheGatewayAndReachTheMediaServerFirst) {
    // The payload is the sum of both counts in four bytes, lowest first: 8 and 1 give 9, 0, 0, 0.
    // It is sent even when the sum is zero and no gateway is started.
    struct Case {
        uint32_t voip, interconnection;
        Bytes payload;
    } cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {12, 0, {0x0c, 0, 0, 0}},
        {8, 1, {9, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.voip) + "+" + std::to_string(c.interconnection));
        firstRequest = MediaServer().Received().size();
        Counts(c.voip, c.interconnection);
        {
            // Lives in its own block because a second device cannot be initialised while this one
            // exists.
            ZAruDevice sip(99);
            sip.Initialize();
            const uint32_t total = c.voip + c.interconnection;
            EXPECT_EQ(sip.GetChannelCount(), static_cast<int>(total));
            // The interconnection channels follow the VoIP ones: with 8 and 1, channels 0 to 7 are
            // SIP and channel 8 is interconnection.
            for (uint32_t n = 0; n < total; ++n)
                EXPECT_EQ(sip.GetChannelSignaling(static_cast<int>(n)),
                          n < c.voip ? ksigSIP : ksigInterconnection);
            // The gateway's channels are the device's: GwInit(voip, interconnection).
            EXPECT_EQ(manager.VoipChannelCount, c.voip);
            EXPECT_EQ(manager.InterconnectionChannelCount, c.interconnection);
            EXPECT_EQ(manager.Initialized, total != 0);
            // Only a device that started the gateway takes its events.
            EXPECT_EQ(SendEvent(KGwEvtId::CHANNEL_FREE, 0), total ? ksInvalidState : 0);
            std::vector<comm::KEnvelope> sent = MediaRequests();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent[0].code, ZAruDevice::kmcChannelCount);
            EXPECT_EQ(sent[0].group, 0u);
            EXPECT_EQ(sent[0].id, 0u);
            EXPECT_EQ(Payload(sent[0]), c.payload);
        }
        // The manager gets its stack, reload handler and address source again, so that the next
        // case finds the same setting as the first.
        Reset();
        manager.SetSipStack(&stack);
        manager.SetReloadConfigHandler();
        manager.SetAddressSource([](std::list<voip::KGwInterfaceAddress>& out) {
            out.push_back(Address("127.0.0.1"));
            return true;
        });
    }
    EXPECT_NE(ApiLog().find("VoIP disabled (channel count == 0)"), std::string::npos);
}

// With 3 VoIP and 2 interconnection channels, GetVoIPChannelCount gives 3, but the VoIP fields of
// the properties and of the configuration hold the total of 5.
TEST_F(KSipDevice, PropertiesConfigurationAndSummaryCountEveryChannel) {
    ZAruDevice& sip = Device(3, 2, false);
    EXPECT_EQ(sip.GetSerial(), 99);
    EXPECT_EQ(sip.GetDeviceType(), 17);
    EXPECT_EQ(sip.GetVoIPChannelCount(), 3u);
    const KDeviceProps& props = sip.GetProps();
    EXPECT_EQ(std::vector<int32_t>({props.VariantCode, props.SubModel, props.VoipChannels,
                                    props.PlayChannels, props.RecordChannels}),
              std::vector<int32_t>({0, 0, 5, 5, 5}));
    VX9_DEVICE_CONFIG config;
    EXPECT_EQ(sip.GetDeviceConfig(&config), ksSuccess);
    EXPECT_EQ(std::vector<int32_t>({config.DeviceModel, config.SerialNumber, config.Reserved,
                                    config.LinkCount, config.ChannelCount,
                                    config.EnabledChannelCount, config.VoIPChannelCount}),
              std::vector<int32_t>({0, 99, 0, 0, 5, 5, 5}));
    char text[64] = {};
    FILE* file = fmemopen(text, sizeof text, "w");
    sip.DescribeDevice(file);
    // The stream is buffered; closing it is what makes sure the text has reached the array before
    // it is compared.
    fclose(file);
    EXPECT_STREQ(text, "HMP SIP\n\tChannels: 5\n\n");
    for (int n = 0; n < 5; ++n) {
        KChannelRef channel = sip.GetChannelList().GetChannel(static_cast<uint32_t>(n));
        EXPECT_EQ(channel->DspHandlers().Get(KDspFeatures::DtmfGeneration),
                  KSipDtmfHandler::GetInstance());
        EXPECT_EQ(channel->DspHandlers().Get(KDspFeatures::Tdd), &KDevice::HmpDspHandler);
    }
    for (int code : {1, 5, 6, 13})
        EXPECT_EQ(sip.GetCmdDef(code)->Handler,
                  reinterpret_cast<KDefHandler>(&KChannelBinding::RouteCommand))
            << code;
    // The digit commands are the SIP channel's own: they pick how the digits go.
    using rowhandlers::ChannelCommandRow;
    const std::pair<int, KDefHandler> digitRows[] = {
        {4, ChannelCommandRow<&KVoIPChannel::CmdDialDtmf>()},
        {176, ChannelCommandRow<&KVoIPChannel::CmdSipDialDtmf>()},
        {209, ChannelCommandRow<&KVoIPChannel::CmdSendDtmf>()},
    };
    for (const auto& [code, handler] : digitRows)
        EXPECT_EQ(sip.GetCmdDef(code)->Handler, handler) << code;
}

TEST_F(KSipDevice, OnlyOnePerProcess) {
    Device(1, 0, false);
    // Constructing a second device is allowed; it is Initialize that refuses it.
    ZAruDevice second(100);
    try {
        second.Initialize();
        FAIL() << "a second SIP device was initialised";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "It is not possible initialize more than one HMP device");
    }
    // The failed attempt must leave the first device registered, and destroying the first must
    // clear the pointer even though the second object still exists.
    EXPECT_EQ(ZAruDevice::MyInstance.load(), device.get());
    device.reset();
    EXPECT_EQ(ZAruDevice::MyInstance.load(), nullptr);
    // Gone: the gateway's events find no device.
    EXPECT_EQ(SendEvent(KGwEvtId::CHANNEL_FREE, 0), 0);
}

// A gateway thread inside the device's handler keeps the device alive:
// the destructor withdraws it and returns only once the use has ended. The
// thread holds on for a second after the withdrawal, and uses the device
// then (the sanitizer reports a use after the device was freed).
TEST_F(KSipDevice, DestructionWaitsForTheThreadsThatUseTheDevice) {
    Device(2, 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool using_ = false, destroyed = false;
    int serialSeen = 0;
    std::thread gatewayThread([&] {
        // Registers the thread as a user of the device until the object goes out of scope, which
        // is what the destructor waits for.
        ZAruInstanceUse use;
        std::unique_lock<std::mutex> hold(mutex);
        using_ = true;
        changed.notify_all();
        // Destroyed within the second only if the destructor did not wait.
        changed.wait_for(hold, 1s, [&] { return destroyed; });
        serialSeen = use.Device()->GetSerial();
    });
    {
        std::unique_lock<std::mutex> hold(mutex);
        // Makes sure the thread holds the device before it is destroyed. Otherwise the reset could
        // come first, and the thread would find no device at all.
        ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return using_; }));
    }
    // Has to block here for about a second. The flag is set only after it returns, so with a
    // waiting destructor the thread runs into its timeout, reads the serial 99 from a living
    // device and then ends its use.
    device.reset();
    {
        std::lock_guard<std::mutex> hold(mutex);
        destroyed = true;
        changed.notify_all();
    }
    gatewayThread.join();
    EXPECT_EQ(serialSeen, 99);
    // A use taken after the withdrawal gets null, so callers have to check the pointer.
    ZAruInstanceUse after;
    EXPECT_EQ(after.Device(), nullptr);
}

TEST_F(KSipDevice, StartReportsEachChannelAsTheGatewaySeesItThenReloads) {
    Counts(2, 1);
    device = std::make_unique<ZAruDevice>(99);
    device->Initialize();
    // Has to stand between the two calls: the channel exists once Initialize has run, and
    // StartOperation reports the state it finds.
    manager.GetChannel(1)->IncomingLocked = true;  // as LOCK_INCOMING leaves it
    const size_t before = MediaServer().Received().size();
    firstRequest = before;
    device->StartOperation();
    // Channels 0 and 2 are free and are released; the locked channel 1 is reported as unavailable.
    // The interconnection channel 2 is reported like the others.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"0 IndRelease", "1 IndChannelUnavailable",
                                                   "2 IndRelease"}));
    // RELOAD_CONFIG reached the gateway: the first reload renews the stack.
    EXPECT_EQ(stack.Operations().back(), "RenewConfigStart 0");
    std::vector<comm::KEnvelope> sent = MediaRequests();
    // The start sends the media server a single request, addressed by the device's serial as group
    // and by no channel.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, ZAruDevice::kmcConfigReloaded);
    EXPECT_EQ(sent[0].group, 99u);
    EXPECT_EQ(sent[0].id, kNoChannel);
}

TEST_F(KSipDevice, EventThreadDeliversQueuedEventsOnceTheCallbackIsRegistered) {
    ZAruDevice& sip = Device(0, 0);
    // Static because the callback is a plain function pointer: its lambda cannot capture, so it
    // can reach nothing but static data. For the same reason the list is cleared first, as it
    // would keep its entries if the test ran again in this process.
    struct {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<int, int>> seen;
    } static app;
    app.seen.clear();
    for (int code = 1; code <= 3; ++code)
        sip.PutEvent(NewEventBlock(code, 0, 0, 0, nullptr, 0, VX9_OBJ_DEVICE));
    // Without a callback the events stay in the queue instead of being dropped.
    EXPECT_EQ(sip.Events().Pending(), 3u);
    Monitor->SetEventCallback([](int32_t object, VX9_EVENT* event) -> int32_t {
        std::lock_guard<std::mutex> hold(app.mutex);
        app.seen.emplace_back(object, event->Code);
        app.changed.notify_all();
        return 0;
    });
    std::unique_lock<std::mutex> hold(app.mutex);
    ASSERT_TRUE(app.changed.wait_for(hold, 10s, [] { return app.seen.size() >= 3; }));
    EXPECT_EQ(app.seen, (std::vector<std::pair<int, int>>{{-1, 1}, {-1, 2}, {-1, 3}}));
    // The callback locks this mutex too, so it is released before the callback is withdrawn.
    hold.unlock();
    Monitor->SetEventCallback(nullptr);
}

// ---- Gateway events

TEST_F(KSipDevice, InviteTextHoldsTheGivenItemsAndTheDecodedSipI) {
    ZAruDevice& sip = Device(2, 0);
    voip::KVoIPSeizeEventMsg invite = PlainInvite();
    // Until the global parameter is set, an invite is refused and nothing is queued, although the
    // device has been started.
    EXPECT_EQ(SendEvent(KGwEvtId::SIP_INVITE, kNoChannel, invite), ksInvalidState);
    EXPECT_TRUE(TakeEvents(sip).empty());

    GlobalParameters[ZAruDevice::SipInviteParameter] = 1;
    const std::string plain =
        "dest_addr=\"100\" orig_addr=\"200\" network_orig_addr=\"10.0.0.1\" orig_port=\"5060\"";
    EXPECT_EQ(SendEvent(KGwEvtId::SIP_INVITE, kNoChannel, invite), ksSuccess);
    invite.sip_i = kIam;
    invite.sip_i_content_type_params = "version=itu-t92+";
    EXPECT_EQ(SendEvent(KGwEvtId::SIP_INVITE, kNoChannel, invite), ksSuccess);
    // The second text is the first one with the SIP-I items appended, so an invite without SIP-I
    // content carries none of them. The raw message is called sip-i here but sip_i in the text of
    // a cancel.
    EXPECT_EQ(TakeEvents(sip),
              (std::vector<KQueued>{
                  {-1, 29, 42, plain},
                  {-1, 29, 42,
                   plain +
                       " sip_i_dest_addr=\"123\" sip_i_dest_nature=\"3\" sip_i_orig_category=\"10\""
                       " sip_i_orig_addr=\"2001\" sip_i_orig_nature=\"3\""
                       " sip_i_orig_presentation=\"0\" sip_i_orig_screening=\"3\""
                       " sip-i=\"010060010a00020604831021030a040313021000\""
                       " sip_i_content_type_params=\"version=itu-t92+\""},
              }));
}

// The device-level texts, item by item: what is left out when not given,
// and where the blanks go when the first item is left out.
TEST(KSipDeviceTexts, DeviceEventTextsFollowTheirItemOrder) {
    voip::KVoIPStatusEventMsg cancel;
    // Given apart from the cause inside the REL, and both are reported: q850_cause is 31 while
    // sip_i_cause is 16.
    cancel.q850_cause = 31;
    cancel.sip_i = kRel;
    voip::KVoIPRegisterInfoEventMsg info;
    info.domain = "sip.example";
    info.domain_port = 5060;
    info.authorization_user = "alice";
    info.profile = 2;
    // Written as a bare word without a value. The user and the expiry are not set: the user is
    // left out, while the expiry still appears as -1.
    info.unregister = 1;
    voip::KVoIPMessageSummaryNotificationEventMsg mwi;
    mwi.notifier = "vm.example";
    mwi.notifier_port = 5060;
    mwi.profile = 1;
    mwi.messages_waiting = true;
    mwi.voice_message = "2/8";
    voip::KVoIPOptionsEventMsg options;
    options.to_host = "10.0.0.9";
    options.to_port = 5062;
    options.from_user = "bob";
    voip::KVoIPRegisterEventMsg reg;
    reg.to_host = "pbx";
    reg.to_port = 5060;
    reg.contact_host = "10.0.0.7";
    reg.contact_port = 5070;
    reg.credential.username = "carol";
    reg.credential.nonce = "abc";
    reg.expires = 3600;
    voip::KVoIPSeizeEventMsg full = PlainInvite();
    full.orig_display = "Ann";
    full.network_request_uri_addr = "10.0.0.2";
    full.request_uri_port = 5080;
    full.transport_type = 1;
    full.audio_transport_type = 5;
    // This value stands for an expiry that was not given, and the expected text has no item for
    // it.
    full.session_expires = 0xFFFFFFFF;
    full.credential.realm = "r";
    full.codecs = {0, 8};
    full.via_sent_by = {"10.0.0.1:5060", "[::1]:5062"};
    voip::KVoIPDiversion first, second;
    first.user = "300";
    first.port = 5060;
    first.counter = 1;
    second.user = "400";
    // Entries are numbered from 0 and write just the fields they have, so the second one adds its
    // user but no port or counter.
    full.diversions = {first, second};

    const struct {
        const char* name;
        std::string text, expected;
    } cases[] = {
        {"cancel with REL", ZAruDevice::CancelText(cancel),
         "q850_cause=\"31\" sip_i_cause=\"16\" sip_i=\"0c0200028090\""},
        {"register info, no user", ZAruDevice::RegisterInfoText(info),
         "domain=\"sip.example\" domain_port=\"5060\" authorization_user=\"alice\" "
         "sip_profile=\"2\" expires=\"-1\" unregister"},
        {"message waiting", ZAruDevice::NotificationText(mwi),
         "notifier=\"vm.example\" notifier_port=\"5060\" sip_profile=\"1\" "
         "messages_waiting=\"yes\" voice_message=\"2/8\""},
        {"options result", ZAruDevice::OptionsText(options),
         "to_host=\"10.0.0.9\" to_port=\"5062\" from_user=\"bob\""},
        {"register", ZAruDevice::RegisterText(reg),
         "to_host=\"pbx\" to_port=\"5060\" contact_host=\"10.0.0.7\" contact_port=\"5070\" "
         "username=\"carol\" nonce=\"abc\" expires=\"3600\""},
        {"invite with everything", ZAruDevice::InviteText(full),
         "dest_addr=\"100\" orig_addr=\"200\" network_orig_addr=\"10.0.0.1\" "
         "orig_port=\"5060\" orig_display=\"Ann\" network_request_uri_addr=\"10.0.0.2\" "
         "request_uri_port=\"5080\" sip_transport_type=\"1\" voip_audio_transport_type=\"5\" "
         "sip_realm=\"r\" voip_codecs=\"0,8\" sip_via_sent_by=\"10.0.0.1:5060,[::1]:5062\" "
         "sip_diversion[0].user=\"300\" sip_diversion[0].port=\"5060\" "
         "sip_diversion[0].counter=\"1\" sip_diversion[1].user=\"400\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

// A far end's text cannot add an item: the API's own parser reads back
// exactly the values that were put in.
// The parser leaves the escapes in the value: a backslash stands before
// the character it kept inside the quotes.
std::string Unescaped(const std::string& value) {
    std::string out;
    // Drops a backslash and takes the character after it as it is, which is how an escaped
    // backslash survives as one. A backslash at the very end has nothing to protect and is kept.
    for (size_t n = 0; n < value.size(); ++n)
        out += value[n] == '\\' && n + 1 < value.size() ? value[++n] : value[n];
    return out;
}

TEST(KSipDeviceTexts, ValuesAreEscapedSoTheyStayInTheirItem) {
    // The first name would close its quotes and add a second dest_addr of 999 if it were written
    // as it is. The others hold backslashes before quotes, which go wrong if just the quotes are
    // escaped.
    for (std::string display : {"x\" dest_addr=\"999", "back\\slash \\\" dest_addr=\"9",
                                "a\"b\\\"c"}) {
        voip::KVoIPSeizeEventMsg r = PlainInvite();
        r.orig_display = display;
        const rozozi::kstring text = ZAruDevice::InviteText(r);
        const KInviteItems parsed(text);
        EXPECT_EQ(parsed.DestAddr(), "100") << text;
        EXPECT_EQ(Unescaped(parsed.OrigDisplay()), display) << text;
        EXPECT_EQ(parsed.OrigAddr(), "200") << text;
    }
}

TEST(KSipDeviceTexts, ListParametersKeepWhatCameBeforeAnInvalidElement) {
    using Codecs = std::vector<voip::KVoIPCodecIndex>;
    // Elements are appended as they are read, so "0,9" fails at 9 but leaves 0 in the list.
    // Hexadecimal numbers and one trailing comma are accepted, an empty element at the start or in
    // the middle is not, and an empty text is a valid empty list.
    const struct {
        const char* text;
        int result;
        Codecs codecs;
    } codecCases[] = {
        {"0,8", ksSuccess, {voip::KVoIPCodecIndex(0), voip::KVoIPCodecIndex(8)}},
        {"0,9", ksInvalidParams, {voip::KVoIPCodecIndex(0)}},
        {"0x2,", ksSuccess, {voip::KVoIPCodecIndex(2)}},
        {",1", ksInvalidParams, {}},
        {"1,,2", ksInvalidParams, {}},
        {"", ksSuccess, {}},
        {"G711", ksInvalidParams, {}},
    };
    for (const auto& c : codecCases) {
        Codecs out;
        EXPECT_EQ(ZAruDevice::GetCodecParams(c.text, out), c.result) << c.text;
        EXPECT_EQ(out, c.codecs) << c.text;
    }
    std::vector<voip::KVoIPAudioTransportType> audio;
    EXPECT_EQ(ZAruDevice::GetAudioTransportTypeParams("5", audio), ksSuccess);
    EXPECT_EQ(ZAruDevice::GetAudioTransportTypeParams("6", audio), ksInvalidParams);
    // Both calls used the same list: 5 was added, and the refused 6 neither added anything nor
    // cleared it.
    EXPECT_EQ(audio.size(), 1u);

    // The separator is a backslash followed by the letter n, not a line break. The blank after the
    // colon is dropped, and escaped quotes and backslashes are resolved. A header without a name,
    // value or colon is refused, and so are the escape \t and a single backslash at the end.
    const struct {
        const char* text;
        int result;
        std::vector<rozozi::kstring> headers;
    } headerCases[] = {
        {"X-A: 1\\nX-B:two", ksSuccess, {"X-A:1", "X-B:two"}},
        {"X-Q: say \\\"hi\\\" \\\\", ksSuccess, {"X-Q:say \"hi\" \\"}},
        {"X-A:1\\nnocolon", ksInvalidParams, {"X-A:1"}},
        {"X-A: ", ksInvalidParams, {}},
        {" :v", ksInvalidParams, {}},
        {"X-A: a\\tb", ksInvalidParams, {}},
        {"X-A: a\\", ksInvalidParams, {}},
    };
    for (const auto& c : headerCases) {
        std::vector<rozozi::kstring> out;
        EXPECT_EQ(ZAruDevice::GetHeaderExtensionParams(c.text, out), c.result) << c.text;
        EXPECT_EQ(out, c.headers) << c.text;
    }
}

TEST_F(KSipDevice, ChannelEventsReachTheChannelsIndications) {
    Device(8, 1);
    // One record serves two cases: the disconnect reports its cause 17 and the 6 bytes of the REL,
    // the failed call also the status 486, the contact and the number of diversions.
    voip::KVoIPStatusEventMsg fail;
    fail.status_code = 486;
    fail.q850_cause = 17;
    fail.contact_addr = "sip:x@y";
    fail.sip_i = kRel;
    fail.diversions.resize(2);
    voip::KVoIPConnectEventMsg connect;
    connect.session_expires = 1800;
    connect.audio_transport_type = 1;
    connect.codecs = {8, 0};
    voip::KVoIPTransferEventMsg transfer;
    transfer.dest_display = "D";
    transfer.dest_addr = "500";
    transfer.network_dest_addr = "10.0.0.5";
    transfer.dest_port = 5070;
    transfer.attended = true;
    voip::KVoIPSwitchToT38ResultEventMsg t38;
    t38.success = false;
    t38.fallback_g711 = true;
    voip::KVoIPMessageEventMsg message;
    message.data = "hello";
    message.content_type = "text/plain";
    voip::KVoIPSeizeEventMsg seize = PlainInvite();
    seize.sip_i = kIam;

    const struct {
        uint16_t code;
        uint32_t channel;
        // The temporaries given in the table live as long as the array, because braces that
        // initialise an aggregate extend their lifetime. With a constructor in this struct the
        // references would dangle.
        const rozozi::KSerializable& record;
        std::string line;
    } cases[] = {
        {KGwEvtId::CHANNEL_FREE, 0, rozozi::KEmptyData(), "0 IndRelease"},
        {KGwEvtId::CHANNEL_FAIL, 1, rozozi::KEmptyData(), "1 IndChannelUnavailable"},
        {KGwEvtId::NEW_CALL, 8, seize, "8 IndNewCall 100 42 sip_i=20"},
        {KGwEvtId::CONNECT, 2, connect, "2 IndConnect 1800 1 8,0"},
        {KGwEvtId::DISCONNECT, 3, fail, "3 IndBye 17 6 "},
        {KGwEvtId::CALL_SUCCESS, 3, rozozi::KEmptyData(), "3 IndCallSuccess 0"},
        {KGwEvtId::CALL_FAIL, 4, fail, "4 IndCallFail 486 17 [sip:x@y] 6 [] 2"},
        {KGwEvtId::SIP_DATA, 5, rozozi::KPlainData<rozozi::kstring>("M5!E"), "5 IndSipInfoData M5!E"},
        {KGwEvtId::DTMF_DETECTED, 6, rozozi::KPlainData<char>('#'), "6 IndSipDtmfDetected #"},
        {KGwEvtId::ATTENDED_TRANSFER_SUCCESS, 7, rozozi::KEmptyData(), "7 IndAttendedTransfer true"},
        {KGwEvtId::UNATTENDED_TRANSFER_FAIL, 7, rozozi::KEmptyData(),
         "7 IndUnattendedTransfer false"},
        {KGwEvtId::TRANSFER_RECEIVED, 1, transfer, "1 IndTransferReceived D 500 10.0.0.5 5070 true"},
        {KGwEvtId::SWITCH_TO_T38_RESULT, 2, t38, "2 IndSwitchToT38Result false true"},
        {KGwEvtId::FAX_CHANNEL_FREE, 2, rozozi::KPlainData<int32_t>(6), "2 IndFaxChannelFree 6"},
        {KGwEvtId::MESSAGE, 0, message, "0 IndMessage hello text/plain"},
        {KGwEvtId::TRYING, 0, rozozi::KEmptyData(), "0 IndTrying"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(SendEvent(c.code, c.channel, c.record), ksSuccess) << c.line;
        expected.push_back(c.line);
    }
    EXPECT_EQ(Journal(), expected);

    // Codes no channel takes are warned about and change nothing.
    EXPECT_EQ(SendEvent(33, 0), ksSuccess);
    EXPECT_NE(ApiLog().find("Invalid gw message code=33"), std::string::npos);
    // A channel the device does not have loses the event.
    EXPECT_EQ(SendEvent(KGwEvtId::DTMF_DETECTED, 40, rozozi::KPlainData<char>('1')), ksFail);
    EXPECT_NE(ApiLog().find("Exception on VoIP Callback: "), std::string::npos);
    EXPECT_EQ(Journal(), expected);
}

TEST_F(KSipDevice, NothingIsTakenBeforeTheStart) {
    ZAruDevice& sip = Device(2, 0, false);
    // With the parameter set, the invite below can be refused for one reason only: the device has
    // not been started.
    GlobalParameters[ZAruDevice::SipInviteParameter] = 1;
    EXPECT_EQ(SendEvent(KGwEvtId::SIP_INVITE, kNoChannel, PlainInvite()), ksInvalidState);
    EXPECT_EQ(SendEvent(KGwEvtId::CHANNEL_FREE, 0), ksInvalidState);
    EXPECT_TRUE(TakeEvents(sip).empty());
    EXPECT_TRUE(Journal().empty());
    EXPECT_NE(ApiLog().find("HmpDevice !Ready, ignoring message: code=3"), std::string::npos);
}

TEST_F(KSipDevice, HeaderExtensionsGoToTheirChannelOrTheDevice) {
    ZAruDevice& sip = Device(4, 0);
    voip::KVoIPHeaderExtensionsEventMsg headers;
    headers.call_id = 7;
    headers.message = "INVITE";
    headers.headers = "X-A:1";
    EXPECT_EQ(SendEvent(KGwEvtId::HEADER_EXTENSIONS, kNoChannel, headers), ksSuccess);
    EXPECT_EQ(SendEvent(KGwEvtId::HEADER_EXTENSIONS, 3, headers), ksSuccess);
    const std::string text = "message=\"INVITE\" headers=\"X-A:1\"";
    // The same record is queued twice, once for the device as object -1 and once for channel 3;
    // the call id 7 becomes the additional information.
    EXPECT_EQ(TakeEvents(sip), (std::vector<KQueued>{{-1, 117, 7, text}, {3, 117, 7, text}}));
}

// ---- Media server

TEST_F(KSipDevice, MediaStartTellsTheChannelBeforeTheMediaServer) {
    Device(4, 0);
    std::mutex mutex;
    std::vector<std::string> seenAtRequest;
    // A result other than success, so that the 9 returned by SendEvent can have come from nowhere
    // but the media server.
    MediaServer().SetResult(ZAruDevice::MediaModule, ZAruDevice::kmcMediaStart, 9);
    // Copies the journal when the request arrives and answers afterwards. The device is still
    // waiting for the result then, so the copy shows what the channel had been told before the
    // request was sent.
    MediaServer().SetHandler([&](comm::KCommChannel& channel, comm::KEnvelope& request) {
        if (request.Is(ZAruDevice::MediaModule, ZAruDevice::kmcMediaStart)) {
            std::lock_guard<std::mutex> hold(mutex);
            seenAtRequest = Journal();
        }
        MediaServer().AnswerRequest(channel, request);
    });
    voip::KVoipMediaStartMsg start;
    start.call_id = 5;
    start.media_context_id = 12;
    EXPECT_EQ(SendEvent(KGwEvtId::MEDIA_START, 2, start), 9);
    // Start of pre-media goes to the media server as well but is not indicated to the channel,
    // which is why the journal ends up with one line for two starts.
    start.pre_media = true;
    EXPECT_EQ(SendEvent(KGwEvtId::MEDIA_START, 2, start), 9);
    voip::KVoipMediaStopMsg stop;
    stop.media_context_id = 12;
    EXPECT_EQ(SendEvent(KGwEvtId::MEDIA_STOP, kNoChannel, stop), ksSuccess);
    // The first handler refers to local variables of this test and must not stay in a server that
    // other tests use too. The result is set back for the same reason.
    MediaServer().SetHandler([](comm::KCommChannel& channel, comm::KEnvelope& request) {
        MediaServer().AnswerRequest(channel, request);
    });
    MediaServer().SetResult(ZAruDevice::MediaModule, ZAruDevice::kmcMediaStart, 0);

    EXPECT_EQ(Journal(), std::vector<std::string>{"2 IndMediaStart"});
    {
        // The handler wrote the list while serving a request, so it is read under the same lock.
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_EQ(seenAtRequest, std::vector<std::string>{"2 IndMediaStart"});
    }
    std::vector<comm::KEnvelope> sent = MediaRequests();
    ASSERT_EQ(sent.size(), 3u);
    // The start requests keep their channel as id. The stop was sent for no channel and is passed
    // on that way; the record itself tells which media context is meant.
    const struct {
        uint16_t code;
        uint32_t id;
    } expected[] = {{71, 2}, {71, 2}, {72, kNoChannel}};
    for (size_t n = 0; n < sent.size(); ++n) {
        EXPECT_EQ(sent[n].code, expected[n].code) << n;
        EXPECT_EQ(sent[n].group, 99u) << n;
        EXPECT_EQ(sent[n].id, expected[n].id) << n;
    }
    // The record goes on unchanged.
    voip::KVoipMediaStartMsg forwarded;
    sent[0].GetPayload(forwarded);
    EXPECT_EQ(forwarded.call_id, 5u);
    EXPECT_EQ(forwarded.media_context_id, 12);
}

TEST_F(KSipDevice, MediaServerMessagesReachTheChannels) {
    Device(6, 0);
    voip::KVoIPFaxFileSentEventMsg sentFile;
    sentFile.file_name = "/tmp/a.tif";
    voip::KVoipStunMessageMsg stun;
    stun.packet = {0, 1, 0, 0};
    MediaServer().InjectEvent(3, 20, 99, 1, rozozi::KPlainData<char>('5'));
    // This message makes two entries: the channel gets a failed call with status 500 and is then
    // disconnected.
    MediaServer().InjectEvent(3, 21, 99, 5);
    MediaServer().InjectEvent(3, 24, 99, 2, sentFile);
    MediaServer().InjectEvent(3, 25, 99, 2, rozozi::KPlainData<int32_t>(3));
    MediaServer().InjectEvent(3, 26, 99, 3, stun);
    MediaServer().InjectEvent(3, 27, 99, 4);
    MediaServer().InjectEvent(3, 23, 99, 4);
    // The messages are handled on another thread, so the test waits for the lines. Seven messages
    // make seven lines, although one of them is refused with a log entry, because code 21 counts
    // twice.
    ASSERT_TRUE(KJournal::Get().WaitFor(7));
    EXPECT_EQ(Journal(), (std::vector<std::string>{
                             "1 IndSipDtmfDetected 5",
                             "5 IndCallFail 500 0 [] 0 [] 0",
                             "5 Disconnect",
                             "2 IndFaxFileSent /tmp/a.tif",
                             "2 IndFaxChannelFree 3",
                             "3 StunMessage 4",
                             "4 IndFaxPageConfirmation",
                         }));
    EXPECT_NE(ApiLog().find("Invalid voip message ENV("), std::string::npos);
}

// ---- Queries

TEST_F(KSipDevice, QueriesGoToTheGatewayOrTheMediaServerByTheirPrefix) {
    ZAruDevice& sip = Device(2, 0);
    rozozi::kstring answer;
    EXPECT_EQ(sip.Query("GW.CallStatus.0", answer), ksSuccess);
    EXPECT_EQ(answer, "free");
    // The lock changes the answer for the same query from "free" to "fail". The second query also
    // shows that the prefix is accepted in small letters.
    manager.GetChannel(0)->IncomingLocked = true;
    EXPECT_EQ(sip.Query("gw.CallStatus.0", answer), ksSuccess);
    EXPECT_EQ(answer, "fail");

    const gwtest::KLogMark mark;
    EXPECT_EQ(sip.Query("GW.channel.0", answer), ksFail);
    // The gateway names the query without "GW.", so the device has taken the prefix off before
    // passing it on.
    EXPECT_EQ(mark.Count("Invalid gw query (channel.0)"), 1u);
    EXPECT_NE(ApiLog().find("Could not send gw query"), std::string::npos);
    EXPECT_EQ(sip.Query("Foo.bar", answer), ksFail);
    EXPECT_NE(ApiLog().find("Query Invalid query (Foo.bar)"), std::string::npos);
    const std::string before = ApiLog();
    EXPECT_EQ(sip.Query(".x", answer), ksFail);
    // A query with nothing before its dot fails without a log entry, unlike the unknown prefix
    // above.
    EXPECT_EQ(ApiLog(), before);
    // A query never writes: the gateway's setting stays as global parameter 4
    // left it.
    voip::KGwUserApplication::IgnoreNotifyInSipTransfer = 0;
    // Refused with a value and without one, and the setting has to be 0 afterwards.
    EXPECT_EQ(sip.Query("GW.IgnoreNotifyInSipTransfer.1", answer), ksFail);
    EXPECT_EQ(sip.Query("gw.IgnoreNotifyInSipTransfer", answer), ksFail);
    EXPECT_EQ(voip::KGwUserApplication::IgnoreNotifyInSipTransfer.load(), 0u);
    EXPECT_NE(ApiLog().find("Query refused: IgnoreNotifyInSipTransfer is set with global "
                            "parameter 4, not by a query"),
              std::string::npos);
    // The stand-in answers no text query: the failure is the device's answer.
    EXPECT_NE(sip.Query("media.stats", answer), ksSuccess);
    EXPECT_NE(ApiLog().find("Could not send voip media query"), std::string::npos);
}

}  // namespace
}  // namespace zarutest
