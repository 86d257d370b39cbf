// The ICE session of a media line: against libnice's own agent, with the
// checks relayed by the media server stand-in from the media's port (what
// the SIP device forwards as STUN_MESSAGE_TX and brings back as
// STUN_MESSAGE_RX), the pending MEDIA_START with the agent's host
// candidate; and the Start cases without checks, the restart, a
// completion for a destroyed session, rtcp-mux, and an IPv6 local address.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/tests/KTempDir.h"
#include "gw/KGwApi.h"
#include "gw/KGwCall.h"
#include "gw/KGwIce.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"
#include "gw/tests/KGwTestSupport.h"
#include "platform/mediaserver/KMediaServerIceRelay.h"
#include "tests/support/KGwIceLine.h"
#include "tests/support/KNiceAgentPeer.h"
#include "tests/support/KPreloadedDeathTest.h"
#include "tests/support/KTsharkFile.h"
#include "tests/support/KUdpPcapFile.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPMediaRecords.h"

namespace gwtest {
namespace {

using namespace voip;

// The events the gateway raised, and the relay that carries the ICE ones.
struct KEvents {
    // Guards the recorded starts and the two counters, which the gateway's threads write and the
    // test reads. Every event recorded under it is followed by a notify on changed; STUN messages
    // are passed on without it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<KVoipMediaStartMsg> mediaStarts;
    int mediaStops = 0;
    int mediaUpdates = 0;
    // Null drops the checks the gateway wants to send, as in the tests that need a session which
    // never gets an answer.
    mediaserver::KMediaServerIceRelay* relay = nullptr;
    // What leaves and arrives at the media's port, when set.
    vx9test::KUdpPcapFile* capture = nullptr;

    // Returns at once when a full start is already recorded. Starts with pre_media set do not end
    // the wait.
    bool WaitForMediaStart(std::chrono::seconds bound) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, bound, [this] {
            for (const auto& m : mediaStarts)
                if (!m.pre_media)
                    return true;
            return false;
        });
    }
    // The pointer reaches into mediaStarts and outlives the lock, so it holds only until the
    // vector grows or is cleared. Null when no full start has been recorded.
    const KVoipMediaStartMsg* FullStart() {
        std::lock_guard hold(lock);
        for (const auto& m : mediaStarts)
            if (!m.pre_media)
                return &m;
        return nullptr;
    }
};
// OnEvent is a plain function without a context argument and finds the running test's events here.
// It does not check for null, so this is set before the handler is registered and cleared after it
// is removed.
KEvents* current = nullptr;

// Runs in the thread that raised the event. A STUN message goes straight to the relay and returns
// before events.lock is taken, so the relay is never called with that lock held. The media events
// are recorded under it and wake the waiting test.
int OnEvent(comm::KEnvelope& e) {
    KEvents& events = *current;
    if (e.code == KGwEvtId::STUN_MESSAGE_TX) {
        // The SIP device's forwarding: the media server sends it.
        KVoipStunMessageMsg record;
        e.GetPayload(record);
        // An outgoing check: the local address is the source and the remote one the destination.
        // Deliver() writes them the other way round.
        if (events.capture)
            events.capture->Add(record.local_addr.c_str(), record.local_port, record.remote_addr.c_str(),
                                record.remote_port, record.packet.data(), record.packet.size());
        comm::KEnvelope request(3, mediaserver::KMediaServerIceRelay::StunRequestCode, 0, e.id, record);
        if (events.relay)
            events.relay->Relay(request);
        return 0;
    }
    std::lock_guard hold(events.lock);
    if (e.code == KGwEvtId::MEDIA_START) {
        KVoipMediaStartMsg record;
        e.GetPayload(record);
        events.mediaStarts.push_back(record);
    } else if (e.code == KGwEvtId::MEDIA_UPDATE) {
        ++events.mediaUpdates;
    } else if (e.code == KGwEvtId::MEDIA_STOP) {
        ++events.mediaStops;
    }
    // Also reached by codes that are not recorded; the waiters check their own condition again and
    // go on waiting.
    events.changed.notify_all();
    return 0;
}

// Sets up one call with one media line by hand, without SIP signalling, so that a test can drive
// the line's ICE session directly. The gateway's STUN output reaches the test through OnEvent, and
// Deliver() brings the replies back into the call.
class KGwIceTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(
            YAML::Load("{Codecs: [G711A], EnableRtcp: false, CertificateFile: ''}"));
        Ready();
        // Set before the handler is registered, because an event may come as soon as it is.
        current = &events;
        GwRegisterEventHandler(&OnEvent);
        ASSERT_EQ(KGwPJManager::Instance().Start(), 0);
        KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        // The call is wired by hand in the order its parts depend on each other: the profile, the
        // call, its SDP, then the channel that holds it.
        call = userAgent->AddCall(userAgent->AddProfile("127.0.0.1"), 0xFFFF);
        call->Sdp = std::make_unique<KGwSdp>(call);
        manager.GetChannel(0)->SetCall(call);
        call->PendingCommand = KGwAsynCmdId::MAKE_CALL;  // we offer: controlling
        media = &call->Sdp->AddMedia();
        media->MediaProfile = 0;
        // Without RTCP the session has one component. The test of the RTCP values switches it on
        // and gets two.
        media->RtcpEnabled = false;
        media->LocalRtpAddress = {"127.0.0.1", 0};
        // A port found free on loopback rather than one from the 10000 to 10100 range above,
        // because the relay has to bind it for real.
        media->LocalRtpPort = vx9test::FreeLoopbackUdpPort();
        media->PreparedMessage.kind = KVoipMediaStartMsg::Rtp;
    }
    void TearDown() override {
        // A failure's UPDATE runs on the asynchronous thread first.
        EXPECT_TRUE(manager.AsynchronousQueue().WaitIdle(10000));
        {
            // The block gives the manager's lock back before Shutdown, so that the host does not
            // have to stop while this thread holds it.
            rozozi::KContextMutex hold(manager.ManagerLock);
            manager.IndCallClosed(*call);
        }
        // The host stops while the handler and current are still in place, so an event raised
        // during the shutdown still finds its target.
        KGwPJManager::Instance().Shutdown();
        GwRegisterEventHandler(nullptr);
        current = nullptr;
        KGwManagerTest::TearDown();
    }
    // What the STUN_MESSAGE_RX command does with the media server's event.
    void Deliver(const comm::KEnvelope& event) {
        KVoipStunMessageMsg msg;
        comm::KEnvelope copy = event;
        copy.GetPayload(msg);
        // An arriving message: the remote address is the source, so that the capture shows it as a
        // packet to our port.
        if (events.capture)
            events.capture->Add(msg.remote_addr.c_str(), msg.remote_port, msg.local_addr.c_str(), msg.local_port,
                                msg.packet.data(), msg.packet.size());
        // Taken for each message. A test that waits for checks must therefore not hold this lock
        // itself, or no reply would get into the call.
        rozozi::KContextMutex hold(manager.ManagerLock);
        call->StunMessageReceived(msg.media_context_id, msg.local_addr, msg.local_port, msg.remote_addr,
                                  msg.remote_port, msg.rtcp ? STUN_RTCP : STUN_RTP, msg.packet.data(),
                                  msg.packet.size());
    }

    // Our offer to a controlled libnice agent on host, its answer, the
    // checks through the relay; the MEDIA_START that follows (null when
    // none came in time).
    const KVoipMediaStartMsg* Negotiate(vx9test::KNiceAgentPeer& peer, const char* host) {
        EXPECT_TRUE(peer.WaitGathered());
        {
            // Preparation and Start run under the manager's lock, and the block ends before the
            // wait for MEDIA_START: Deliver() needs the same lock for every reply.
            rozozi::KContextMutex hold(manager.ManagerLock);
            if (media->InitIce() != 0)
                return nullptr;
            KGwIce* ice = media->Ice.get();
            vx9test::ExchangeDescriptions(*ice, peer, host);
            {
                // The media lock is taken inside the manager's lock and released again before
                // Start. The pending event has to be in place by then, because it is what a
                // successful run reports, and a run can succeed at once.
                rozozi::KContextMutex mediaHold(media->MediaLock);
                media->PendingMediaEvent = KGwEvtId::MEDIA_START;
            }
            if (ice->Start() != 0)
                return nullptr;
        }
        if (!events.WaitForMediaStart(std::chrono::seconds(30)))
            return nullptr;
        // The start may be recorded while its completion is still running, so the result is read
        // once that has finished.
        EXPECT_TRUE(KGwIce::WaitCompletionsIdle(10000));
        return events.FullStart();
    }

    KEvents events;
    KGwUserAgent* userAgent = nullptr;
    KGwCall* call = nullptr;
    KGwSdpMedia* media = nullptr;
};

// tshark on the capture of the checks at our port: the nominating check
// of ours (USE-CANDIDATE with ICE-CONTROLLING, MESSAGE-INTEGRITY and
// FINGERPRINT) answered 0x0101 by the agent, a check of the agent's
// answered 0x0101 by us, no malformed STUN.
void ExpectDecodedChecks(const std::string& file, uint16_t ourPort) {
    // Begins at -1, so a status that was never written cannot pass for success.
    int status = -1;
    // One line per packet with the five fields in this order, separated by tabs. The loop below
    // reads them in the same order.
    const std::string text = rozozi::test::TsharkFields(
        file, {"udp.srcport", "udp.dstport", "stun.type", "stun.id", "stun.att.type"}, &status);
    ASSERT_EQ(status, 0) << text;
    // One captured packet. ours tells the direction, and id is the STUN transaction id that ties a
    // response to its request.
    struct Frame {
        bool ours;
        std::string type, id, attributes;
    };
    std::vector<Frame> frames;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string source, destination;
        Frame f;
        std::getline(fields, source, '\t');
        std::getline(fields, destination, '\t');
        std::getline(fields, f.type, '\t');
        std::getline(fields, f.id, '\t');
        std::getline(fields, f.attributes, '\t');
        // Direction is decided by the source port alone. The check after it makes sure that a
        // packet not sent from our port was at least sent to it.
        f.ours = source == std::to_string(ourPort);
        EXPECT_TRUE(f.ours || destination == std::to_string(ourPort)) << line;
        frames.push_back(f);
    }
    // A check counts as answered when a success response (0x0101) with the same transaction id
    // went in the opposite direction. Without the comparison of directions, a response of the
    // wrong side could match.
    auto answered = [&](const Frame& check) {
        for (const Frame& f : frames)
            if (f.ours != check.ours && f.type == "0x0101" && f.id == check.id)
                return true;
        return false;
    };
    auto has = [](const Frame& f, const char* attribute) { return f.attributes.find(attribute) != std::string::npos; };
    size_t nominating = 0, theirs = 0;
    for (const Frame& f : frames) {
        // Leaves the binding requests; the responses are looked up by answered().
        if (f.type != "0x0001")
            continue;
        // 0x0025 is USE-CANDIDATE, the mark of a nominating check. Required with it are 0x802a
        // ICE-CONTROLLING, 0x0008 MESSAGE-INTEGRITY, 0x8028 FINGERPRINT and 0x0024 PRIORITY.
        if (f.ours && has(f, "0x0025")) {
            ++nominating;
            EXPECT_TRUE(has(f, "0x802a") && has(f, "0x0008") && has(f, "0x8028") && has(f, "0x0024")) << f.attributes;
            EXPECT_TRUE(answered(f)) << "our nominating check " << f.id;
        } else if (!f.ours) {
            // One that came just before the capture ended may still wait
            // for its answer.
            theirs += answered(f);
        }
    }
    EXPECT_GE(nominating, 1u) << text;
    EXPECT_GE(theirs, 1u) << "no check of the agent answered: " << text;
    // A second pass with a filter for packets that are malformed or not STUN at all. Empty output
    // means that every captured packet decoded as STUN.
    const std::string malformed = rozozi::test::TsharkFrames(file, "_ws.malformed || !stun", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(malformed, "") << malformed;
}

// Goes through the steps of Negotiate() one by one to check the session between them, then starts
// the same session again without new candidates.
TEST_F(KGwIceTest, ALibniceAgentAsThePeerGetsThePendingMediaStartOnItsHostCandidate) {
    mediaserver::KMediaServerIceRelay relay([this](const comm::KEnvelope& e) { Deliver(e); });
    events.relay = &relay;
    KTempDir dir;
    const std::string file = dir / "checks.pcap";
    vx9test::KUdpPcapFile capture(file);
    events.capture = &capture;
    vx9test::KNiceAgentPeer peer(false, 1);
    ASSERT_TRUE(peer.WaitGathered());
    KLogMark mark;
    KGwIce* ice = nullptr;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        ASSERT_EQ(media->InitIce(), 0);
        ice = media->Ice.get();
        // Follows from the pending MAKE_CALL set in SetUp: the side that offers takes the
        // controlling role.
        ASSERT_EQ(ice->Controlling, 1u);
        ASSERT_EQ(ice->ComponentCount, 1);
        ASSERT_EQ(ice->LocalCandidates.size(), 1u);
        const KIceCandidate& host = ice->LocalCandidates.front();
        // The standard priority formula with type preference 126 for a host candidate, local
        // preference 65535 and component 1: 126 * 2^24 + 65535 * 2^8 + (256 - 1) = 2130706431.
        EXPECT_EQ(host.Priority, 2130706431u);
        EXPECT_EQ(host.Address.Host, "127.0.0.1");
        EXPECT_EQ(host.Address.Port, media->LocalRtpPort);
        // The SDP answer of the agent: its credentials and candidates.
        vx9test::ExchangeDescriptions(*ice, peer, "127.0.0.1");
        ASSERT_FALSE(ice->ProposedRemoteCandidates.empty());
        {
            // Set before Start, so that the completion finds the event it has to raise.
            rozozi::KContextMutex mediaHold(media->MediaLock);
            media->PendingMediaEvent = KGwEvtId::MEDIA_START;
        }
        ASSERT_EQ(ice->Start(), 0);
    }
    ASSERT_TRUE(events.WaitForMediaStart(std::chrono::seconds(30)));
    EXPECT_TRUE(peer.WaitReady()) << "the agent's component did not become ready";
    // After this the log lines and the pending event are final for the first run.
    ASSERT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    const KVoipMediaStartMsg* start = events.FullStart();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->rtp.remote_rtcp_port, 0) << "RTCP is off";
    // The agent may have gathered several candidates, so a match of address and port with one of
    // them is enough.
    const auto theirs = peer.LocalCandidates();
    bool hostOfTheAgent = false;
    for (const auto& c : theirs)
        hostOfTheAgent |= c.host == start->rtp.remote_rtp_addr.c_str() && c.port == start->rtp.remote_rtp_port;
    EXPECT_TRUE(hostOfTheAgent) << start->rtp.remote_rtp_addr.c_str() << ":" << start->rtp.remote_rtp_port;
    EXPECT_EQ(start->rtp.local_rtp_addr, "127.0.0.1");
    EXPECT_EQ(start->rtp.local_rtp_port, media->LocalRtpPort);
    EXPECT_EQ(start->rtp.remote_rtp_ip_version, 4);
    EXPECT_EQ(mark.Count("Selected candidate (callid=" + std::to_string(call->UniqueCallId) + ", ice=" +
                         std::to_string(ice->Id) + ", local ["),
              1u);
    bool hostTypes = false;
    for (const std::string& line : mark.Lines())
        if (line.find("Selected candidate") != std::string::npos)
            hostTypes = line.find("type=0], remote [") != std::string::npos &&
                        line.find("type=0])") != std::string::npos;
    EXPECT_TRUE(hostTypes);
    EXPECT_GT(relay.Sent(), 0u);
    EXPECT_GT(relay.Delivered(), 0u);
    // The successful run has used up the pending event; left in place, it could be raised a second
    // time.
    EXPECT_EQ(media->PendingMediaEvent, 0u);
    // Detached before the file is closed: the agent may go on sending, and OnEvent and Deliver()
    // would still add packets.
    events.capture = nullptr;
    ASSERT_TRUE(capture.Close());
    ExpectDecodedChecks(file, media->LocalRtpPort);

    // The same remote SDP again: success at once on the selected pair,
    // without a check.
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        {
            // A different event than in the first run, so that the counter of updates shows the
            // second run's report apart from the first one's.
            rozozi::KContextMutex mediaHold(media->MediaLock);
            media->PendingMediaEvent = KGwEvtId::MEDIA_UPDATE;
        }
        ASSERT_EQ(ice->Start(), 0);
    }
    ASSERT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    EXPECT_EQ(mark.Count("There is no proposed remote candidate, but there is remote candidates (callid="), 1u);
    // The mark was set before the first run, so the count covers both: one completion after real
    // checks and one without.
    EXPECT_EQ(mark.Count("ICE completed (callid=" + std::to_string(call->UniqueCallId) + ")"), 2u);
    {
        std::lock_guard hold(events.lock);
        EXPECT_EQ(events.mediaUpdates, 1);
    }
    // The relay is a local of this test and the fixture's events outlive it, so the pointer is
    // cleared first.
    events.relay = nullptr;
}


// RTCP on its own port or on the RTP port: the agent checks one component,
// the gateway offered two.
TEST_F(KGwIceTest, WithoutAnRtcpPairTheRemoteRtcpValuesAreCleared) {
    // With rtcp-mux, RTCP shares the RTP port: no notice is written and RTCP stays on. Without it,
    // the second component has no pair, which gives one notice and switches RTCP off for the line.
    struct Case {
        bool mux;
        size_t notices;
        bool rtcpAfter;
    } cases[] = {{true, 0, true}, {false, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mux ? "rtcp-mux on both sides" : "no rtcp-mux");
        mediaserver::KMediaServerIceRelay relay([this](const comm::KEnvelope& e) { Deliver(e); });
        events.relay = &relay;
        {
            // The second case reuses the fixture's media line, so whatever the first one changed
            // is set again here. A session left from before is taken off the host first and
            // destroyed after that; in the first case there is none yet.
            rozozi::KContextMutex hold(manager.ManagerLock);
            if (media->Ice)
                KGwPJManager::Instance().IceRemoved(media->Ice.get());
            media->Ice.reset();
            media->RtcpEnabled = true;
            media->LocalRtcpPort = uint16_t(media->LocalRtpPort + 1);
            media->LocalRtcpAddress = media->LocalRtpAddress;
            media->LocalRtcpMux = media->RemoteRtcpMux = c.mux;
            // Stale values placed in the prepared message. They must be gone from the MEDIA_START,
            // which tells clearing them apart from never having set them.
            media->PreparedMessage.rtp.remote_rtcp_addr = "192.0.2.99";
            media->PreparedMessage.rtp.remote_rtcp_port = 7777;
            // Otherwise the start of the previous case would end the next wait at once.
            std::lock_guard clear(events.lock);
            events.mediaStarts.clear();
        }
        // One component on the agent's side, while RtcpEnabled gives the gateway's session two.
        vx9test::KNiceAgentPeer peer(false, 1);
        KLogMark mark;
        const KVoipMediaStartMsg* start = Negotiate(peer, "127.0.0.1");
        ASSERT_NE(start, nullptr);
        // Both cases offer two components; the mux flags change what happens when RTCP gets no
        // pair, not what is offered.
        EXPECT_EQ(media->Ice->ComponentCount, 2);
        EXPECT_EQ(start->rtp.remote_rtcp_addr, "");
        EXPECT_EQ(start->rtp.remote_rtcp_port, 0);
        EXPECT_EQ(start->rtp.remote_rtcp_ip_version, kIpVersionNone);
        // The mark is created anew for each case, so the notice of one case is not counted in the
        // other.
        EXPECT_EQ(mark.Count("ICE didn't negociate RTCP"), c.notices);
        EXPECT_EQ(media->RtcpEnabled, c.rtcpAfter);
        events.relay = nullptr;
    }
}

// An IPv6 local address of the interface with index 3 reaches the media
// server with "%3" after it; the interface's name goes along.
TEST_F(KGwIceTest, AnIpv6SelectedLocalAddressCarriesItsInterfaceIndex) {
    mediaserver::KMediaServerIceRelay relay([this](const comm::KEnvelope& e) { Deliver(e); });
    events.relay = &relay;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        // The address has to agree in three places: the RTP range, the host's interface list,
        // which supplies the index and the name, and the media line itself.
        manager.RtpAddresses.front().Address = "::1";
        KGwInterfaceAddress lo;
        lo.Address = "::1";
        lo.IPv6 = true;
        // An index chosen for the test, so that the expected suffix %3 can have come from this
        // entry alone.
        lo.ScopeId = 3;
        lo.InterfaceName = "lo";
        manager.HostAddresses.push_back(lo);
        media->LocalRtpAddress = {"::1", 0};
    }
    vx9test::KNiceAgentPeer peer(false, 1, "::1");
    const KVoipMediaStartMsg* start = Negotiate(peer, "::1");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->rtp.local_rtp_addr, "::1%3");
    EXPECT_EQ(start->rtp.local_rtp_iface_addr, "lo");
    EXPECT_EQ(start->rtp.local_rtp_ip_version, 6);
    // The remote address stays without a suffix: the interface index is a matter of the local
    // side.
    EXPECT_EQ(start->rtp.remote_rtp_addr, "::1");
    EXPECT_EQ(start->rtp.remote_rtp_ip_version, 6);
    events.relay = nullptr;
}

// Start without checks, and the completions that are dropped.
TEST_F(KGwIceTest, StartWithoutCandidatesAndCompletionsOfAnOldRunOrAGoneSession) {
    KLogMark mark;
    // Held for the whole test, since it works on the session directly. No relay is set, so the
    // checks sent after Start are dropped and the session cannot succeed by itself.
    rozozi::KContextMutex hold(manager.ManagerLock);
    ASSERT_EQ(media->InitIce(), 0);
    KGwIce& ice = *media->Ice;
    // The part of the log text that names this session, such as "(callid=7, ice=3)". Where a line
    // goes on after the ice value, the closing bracket is cut off with substr.
    const std::string tag = "(callid=" + std::to_string(call->UniqueCallId) + ", ice=" + std::to_string(ice.Id) + ")";
    // No remote candidates at all: 1.
    EXPECT_EQ(ice.Start(), 1);
    EXPECT_EQ(mark.Count("There is no proposed and remote candidates " + tag), 1u);

    // A candidate with valid values but no agent behind it, enough for Start to begin checking.
    KIceCandidate remote;
    remote.Address.Host = "127.0.0.1";
    remote.Address.Port = 9;
    remote.Priority = 2130706431u;
    remote.Foundation = "1";
    ice.RemoteUfrag = "peer";
    ice.RemotePassword = "peerpasswordpeerpassword";
    ice.AddRemoteCandidate(remote);
    ASSERT_EQ(ice.Start(), 0);
    EXPECT_TRUE(ice.Started);
    // New candidates: a restart. A completion of the old run that comes
    // after it is not reported.
    const uint32_t oldRun = ice.Run;
    // The same candidate proposed again is enough to make the next Start a restart instead of a
    // success on the old pair.
    ice.AddRemoteCandidate(remote);
    ASSERT_EQ(ice.Start(), 0);
    EXPECT_NE(ice.Run, oldRun);
    // Reports a failure with the old run's number. If it were taken, it would stop the media of
    // the run that has just begun.
    KGwIce::OnIceComplete(ice.Id, 1, oldRun);
    ASSERT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    EXPECT_EQ(mark.Count("OnIceComplete negotiation " + tag.substr(0, tag.size() - 1)), 0u);
    EXPECT_EQ(events.mediaStops, 0);
    // The current run's failure stops the media.
    KGwIce::OnIceComplete(ice.Id, 1, ice.Run);
    ASSERT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    EXPECT_EQ(mark.Count("Failed to negotiate ICE stream transport " + tag.substr(0, tag.size() - 1) +
                         ", status=1)"),
              1u);
    // One stop, from the current run's failure; the dropped completion added none.
    EXPECT_EQ(events.mediaStops, 1);
    // Counting starts afresh, because the failure above has already written lines that the last
    // check looks for.
    mark = KLogMark();

    // A completion for a destroyed session is dropped as well.
    const uint32_t gone = ice.Id, run = ice.Run;
    // The host forgets the session before it is destroyed, so that it keeps no pointer to it.
    KGwPJManager::Instance().IceRemoved(&ice);
    media->Ice.reset();
    KGwIce::OnIceComplete(gone, 1, run);
    ASSERT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    EXPECT_EQ(mark.Count("OnIceComplete negotiation"), 0u);
    // Still the one stop from before, so the late completion had no effect.
    EXPECT_EQ(events.mediaStops, 1);
}

// A process that ends with a call whose ICE session is still checking:
// the call goes with the gateway's objects, and the host that registered
// the session and runs its timers is still there when it does.
TEST_F(KGwIceTest, TheProcessEndsWithALiveIceCall) {
    // The style is a global flag of the test program, so the old value is kept and put back for
    // the tests that follow.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // built in this order by the child itself
    // The statement runs in a child process. std::exit destroys the static objects but not the
    // locals and not the fixture, so TearDown never closes the call there and it is still alive
    // when the gateway's statics go. The inner block releases the manager's lock before that.
    EXPECT_EXIT(
        {
            int started = -1;
            {
                rozozi::KContextMutex hold(manager.ManagerLock);
                KIceCandidate remote;
                remote.Address.Host = "127.0.0.1";
                remote.Address.Port = 9;
                remote.Priority = 2130706431u;
                remote.Foundation = "1";
                if (media->InitIce() == 0) {
                    media->Ice->RemoteUfrag = "peer";
                    media->Ice->RemotePassword = "peerpasswordpeerpassword";
                    media->Ice->AddRemoteCandidate(remote);
                    // A Start that failed would leave no live session to test, so the child then
                    // ends with 3 and the expectation of 0 fails. A crash or an abort during the
                    // exit does not give 0 either.
                    started = media->Ice->Start();
                }
            }
            std::exit(started == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(KGwIceTest, RemoteCandidatesAreIpLiteralsAndAtMostSixteen) {
    rozozi::KContextMutex hold(manager.ManagerLock);
    // The session is created without InitIce, since the test needs the list of remote candidates
    // and no local ones.
    KGwIce& ice = *media->CreateIce();
    KIceCandidate named;
    named.Address.Host = "peer.example.com";
    named.Address.Port = 4000;
    ice.AddRemoteCandidate(named);
    EXPECT_TRUE(ice.ProposedRemoteCandidates.empty()) << "a name from an SDP is never resolved";
    for (int n = 0; n < 20; ++n) {
        KIceCandidate c;
        c.Address.Host = "192.0.2." + rozozi::kstring(std::to_string(n + 1).c_str());
        c.Address.Port = 4000;
        ice.AddRemoteCandidate(c);
    }
    EXPECT_EQ(ice.ProposedRemoteCandidates.size(), 16u);
    KIceCandidate v6;
    v6.Address.Host = "2001:db8::1";
    // Makes room first. With 16 entries in the list the IPv6 candidate would be turned away for
    // the number, not for its address.
    ice.RemoveProposedRemoteCandidates();
    ice.AddRemoteCandidate(v6);
    EXPECT_EQ(ice.ProposedRemoteCandidates.size(), 1u);
}

TEST_F(KGwIceTest, StartWithoutALocalCandidateFails) {
    rozozi::KContextMutex hold(manager.ManagerLock);
    // Both lists have to be empty, so that neither the RTP range nor the interfaces offer an
    // address.
    manager.RtpAddresses.clear();
    manager.HostAddresses.clear();
    KLogMark mark;
    EXPECT_EQ(media->InitIce(), 1) << "no address to gather";
    EXPECT_EQ(mark.Count("Failed to add local ICE candidates"), 1u);
    // InitIce has failed but leaves the session in place, so Start can be called on it and reports
    // the missing candidate by itself.
    KGwIce& ice = *media->Ice;
    EXPECT_EQ(ice.Start(), 1);
    EXPECT_EQ(mark.Count("There is no local candidate (callid=" + std::to_string(call->UniqueCallId)), 1u);
}

// Many lines checking at once on the host's one worker and one relay:
// each gets its MEDIA_START with its own agent's host candidate.
TEST_F(KGwIceTest, ManyLinesAtOnceEachStartOnTheirOwnAgent) {
    constexpr size_t kLines = 20;
    // Deliver() feeds the fixture's single call. With many lines, the message's call_id picks the
    // call, and a message whose call is not found is dropped.
    mediaserver::KMediaServerIceRelay relay([this](const comm::KEnvelope& e) {
        KVoipStunMessageMsg msg;
        comm::KEnvelope copy = e;
        copy.GetPayload(msg);
        rozozi::KContextMutex hold(manager.ManagerLock);
        if (KGwCall* c = manager.GetCallByUniqueCallId(msg.call_id))
            c->StunMessageReceived(msg.media_context_id, msg.local_addr, msg.local_port, msg.remote_addr,
                                   msg.remote_port, msg.rtcp ? STUN_RTCP : STUN_RTP, msg.packet.data(),
                                   msg.packet.size());
    });
    events.relay = &relay;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        manager.RemoveChannels();
        manager.VoipChannelCount = manager.InterconnectionChannelCount = 0;
        // Room for 21 channels: the lines below are given the numbers 1 to 20, beside number 0.
        manager.SetChannelCount(kLines + 1, 0);
    }
    // The agents are created first and waited for afterwards, so they gather side by side instead
    // of one after another.
    std::vector<std::unique_ptr<vx9test::KNiceAgentPeer>> peers;
    for (size_t i = 0; i < kLines; ++i)
        peers.push_back(std::make_unique<vx9test::KNiceAgentPeer>(false, 1));
    // Our port of each line and the agent's.
    std::map<uint16_t, uint16_t> agentOf;
    std::vector<KGwCall*> calls;
    for (const auto& peer : peers)
        ASSERT_TRUE(peer->WaitGathered());
    // The ports must differ from each other, because a line's local port is the key that leads
    // back to its agent.
    const std::vector<uint16_t> ports = vx9test::FreeLoopbackUdpPorts(kLines);
    for (size_t i = 0; i < kLines; ++i) {
        rozozi::KContextMutex hold(manager.ManagerLock);
        KGwSdpMedia* line =
            vx9test::OfferIceLine(manager, *userAgent, uint16_t(100 + i), uint32_t(i + 1), ports[i], *peers[i]);
        ASSERT_NE(line, nullptr);
        calls.push_back(line->Call);
        agentOf[line->LocalRtpPort] = peers[i]->LocalCandidates().front().port;
    }
    // A loop of its own, so that every line has been offered before the first one starts and the
    // checks overlap. The lock is taken per line, which lets replies for the lines already started
    // get in between.
    for (KGwCall* c : calls) {
        rozozi::KContextMutex hold(manager.ManagerLock);
        ASSERT_EQ(c->Sdp->Media.front()->Ice->Start(), 0);
    }
    {
        std::unique_lock hold(events.lock);
        // Counts the full starts recorded so far and ends at 20 or after 60 s. A shortfall does
        // not end the test here; the size check below reports how many lines did start.
        EXPECT_TRUE(events.changed.wait_for(hold, std::chrono::seconds(60), [&] {
            size_t n = 0;
            for (const auto& m : events.mediaStarts)
                n += !m.pre_media;
            return n >= kLines;
        }));
        std::set<uint16_t> started;
        for (const auto& m : events.mediaStarts) {
            if (m.pre_media)
                continue;
            // insert tells whether the port was new, so a line that started twice is caught
            // although the total might still be right.
            EXPECT_TRUE(started.insert(m.rtp.local_rtp_port).second) << "two starts of port " << m.rtp.local_rtp_port;
            // Checked before the lookup, because operator[] would add an entry with port 0 for an
            // unknown line.
            ASSERT_EQ(agentOf.count(m.rtp.local_rtp_port), 1u) << m.rtp.local_rtp_port;
            EXPECT_EQ(m.rtp.remote_rtp_port, agentOf[m.rtp.local_rtp_port]);
        }
        EXPECT_EQ(started.size(), kLines);
    }
    for (const auto& peer : peers)
        EXPECT_TRUE(peer->WaitReady());
    // The relay stays connected until the last completion is done, and the calls are closed after
    // that.
    EXPECT_TRUE(KGwIce::WaitCompletionsIdle(10000));
    events.relay = nullptr;
    // Closes the calls made here; the fixture's own call is left to TearDown.
    rozozi::KContextMutex hold(manager.ManagerLock);
    for (KGwCall* c : calls)
        manager.IndCallClosed(*c);
}

// Sofia-SIP loaded first takes libnice's stun_message_length: the host
// refuses to start rather than run checks that are never sent or abort.
TEST(KGwIceHostTest, DoesNotStartWhenLibnicesStunCallsAreTaken) {
    // Has to exist before EXPECT_EXIT starts the child, which is the process that needs the
    // library loaded ahead of libnice. No fixture is used, as the usual SetUp expects the host to
    // start.
    vx9test::KPreloadedChild child("libsofia-sip-ua.so.0");
    // Success is reported as 3 and not as 0, so that a child which ends normally for some other
    // reason does not pass. It takes both signs of the refusal: Start returns 1, and Started() is
    // false.
    EXPECT_EXIT(
        {
            KGwPJManager& host = KGwPJManager::Instance();
            const int started = host.Start();
            std::exit(started == 1 && !host.Started() ? 3 : 0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace gwtest
