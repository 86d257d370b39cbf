#pragma once
// One media line of a gateway call running ICE against a libnice agent:
// the call (we offer, so controlling) on its own channel, its RTP line on a
// free loopback port without RTCP, the agent's credentials and candidates
// as the remote description, ours given to the agent, the pending
// MEDIA_START. The caller holds the manager's lock and calls Start.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwIce.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserAgent.h"
#include "tests/support/KNiceAgentPeer.h"

namespace vx9test {

// Ports free on 127.0.0.1, all different: each is held until every one is
// taken (one at a time, the kernel may hand the same port out again).
inline std::vector<uint16_t> FreeLoopbackUdpPorts(size_t count) {
    std::vector<int> held;
    std::vector<uint16_t> ports;
    for (size_t i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(at);
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        held.push_back(fd);
        ports.push_back(ntohs(at.sin_port));
    }
    for (int fd : held)
        close(fd);
    return ports;
}

inline uint16_t FreeLoopbackUdpPort() { return FreeLoopbackUdpPorts(1).front(); }

inline voip::KIceCandidate RemoteOf(const KNiceAgentPeer::Candidate& c) {
    voip::KIceCandidate r;
    r.Foundation = c.foundation.c_str();
    r.ComponentId = c.component;
    r.Priority = c.priority;
    r.Address.Host = c.host.c_str();
    r.Address.Port = c.port;
    return r;
}

// Hands each side the other's credentials and candidates; host is the
// address the agent reaches the line on.
inline void ExchangeDescriptions(voip::KGwIce& ice, KNiceAgentPeer& peer, const char* host) {
    ice.RemoteUfrag = peer.Ufrag().c_str();
    ice.RemotePassword = peer.Password().c_str();
    for (const auto& c : peer.LocalCandidates())
        ice.AddRemoteCandidate(RemoteOf(c));
    std::vector<KNiceAgentPeer::Candidate> ours;
    for (const voip::KIceCandidate& c : ice.LocalCandidates)
        ours.push_back({c.ComponentId, c.Foundation.c_str(), c.Priority, host, c.Address.Port});
    peer.SetRemote(ice.LocalUfrag.c_str(), ice.LocalPassword.c_str(), ours);
}

// The call with connection id connId on channel `channel`, its line on
// port `port` of 127.0.0.1, its ICE initialised and described to the
// agent; null when InitIce fails.
inline voip::KGwSdpMedia* OfferIceLine(voip::KGwManager& manager, voip::KGwUserAgent& userAgent,
                                       uint16_t connId, uint32_t channel, uint16_t port, KNiceAgentPeer& peer) {
    using namespace voip;
    KGwCall* call = userAgent.AddCall(userAgent.AddProfile("127.0.0.1"), connId);
    call->Sdp = std::make_unique<KGwSdp>(call);
    manager.GetChannel(channel)->SetCall(call);
    call->PendingCommand = KGwAsynCmdId::MAKE_CALL;
    KGwSdpMedia* media = &call->Sdp->AddMedia();
    media->MediaProfile = 0;
    media->RtcpEnabled = false;
    media->LocalRtpAddress = {"127.0.0.1", 0};
    media->LocalRtpPort = port;
    media->PreparedMessage.kind = KVoipMediaStartMsg::Rtp;
    if (media->InitIce() != 0)
        return nullptr;
    ExchangeDescriptions(*media->Ice, peer, "127.0.0.1");
    rozozi::KContextMutex hold(media->MediaLock);
    media->PendingMediaEvent = KGwEvtId::MEDIA_START;
    return media;
}

}  // namespace vx9test
