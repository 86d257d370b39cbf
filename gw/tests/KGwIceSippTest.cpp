// A call whose media runs ICE, end to end: MAKE_CALL offers the gateway's
// host candidate to sipp, sipp answers with the credentials and host
// candidate of libnice's own agent (controlled, on 127.0.0.1), the checks
// leave and come back through the media server stand-in's relay as the SIP
// device forwards them (STUN_MESSAGE_TX out, STUN_MESSAGE_RX in), and the
// pending MEDIA_START names the agent's host candidate.

#include <yaml-cpp/yaml.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "gw/KGwIce.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserApplicationCallback.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwSippTest.h"
#include "gw/tests/KGwTestSupport.h"
#include "platform/mediaserver/KMediaServerIceRelay.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"
#include "tests/support/KNiceAgentPeer.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using namespace voip;
using mediaserver::KMediaServerIceRelay;
using sipkit::test::KScriptedSipApplication;
using sipkit::test::KSipp;

constexpr uint32_t kChannel = 0;

// An even UDP port on 127.0.0.1 that nothing holds now, for the media: the
// relay binds it when the first check leaves.
uint16_t FreeMediaPort() {
    // FreePort vouches for the port it returns, but clearing the low bit may name its neighbour:
    // 40001 becomes 40000, which another socket may hold. Hence the bind of the even port itself.
    // After 64 failed attempts the result is 0, which SetUp treats as an error.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint16_t port = uint16_t(KSipp::FreePort() & ~1u);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        // A socket that could not be created gives -1, so bind fails too and the attempt counts as
        // not free.
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        close(fd);
        if (free && port >= 1024)
            return port;
    }
    return 0;
}

class KGwIceSippTest : public KGwSippTest {
protected:
    void SetUp() override {
        if (!OnTheKit())
            return;
        manager.SetMakeCallHandler();
        manager.SetCallCommandHandlers();
        port = KScriptedSipApplication::LocalPort('U');
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(
            "{Codecs: [G711A], EnableRtcp: false, CertificateFile: '', ListenPort: " + std::to_string(port) + "}"));
        Ready();
        ASSERT_EQ(KGwPJManager::Instance().Start(), 0);
        KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        // The range begins at the port just found free and NextPort points at it. With 40000
        // found, the range is 40000 to 40002.
        rtp.MinRtp = rtp.NextPort = FreeMediaPort();
        ASSERT_NE(rtp.MinRtp, 0);
        rtp.MaxRtp = uint16_t(rtp.MinRtp + 2);
        manager.RtpAddresses.push_back(rtp);
        KGwInterfaceAddress address = Address("127.0.0.1");
        address.UdpPort = port;
        userAgent = manager.AddUserAgent(address);
        userAgent->AddProfile("127.0.0.1");
        app.Forward(&KGwUserApplicationCallback);
        // The SIP device's part: a check to send goes to the media server,
        // what the media server received comes back as a command.
        relay = std::make_unique<KMediaServerIceRelay>([](const comm::KEnvelope& e) {
            KVoipStunMessageMsg record;
            // The relay hands out a const envelope, so the record is read from a copy.
            comm::KEnvelope copy = e;
            copy.GetPayload(record);
            KGwEventScript::Command(KGwCmdId::STUN_MESSAGE_RX, e.id, record);
        });
        // The answer runs in the thread that raised the event, outside the script's lock. The
        // event's id goes along with the request, and the callback above uses the id of what comes
        // back as the command's channel.
        events.On(KGwEvtId::STUN_MESSAGE_TX, [this](comm::KEnvelope& e) {
            KVoipStunMessageMsg record;
            e.GetPayload(record);
            comm::KEnvelope request(KMediaServerIceRelay::VoIPModule, KMediaServerIceRelay::StunRequestCode, 0,
                                    e.id, record);
            relay->Relay(request);
        });
    }
    void TearDown() override {
        if (!KSipp::Available())
            return;
        // The answer dereferences relay, so it is taken out before the relay is destroyed.
        // Completions still under way then get up to 10 s to finish before the host is shut down.
        events.On(KGwEvtId::STUN_MESSAGE_TX, nullptr);
        relay.reset();
        EXPECT_TRUE(KGwIce::WaitCompletionsIdle(10000));
        app.Forward(nullptr);
        KGwPJManager::Instance().Shutdown();
        // Names KGwManagerTest directly, so a TearDown added to KGwSippTest would not run here.
        KGwManagerTest::TearDown();
    }
    // The first full MEDIA_START within 30 s (a loaded machine retransmits
    // checks); false when none came.
    bool WaitMediaStart(KVoipMediaStartMsg& start) {
        // Each round waits up to kWait, 10 s, which makes the 30 s. A start with pre_media set is
        // consumed and uses up a round as well.
        for (int round = 0; round < 3; ++round) {
            comm::KEnvelope event;
            if (!events.WaitFor(KGwEvtId::MEDIA_START, &event))
                continue;
            event.GetPayload(start);
            if (!start.pre_media)
                return true;
        }
        return false;
    }

    std::unique_ptr<KMediaServerIceRelay> relay;
    uint16_t port = 0;
};

TEST_F(KGwIceSippTest, CallToALibniceAgentStartsTheMediaOnTheAgentsHostCandidate) {
    // Created before sipp, because sipp's answer is made of this agent's credentials and
    // candidate.
    vx9test::KNiceAgentPeer agent(false, 1);
    ASSERT_TRUE(agent.WaitGathered());
    const auto theirs = agent.LocalCandidates();
    ASSERT_FALSE(theirs.empty());
    // The scenario takes a single candidate, so the first one has to be the loopback address the
    // relay can reach.
    const auto& host = theirs.front();
    ASSERT_EQ(host.host, "127.0.0.1");
    KSipp sipp({"-sf", KSipp::Scenario("uas_ice.xml"), "-m", "1", "-key", "ufrag", agent.Ufrag(), "-key", "pwd",
                agent.Password(), "-key", "foundation", host.foundation, "-key", "priority",
                std::to_string(host.priority), "-key", "port", std::to_string(host.port)},
               port, "127.0.0.2");
    // sipp must be listening before MAKE_CALL sends the INVITE.
    ASSERT_TRUE(ListeningOn127002(port));
    KLogMark mark;

    KVoIPSeizeMsg seize;
    seize.orig_addr = "gateway";
    seize.dest_addr = "service";
    seize.network_dest_addr = "127.0.0.2";
    seize.media.emplace_back();
    seize.media.back().ice_stun_server = "<local_only>";
    ASSERT_EQ(KGwEventScript::Command(KGwCmdId::MAKE_CALL, kChannel, seize), ksSuccess);
    // The offer's credentials and candidates reach the agent as the
    // signalling of its own side would carry them.
    uint32_t callId = 0, iceId = 0;
    uint16_t localPort = 0;
    {
        // The gateway's own threads work on the call too, so it is read under the manager's lock.
        // What is needed later is copied into locals; the call pointer is not used after this
        // block.
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwCall* call = manager.GetChannel(kChannel)->Call;
        ASSERT_NE(call, nullptr);
        ASSERT_TRUE(call->Sdp && !call->Sdp->Media.empty());
        KGwSdpMedia& media = *call->Sdp->Media.front();
        ASSERT_TRUE(media.Ice);
        KGwIce& ice = *media.Ice;
        EXPECT_EQ(ice.Controlling, 1u) << "the caller controls";
        std::vector<vx9test::KNiceAgentPeer::Candidate> ours;
        for (const KIceCandidate& c : ice.LocalCandidates)
            ours.push_back({c.ComponentId, c.Foundation.c_str(), c.Priority, c.Address.Host.c_str(), c.Address.Port});
        ASSERT_FALSE(ours.empty());
        agent.SetRemote(ice.LocalUfrag.c_str(), ice.LocalPassword.c_str(), ours);
        callId = call->UniqueCallId, iceId = ice.Id;
        localPort = media.LocalRtpPort;
    }
    // CONNECT shows that sipp's answer has arrived, and with it the agent's candidate for the
    // checks.
    ASSERT_TRUE(events.WaitFor(KGwEvtId::CONNECT));

    KVoipMediaStartMsg start;
    ASSERT_TRUE(WaitMediaStart(start)) << sipp.Messages();
    EXPECT_TRUE(agent.WaitReady()) << "the agent's component did not become ready";
    EXPECT_EQ(start.kind, uint32_t(KVoipMediaStartMsg::Rtp));
    EXPECT_EQ(start.rtp.remote_rtp_addr, "127.0.0.1");
    // The port must be the one given to sipp as a key: it went out in the SDP answer, passed the
    // checks and came back in MEDIA_START.
    EXPECT_EQ(start.rtp.remote_rtp_port, host.port);
    EXPECT_EQ(start.rtp.local_rtp_addr, "127.0.0.1");
    EXPECT_EQ(start.rtp.local_rtp_port, localPort);
    // Both counters above zero show that the checks travelled through the relay in both
    // directions.
    EXPECT_GT(relay->Sent(), 0u);
    EXPECT_GT(relay->Delivered(), 0u);
    // Lets outstanding completions finish before the log is read, so that a second selection would
    // be counted as well.
    ASSERT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    const std::string selected =
        "Selected candidate (callid=" + std::to_string(callId) + ", ice=" + std::to_string(iceId) + ", local [";
    size_t lines = 0;
    // The line must name this call and this session. The first pattern closes the local part and
    // the second the remote part, so the type is checked at both ends; exactly one such line may
    // exist.
    for (const std::string& line : mark.Lines())
        if (line.find(selected) != std::string::npos) {
            ++lines;
            EXPECT_NE(line.find("type=0], remote ["), std::string::npos) << line;
            EXPECT_NE(line.find("type=0])"), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 1u);

    KVoIPDisconnectMsg disconnect;
    disconnect.status_code = 0;
    EXPECT_EQ(KGwEventScript::Command(KGwCmdId::DISCONNECT, kChannel, disconnect), ksSuccess);
    EXPECT_TRUE(events.WaitFor(KGwEvtId::CHANNEL_FREE));
    // sipp was started for one call (-m 1), so it ends by itself after the disconnect. A result of
    // 0 means that the whole scenario ran as written, including the end of the call.
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

}  // namespace
}  // namespace gwtest
