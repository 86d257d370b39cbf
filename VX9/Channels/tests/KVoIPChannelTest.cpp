// The SIP channel between the application and the gateway, with the
// gateway replaced by a recorder of the envelopes the channel hands it:
// the seize record and its refusals, the locks and the status, the answers
// and the refusals of an offered call, the end-of-call reports and the
// reset guard in virtual time, and the texts of the events.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/Commands/KChannelMediaServer.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KInterconnectionChannel.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Config/FaxConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Handlers/KSipDtmfHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KUUEncDec.h"
#include "VX9/tests/KBareDevice.h"
#include "tests/support/KTestEnvironment.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/KGwCodes.h"

namespace {

using vx9test::AdvanceTimers;
using Code = voip::KGwCmdId::Code;

// A SIP channel whose gateway records each envelope and answers with the
// result the test sets; an optional hook runs while the command is "sent".
class KGatewayRecordingChannel : public KVoIPChannel {
public:
    using KVoIPChannel::KVoIPChannel;
    std::vector<comm::KEnvelope> Sent() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }
    size_t SentCount(uint16_t code) {
        size_t n = 0;
        for (const auto& e : Sent())
            n += e.code == code;
        return n;
    }
    void ClearSent() {
        std::lock_guard<std::mutex> hold(mutex);
        sent.clear();
    }
    std::atomic<int32_t> answer{ksSuccess};
    std::function<void()> duringSend;

protected:
    int32_t SendToGateway(comm::KEnvelope& envelope) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            sent.push_back(envelope);
        }
        if (duringSend)
            duringSend();
        return answer;
    }

private:
    std::mutex mutex;
    std::vector<comm::KEnvelope> sent;
};

class KSipTestDevice : public vx9test::KBareDevice {
public:
    explicit KSipTestDevice(KEventQueue::Delivery delivery, KSignaling signaling = ksigSIP,
                            uint32_t channels = 2)
        : KBareDevice(std::move(delivery)) {
        serial = 99;
        type = 17;
        GetChannelList().AddChannels(signaling, channels);
        channelCount = channels;
        GetChannelList().Initialize();
    }
    bool IsMixerDevice() const override { return mixer; }
    // The SIP device has no mixer of its own (its digits need none).
    bool mixer = true;
};

template <typename Record>
Record Payload(const comm::KEnvelope& envelope) {
    Record record;
    envelope.GetPayload(record);
    return record;
}

class KVoIPChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Monitor = vx9test::ProgramMonitor();
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "System: {}\n---\nFeatures: {}\n---\nVoIP: {UsePRACK: true}\n");
        config::KConfig<config::VoIPConfig>::instance(true);
        ASSERT_TRUE(config::KConfig<config::VoIPConfig>::instance()->Get()->UsePRACK);
        KChannelFactory::SetClass(ksigSIP, [](KChannelGroup* g) -> KMixerChannel* {
            return new KGatewayRecordingChannel(g);
        });
        device = std::make_unique<KSipTestDevice>(events.Delivery());
        channel = std::make_unique<KChannelRef>(device->GetChannelList().GetChannel(0));
        Sip().IndRelease();
        ASSERT_EQ(Codes(1).at(0), kceChannelFree);
        events.Clear();
    }
    void TearDown() override {
        channel.reset();
        device.reset();
        KChannelFactory::SetClass(ksigSIP, nullptr);
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load("{}"));
    }
    KGatewayRecordingChannel& Sip() { return channel->Get<KGatewayRecordingChannel>(); }
    int32_t MakeCall(const char* text) {
        std::string copy = text;
        KMakeCallParams params(copy.data());
        return Sip().MakeCall(&params);
    }
    int32_t RingBack(const char* text) {
        std::string copy = text;
        KRingBackParams params(copy.data());
        return Sip().RingBack(&params);
    }
    void Offer(const char* orig = "sipp") {
        voip::KVoIPSeizeEventMsg call;
        call.dest_addr = "2000";
        call.orig_addr = orig;
        call.network_orig_addr = "127.0.0.1";
        call.orig_port = 5061;
        call.call_id = 7;
        Sip().IndNewCall(call);
    }
    // The codes of the first n events, waiting for them a bounded time.
    std::vector<int> Codes(size_t n) {
        std::vector<int> codes;
        for (const auto& e : events.Await(n))
            codes.push_back(e.code);
        return codes;
    }
    uint32_t SignallingWord() {
        VX9_CHANNEL_STATUS status{};
        Sip().GetStatus(&status);
        return status.AddInfo;
    }

    vx9test::KEventRecorder events;
    std::unique_ptr<KSipTestDevice> device;
    std::unique_ptr<KChannelRef> channel;
};

TEST_F(KVoIPChannelTest, ACallWithOnlyADestinationSendsTheDefaultSeizeRecord) {
    ASSERT_EQ(MakeCall("dest_addr=\"1\" orig_addr=\"4000\""), ksSuccess);
    const auto sent = Sip().Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].module, 1);
    EXPECT_EQ(sent[0].code, Code::MAKE_CALL);
    EXPECT_EQ(sent[0].group, 99u);
    EXPECT_EQ(sent[0].id, 0u);
    const auto seize = Payload<voip::KVoIPSeizeMsg>(sent[0]);
    EXPECT_EQ(seize.dest_addr, "1");
    EXPECT_EQ(seize.orig_addr, "4000");
    EXPECT_EQ(seize.profile, 0xFFFF);
    EXPECT_EQ(seize.session_expires, 0xFFFFFFFFu);
    EXPECT_EQ(seize.transport_type, 5u);
    EXPECT_EQ(seize.relay_sdp_from_channel, 0xFFFFFFFFu);
    EXPECT_EQ(seize.max_forwards, 70);
    EXPECT_TRUE(seize.use_prack);  // the configuration's UsePRACK
    EXPECT_TRUE(seize.sip_i.empty());
    EXPECT_TRUE(seize.diversions.empty());
    ASSERT_EQ(seize.media.size(), 1u);
    EXPECT_EQ(seize.media[0].audio_transport_type, 6u);
    EXPECT_EQ(seize.media[0].setup_direction, 3u);
    EXPECT_EQ(seize.media[0].packet_time, 0u);
    EXPECT_TRUE(seize.media[0].codecs.empty());
    EXPECT_EQ(Sip().GetCurrentCallStatus(), kcsOutgoing);
    // The second command finds the channel busy and sends nothing.
    EXPECT_EQ(MakeCall("dest_addr=\"2\""), ksBusy);
    EXPECT_EQ(Sip().Sent().size(), 1u);
    // Without dest_addr the destination is sip_to.
    Sip().IndRelease();
    ASSERT_EQ(MakeCall("sip_to=\"3\""), ksSuccess);
    EXPECT_EQ(Payload<voip::KVoIPSeizeMsg>(Sip().Sent().back()).dest_addr, "3");
}

TEST_F(KVoIPChannelTest, SeizeParametersAreCheckedBeforeTheChannelChanges) {
    struct Case {
        const char* text;
        int32_t result;
        std::function<void(const voip::KVoIPSeizeMsg&)> check;
    };
    const Case cases[] = {
        {"sip_max_forwards=\"0\"", ksInvalidParams, {}},
        {"sip_max_forwards=\"256\"", ksInvalidParams, {}},
        {"sip_max_forwards=\"255\"", ksSuccess,
         [](const auto& s) { EXPECT_EQ(s.max_forwards, 255); }},
        {"sip_i=\"0a1\"", ksSuccess,
         [](const auto& s) { EXPECT_EQ(s.sip_i, (voip::KBytes{0x0A, 0x01})); }},
        {"sip_i=\"0g\"", ksInvalidParams, {}},
        {"sip_i=\"0a\" sip_i_dest_addr=\"123\"", ksInvalidParams, {}},
        {"sip_transport_type=\"4\"", ksSuccess,
         [](const auto& s) { EXPECT_EQ(s.transport_type, 4u); }},
        {"sip_transport_type=\"5\"", ksInvalidParams, {}},
        {"voip_setup_direction=\"2\"", ksSuccess,
         [](const auto& s) { EXPECT_EQ(s.media.at(0).setup_direction, 2u); }},
        {"voip_setup_direction=\"3\"", ksInvalidParams, {}},
        {"voip_packet_time=\"100\"", ksSuccess,
         [](const auto& s) { EXPECT_EQ(s.media.at(0).packet_time, 100u); }},
        {"voip_packet_time=\"0\"", ksInvalidParams, {}},
        {"voip_packet_time=\"101\"", ksInvalidParams, {}},
        {"sip_profile=\"65535\"", ksInvalidParams, {}},
        {"sip_profile=\"abc\"", ksInvalidParams, {}},
        {"sip_session_expires=\"4294967295\"", ksInvalidParams, {}},
        {"sip_use_prack=\"false\"", ksSuccess, [](const auto& s) { EXPECT_FALSE(s.use_prack); }},
        // dest_addr (given for every case) wins over sip_to.
        {"sip_to=\"9\" sip_orig_display=\"A\" orig_display=\"B\"", ksSuccess,
         [](const auto& s) {
             EXPECT_EQ(s.dest_addr, "1");
             EXPECT_EQ(s.orig_display, "A");
         }},
        {"voip_audio_transport_type=\"0,2\" voip_packet_time=\"20\"", ksSuccess,
         [](const auto& s) {
             ASSERT_EQ(s.media.size(), 2u);
             EXPECT_EQ(s.media[0].audio_transport_type, 0u);
             EXPECT_EQ(s.media[1].audio_transport_type, 2u);
             EXPECT_EQ(s.media[1].packet_time, 20u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Sip().ClearSent();
        const std::string text = std::string("dest_addr=\"1\" ") + c.text;
        ASSERT_EQ(MakeCall(text.c_str()), c.result);
        if (c.result != ksSuccess) {
            EXPECT_TRUE(Sip().Sent().empty());
            EXPECT_EQ(Sip().GetCurrentCallStatus(), kcsFree);
            continue;
        }
        ASSERT_EQ(Sip().Sent().size(), 1u);
        c.check(Payload<voip::KVoIPSeizeMsg>(Sip().Sent()[0]));
        Sip().IndRelease();
    }
}

TEST_F(KVoIPChannelTest, LocksAndTheStatusWord) {
    // Not yet reported free by the SIP device: failed, whatever the locks.
    auto& other = device->GetChannelList().GetChannel(1).Get<KGatewayRecordingChannel>();
    VX9_CHANNEL_STATUS status{};
    other.GetStatus(&status);
    EXPECT_EQ(status.CallStatus, static_cast<uint32_t>(kcsFail));
    EXPECT_EQ(status.AddInfo, 0x50u);

    EXPECT_EQ(SignallingWord(), 0u);
    ASSERT_EQ(Sip().Lock(18), ksSuccess);
    EXPECT_EQ(SignallingWord(), 0x10u);
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), ksLocked);
    EXPECT_TRUE(Sip().Sent().empty());
    ASSERT_EQ(Sip().Unlock(19), ksSuccess);
    EXPECT_TRUE(Sip().Sent().empty());

    // The gateway refuses the incoming lock; the channel keeps it.
    Sip().answer = 12;
    EXPECT_EQ(Sip().Lock(16), 12);
    EXPECT_EQ(SignallingWord(), 0x40u);
    ASSERT_EQ(Sip().Sent().size(), 1u);
    EXPECT_EQ(Sip().Sent()[0].code, Code::LOCK_INCOMING);
    Sip().answer = ksSuccess;
    EXPECT_EQ(Sip().Unlock(17), ksSuccess);
    EXPECT_EQ(Sip().Sent().back().code, Code::UNLOCK_INCOMING);
    EXPECT_EQ(SignallingWord(), 0u);
}

TEST_F(KVoIPChannelTest, ARefusedSeizeFreesOnlyTheChannelsOwnOutgoingCall) {
    Sip().answer = 12;
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), 12);
    EXPECT_EQ(Sip().GetCurrentCallStatus(), kcsFree);
    // An incoming call that takes the channel while the seize is refused
    // keeps it.
    Sip().duringSend = [this] { Offer(); };
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), 12);
    EXPECT_EQ(Sip().GetCurrentCallStatus(), kcsIncoming);
    Sip().duringSend = nullptr;
}

TEST_F(KVoIPChannelTest, RingbackAlertsOrRefusesByItsStatusCode) {
    struct Case {
        const char* text;
        int32_t result;
        uint16_t command;  // 0: nothing sent
        uint16_t status;
    };
    const Case cases[] = {
        {"", ksSuccess, Code::RINGBACK, 180},
        {"sip_prov_resp=\"183\"", ksSuccess, Code::RINGBACK, 183},
        {"sip_prov_resp=\"0\"", ksSuccess, Code::DISCONNECT, 486},
        {"sip_prov_resp=\"6\"", ksSuccess, Code::DISCONNECT, 480},
        {"sip_prov_resp=\"302\"", ksSuccess, Code::DISCONNECT, 302},
        {"sip_prov_resp=\"100\"", ksInvalidParams, 0, 0},
        {"sip_prov_resp=\"200\"", ksInvalidParams, 0, 0},
        {"sip_prov_resp=\"700\"", ksInvalidParams, 0, 0},
        {"sip_prov_resp=\"\"", ksInvalidParams, 0, 0},
    };
    EXPECT_EQ(RingBack(""), ksInvalidState);
    Offer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Sip().ClearSent();
        ASSERT_EQ(RingBack(c.text), c.result);
        const auto sent = Sip().Sent();
        if (c.command == 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].code, c.command);
        if (c.command == Code::RINGBACK) {
            const auto r = Payload<voip::KVoIPRingbackMsg>(sent[0]);
            EXPECT_EQ(r.status_code, c.status);
            EXPECT_FALSE(r.send_contact);
            EXPECT_TRUE(r.use_prack);
        } else {
            EXPECT_EQ(Payload<voip::KVoIPDisconnectMsg>(sent[0]).status_code, c.status);
        }
        EXPECT_EQ(Sip().GetCurrentCallStatus(), kcsIncoming);
    }
}

TEST_F(KVoIPChannelTest, AnswersNeedAnOfferedCallAndClearingNeedsACall) {
    std::string none;
    KConnectParams connect(none.data());
    KDisconnectParams disconnect(none.data());
    EXPECT_EQ(Sip().Disconnect(&disconnect), ksInvalidState);
    ASSERT_EQ(MakeCall("dest_addr=\"1\""), ksSuccess);
    EXPECT_EQ(Sip().Connect(&connect), ksInvalidState);
    EXPECT_EQ(Sip().Disconnect(&disconnect), ksSuccess);
    EXPECT_EQ(Sip().SentCount(Code::DISCONNECT), 1u);
    Sip().IndRelease();

    Offer();
    std::string noSdp = "sip_send_sdp=\"no\"";
    KConnectParams quiet(noSdp.data());
    ASSERT_EQ(Sip().Connect(&quiet), ksSuccess);
    EXPECT_FALSE(Payload<voip::KVoIPConnectMsg>(Sip().Sent().back()).send_sdp);
    std::string other = "sip_send_sdp=\"maybe\"";
    KConnectParams loud(other.data());
    ASSERT_EQ(Sip().Connect(&loud), ksSuccess);
    EXPECT_TRUE(Payload<voip::KVoIPConnectMsg>(Sip().Sent().back()).send_sdp);
}

TEST_F(KVoIPChannelTest, OneEndOfCallReportAndTheResetGuard) {
    ASSERT_EQ(MakeCall("dest_addr=\"1\""), ksSuccess);
    rozozi::kstring noParams;
    Sip().IndBye(16, {}, noParams);
    Sip().IndCallFail(486, 0, "", {}, "", {});
    Sip().IndBye(16, {}, noParams);
    const auto got = events.Await(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kceDisconnect);
    EXPECT_EQ(got[0].params, std::string("q850_cause=\"16\"", 16));

    AdvanceTimers(59000);
    EXPECT_EQ(Sip().SentCount(Code::RESET_CHANNEL), 0u);
    AdvanceTimers(1000);
    EXPECT_EQ(Sip().SentCount(Code::RESET_CHANNEL), 1u);
    AdvanceTimers(60000);
    EXPECT_EQ(Sip().SentCount(Code::RESET_CHANNEL), 1u);
    EXPECT_EQ(events.Taken().size(), 1u);

    // A release in time disarms the guard.
    Sip().IndRelease();
    ASSERT_EQ(MakeCall("dest_addr=\"1\""), ksSuccess);
    Sip().IndCallFail(486, 0, "sip:x@y", {}, "", {});
    Sip().IndRelease();
    AdvanceTimers(60000);
    EXPECT_EQ(Sip().SentCount(Code::RESET_CHANNEL), 1u);
    const auto all = events.Await(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].code, kceCallFail);
    EXPECT_EQ(all[2].addInfo, 486);
    EXPECT_EQ(all[2].params, std::string("contact_addr=\"sip:x@y\"", 23));
    EXPECT_EQ(Sip().ResetChannel(), ksInvalidState);
}

TEST_F(KVoIPChannelTest, IncomingCallTextsAreEscapedAndMediaStartComesOncePerCall) {
    Offer("a\"b\\c");
    Sip().IndMediaStart();
    Sip().IndMediaStart();
    Sip().IndRelease();
    Sip().IndMediaStart();
    const auto got = events.Await(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, kceNewCall);
    const std::string text = got[0].params.c_str();
    EXPECT_EQ(text,
              "dest_addr=\"2000\" orig_addr=\"a\\\"b\\\\c\" network_orig_addr=\"127.0.0.1\" "
              "orig_port=\"5061\" call_id=\"7\"");
    EXPECT_EQ(got[1].code, kvceSipMediaStart);
    EXPECT_EQ(got[2].code, kceChannelFree);
    EXPECT_EQ(got[3].code, kvceSipMediaStart);
    EXPECT_EQ(events.Taken().size(), 4u);
}

TEST_F(KVoIPChannelTest, SipInfoDataIsTheLengthAndAZeroFilledBlock) {
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::string uu;
    KUUEncDec::CodeToUU(bytes, 10, &uu);
    Sip().IndSipInfoData(uu.c_str());
    const auto got = events.Await(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kvceSipData);
    ASSERT_EQ(got[0].params.size(), 252u);
    int32_t length = 0;
    memcpy(&length, got[0].params.data(), 4);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(got[0].params.substr(4, 10), std::string(reinterpret_cast<const char*>(bytes), 10));
    EXPECT_EQ(got[0].params.substr(14), std::string(238, '\0'));
}

}  // namespace

// The SIP-I body of the last command sent, whatever record carried it.
voip::KBytes SipIOf(const comm::KEnvelope& e) {
    switch (e.code) {
        case Code::MAKE_CALL:
            return Payload<voip::KVoIPSeizeMsg>(e).sip_i;
        case Code::RINGBACK:
            return Payload<voip::KVoIPRingbackMsg>(e).sip_i;
        case Code::PRE_CONNECT:
            return Payload<voip::KVoIPPreConnectMsg>(e).sip_i;
        case Code::CONNECT:
            return Payload<voip::KVoIPConnectMsg>(e).sip_i;
        case Code::DISCONNECT:
            return Payload<voip::KVoIPDisconnectMsg>(e).sip_i;
        default:
            ADD_FAILURE() << "no SIP-I body in command " << e.code;
            return {};
    }
}

// The ISUP bodies octet by octet (Q.763: type, mandatory fixed part,
// pointers, mandatory variable part, optional part).
TEST_F(KVoIPChannelTest, SipIBodiesAreBuiltFromTheirKeys) {
    enum Command { kMakeCall, kRingBack, kPreConnect, kConnect, kDisconnect };
    struct Case {
        Command command;
        const char* text;
        int32_t result;
        voip::KBytes body;
    };
    const Case cases[] = {
        // IAM: NCI echo control device, FCI 0, category 10, speech, called
        // party (odd, nature 3, plan 1, "123"), no optional part.
        {kMakeCall, "sip_i_dest_addr=\"123\"", ksSuccess,
         {0x01, 0x10, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x04, 0x83, 0x10, 0x21, 0x03}},
        // With the calling party number the optional part ends with 0.
        {kMakeCall,
         "sip_i_dest_addr=\"123\" sip_i_orig_addr=\"45\" sip_i_orig_category=\"224\" "
         "sip_i_dest_nature=\"4\" sip_i_orig_presentation=\"1\" sip_i_orig_screening=\"3\"",
         ksSuccess,
         {0x01, 0x10, 0x00, 0x00, 0xE0, 0x00, 0x02, 0x06, 0x04, 0x84, 0x10, 0x21, 0x03, 0x0A,
          0x03, 0x03, 0x17, 0x54, 0x00}},
        {kMakeCall, "sip_i_dest_addr=\"1\" sip_i_orig_category=\"256\"", ksInvalidParams, {}},
        {kMakeCall, "sip_i_dest_addr=\"1\" sip_i_dest_nature=\"128\"", ksInvalidParams, {}},
        {kMakeCall, "sip_i_dest_addr=\"1\" sip_i_orig_nature=\"-1\"", ksInvalidParams, {}},
        {kMakeCall, "sip_i_dest_addr=\"1\" sip_i_orig_presentation=\"4\"", ksInvalidParams, {}},
        {kMakeCall, "sip_i_dest_addr=\"1\" sip_i_orig_screening=\"4\"", ksInvalidParams, {}},
        // ACM of an alerting answer: BCI, OBCI, redirection number, end.
        {kRingBack,
         "sip_i_backward_call_ind=\"1234\" sip_i_optional_backward_call_ind=\"1\" "
         "sip_i_redirection_number_addr=\"77\"",
         ksSuccess,
         {0x06, 0x12, 0x34, 0x01, 0x29, 0x01, 0x01, 0x0C, 0x03, 0x03, 0x10, 0x77, 0x00}},
        // Without optional parameters there is no optional part to end.
        {kRingBack, "sip_i_backward_call_ind=\"1234\" sip_i=\"ff\"", ksSuccess,
         {0x06, 0x12, 0x34, 0x00}},
        {kRingBack, "sip_i=\"0a1\"", ksSuccess, {0x0A, 0x01}},
        {kRingBack, "sip_i_backward_call_ind=\"10000\"", ksInvalidParams, {}},
        {kRingBack, "sip_i_backward_call_ind=\"12\" sip_i_optional_backward_call_ind=\"100\"",
         ksInvalidParams, {}},
        {kRingBack,
         "sip_i_backward_call_ind=\"12\" sip_i_redirection_number_addr=\"1\" "
         "sip_i_redirection_number_nature=\"128\"",
         ksInvalidParams, {}},
        // REL of a refusal: cause, redirection information, redirection
        // number, no end octet.
        {kRingBack,
         "sip_prov_resp=\"486\" sip_i_cause_ind=\"8090\" sip_i_redirection_inf=\"0304\" "
         "sip_i_redirection_number_addr=\"77\"",
         ksSuccess,
         {0x0C, 0x02, 0x04, 0x02, 0x80, 0x90, 0x13, 0x02, 0x03, 0x04, 0x0C, 0x03, 0x03, 0x10,
          0x77}},
        {kRingBack, "sip_prov_resp=\"486\" sip_i_cause_ind=\"10000\"", ksInvalidParams, {}},
        // An early answer carries no redirection number.
        {kPreConnect,
         "sip_i_backward_call_ind=\"1234\" sip_i_redirection_number_addr=\"77\"", ksSuccess,
         {0x06, 0x12, 0x34, 0x00}},
        // ANM: the backward call indicators are optional there.
        {kConnect, "sip_i_backward_call_ind=\"1234\"", ksSuccess,
         {0x09, 0x01, 0x11, 0x02, 0x12, 0x34, 0x00}},
        {kDisconnect, "sip_i_cause_ind=\"8090\"", ksSuccess,
         {0x0C, 0x02, 0x00, 0x02, 0x80, 0x90}},
        {kDisconnect, "sip_i_cause_ind=\"8090\" sip_i_redirection_inf=\"10000\"",
         ksInvalidParams, {}},
        {kDisconnect, "sip_i=\"8\"", ksSuccess, {0x08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Sip().IndRelease();
        Sip().ClearSent();
        std::string text = c.text;
        int32_t result = ksFail;
        switch (c.command) {
            case kMakeCall:
                text += " dest_addr=\"1\"";
                result = MakeCall(text.c_str());
                break;
            case kRingBack:
                Offer();
                result = RingBack(text.c_str());
                break;
            case kPreConnect: {
                Offer();
                KPreConnectParams params(text.data());
                result = Sip().PreConnect(&params);
                break;
            }
            case kConnect: {
                Offer();
                KConnectParams params(text.data());
                result = Sip().Connect(&params);
                break;
            }
            case kDisconnect: {
                Offer();
                KDisconnectParams params(text.data());
                result = Sip().Disconnect(&params);
                break;
            }
        }
        ASSERT_EQ(result, c.result);
        const auto sent = Sip().Sent();
        if (c.result != ksSuccess) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(SipIOf(sent[0]), c.body);
    }
}

TEST_F(KVoIPChannelTest, DiversionsAndTheChallengeOfARefusal) {
    // Only entries with a host count; they keep their index order.
    ASSERT_EQ(MakeCall("dest_addr=\"1\" sip_diversion[0].user=\"lost\" "
                       "sip_diversion[1].host=\"h1\" sip_diversion[1].user=\"u1\" "
                       "sip_diversion[1].port=\"5070\" sip_diversion[1].reason=\"busy\" "
                       "sip_diversion[1].counter=\"99\" sip_diversion[2].host=\"h2\""),
              ksSuccess);
    auto diversions = Payload<voip::KVoIPSeizeMsg>(Sip().Sent().at(0)).diversions;
    ASSERT_EQ(diversions.size(), 2u);
    EXPECT_EQ(diversions[0].host, "h1");
    EXPECT_EQ(diversions[0].user, "u1");
    EXPECT_EQ(diversions[0].port, 5070);
    EXPECT_EQ(diversions[0].reason, "busy");
    EXPECT_EQ(diversions[0].counter, 99);
    EXPECT_EQ(diversions[0].limit, 255);
    EXPECT_EQ(diversions[1].host, "h2");
    EXPECT_EQ(diversions[1].port, 0xFFFF);
    Sip().IndRelease();
    for (const char* refused : {"sip_diversion[0].port=\"65535\"",
                                "sip_diversion[0].counter=\"100\"",
                                "sip_diversion[0].limit=\"100\""}) {
        SCOPED_TRACE(refused);
        const std::string text = std::string("dest_addr=\"1\" sip_diversion[0].host=\"h\" ") + refused;
        EXPECT_EQ(MakeCall(text.c_str()), ksInvalidParams);
    }
    EXPECT_EQ(Sip().Sent().size(), 1u);

    struct Case {
        const char* code;
        size_t diversions;
        const char* realm;
        const char* nonce;
    };
    const Case refusals[] = {
        {"302", 1, "", ""}, {"486", 0, "", ""}, {"401", 0, "r", "n"},
        {"407", 0, "r", "n"}, {"403", 0, "", ""},
    };
    Offer();
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.code);
        Sip().ClearSent();
        const std::string text = std::string("sip_prov_resp=\"") + c.code +
                                 "\" sip_diversion[0].host=\"h\" sip_realm=\"r\" sip_nonce=\"n\"";
        ASSERT_EQ(RingBack(text.c_str()), ksSuccess);
        const auto refusal = Payload<voip::KVoIPDisconnectMsg>(Sip().Sent().at(0));
        EXPECT_EQ(refusal.diversions.size(), c.diversions);
        EXPECT_EQ(refusal.challenge.realm, c.realm);
        EXPECT_EQ(refusal.challenge.nonce, c.nonce);
        EXPECT_EQ(refusal.challenge.opaque, "");
    }
    EXPECT_EQ(RingBack("sip_prov_resp=\"302\" sip_diversion[0].host=\"h\" "
                       "sip_diversion[0].port=\"65535\""),
              ksInvalidParams);
}
namespace {

// One in-call command through its entry point, with its parameter text
// (null: none).
int InCallCommand(int (*entry)(const KChannelRef&, VX9_COMMAND*), const KChannelRef& channel,
                  const char* text) {
    std::string copy = text ? text : "";
    VX9_COMMAND command{0, 0, text ? copy.data() : nullptr};
    return entry(channel, &command);
}

TEST_F(KVoIPChannelTest, MessageDataIsUnescapedAndRefusedWhenItsEscapesOrSizeAreWrong) {
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdSipMessage, *channel, "data=\"hi\""), ksInvalidState);
    Offer();
    const std::string longest(1000, 'x'), tooLong(1001, 'x');
    const struct {
        std::string data;
        int32_t result;
        const char* sent;
    } cases[] = {
        {"a\\\"b", ksSuccess, "a\"b"},
        {"a\\\\b", ksSuccess, "a\\b"},
        {longest, ksSuccess, nullptr},
        {"a\\nb", ksInvalidParams, nullptr},
        {tooLong, ksInvalidParams, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 20));
        Sip().ClearSent();
        // The parameter text quotes its value; a quote inside is written escaped.
        const std::string text = "data=\"" + c.data + "\"";
        ASSERT_EQ(InCallCommand(&KVoIPChannel::CmdSipMessage, *channel, text.c_str()), c.result);
        if (c.result != ksSuccess) {
            EXPECT_TRUE(Sip().Sent().empty());
            continue;
        }
        ASSERT_EQ(Sip().SentCount(Code::MESSAGE), 1u);
        EXPECT_EQ(Payload<voip::KVoIPMessageMsg>(Sip().Sent().back()).data, c.sent ? c.sent : c.data);
    }
    // A lone backslash before the closing quote leaves the value open: the
    // parser refuses the text (the API front end answers 5).
    Sip().ClearSent();
    EXPECT_ANY_THROW(InCallCommand(&KVoIPChannel::CmdSipMessage, *channel, "data=\"ab\\\""));
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdSipMessage, *channel, nullptr), ksInvalidParams);
    EXPECT_TRUE(Sip().Sent().empty());
}

TEST_F(KVoIPChannelTest, AssociationReadsTheCallIdStrictlyOnAFreeChannelUnderParameter5) {
    const int32_t saved = GlobalParameters[5];
    GlobalParameters[5] = 0;
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdAssociateChannel, *channel, "call_id=\"12\""), ksInvalidState);
    GlobalParameters[5] = 1;
    const struct {
        const char* text;
        int32_t result;
        uint32_t callId;
    } cases[] = {
        {"call_id=\"12\"", ksSuccess, 12},
        {"call_id=\"0\"", ksSuccess, 0},
        {"call_id=\"4294967295\"", ksSuccess, 0xFFFFFFFFu},
        {"call_id=\"abc\"", ksInvalidParams, 0},
        {"call_id=\"12x\"", ksInvalidParams, 0},
        {"call_id=\"-1\"", ksInvalidParams, 0},
        {"call_id=\"4294967296\"", ksInvalidParams, 0},
        {"call_id=\"\"", ksInvalidParams, 0},
        {"", ksInvalidParams, 0},
        {nullptr, ksFail, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        Sip().ClearSent();
        ASSERT_EQ(InCallCommand(&KVoIPChannel::CmdAssociateChannel, *channel, c.text), c.result);
        if (c.result != ksSuccess) {
            EXPECT_TRUE(Sip().Sent().empty());
            continue;
        }
        ASSERT_EQ(Sip().SentCount(Code::ASSOCIATE_SIP_CHANNEL), 1u);
        EXPECT_EQ(Payload<rozozi::KPlainData<uint32_t>>(Sip().Sent().back()).value, c.callId);
    }
    // A channel with a call is not free to take another.
    Offer();
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdAssociateChannel, *channel, "call_id=\"12\""), ksInvalidState);
    GlobalParameters[5] = saved;
}

TEST_F(KVoIPChannelTest, CallCommandsWithoutParametersNeedACallInProgress) {
    const struct {
        int (*entry)(const KChannelRef&, VX9_COMMAND*);
        Code code;
    } cases[] = {
        {&KVoIPChannel::CmdAcceptTransferCall, Code::ACCEPT_TRANSFER_CALL},
        {&KVoIPChannel::CmdCallHoldStart, Code::CALL_HOLD_START},
        {&KVoIPChannel::CmdCallHoldStop, Code::CALL_HOLD_STOP},
        {&KVoIPChannel::CmdSdpUpdate, Code::SDP_UPDATE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InCallCommand(c.entry, *channel, nullptr), ksInvalidState) << c.code;
    EXPECT_TRUE(Sip().Sent().empty());
    Offer();
    Sip().answer = 42;  // the gateway's result comes back as it is
    for (const auto& c : cases) {
        Sip().ClearSent();
        EXPECT_EQ(InCallCommand(c.entry, *channel, nullptr), 42) << c.code;
        EXPECT_EQ(Sip().SentCount(c.code), 1u) << c.code;
    }
}

// A call in progress on the SIP channel, its digits sent through the SIP
// DTMF handler as on the SIP device, the media server's requests recorded.
class KVoIPInCallTest : public KVoIPChannelTest {
protected:
    void SetUp() override {
        KVoIPChannelTest::SetUp();
        // The digit times and the fax identity come from their own sections.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "System: {}\n---\nFeatures: {}\n---\nVoIP: {}\n---\nDSP: {}\n---\nFax: {}\n");
        config::KConfig<config::DSPConfig>::instance(true);
        config::KConfig<config::FaxConfig, 0>::instance(true);
        device->mixer = false;
        Sip().DspHandlers().Set(KDspFeatures::DtmfGeneration, KSipDtmfHandler::GetInstance());
        KChannelMediaServer::SetSender([this](comm::KEnvelope& request) {
            std::lock_guard<std::mutex> hold(mediaMutex);
            media.push_back(request);
            return int(ksSuccess);
        });
    }
    void TearDown() override {
        KChannelMediaServer::SetSender(nullptr);
        KVoIPChannelTest::TearDown();
    }
    std::vector<comm::KEnvelope> Media() {
        std::lock_guard<std::mutex> hold(mediaMutex);
        return media;
    }
    void ClearMedia() {
        std::lock_guard<std::mutex> hold(mediaMutex);
        media.clear();
    }
    // The digits of the gateway's SEND_DTMF commands and of the media
    // server's in-band requests, in order, with the types the gateway got.
    std::string GatewayDigits(std::vector<uint32_t>* types = nullptr) {
        std::string digits;
        for (const auto& e : Sip().Sent())
            if (e.code == Code::SEND_DTMF) {
                const auto dtmf = Payload<voip::KVoIPSendDtmfMsg>(e);
                digits += char(dtmf.digit);
                if (types)
                    types->push_back(dtmf.dtmf_type);
            }
        return digits;
    }
    std::string MediaDigits() {
        std::string digits;
        for (const auto& e : Media()) {
            EXPECT_EQ(e.module, ZAruDevice::MediaModule);
            EXPECT_EQ(e.code, ZAruDevice::kmcDtmf);
            EXPECT_EQ(e.group, 99u);
            EXPECT_EQ(e.id, 0u);
            digits += Payload<rozozi::KPlainData<char>>(e).value;
        }
        return digits;
    }
    // Lets every digit timer of a string run out, one digit at a time.
    void RunDigits(size_t digits) {
        for (size_t n = 0; n <= digits; ++n)
            AdvanceTimers(2000);
    }

    std::mutex mediaMutex;
    std::vector<comm::KEnvelope> media;
};

TEST_F(KVoIPInCallTest, DigitStringsGoTheirWayAndEndWithTheirCommandsEvent) {
    Offer();
    ASSERT_EQ(Codes(1).at(0), kceNewCall);
    using Entry = int (*)(const KChannelRef&, VX9_COMMAND*);
    const struct {
        Entry entry;
        const char* text;
        const char* gateway;  // digits sent as SEND_DTMF
        uint32_t type;
        const char* inBand;  // digits sent to the media server
        int finish;
    } cases[] = {
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"3\" dtmf=\"12\"", "12", 3, "", kvceSipDtmfSendFinish},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"1\" dtmf=\"*#\"", "*#", 1, "", kvceSipDtmfSendFinish},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"0\" dtmf=\"9\"", "", 0, "9", kvceSipDtmfSendFinish},
        {&KVoIPChannel::CmdDialDtmf, "45", "", 0, "45", kceDtmfSendFinish},
        {&KVoIPChannel::CmdSendDtmf, "7", "", 0, "7", kceDtmfSendFinish},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Sip().ClearSent();
        ClearMedia();
        events.Clear();
        ASSERT_EQ(InCallCommand(c.entry, *channel, c.text), ksSuccess);
        RunDigits(strlen(c.gateway) + strlen(c.inBand));
        std::vector<uint32_t> types;
        EXPECT_EQ(GatewayDigits(&types), c.gateway);
        for (uint32_t type : types)
            EXPECT_EQ(type, c.type);
        EXPECT_EQ(MediaDigits(), c.inBand);
        const auto raised = events.Await(1);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].code, c.finish);
        EXPECT_TRUE(raised[0].params.empty());
        EXPECT_EQ(Sip().DtmfCommand(), 0);
        EXPECT_EQ(Sip().DtmfType(), KVoIPChannel::NoDtmfType);
    }
}

TEST_F(KVoIPInCallTest, RefusedDigitStringsSendNothingAndLeaveTheStringInProgress) {
    Offer();
    // A string in progress: its fields stay whatever the refused start was.
    ASSERT_EQ(InCallCommand(&KVoIPChannel::CmdSipDialDtmf, *channel, "type=\"2\" dtmf=\"123\""), ksSuccess);
    ASSERT_EQ(GatewayDigits(), "1");
    using Entry = int (*)(const KChannelRef&, VX9_COMMAND*);
    const struct {
        Entry entry;
        const char* text;
        int32_t result;
    } cases[] = {
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"4\" dtmf=\"1\"", ksInvalidParams},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"x\" dtmf=\"1\"", ksInvalidParams},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"3\"", ksInvalidParams},
        {&KVoIPChannel::CmdSipDialDtmf, "dtmf=\"1\"", ksInvalidParams},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"3\" dtmf=\"1x\"", ksInvalidParams},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"3\" dtmf=\"4\"", ksBusy},
        {&KVoIPChannel::CmdDialDtmf, "4", ksBusy},
        {&KVoIPChannel::CmdDialDtmf, nullptr, ksInvalidParams},
        {&KVoIPChannel::CmdSendDtmf, "4", ksBusy},
        {&KVoIPChannel::CmdSendDtmf, nullptr, ksInvalidParams},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        EXPECT_EQ(InCallCommand(c.entry, *channel, c.text), c.result);
        EXPECT_EQ(Sip().DtmfCommand(), 176);
        EXPECT_EQ(Sip().DtmfType(), 2);
    }
    RunDigits(3);
    std::vector<uint32_t> types;
    EXPECT_EQ(GatewayDigits(&types), "123");
    EXPECT_EQ(types, (std::vector<uint32_t>{2, 2, 2}));
    EXPECT_TRUE(Media().empty());
    // No string in progress: a digit has no way to go.
    EXPECT_EQ(Sip().SendSipDtmf('5'), ksInvalidState);
    EXPECT_EQ(Sip().SentCount(Code::SEND_DTMF), 3u);
}

TEST_F(KVoIPInCallTest, KeyedCommandsBuildTheirRecordsOnlyInACall) {
    using Entry = int (*)(const KChannelRef&, VX9_COMMAND*);
    using Check = std::function<void(const comm::KEnvelope&)>;
    const struct {
        Entry entry;
        const char* text;
        int32_t result;
        Code code;
        Check check;
    } cases[] = {
        {&KVoIPChannel::CmdSwitchToT38, nullptr, ksSuccess, Code::SWITCH_TO_T38,
         [](auto& e) { EXPECT_TRUE(Payload<voip::KVoIPSwitchToT38Msg>(e).fallback_g711); }},
        {&KVoIPChannel::CmdSwitchToT38, "fallback_g711=\"no\"", ksSuccess, Code::SWITCH_TO_T38,
         [](auto& e) { EXPECT_FALSE(Payload<voip::KVoIPSwitchToT38Msg>(e).fallback_g711); }},
        {&KVoIPChannel::CmdSwitchToT38Response, "accept=\"false\"", ksSuccess,
         Code::SWITCH_TO_T38_RESPONSE,
         [](auto& e) { EXPECT_FALSE(Payload<voip::KVoIPSwitchToT38ResponseMsg>(e).accept); }},
        {&KVoIPChannel::CmdSwitchToT38Response, nullptr, ksInvalidParams, Code::SWITCH_TO_T38_RESPONSE, {}},
        {&KVoIPChannel::CmdSdpUpdatedResponse, "accept=\"maybe\"", ksSuccess,
         Code::SDP_UPDATED_RESPONSE,
         [](auto& e) { EXPECT_TRUE(Payload<voip::KVoIPSdpUpdatedResponseMsg>(e).accept); }},
        {&KVoIPChannel::CmdSdpUpdatedResponse, "accept=\"0\"", ksSuccess, Code::SDP_UPDATED_RESPONSE,
         [](auto& e) { EXPECT_FALSE(Payload<voip::KVoIPSdpUpdatedResponseMsg>(e).accept); }},
        {&KVoIPChannel::CmdSdpUpdatedResponse, "", ksInvalidParams, Code::SDP_UPDATED_RESPONSE, {}},
        {&KVoIPChannel::CmdSendHeaderExtensions, "headers=\"X-A: 1\\nX-B:two\"", ksSuccess,
         Code::SEND_HEADER_EXTENSIONS,
         [](auto& e) {
             EXPECT_EQ(Payload<voip::KVoIPSendHeaderExtensionsMsg>(e).header_extensions,
                       (std::vector<rozozi::kstring>{"X-A:1", "X-B:two"}));
         }},
        {&KVoIPChannel::CmdSendHeaderExtensions, "headers=\"no colon\"", ksInvalidParams,
         Code::SEND_HEADER_EXTENSIONS, {}},
        {&KVoIPChannel::CmdSendHeaderExtensions, nullptr, ksInvalidParams, Code::SEND_HEADER_EXTENSIONS, {}},
        {&KVoIPChannel::CmdSendInfo, "sip_i=\"01ff\" sip_i_content_type_params=\"version=itu-t92+\"",
         ksSuccess, Code::INFO,
         [](auto& e) {
             const auto info = Payload<voip::KVoIPInfoMsg>(e);
             EXPECT_EQ(info.sip_i, (voip::KBytes{0x01, 0xFF}));
             EXPECT_EQ(info.sip_i_content_type_params, "version=itu-t92+");
         }},
        {&KVoIPChannel::CmdSendInfo, nullptr, ksSuccess, Code::INFO,
         [](auto& e) { EXPECT_TRUE(Payload<voip::KVoIPInfoMsg>(e).sip_i.empty()); }},
        {&KVoIPChannel::CmdSendInfo, "sip_i=\"1g\"", ksInvalidParams, Code::INFO, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InCallCommand(c.entry, *channel, c.text), ksInvalidState) << (c.text ? c.text : "");
    EXPECT_TRUE(Sip().Sent().empty());
    Offer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        Sip().ClearSent();
        ASSERT_EQ(InCallCommand(c.entry, *channel, c.text), c.result);
        if (!c.check) {
            EXPECT_TRUE(Sip().Sent().empty());
            continue;
        }
        ASSERT_EQ(Sip().Sent().size(), 1u);
        EXPECT_EQ(Sip().Sent()[0].code, c.code);
        c.check(Sip().Sent()[0]);
    }
}

TEST_F(KVoIPInCallTest, SipDataBlockIsSentUuencodedWithinItsCapacity) {
    struct Block {
        int32_t length;
        unsigned char data[KVoIPChannel::SipDataCapacity];
    };
    auto send = [&](Block* block) {
        VX9_COMMAND command{23, 0, block};
        return KVoIPChannel::CmdSendSipData(*channel, &command);
    };
    Block block{};
    for (size_t n = 0; n < sizeof block.data; ++n)
        block.data[n] = static_cast<unsigned char>(n * 7);
    block.length = 3;
    EXPECT_EQ(send(&block), ksInvalidState);
    Offer();
    for (int32_t length : {3, 0, int32_t(KVoIPChannel::SipDataCapacity)}) {
        SCOPED_TRACE(length);
        Sip().ClearSent();
        block.length = length;
        ASSERT_EQ(send(&block), ksSuccess);
        ASSERT_EQ(Sip().SentCount(Code::SEND_SIP_DATA), 1u);
        const std::string text = Payload<rozozi::KPlainData<rozozi::kstring>>(Sip().Sent()[0]).value.c_str();
        unsigned char decoded[KVoIPChannel::SipDataCapacity + 8] = {};
        ASSERT_EQ(KUUEncDec::DecodeFromUU(&text, decoded, sizeof decoded), length);
        EXPECT_EQ(memcmp(decoded, block.data, size_t(length)), 0);
    }
    Sip().ClearSent();
    for (int32_t length : {int32_t(KVoIPChannel::SipDataCapacity) + 1, -1}) {
        block.length = length;
        EXPECT_EQ(send(&block), ksInvalidParams) << length;
    }
    EXPECT_EQ(send(nullptr), ksInvalidParams);
    EXPECT_TRUE(Sip().Sent().empty());
}

TEST_F(KVoIPInCallTest, GatewayFaxKeepsWhatTheMediaServerTakesOverOnFallback) {
    const rozozi::kstring start = "orig_addr=\"4000\" rate=\"4800\" header_text=\"hdr\" foip_mode=\"try_t38\"";
    EXPECT_EQ(Sip().StartFaxTx(start), ksInvalidState);
    Offer();
    // foip_mode picks the record's flags; an unknown mode enables neither.
    const struct {
        const char* mode;
        bool t38, g711;
    } modes[] = {
        {"force_t38", true, false}, {"try_t38", true, true}, {"fallback_g711", false, true},
        {"", true, true}, {"other", false, false},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        Sip().ClearSent();
        const std::string text = *m.mode ? std::string("foip_mode=\"") + m.mode + "\"" : "";
        ASSERT_EQ(Sip().StartFaxTx(text), ksSuccess);
        const auto tx = Payload<voip::KVoIPStartFaxTxMsg>(Sip().Sent().at(0));
        EXPECT_EQ(tx.t38_enabled, m.t38);
        EXPECT_EQ(tx.g711_enabled, m.g711);
        ASSERT_EQ(Sip().StartFaxRx(text + " filename=\"in.tif\""), ksSuccess);
        const auto rx = Payload<voip::KVoIPStartFaxRxMsg>(Sip().Sent().at(1));
        EXPECT_EQ(rx.file_name, "in.tif");
        EXPECT_EQ(rx.t38_enabled, m.t38);
        EXPECT_EQ(rx.g711_enabled, m.g711);
    }
    // A transmission the gateway refuses leaves nothing to take over.
    Sip().ClearSent();
    Sip().answer = ksInvalidParams;
    EXPECT_EQ(Sip().StartFaxTx(start), ksInvalidParams);
    Sip().answer = ksSuccess;
    ASSERT_EQ(Sip().StartFaxTx(start), ksSuccess);
    const auto tx = Payload<voip::KVoIPStartFaxTxMsg>(Sip().Sent().back());
    EXPECT_EQ(tx.orig_addr, "4000");
    EXPECT_EQ(tx.rate, 4800u);
    EXPECT_EQ(tx.header_text, "hdr");
    ASSERT_EQ(Sip().AddFaxFile("filename=\"a.tif\" last=\"false\""), ksSuccess);
    ASSERT_EQ(Sip().AddFaxFile("filename=\"b.tif\""), ksSuccess);
    const auto add = Payload<voip::KVoIPAddFaxFileMsg>(Sip().Sent().back());
    EXPECT_EQ(add.file_name, "b.tif");
    EXPECT_EQ(Sip().StopFaxTx(), ksNotAvailable);
    EXPECT_EQ(Sip().StopFaxRx(), ksNotAvailable);
    EXPECT_TRUE(Media().empty());
    // T.38 refused with the G.711 fallback: the media server gets the
    // transmission with both files, and from then on the fax is its own.
    Sip().IndSwitchToT38Result(false, true);
    auto requests = Media();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].module, KChannelMediaServer::DeviceModule);
    ClearMedia();
    const size_t sent = Sip().Sent().size();
    EXPECT_EQ(Sip().StopFaxTx(), ksSuccess);
    EXPECT_EQ(Media().size(), 1u);
    EXPECT_EQ(Sip().Sent().size(), sent);
}

// The interconnection channel offers bare call control: every in-call
// feature is unavailable on it, in a call as well, and nothing is sent.
// Its gateway accepts everything, so that only the channel can refuse.
class KAcceptingInterconnectionChannel : public KInterconnectionChannel {
public:
    using KInterconnectionChannel::KInterconnectionChannel;
    int sent = 0;
    std::vector<comm::KEnvelope> envelopes;

protected:
    int32_t SendToGateway(comm::KEnvelope& envelope) override {
        ++sent;
        envelopes.push_back(envelope);
        return ksSuccess;
    }
};

// A device of one interconnection channel whose gateway accepts everything.
struct KInterconnectionFixture {
    KInterconnectionFixture() {
        Monitor = vx9test::ProgramMonitor();
        KChannelFactory::SetClass(ksigInterconnection, [](KChannelGroup* g) -> KMixerChannel* {
            return new KAcceptingInterconnectionChannel(g);
        });
        device = std::make_unique<KSipTestDevice>(events.Delivery(), ksigInterconnection, 1);
        KChannelFactory::SetClass(ksigInterconnection, nullptr);
        channel = std::make_unique<KChannelRef>(device->GetChannelList().GetChannel(0));
    }
    vx9test::KEventRecorder events;
    std::unique_ptr<KSipTestDevice> device;
    std::unique_ptr<KChannelRef> channel;
};

TEST(KInterconnectionChannelTest, InCallFeaturesAreNotAvailable) {
    KInterconnectionFixture fixture;
    const KChannelRef& channel = *fixture.channel;
    auto* accepting = dynamic_cast<KAcceptingInterconnectionChannel*>(channel.Channel());
    ASSERT_TRUE(accepting);
    voip::KVoIPSeizeEventMsg call;
    call.call_id = 7;
    channel.Get<KInterconnectionChannel>().IndNewCall(call);
    ASSERT_EQ(channel.Get<KInterconnectionChannel>().GetCurrentCallStatus(), kcsIncoming);
    // Each with a text the VoIP channel would take and send.
    const std::pair<int (*)(const KChannelRef&, VX9_COMMAND*), const char*> entries[] = {
        {&KVoIPChannel::CmdAcceptTransferCall, nullptr},
        {&KVoIPChannel::CmdCallHoldStart, nullptr},
        {&KVoIPChannel::CmdCallHoldStop, nullptr},
        {&KVoIPChannel::CmdSdpUpdate, nullptr},
        {&KVoIPChannel::CmdSipMessage, "data=\"hi\""},
        {&KVoIPChannel::CmdSwitchToT38, nullptr},
        {&KVoIPChannel::CmdSwitchToT38Response, "accept=\"true\""},
        {&KVoIPChannel::CmdSdpUpdatedResponse, "accept=\"true\""},
        {&KVoIPChannel::CmdSendHeaderExtensions, "headers=\"X-A: 1\""},
        {&KVoIPChannel::CmdSendInfo, "sip_i=\"01\""},
        {&KVoIPChannel::CmdDialDtmf, "1"},
        {&KVoIPChannel::CmdSendDtmf, "1"},
        {&KVoIPChannel::CmdSipDialDtmf, "type=\"3\" dtmf=\"1\""},
    };
    for (const auto& [entry, text] : entries)
        EXPECT_EQ(InCallCommand(entry, channel, text), ksNotAvailable) << (text ? text : "");
    int32_t block[2] = {1, 0};
    VX9_COMMAND data{23, 0, block};
    EXPECT_EQ(KVoIPChannel::CmdSendSipData(channel, &data), ksNotAvailable);
    auto& ic = channel.Get<KInterconnectionChannel>();
    EXPECT_EQ(ic.GetTech(), "Interconnection");
    EXPECT_EQ(ic.GetSignaling(), ksigInterconnection);
    for (int32_t command : {16, 17, 18, 19}) {
        EXPECT_EQ(ic.Lock(command), ksNotAvailable) << command;
        EXPECT_EQ(ic.Unlock(command), ksNotAvailable) << command;
    }
    const rozozi::kstring fax = "filename=\"a.tif\"";
    const int32_t results[] = {
        ic.StartFaxTx(fax), ic.StartFaxRx(fax), ic.AddFaxFile(fax), ic.StopFaxTx(), ic.StopFaxRx(),
        ic.HmpDetection(true), ic.SendSipDtmf('1'), ic.EnableEchoCanceller(true), ic.SendBeep(),
        ic.SetVolume(KFeatureLocation::Location(0), 1), ic.EnableDtmfSuppression(true),
        ic.DoubleAnswer(),
    };
    for (size_t n = 0; n < std::size(results); ++n)
        EXPECT_EQ(results[n], ksNotAvailable) << n;
    EXPECT_EQ(accepting->sent, 0);
}

TEST_F(KVoIPChannelTest, TransferCommandsCheckTheirTargetBeforeTheGatewayHearsOfThem) {
    const char* blind = "dest_addr=\"2000\" network_dest_addr=\"127.0.0.2:5070\"";
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdUnattendedTransferCall, *channel, blind), ksInvalidState);
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdAttendedTransferCall, *channel, "target_channel=\"1\""),
              ksInvalidState);
    Offer();
    const struct {
        const char* text;
        int32_t result;
        const char* headers;
    } blindCases[] = {
        {blind, ksSuccess, ""},
        {"dest_addr=\"2000\" network_dest_addr=\"127.0.0.2:5070\" refer_to_uri_headers=\"X-Id=7\"",
         ksSuccess, "X-Id=7"},
        {"dest_addr=\"2000\"", ksInvalidParams, nullptr},
        {"network_dest_addr=\"127.0.0.2\"", ksInvalidParams, nullptr},
        {"dest_addr=\"\" network_dest_addr=\"127.0.0.2\"", ksInvalidParams, nullptr},
        {nullptr, ksFail, nullptr},
    };
    for (const auto& c : blindCases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        Sip().ClearSent();
        ASSERT_EQ(InCallCommand(&KVoIPChannel::CmdUnattendedTransferCall, *channel, c.text), c.result);
        if (c.result != ksSuccess) {
            EXPECT_TRUE(Sip().Sent().empty());
            continue;
        }
        ASSERT_EQ(Sip().SentCount(Code::UNATTENDED_TRANSFER_CALL), 1u);
        const auto sent = Payload<voip::KVoIPUnattendedTransferMsg>(Sip().Sent().back());
        EXPECT_EQ(sent.dest_addr, "2000");
        EXPECT_EQ(sent.network_dest_addr, "127.0.0.2:5070");
        EXPECT_EQ(sent.refer_to_uri_headers, c.headers);
    }

    // The attended transfer's target: another channel of the device with a call.
    KChannelRef other = device->GetChannelList().GetChannel(1);
    auto& second = other.Get<KGatewayRecordingChannel>();
    const struct {
        const char* text;
        bool otherInCall;
        int32_t result;
    } attendedCases[] = {
        {"target_channel=\"1\"", false, ksInvalidParams},
        {"target_channel=\"1\"", true, ksSuccess},
        {"target_channel=\"0\"", true, ksInvalidParams},
        {"target_channel=\"2\"", true, ksInvalidParams},
        {"target_channel=\"1x\"", true, ksInvalidParams},
        {"target_channel=\"-1\"", true, ksInvalidParams},
        {"target_channel=\"\"", true, ksInvalidParams},
        {"refer_to_uri_headers=\"X-Id=7\"", true, ksInvalidParams},
        {nullptr, true, ksFail},
    };
    for (const auto& c : attendedCases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        if (c.otherInCall && second.GetCurrentCallStatus() == kcsFree) {
            voip::KVoIPSeizeEventMsg call;
            call.call_id = 8;
            second.IndNewCall(call);
        }
        ASSERT_EQ(second.GetCurrentCallStatus() != kcsFree, c.otherInCall);
        Sip().ClearSent();
        ASSERT_EQ(InCallCommand(&KVoIPChannel::CmdAttendedTransferCall, *channel, c.text), c.result);
        if (c.result != ksSuccess) {
            EXPECT_TRUE(Sip().Sent().empty());
            continue;
        }
        ASSERT_EQ(Sip().SentCount(Code::ATTENDED_TRANSFER_CALL), 1u);
        EXPECT_EQ(Payload<voip::KVoIPAttendedTransferMsg>(Sip().Sent().back()).target_channel, 1u);
    }
    EXPECT_TRUE(second.Sent().empty()) << "the target channel sends nothing itself";

    // The interconnection channel has no transfer.
    KInterconnectionFixture fixture;
    fixture.channel->Get<KInterconnectionChannel>().IndNewCall(voip::KVoIPSeizeEventMsg{});
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdUnattendedTransferCall, *fixture.channel, blind), ksNotAvailable);
    EXPECT_EQ(InCallCommand(&KVoIPChannel::CmdAttendedTransferCall, *fixture.channel, "target_channel=\"0\""),
              ksNotAvailable);
}

// An offered call on the interconnection channel, the gateway recording.
struct KOfferedInterconnection : KInterconnectionFixture {
    KOfferedInterconnection() : ic(*dynamic_cast<KAcceptingInterconnectionChannel*>(channel->Channel())) {
        // A connected call reads the channel features.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "System: {}\n---\nFeatures: {}\n");
        ic.IndRelease();
        events.Await(1);
        events.Clear();
        voip::KVoIPSeizeEventMsg call;
        call.dest_addr = "2000";
        call.orig_addr = "4000";
        call.network_orig_addr = "127.0.0.1";
        call.orig_port = 5061;
        call.call_id = 7;
        call.orig_display = "Alice";
        call.sip_call_id = "abc@host";
        call.codecs = {0, 8};
        call.sip_i = {1, 2};
        ic.IndNewCall(call);
    }
    template <typename Params>
    int32_t Run(int32_t (KInterconnectionChannel::*operation)(Params*), const char* text) {
        std::string copy = text ? text : "";
        Params params(copy.data());
        return (ic.*operation)(text ? &params : nullptr);
    }
    KAcceptingInterconnectionChannel& ic;
};

TEST(KInterconnectionChannelTest, AnswersCarryTheInterconnectionCodecAndNoSipDetails) {
    KOfferedInterconnection offered;
    auto& ic = offered.ic;
    const auto raised = offered.events.Await(1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].code, kceNewCall);
    EXPECT_EQ(raised[0].params.c_str(), std::string("dest_addr=\"2000\" orig_addr=\"4000\" "
                                                     "network_orig_addr=\"127.0.0.1\" "
                                                     "orig_port=\"5061\" call_id=\"7\""));
    using I = KInterconnectionChannel;
    const struct {
        int kind;  // 0 pre-connect, 1 ringback, 2 connect, 3 disconnect
        const char* text;
        int32_t result;
        Code code;
        uint16_t status;
    } cases[] = {
        {0, nullptr, ksSuccess, Code::PRE_CONNECT, 183},
        {0, "sip_status_code=\"183\" sip_use_prack=\"true\"", ksSuccess, Code::PRE_CONNECT, 183},
        {0, "sip_status_code=\"101\"", ksSuccess, Code::PRE_CONNECT, 101},
        {0, "sip_status_code=\"200\"", ksInvalidParams, Code::PRE_CONNECT, 0},
        {0, "sip_status_code=\"x\"", ksInvalidParams, Code::PRE_CONNECT, 0},
        {1, nullptr, ksSuccess, Code::RINGBACK, 180},
        {1, "sip_prov_resp=\"180\" sip_send_contact=\"true\"", ksSuccess, Code::RINGBACK, 180},
        {1, "sip_prov_resp=\"0\"", ksSuccess, Code::DISCONNECT, 486},
        {1, "sip_prov_resp=\"6\"", ksSuccess, Code::DISCONNECT, 480},
        {1, "sip_prov_resp=\"302\" sip_diversion[0].host=\"h\"", ksSuccess, Code::DISCONNECT, 302},
        {1, "sip_prov_resp=\"250\"", ksInvalidParams, Code::RINGBACK, 0},
        {1, "sip_prov_resp=\"750\"", ksInvalidParams, Code::RINGBACK, 0},
        {1, "sip_prov_resp=\"\"", ksInvalidParams, Code::RINGBACK, 0},
        {1, "sip_prov_resp=\"abc\"", ksInvalidParams, Code::RINGBACK, 0},
        {2, "sip_send_sdp=\"false\" sip_session_expires=\"90\"", ksSuccess, Code::CONNECT, 0},
        {3, "sip_i_cause_ind=\"16\"", ksSuccess, Code::DISCONNECT, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + (c.text ? c.text : "<none>"));
        ic.envelopes.clear();
        int32_t result = 0;
        switch (c.kind) {
            case 0: result = offered.Run<KPreConnectParams>(&I::PreConnect, c.text); break;
            case 1: result = offered.Run<KRingBackParams>(&I::RingBack, c.text); break;
            case 2: result = offered.Run<KConnectParams>(&I::Connect, c.text); break;
            default: result = offered.Run<KDisconnectParams>(&I::Disconnect, c.text); break;
        }
        ASSERT_EQ(result, c.result);
        if (result != ksSuccess) {
            EXPECT_TRUE(ic.envelopes.empty());
            continue;
        }
        ASSERT_EQ(ic.envelopes.size(), 1u);
        const comm::KEnvelope& sent = ic.envelopes[0];
        ASSERT_EQ(sent.code, c.code);
        voip::KVoIPSdpMedia media;
        switch (c.code) {
            case Code::PRE_CONNECT: {
                const auto r = Payload<voip::KVoIPPreConnectMsg>(sent);
                EXPECT_EQ(r.status_code, c.status);
                EXPECT_FALSE(r.use_prack);
                media = r.media;
                break;
            }
            case Code::CONNECT: {
                const auto r = Payload<voip::KVoIPConnectMsg>(sent);
                EXPECT_TRUE(r.send_sdp);
                EXPECT_EQ(r.session_expires, 0xFFFFFFFFu);
                media = r.media;
                break;
            }
            case Code::RINGBACK: {
                const auto r = Payload<voip::KVoIPRingbackMsg>(sent);
                EXPECT_EQ(r.status_code, c.status);
                EXPECT_FALSE(r.send_contact);
                EXPECT_FALSE(r.use_prack);
                continue;
            }
            default: {
                const auto r = Payload<voip::KVoIPDisconnectMsg>(sent);
                EXPECT_EQ(r.status_code, c.status);
                EXPECT_TRUE(r.sip_i.empty());
                EXPECT_TRUE(r.diversions.empty());
                continue;
            }
        }
        EXPECT_EQ(media.audio_transport_type, 6u);
        EXPECT_EQ(media.codecs, (std::vector<uint32_t>{9}));
    }
    // Only an offered call is answered; a free channel has nothing to clear.
    ic.IndRelease();
    ic.envelopes.clear();
    EXPECT_EQ(offered.Run<KPreConnectParams>(&I::PreConnect, nullptr), ksInvalidState);
    EXPECT_EQ(offered.Run<KRingBackParams>(&I::RingBack, nullptr), ksInvalidState);
    EXPECT_EQ(offered.Run<KConnectParams>(&I::Connect, nullptr), ksInvalidState);
    EXPECT_EQ(offered.Run<KDisconnectParams>(&I::Disconnect, nullptr), ksInvalidState);
    EXPECT_TRUE(ic.envelopes.empty());
}

TEST(KInterconnectionChannelTest, ReportsTheBareCallEventsOnly) {
    KOfferedInterconnection offered;
    auto& ic = offered.ic;
    offered.events.Await(1);
    offered.events.Clear();
    voip::KVoIPAudioTransportType transport = voip::KVoIPAudioTransportType(6);
    const KVoIPChannel::KCodecs codecs = {voip::kvciInterconnection};
    ic.IndProgressIndicator(transport, codecs);
    ic.IndConnect(90, transport, codecs);
    // Feature indications raise nothing.
    ic.IndHoldStart();
    ic.IndSipDtmfDetected('5');
    ic.IndTransferReceived("d", "2000", "127.0.0.2", 5060, false);
    voip::KVoIPInfoEventMsg info;
    info.data = "x";
    ic.IndInfo(info);
    ic.IndMessage("m", "text/plain");
    ic.IndSwitchToT38();
    ic.IndFaxChannelFree(static_cast<KFaxResult>(0));
    ic.IndCallFail(486, 17, "sip:x@h", {1, 2}, "version=1", {voip::KVoIPDiversion()});
    rozozi::kstring params = "version=1";
    ic.IndBye(16, {1}, params);
    const auto raised = offered.events.Await(3);
    std::vector<int> codes;
    for (const auto& e : raised) {
        codes.push_back(e.code);
        EXPECT_TRUE(e.params.empty() || e.params == std::string(1, '\0')) << e.code << " " << e.params;
    }
    EXPECT_EQ(codes, (std::vector<int>{kvceSipProgressIndicator, kceConnect, kceCallFail}));
    EXPECT_EQ(raised.back().addInfo, 486);
}

TEST(KInterconnectionChannelTest, MakeCallTakesTheAddressesAndOffersTheInterconnectionCodecOnly) {
    KInterconnectionFixture fixture;
    const KChannelRef& channel = *fixture.channel;
    auto& ic = *dynamic_cast<KAcceptingInterconnectionChannel*>(channel.Channel());
    std::string text = "dest_addr=\"2000\" orig_addr=\"4000\" network_dest_addr=\"127.0.0.2\" "
                       "voip_codecs=\"g711a\" sip_max_forwards=\"0\"";
    KMakeCallParams params(text.data());
    ASSERT_EQ(ic.MakeCall(&params), ksSuccess);
    ASSERT_EQ(ic.envelopes.size(), 1u);
    EXPECT_EQ(ic.envelopes[0].code, Code::MAKE_CALL);
    const auto seize = Payload<voip::KVoIPSeizeMsg>(ic.envelopes[0]);
    EXPECT_EQ(seize.dest_addr, "2000");
    EXPECT_EQ(seize.orig_addr, "4000");
    EXPECT_EQ(seize.network_dest_addr, "127.0.0.2");
    EXPECT_EQ(seize.max_forwards, 70) << "other parameters are not read";
    ASSERT_EQ(seize.media.size(), 1u);
    EXPECT_EQ(seize.media[0].audio_transport_type, 0u);
    EXPECT_EQ(seize.media[0].codecs, (std::vector<uint32_t>{9}));
    // Not idle: refused with 3, nothing more sent.
    EXPECT_EQ(ic.MakeCall(&params), ksBusy);
    EXPECT_EQ(ic.envelopes.size(), 1u);
}

}  // namespace
