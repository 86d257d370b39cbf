// Every gateway record against its wire form written by hand from the field
// tables: with its defaults, and the main ones with their fields set. A
// payload cut short anywhere is refused, never read past.

#include <functional>
#include <memory>

#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"
#include "voip/Records/tests/KVoIPRecordTestSupport.h"

namespace recordtest {
namespace {

using namespace voip;
constexpr uint32_t N32 = 0xFFFFFFFF;
constexpr uint16_t N16 = 0xFFFF;

KWire SdpMediaDefault() { return KWire().U32(6).U32(0).U32(0).Empty(6).U32(3).U8(0); }
KWire DiversionDefault() { return KWire().Empty(3).U16(N16).Str("").U8(255).U8(255).Empty(3); }
KWire RtpDefault() {
    return KWire()
        .U32(255).Str("").U16(0).U8(9).Str("")
        .Str("").U16(0).U8(9).Str("")
        .Str("").U16(0).U8(9)
        .Str("").U16(0).U8(9)
        .U32(4).U32(0).U32(3).U32(4).U32(2)
        .U32(3).U32(3).Zeros(128)
        .U32(3).U32(3).Zeros(128)
        .U32(7).Zeros(64).Str("").U8(0);
}
KWire T38Default() {
    return KWire()
        .U32(255).U32(0).U16(0).U16(0).Str("").U32(0).Str("").U32(0).Str("")
        .U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U16(0).U16(0)
        .Str("").U16(0).U16(9).Str("").Str("").U16(0).U16(9);
}
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<rozozi::KSerializable>()> make;
    Bytes wire;
};

template <typename Record>
Case Default(const char* name, Bytes wire) {
    return {name, [] { return std::make_unique<Record>(); }, std::move(wire)};
}

std::vector<Case> Defaults() {
    return {
        Default<KVoIPSdpMedia>("KVoIPSdpMedia", SdpMediaDefault()),
        Default<KVoIPCredential>("KVoIPCredential", KWire().Empty(10)),
        Default<KVoIPChallenge>("KVoIPChallenge", KWire().Empty(7)),
        Default<KVoIPDiversion>("KVoIPDiversion", DiversionDefault()),
        Default<KVoIPSeizeMsg>("KVoIPSeizeMsg", KWire().Empty(6).U16(N16).U32(N32).U32(5).U32(0)
                                                    .Str("").U32(0).U32(0).Empty(3).U32(N32)
                                                    .U8(0).U8(70).U32(0)),
        Default<KVoIPDisconnectMsg>("KVoIPDisconnectMsg",
                                    KWire().U16(480).Empty(7).U32(0).Str("").U32(0)),
        Default<KVoIPPreConnectMsg>("KVoIPPreConnectMsg",
                                    Concat(KWire().U16(183).U32(0).Empty(3).U32(N32).U8(0),
                                           SdpMediaDefault())),
        Default<KVoIPConnectMsg>("KVoIPConnectMsg",
                                 Concat(KWire().U8(1).U32(N32).U32(0).Empty(3).U32(N32).U8(0),
                                        SdpMediaDefault())),
        Default<KVoIPRingbackMsg>("KVoIPRingbackMsg",
                                  KWire().U16(180).U8(0).U32(0).Empty(3).U8(0)),
        Default<KVoIPCancelMsg>("KVoIPCancelMsg", KWire().U32(N32).U32(0).Str("")),
        Default<KVoIPRegisterMsg>("KVoIPRegisterMsg", KWire().U32(0).Empty(6).U32(N32).U32(5)
                                                          .U32(0).Empty(3).U8(70)),
        Default<KVoIPRegisterResponseMsg>(
            "KVoIPRegisterResponseMsg",
            KWire().U16(0).Empty(2).U16(N16).U32(N32).Empty(7).U32(N32)),
        Default<KVoIPSendOptionsMsg>("KVoIPSendOptionsMsg",
                                     KWire().Empty(5).U16(N16).U32(5).U32(0).Empty(3).U8(70)),
        Default<KVoIPMessageSummaryMsg>("KVoIPMessageSummaryMsg",
                                        KWire().U32(0).Empty(2).U32(N32).U32(5).Empty(3)),
        Default<KVoIPSendDtmfMsg>("KVoIPSendDtmfMsg", KWire().U32(0).U8(0)),
        Default<KVoIPMessageMsg>("KVoIPMessageMsg", KWire().Str("")),
        Default<KVoIPInfoMsg>("KVoIPInfoMsg", KWire().U32(0).Str("")),
        Default<KVoIPSendHeaderExtensionsMsg>("KVoIPSendHeaderExtensionsMsg", KWire().U32(0)),
        Default<KVoIPAttendedTransferMsg>("KVoIPAttendedTransferMsg", KWire().U32(N32).Str("")),
        Default<KVoIPUnattendedTransferMsg>("KVoIPUnattendedTransferMsg", KWire().Empty(3)),
        Default<KVoIPSwitchToT38Msg>("KVoIPSwitchToT38Msg", KWire().U8(1)),
        Default<KVoIPSwitchToT38ResponseMsg>("KVoIPSwitchToT38ResponseMsg", KWire().U8(0)),
        Default<KVoIPSdpUpdatedResponseMsg>("KVoIPSdpUpdatedResponseMsg", KWire().U8(0)),
        Default<KVoIPStartFaxTxMsg>("KVoIPStartFaxTxMsg",
                                    KWire().Str("").U32(0).Str("").U8(1).U8(1)),
        Default<KVoIPStartFaxRxMsg>("KVoIPStartFaxRxMsg", KWire().Empty(2).U8(1).U8(1)),
        Default<KVoIPAddFaxFileMsg>("KVoIPAddFaxFileMsg", KWire().Str("").U8(1)),
        Default<KVoIPSeizeEventMsg>(
            "KVoIPSeizeEventMsg",
            KWire().Empty(4).U16(N16).Empty(2).U16(N16).Str("").U16(N16).U32(0).U32(N32)
                .Empty(2).U32(N32).Empty(10).U32(5).U32(6).U32(0).U32(0).Str("").U32(0)
                .Str("")),
        Default<KVoIPStatusEventMsg>("KVoIPStatusEventMsg",
                                     KWire().U32(N32).U16(0).U16(0).Str("").U32(0).Str("")
                                         .U32(0)),
        Default<KVoIPConnectEventMsg>("KVoIPConnectEventMsg", KWire().U32(N32).U32(6).U32(0)),
        Default<KVoIPProgressIndicatorEventMsg>("KVoIPProgressIndicatorEventMsg",
                                                KWire().U32(6).U32(0)),
        Default<KVoIPRegisterInfoEventMsg>(
            "KVoIPRegisterInfoEventMsg",
            KWire().U32(0).U16(0).Empty(2).U16(N16).Empty(2).U16(N16).U16(N16).U32(N32)),
        Default<KVoIPMessageSummaryEventMsg>(
            "KVoIPMessageSummaryEventMsg",
            KWire().U32(0).U16(0).Empty(2).U16(N16).U16(N16).U32(N32)),
        Default<KVoIPMessageSummaryNotificationEventMsg>(
            "KVoIPMessageSummaryNotificationEventMsg",
            KWire().Empty(2).U16(N16).U16(N16).U8(0).Empty(8)),
        Default<KVoIPRegisterEventMsg>(
            "KVoIPRegisterEventMsg",
            KWire().Empty(3).U16(N16).Empty(3).U16(N16).U32(N32).Str("").U16(N16).Empty(10)
                .U32(N32)),
        Default<KVoIPOptionsEventMsg>("KVoIPOptionsEventMsg", KWire().U16(0).Empty(3).U16(N16)),
        Default<KVoIPHeaderExtensionsEventMsg>("KVoIPHeaderExtensionsEventMsg",
                                               KWire().U32(N32).Empty(2)),
        Default<KVoIPTransferEventMsg>("KVoIPTransferEventMsg",
                                       KWire().Empty(3).U16(N16).U8(0)),
        Default<KVoIPSwitchToT38ResultEventMsg>("KVoIPSwitchToT38ResultEventMsg",
                                                KWire().U8(0).U8(0)),
        Default<KVoIPSdpUpdatedEventMsg>("KVoIPSdpUpdatedEventMsg", KWire().U8(0)),
        Default<KVoIPSdpUpdateResultEventMsg>("KVoIPSdpUpdateResultEventMsg", KWire().U8(0)),
        Default<KVoIPTransferResultEventMsg>("KVoIPTransferResultEventMsg", KWire().U8(0)),
        Default<KVoIPMessageEventMsg>("KVoIPMessageEventMsg", KWire().Empty(2)),
        Default<KVoIPInfoEventMsg>("KVoIPInfoEventMsg", KWire().Empty(2).U32(0).Str("")),
        Default<KVoIPFaxRemoteInfoEventMsg>("KVoIPFaxRemoteInfoEventMsg", KWire().Str("")),
        Default<KVoIPFaxFileSentEventMsg>("KVoIPFaxFileSentEventMsg", KWire().Str("")),
        Default<KRtpFormatMedia>("KRtpFormatMedia",
                                 KWire().U8(0).U8(0).U32(0).Str("").U32(0).U8(0).U8(0).U32(0)
                                     .Str("")),
        Default<KRtpMedia>("KRtpMedia", RtpDefault()),
        Default<KT38Media>("KT38Media", T38Default()),
        Default<KVoipMediaStartMsg>("KVoipMediaStartMsg",
                                    Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00}),
        Default<KVoipMediaStopMsg>("KVoipMediaStopMsg", KWire().U32(N32).U16(N16)),
        Default<KVoipStunMessageMsg>("KVoipStunMessageMsg", KWire().U32(N32).U16(N16).Str("")
                                                              .U16(N16).Str("").U16(N16).U8(0)
                                                              .U32(0)),
    };
}

// Every prefix shorter than the wire form is refused.
void ExpectShortPayloadsRefused(const Case& c) {
    for (size_t size = 0; size < c.wire.size(); ++size) {
        auto record = c.make();
        EXPECT_ANY_THROW(rozozi::KBufferSerializer::Deserialize(*record, c.wire.data(), size))
            << size << " bytes";
    }
}

TEST(KVoIPRecordsGolden, DefaultsOfEveryRecord) {
    for (const Case& c : Defaults()) {
        SCOPED_TRACE(c.name);
        auto record = c.make();
        EXPECT_EQ(Write(*record), c.wire);
        auto read = c.make();
        rozozi::KBufferSerializer::Deserialize(*read, c.wire.data(), c.wire.size());
        EXPECT_EQ(Write(*read), c.wire);
        ExpectShortPayloadsRefused(c);
    }
}

KVoIPDiversion Diversion(int n) {
    KVoIPDiversion d;
    d.display_name = "Div" + std::to_string(n);
    d.user = "u" + std::to_string(n);
    d.host = "h" + std::to_string(n);
    d.port = static_cast<uint16_t>(5060 + n);
    d.reason = "busy";
    d.counter = static_cast<uint8_t>(n);
    d.limit = 9;
    d.privacy = "full";
    d.screen = "yes";
    d.extension = "x=1";
    return d;
}
KWire DiversionWire(int n) {
    return KWire()
        .Str("Div" + std::to_string(n)).Str("u" + std::to_string(n)).Str("h" + std::to_string(n))
        .U16(static_cast<uint16_t>(5060 + n)).Str("busy").U8(static_cast<uint8_t>(n)).U8(9)
        .Str("full").Str("yes").Str("x=1");
}

TEST(KVoIPRecordsGolden, MakeCallWithListsKeepsEveryFieldInOrder) {
    KVoIPSeizeMsg seize;
    seize.orig_display = "Alice";
    seize.orig_addr = "4000";
    seize.from_hostport = "pbx:5060";
    seize.dest_addr = "5000";
    seize.network_dest_addr = "192.0.2.9";
    seize.proxy = "proxy";
    seize.profile = 2;
    seize.session_expires = 1800;
    seize.transport_type = 1;
    seize.sip_i = {0x01, 0x02, 0x03};
    seize.sip_i_content_type_params = "version=itu-t92+";
    seize.diversions = {Diversion(0), Diversion(1), Diversion(2)};
    seize.header_extensions = {"X-A: 1", "X-B:2"};
    seize.stun_server = "stun";
    seize.local_addr = "192.0.2.1";
    seize.extern_addr = "203.0.113.1";
    seize.relay_sdp_from_channel = 4;
    seize.use_prack = true;
    seize.max_forwards = 12;
    seize.media.resize(2);
    seize.media[0].audio_transport_type = 0;
    seize.media[0].codecs = {8, 0};
    seize.media[0].packet_time = 30;
    seize.media[0].rtcp_mux = true;
    seize.media[1].audio_transport_type = 2;
    seize.media[1].setup_direction = 1;
    seize.media[1].rtp_local_addr = "10.0.0.1";

    Bytes wire = KWire()
                     .Str("Alice").Str("4000").Str("pbx:5060").Str("5000").Str("192.0.2.9")
                     .Str("proxy").U16(2).U32(1800).U32(1).U32(3).Raw({1, 2, 3})
                     .Str("version=itu-t92+").U32(3)
                     .Raw(DiversionWire(0)).Raw(DiversionWire(1)).Raw(DiversionWire(2))
                     .U32(2).Str("X-A: 1").Str("X-B:2").Str("stun").Str("192.0.2.1")
                     .Str("203.0.113.1").U32(4).U8(1).U8(12).U32(2)
                     .U32(0).U32(2).U32(8).U32(0).U32(30).Empty(6).U32(3).U8(1)
                     .U32(2).U32(0).U32(0).Empty(2).Str("10.0.0.1").Empty(3).U32(1).U8(0);
    EXPECT_EQ(Write(seize), wire);
    KVoIPSeizeMsg read = Read<KVoIPSeizeMsg>(wire);
    ASSERT_EQ(read.diversions.size(), 3u);
    EXPECT_EQ(read.diversions[2].host, "h2");
    EXPECT_EQ(read.header_extensions[0], "X-A: 1");
    ASSERT_EQ(read.media.size(), 2u);
    EXPECT_EQ(read.media[0].codecs, (std::vector<uint32_t>{8, 0}));
    EXPECT_EQ(read.media[1].rtp_local_addr, "10.0.0.1");
    EXPECT_TRUE(read.use_prack);
    EXPECT_EQ(Write(read), wire);
    ExpectShortPayloadsRefused({"seize", [] { return std::make_unique<KVoIPSeizeMsg>(); }, wire});
}

TEST(KVoIPRecordsGolden, CallFailWithDiversionsAndAReleaseBody) {
    KVoIPStatusEventMsg fail;
    fail.call_id = 17;
    fail.status_code = 486;
    fail.q850_cause = 17;
    fail.contact_addr = "sip:x@y";
    for (uint8_t b = 0; b < 30; ++b) fail.sip_i.push_back(static_cast<uint8_t>(0xC0 + b));
    fail.sip_i_content_type_params = "version=itu-t92+";
    fail.diversions = {Diversion(4), Diversion(5), Diversion(6)};
    KWire wire;
    wire.U32(17).U16(486).U16(17).Str("sip:x@y").U32(30);
    for (uint8_t b = 0; b < 30; ++b) wire.U8(static_cast<uint8_t>(0xC0 + b));
    wire.Str("version=itu-t92+").U32(3).Raw(DiversionWire(4)).Raw(DiversionWire(5))
        .Raw(DiversionWire(6));
    EXPECT_EQ(Write(fail), Bytes(wire));
    EXPECT_EQ(RoundTrip<KVoIPStatusEventMsg>(wire), Bytes(wire));
    EXPECT_EQ(Read<KVoIPStatusEventMsg>(wire).sip_i, fail.sip_i);
}

TEST(KVoIPRecordsGolden, NewCallWithoutViasOrCredentials) {
    Bytes wire;
    for (const Case& c : Defaults())
        if (std::string(c.name) == "KVoIPSeizeEventMsg") wire = c.wire;
    ASSERT_FALSE(wire.empty());
    KVoIPSeizeEventMsg read = Read<KVoIPSeizeEventMsg>(wire);
    EXPECT_TRUE(read.dest_addr.empty() && read.orig_addr.empty() && read.sip_call_id.empty() &&
                read.credential.username.empty() && read.credential.nonce_count.empty());
    EXPECT_EQ(read.orig_port, 0xFFFF);
    EXPECT_EQ(read.request_uri_port, 0xFFFF);
    EXPECT_EQ(read.orig_via_port, 0xFFFF);
    EXPECT_EQ(read.transport_type, 5u);
    EXPECT_EQ(read.audio_transport_type, 6u);
    EXPECT_TRUE(read.via_sent_by.empty());
}

TEST(KVoIPRecordsGolden, MessageSummaryNotificationCarriesAllItsFields) {
    KVoIPMessageSummaryNotificationEventMsg notification;
    notification.user = "4000";
    notification.voice_message = "2/8";
    Bytes wire = KWire().Str("4000").Str("").U16(N16).U16(N16).U8(0).Str("2/8").Empty(7);
    EXPECT_EQ(Write(notification), wire);
    EXPECT_FALSE(Read<KVoIPMessageSummaryNotificationEventMsg>(wire).messages_waiting);
}

TEST(KVoIPRecordsGolden, MediaStartCarriesOnlyTheSelectedDescription) {
    KVoipMediaStartMsg start;
    start.call_id = 5;
    start.media_context_id = 12;
    start.kind = KVoipMediaStartMsg::T38;
    start.t38.profile = 6;
    start.t38.role = 'I';
    start.t38.direction = 'O';
    start.t38.orig_addr = "+4930";
    start.t38.fax_rate = 14400;
    start.t38.header_text = "Pelmo";
    start.t38.file_names = {"a.tif", "b.tif"};
    start.t38.max_datagram = 150;
    start.t38.local_addr = "10.0.0.1";
    start.t38.local_port = 10002;
    start.t38.local_ip_version = 4;
    start.rtp.local_rtp_port = 999;  // not on the wire
    Bytes wire = KWire()
                     .U32(5).U16(12).U8(0).U32(N32).U8(0).U32(1)
                     .U32(6).U32('I').U16('O').U16(0).Str("+4930").U32(14400).Str("Pelmo")
                     .U32(2).Str("a.tif").Str("b.tif").Str("")
                     .U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U16(0).U16(150)
                     .Str("10.0.0.1").U16(10002).U16(4).Str("").Str("").U16(0).U16(9);
    EXPECT_EQ(Write(start), wire);
    KVoipMediaStartMsg read = Read<KVoipMediaStartMsg>(wire);
    EXPECT_EQ(read.rtp.local_rtp_port, 0);
    EXPECT_EQ(read.t38.file_names.size(), 2u);

    KVoipMediaStartMsg rtp;
    rtp.kind = KVoipMediaStartMsg::Rtp;
    rtp.rtp.profile = 0;
    rtp.rtp.remote_rtp_port = 20000;
    rtp.rtp.SetRemoteRtcpPort(0);
    rtp.rtp.formats.resize(1);
    rtp.rtp.formats[0].format_id = 8;
    rtp.rtp.formats[0].clock_rate = 8000;
    rtp.rtp.formats[0].name = "PCMA";
    rtp.rtp.rtp_local_key[0] = 0xAB;
    Bytes rtpWire = Write(rtp);
    EXPECT_EQ(rtp.rtp.remote_rtcp_port, 20001);
    EXPECT_EQ(RoundTrip<KVoipMediaStartMsg>(rtpWire), rtpWire);
    KVoipMediaStartMsg rtpRead = Read<KVoipMediaStartMsg>(rtpWire);
    EXPECT_EQ(rtpRead.rtp.formats[0].name, "PCMA");
    EXPECT_EQ(rtpRead.rtp.rtp_local_key[0], 0xAB);
    EXPECT_EQ(rtpRead.rtp.remote_rtcp_port, 20001);
}

TEST(KVoIPRecordsGolden, StunPacketsUpToTheListLimit) {
    for (size_t size : {0u, 10000u}) {
        SCOPED_TRACE(size);
        KVoipStunMessageMsg stun;
        stun.packet.assign(size, 0x5A);
        stun.local_addr = "fe80::1%2";
        KVoipStunMessageMsg read = Read<KVoipStunMessageMsg>(Write(stun));
        EXPECT_EQ(read.packet, stun.packet);
        EXPECT_EQ(read.local_addr, "fe80::1%2");
    }
    KVoipStunMessageMsg over;
    over.packet.assign(10001, 0);
    EXPECT_THROW(Write(over), std::runtime_error);
}

TEST(KVoIPRecords, FoipModes) {
    struct Case {
        const char* mode;
        bool t38, g711;
    } cases[] = {{"force_t38", true, false}, {"try_t38", true, true}, {"fallback_g711", false, true},
                 {"", true, true},           {"t38", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        KVoIPStartFaxTxMsg tx;
        tx.SetFoipMode(c.mode);
        EXPECT_EQ(tx.t38_enabled, c.t38);
        EXPECT_EQ(tx.g711_enabled, c.g711);
        KVoIPStartFaxRxMsg rx;
        rx.SetFoipMode(c.mode);
        EXPECT_EQ(rx.t38_enabled, c.t38);
        EXPECT_EQ(rx.g711_enabled, c.g711);
    }
}

}  // namespace
}  // namespace recordtest
