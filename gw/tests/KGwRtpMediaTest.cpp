// The media server's request built from the kit's RTP media event: the
// media's own addresses and ports where the SDP named public ones, RTCP
// unless multiplexed, the IPv6 scope, the formats, and no second start for
// the same session versions.

#include "gw/KGwSdp.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMedia.h"
#include "voip/Records/KVoIPMediaRecords.h"

namespace gwtest {
namespace {

using namespace voip;

// Stands for an RTCP port that the event does not name. Request passes it on as the port and
// writes 9 instead of the address family for that side.
constexpr uint32_t kNone = 0xFFFFFFFF;

// The defaults describe an IPv4 event without RTCP ports, so a test names only what it changes.
// The local port equals the SDP port that SetUp gives the line.
struct KEventSpec {
    uint32_t type = 4;
    std::string local = "127.0.0.1", remote = "127.0.0.2";
    uint16_t localPort = 10000, remotePort = 6000;
    uint32_t localRtcpPort = kNone, remoteRtcpPort = kNone;
    uint32_t algorithm = 0;
};

// A media update request as the kit sends it, with one format.
ssc_handle* Request(const KEventSpec& e, uint32_t kind = sipkit::kMediaStart) {
    // The caller owns the handle and has to free it after ReceiveRTP.
    ssc_handle* h = ssc_alloc_handle();
    ssc_header* event = ssc_alloc_header_id(h, sipkit::SSC_H_RTP_MEDIA_EVENT, 1);
    event->number = kind;
    // The values are read by position. With the defaults they end in 4, 4, 10000, 6000, 9, 9,
    // kNone, kNone, 0, so family and port of a missing RTCP side stay in step.
    event->values = {1, 1, kvatRtpAvp, 3, e.type, e.type, e.localPort, e.remotePort,
                     e.localRtcpPort == kNone ? 9 : e.type, e.remoteRtcpPort == kNone ? 9 : e.type,
                     e.localRtcpPort, e.remoteRtcpPort, 0};
    event->name = e.local;
    event->text = e.remote;
    ssc_header* format = ssc_alloc_header_id(h, sipkit::SSC_H_RTP_MEDIA_FORMAT, 1);
    format->values = {e.algorithm, 0, kNone, 0, 8000};
    return h;
}

class KGwRtpMediaTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        Ready();
        KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        // The range has to be there before CreateSdpMediaDefault below, which takes the line's
        // port from it and returns null when none is free.
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
        KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        call = userAgent->AddCall(userAgent->AddProfile("127.0.0.1"), 3);
        call->Sdp = std::make_unique<KGwSdp>(call);
        manager.GetChannel(0)->SetCall(call);
        media = call->Sdp->CreateSdpMediaDefault();
        ASSERT_TRUE(media);
        media->MediaProfile = kvatRtpAvp;
        media->SdpRtpPort = 10000;
    }
    // The MEDIA_START of one request (a new local session version each).
    KRtpMedia Started(const KEventSpec& e) {
        // ReceiveRTP starts nothing for session versions it has already processed. Without a new
        // version here, the second Started in a test would find no MEDIA_START.
        call->Sdp->VersionText = std::to_string(++version);
        ssc_handle* h = Request(e);
        EXPECT_EQ(manager.ReceiveRTP(*call, h), 0);
        ssc_free_handle(h);
        return events.Next<KVoipMediaStartMsg>(KGwEvtId::MEDIA_START).rtp;
    }

    KGwEventScript events;
    KGwCall* call = nullptr;
    KGwSdpMedia* media = nullptr;
    int version = 0;
};

TEST_F(KGwRtpMediaTest, RtcpFollowsTheEventUnlessMultiplexed) {
    KEventSpec plain;
    KRtpMedia rtp = Started(plain);
    EXPECT_EQ(rtp.local_rtcp_port, 10001) << "RTP port + 1 when the SDP names none";
    EXPECT_EQ(rtp.remote_rtcp_port, 6001);
    EXPECT_EQ(rtp.remote_rtcp_addr, "127.0.0.2");
    EXPECT_EQ(rtp.remote_rtcp_ip_version, 4);

    KEventSpec named;
    // 7001 is not the RTP port plus one, which would be 6001, so the value can only come from the
    // event.
    named.remoteRtcpPort = 7001;
    EXPECT_EQ(Started(named).remote_rtcp_port, 7001);

    media->LocalRtcpMux = true;
    media->SetRemoteRtcpMux(true);
    // This is the same event as the first one, so the zero ports and the 9s come from the two mux
    // flags alone.
    rtp = Started(plain);
    EXPECT_EQ(rtp.local_rtcp_ip_version, 9);
    EXPECT_EQ(rtp.remote_rtcp_ip_version, 9);
    EXPECT_EQ(rtp.local_rtcp_port, 0);
    EXPECT_EQ(rtp.remote_rtcp_port, 0);
    EXPECT_EQ(rtp.reserved, 1) << "the rtcp-mux flag";
}

TEST_F(KGwRtpMediaTest, ThePublicSdpAddressGivesWayToTheMediasOwn) {
    media->SdpRtpAddress.Text = "198.51.100.7";
    media->SdpRtpPort = 40000;
    // The line's own port is neither the advertised 40000 nor the 10000 from SetUp, so the result
    // shows which of the three was used.
    media->LocalRtpAddress.Text = "127.0.0.1";
    media->LocalRtpPort = 10002;
    KEventSpec e;
    e.local = "198.51.100.7";
    e.localPort = 40000;
    const KRtpMedia rtp = Started(e);
    EXPECT_EQ(rtp.local_rtp_addr, "127.0.0.1");
    EXPECT_EQ(rtp.local_rtp_port, 10002);
}

TEST_F(KGwRtpMediaTest, AnIPv6MediaCarriesTheScopeInBothAddresses) {
    // The scope is taken from the host entry whose address matches the event's local one. The
    // remote address gets the same scope, although no entry names it.
    KGwInterfaceAddress host;
    host.Address = "fd00::1";
    host.IPv6 = true;
    host.InterfaceName = "eth9";
    host.ScopeId = 0;  // also a scope of 0 is written
    manager.HostAddresses.push_back(host);
    KEventSpec e;
    e.type = 6;
    e.local = "fd00::1";
    e.remote = "fd00::2";
    const KRtpMedia rtp = Started(e);
    EXPECT_EQ(rtp.local_rtp_addr, "fd00::1%0");
    EXPECT_EQ(rtp.remote_rtp_addr, "fd00::2%0");
    EXPECT_EQ(rtp.local_rtp_ip_version, 6);
}

TEST_F(KGwRtpMediaTest, TheInterconnectionCodecGoesAsAlgorithmZero) {
    KEventSpec e;
    // Algorithm 220 leaves as format 0, and the packet time is that of the media line.
    e.algorithm = 220;
    const KRtpMedia rtp = Started(e);
    ASSERT_EQ(rtp.formats.size(), 1u);
    EXPECT_EQ(rtp.formats[0].format_id, 0);
    EXPECT_EQ(rtp.formats[0].clock_rate, 8000u) << "not given: 8000";
    EXPECT_EQ(rtp.formats[0].packet_time, media->PacketTime);
}

TEST_F(KGwRtpMediaTest, TheSameSessionVersionsStartNothingAgain) {
    Started(KEventSpec{});
    KLogMark mark;
    // This request is built directly and not through Started, so the local version stays at the 1
    // that Started set and the pair counts as processed.
    ssc_handle* h = Request(KEventSpec{}, sipkit::kMediaUpdate);
    // A repeated request is logged and skipped, but it is not reported as a failure.
    EXPECT_EQ(manager.ReceiveRTP(*call, h), 0);
    ssc_free_handle(h);
    EXPECT_EQ(mark.Count("Local and remote session versions already processed when starting RTP "
                         "media message (callid="),
              1u);
    // The single code is the one from Started, so the update added no event.
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(codes, std::vector<int>{KGwEvtId::MEDIA_START});
}

}  // namespace
}  // namespace gwtest
