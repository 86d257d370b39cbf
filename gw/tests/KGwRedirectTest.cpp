// A 302 to the gateway's INVITE with global parameter 6 clear: the new call
// on the same channel towards the Contact, with the redirected call's
// identities, the answer's Diversions and its media on fresh ports; and
// a redirection that cannot be followed, reported as the call's failure.

#include "VX9/KApiGlobals.h"
#include "gw/KGwSdp.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace gwtest {
namespace {

using namespace voip;

constexpr int kReportRedirect = 6;

class KGwRedirectTest : public KGwOneCallTest {
protected:
    void SetUp() override {
        KGwOneCallTest::SetUp();
        GlobalParameters[kReportRedirect] = 0;
        KGwRtpAddress rtp;
        rtp.Address = "192.0.2.1";
        rtp.MinRtp = rtp.NextPort = 10000;
        rtp.MaxRtp = 10010;
        manager.RtpAddresses.push_back(rtp);
        KGwAddress local;
        local.User = "gateway";
        local.Host = "192.0.2.1";
        call->SetLocalParty(local);
        call->RemoteParty.User = "service";
        call->RemoteParty.Host = "192.0.2.5";
        call->ProxyAddress.Host = "192.0.2.66";
        call->Transport = kTransportUdp;
        call->MaxForwards = 17;
        call->State = CALL_STATE_OUTGOING_SENT;
        call->Sdp = std::make_unique<KGwSdp>(call);
        KGwSdpMedia& media = call->Sdp->AddMedia();
        media.MediaProfile = kvatRtpAvp;
        media.MediaMode = kgmmSendOnly;
        media.RtcpEnabled = true;
        media.SetLocalMediaAddressAndPort({"192.0.2.1", 0}, manager.GetFreeMediaPort("192.0.2.1"));
        media.SdpRtpAddress = {"198.51.100.1", 0};
        media.SdpRtcpAddress = {"198.51.100.1", 0};
        media.LocalRtcpAddress = {"192.0.2.1", 0};
        media.PacketTime = 30;
        media.SetLocalRtcpMux(true);
        media.LocalAttributes = "a=x-test:1";
        media.CustomCodecs = {kvciG729, kvciG711A};
        manager.GetChannel(0)->SetCall(call);
    }
    void TearDown() override {
        GlobalParameters[kReportRedirect] = 0;
        KGwOneCallTest::TearDown();
    }
    // The kit's report of the 302 with a Contact and one Diversion.
    void Redirected() {
        std::deque<ssc_header> headers;
        ssc_header& status = headers.emplace_back();
        status.id = sipkit::SSC_H_STATUS;
        status.number = 302;
        ssc_header& contact = headers.emplace_back();
        contact.id = sipkit::SSC_H_CONTACT;
        contact.uri.user = "moved";
        contact.uri.host = "192.0.2.8";
        contact.uri.port = 5070;
        ssc_header& diversion = headers.emplace_back();
        diversion.id = sipkit::SSC_H_DIVERSION;
        diversion.uri.user = "service";
        diversion.uri.host = "192.0.2.5";
        diversion.params = "reason=unconditional;counter=1";
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication,
                                          sipkit::kInvite + sipkit::kCo, userAgent->Id, call->ConnId);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders(headers));
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
    }
};

TEST_F(KGwRedirectTest, TheNewCallTakesTheChannelTheIdentitiesAndTheDiversions) {
    KGwEventScript events;
    const KGwSdpMedia& old = *call->Sdp->Media.front();
    Redirected();
    EXPECT_TRUE(events.Codes().empty()) << "the redirected call does not fail";
    EXPECT_EQ(call->State, CALL_STATE_CLOSING);
    KGwCall* forward = manager.GetChannel(0)->Call;
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(forward, call);
    EXPECT_EQ(manager.GetChannel(*call), nullptr) << "the old call lost the channel";
    EXPECT_EQ(forward->State, CALL_STATE_OUTGOING_SENT);
    EXPECT_EQ(stack.Operations().back(), "SendInviteRequest");
    EXPECT_EQ(forward->RemoteParty.User, "moved");
    EXPECT_EQ(forward->RemoteParty.Host, "192.0.2.8");
    EXPECT_EQ(forward->RemoteParty.Port, 5070);
    EXPECT_EQ(forward->LocalParty().User, "gateway");
    EXPECT_EQ(forward->ProxyAddress.Host, "192.0.2.66");
    EXPECT_EQ(forward->MaxForwards, 17);
    EXPECT_EQ(forward->Transport, kTransportUdp);
    ASSERT_EQ(forward->DiversionsOut.size(), 1u);
    EXPECT_EQ(forward->DiversionsOut[0].user, "service");
    EXPECT_EQ(forward->DiversionsOut[0].reason, "unconditional");

    ASSERT_EQ(forward->Sdp->Media.size(), 1u);
    const KGwSdpMedia& media = *forward->Sdp->Media.front();
    EXPECT_NE(media.LocalRtpPort, old.LocalRtpPort) << "a port of its own";
    EXPECT_NE(media.LocalRtpPort, 0);
    EXPECT_EQ(media.LocalRtpAddress.Text, "192.0.2.1");
    EXPECT_EQ(media.SdpRtpAddress.Text, "198.51.100.1");
    EXPECT_EQ(media.SdpRtpPort, media.LocalRtpPort);
    EXPECT_EQ(media.SdpRtcpPort, media.LocalRtpPort + 1);
    EXPECT_EQ(media.LocalRtcpPort, media.LocalRtpPort + 1);
    EXPECT_EQ(media.MediaMode, uint32_t(kgmmSendOnly));
    EXPECT_EQ(media.PacketTime, 30u);
    EXPECT_TRUE(media.LocalRtcpMux);
    EXPECT_EQ(media.LocalAttributes, "a=x-test:1");
    EXPECT_EQ(media.CustomCodecs, (std::vector<KVoIPCodecIndex>{kvciG729, kvciG711A}));
}

// What stops the new call leaves the channel with the redirected call, whose
// failure the application hears of; no half-made call is left.
TEST_F(KGwRedirectTest, ARedirectionThatCannotBeFollowedFailsTheCall) {
    const struct {
        const char* what;
        bool noPort;
        int inviteResult;
    } cases[] = {
        {"no free media port", true, 0},
        {"INVITE not built", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        call->State = CALL_STATE_OUTGOING_SENT;
        manager.GetChannel(0)->SetCall(call);
        KGwRtpAddress& rtp = manager.RtpAddresses.front();
        rtp.MaxRtp = c.noPort ? rtp.MinRtp : uint16_t(10010);
        stack.result = c.inviteResult;
        KGwEventScript events;
        KLogMark mark;
        Redirected();
        const KVoIPStatusEventMsg failed = events.Next<KVoIPStatusEventMsg>(KGwEvtId::CALL_FAIL);
        EXPECT_EQ(failed.status_code, 302);
        EXPECT_EQ(manager.GetChannel(0)->Call, call);
        EXPECT_EQ(call->State, CALL_STATE_CLOSING);
        EXPECT_EQ(userAgent->CallsCount(), 1u) << "the new call is gone again";
        if (c.noPort) {
            EXPECT_EQ(mark.Count("Creating forward call: Failed to get free media port (callid="), 1u);
        }
        stack.result = 0;
    }
}

}  // namespace
}  // namespace gwtest
