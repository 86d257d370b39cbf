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

inline uint16_t FreeLoopbackUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    close(fd);
    return ntohs(at.sin_port);
}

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

// The call with connection id connId on channel `channel`, its line's ICE
// initialised and described to the agent; null when InitIce fails.
inline voip::KGwSdpMedia* OfferIceLine(voip::KGwManager& manager, voip::KGwUserAgent& userAgent,
                                       uint16_t connId, uint32_t channel, KNiceAgentPeer& peer) {
    using namespace voip;
    KGwCall* call = userAgent.AddCall(userAgent.AddProfile("127.0.0.1"), connId);
    call->Sdp = std::make_unique<KGwSdp>(call);
    manager.GetChannel(channel)->SetCall(call);
    call->PendingCommand = KGwAsynCmdId::MAKE_CALL;
    KGwSdpMedia* media = &call->Sdp->AddMedia();
    media->MediaProfile = 0;
    media->RtcpEnabled = false;
    media->LocalRtpAddress = {"127.0.0.1", 0};
    media->LocalRtpPort = FreeLoopbackUdpPort();
    media->PreparedMessage.kind = KVoipMediaStartMsg::Rtp;
    if (media->InitIce() != 0)
        return nullptr;
    ExchangeDescriptions(*media->Ice, peer, "127.0.0.1");
    rozozi::KContextMutex hold(media->MediaLock);
    media->PendingMediaEvent = KGwEvtId::MEDIA_START;
    return media;
}

}  // namespace vx9test
