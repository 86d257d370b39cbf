// MAKE_CALL: an outgoing SIP call on an idle channel. The destination, the
// transport, the user agent and the profile are worked out and every given
// address is checked before the channel is reserved; then the call is
// created with its addresses and SDP media, and the INVITE leaves (or waits
// for a STUN result). A refusal after the call exists closes it again.

#include <exception>

#include "ROzozi/KEnvelope.h"
#include "gw/KGwCapture.h"
#include "gw/KGwCommandSteps.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwMediaNat.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserAgent.h"
#include "gw/KIPCommon.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace voip {

using rozozi::kstring;

namespace {

constexpr uint32_t kNoRelay = 0xFFFFFFFF;
constexpr size_t kMaxMedia = 3;

// What the handler has worked out before the call exists.
struct KPlan {
    KGwChannel* channel = nullptr;
    int id = 0;
    KVoIPSeizeMsg record;
    uint8_t transport = kTransportNone;
    KGwUserAgent* userAgent = nullptr;
    KGwProfile* profile = nullptr;
    KGwAddress remote, proxy, local, stun, external;
};

class KMakeCall {
public:
    KMakeCall(KGwManager& manager, comm::KEnvelope& envelope)
        : manager(manager), envelope(envelope), log(ChannelLog(int(envelope.id))) {
        plan.id = int(envelope.id);
    }

    int Run() {
        if (int refused = Check())
            return refused;
        if (!plan.channel->Reserve()) {
            log.Notice("MAKE_CALL - Failed to reserve channel");
            return ksBusy;
        }
        return Place();
    }

private:
    // Steps up to the reservation: nothing changes when one refuses.
    int Check() {
        KPlan& p = plan;
        p.channel = manager.GetChannel(envelope.id);
        if (!p.channel || p.channel->Call) {
            log.Notice("MAKE_CALL - Invalid channel");
            return ksInvalidState;
        }
        try {
            envelope.GetPayload(p.record);
        } catch (const std::exception&) {
            log.Notice("MAKE_CALL - Invalid record");
            return ksInvalidParams;
        }
        const KVoIPSeizeMsg& r = p.record;
        // The call's SIP-I buffer holds 272 bytes: a longer body is refused
        // rather than cut.
        if (r.sip_i.size() > KGwCall::IsupSize) {
            log.With("size=%d, max=%d", int(r.sip_i.size()), int(KGwCall::IsupSize))
                .Notice("MAKE_CALL - Invalid SIP-I body size");
            return ksInvalidParams;
        }
        const auto values = VoIPValues();
        const kstring destination = r.network_dest_addr.empty() ? values->Proxy : r.network_dest_addr;
        if (destination.empty()) {
            log.With("address=%s", destination.c_str())
                .Notice("MAKE_CALL - Destination address is empty");
            return ksInvalidParams;
        }
        p.transport = KGwManager::GetTransport(r.transport_type);
        if (!r.local_addr.empty()) {
            KGwAddress local;
            if (!local.SetProxy(r.local_addr) || local.Host.empty()) {
                log.With("address=%s, local=%s:%d", r.local_addr.c_str(), local.Host.c_str(),
                         PortOf(local))
                    .Notice("MAKE_CALL - Invalid local SIP address");
                return ksInvalidParams;
            }
            p.userAgent = manager.GetUserAgentByLocalAddress(local.Host, local.Port, p.transport);
            if (!p.userAgent) {
                log.With("address=%s, local=%s:%d, transport=%d", r.local_addr.c_str(),
                         local.Host.c_str(), PortOf(local), int(p.transport))
                    .Notice("MAKE_CALL - Failed to get user agent by local SIP address");
                return ksInvalidParams;
            }
        }
        if (p.transport == kTransportNone) {
            p.transport = KGwManager::GetTransport(values->SipTransportType);
            if (p.transport == kTransportNone) {
                log.With("transport=%d", int(values->SipTransportType))
                    .Notice("MAKE_CALL - Invalid transport type");
                return ksInvalidParams;
            }
        }
        if (p.userAgent && p.userAgent->Address.GetPort(p.transport) == 0) {
            log.With("ua=%d, transport=%d", int(p.userAgent->Id), int(p.transport))
                .Notice("MAKE_CALL - Invalid user agent transport port");
            return ksInvalidParams;
        }
        p.remote.User = r.dest_addr;
        if (!p.remote.SetProxy(destination)) {
            log.With("address=%s", voip::MaskUriPassword(destination).c_str())
                .Notice("MAKE_CALL - Invalid destination address");
            return ksInvalidParams;
        }
        if (p.remote.Port == kNoPort)
            p.remote.Port = KGwManager::GetListenPort(p.transport);
        if (!r.proxy.empty()) {
            if (!p.proxy.SetProxy(r.proxy)) {
                log.With("address=%s", voip::MaskUriPassword(r.proxy).c_str())
                    .Notice("MAKE_CALL - Invalid proxy address");
                return ksInvalidParams;
            }
            if (p.proxy.Port == kNoPort)
                p.proxy.Port = KGwManager::GetListenPort(p.transport);
        }
        if (int refused = ChooseProfile())
            return refused;
        if (int refused = LocalParty())
            return refused;
        if (int refused = Nat())
            return refused;
        return Relay();
    }

    int ChooseProfile() {
        KPlan& p = plan;
        const KVoIPSeizeMsg& r = p.record;
        if (r.profile == 0xFFFF && p.userAgent) {
            p.profile = p.userAgent->GetProfileByRegisterDomain(r.orig_addr, p.remote.Host,
                                                                p.remote.Port, "");
            if (!p.profile)
                p.profile = p.userAgent->GetFirstProfile();
            if (!p.profile) {
                log.Notice("MAKE_CALL - Failed to get profile");
                return ksInvalidParams;
            }
        } else if (r.profile == 0xFFFF) {
            p.profile = manager.GetProfileByRegisterDomain(r.orig_addr, p.remote.Host, p.remote.Port,
                                                           p.transport, "");
            if (p.profile) {
                p.userAgent = p.profile->UserAgent;
                return ksSuccess;
            }
            const kstring& host = r.proxy.empty() ? p.remote.Host : p.proxy.Host;
            p.userAgent = manager.GetUserAgentByRemoteAddress(host, p.transport);
            if (!p.userAgent)
                p.userAgent = manager.GetUserAgentByAddressFamily(
                    KGwManager::GetAddressFamily("", host), p.transport);
            if (!p.userAgent) {
                log.Notice("MAKE_CALL - Failed to get user agent");
                return ksInvalidParams;
            }
            p.profile = p.userAgent->GetFirstProfile();
            if (!p.profile) {
                log.Notice("MAKE_CALL - Failed to get profile");
                return ksInvalidParams;
            }
        } else if (p.userAgent) {
            p.profile = p.userAgent->GetProfileById(r.profile);
            if (!p.profile) {
                log.With("ua=%d, profile=%d", int(p.userAgent->Id), int(r.profile))
                    .Notice("MAKE_CALL - Invalid profile id");
                return ksInvalidParams;
            }
        } else {
            p.profile = manager.GetProfileById(r.profile);
            if (!p.profile) {
                log.With("profile=%d", int(r.profile)).Notice("MAKE_CALL - Invalid profile id");
                return ksInvalidParams;
            }
            p.userAgent = p.profile->UserAgent;
        }
        return ksSuccess;
    }

    int LocalParty() {
        KPlan& p = plan;
        p.local.DisplayName = p.record.orig_display;
        p.local.User = p.record.orig_addr;
        if (!p.record.from_hostport.empty()) {
            KGwAddress from;
            if (!from.SetProxy(p.record.from_hostport))
                return ksInvalidParams;
            p.local.Host = from.Host;
            p.local.Port = from.Port;
        } else if (!p.profile->Domain.Host.empty()) {
            p.local.Host = p.profile->Domain.Host;
            p.local.Port = p.profile->Domain.Port;
        } else {
            p.local.Host = p.profile->GetLocalAddress().Address;
            p.local.Port = p.profile->GetLocalPort(p.transport);
        }
        return ksSuccess;
    }

    int Nat() {
        KPlan& p = plan;
        const KVoIPSeizeMsg& r = p.record;
        if (!r.stun_server.empty() && !r.extern_addr.empty()) {
            log.Notice(
                "MAKE_CALL - SIP stun server and extern SIP address can't be configured "
                "simultaneously");
            return ksInvalidParams;
        }
        const kstring address = p.profile->GetLocalAddress().Address;
        if (!r.stun_server.empty() && !ServerAddress(r.stun_server, p.stun)) {
            log.With("address=%s, stun=%s:%d", address.c_str(), p.stun.Host.c_str(), PortOf(p.stun))
                .Notice("MAKE_CALL - Invalid SIP stun server");
            return ksInvalidParams;
        }
        if (!r.extern_addr.empty() && (!p.external.SetProxy(r.extern_addr) || p.external.Host.empty())) {
            log.With("address=%s, extern=%s:%d", address.c_str(), p.external.Host.c_str(),
                     PortOf(p.external))
                .Notice("MAKE_CALL - Invalid extern SIP address");
            return ksInvalidParams;
        }
        return ksSuccess;
    }

    int Relay() {
        const uint32_t relay = plan.record.relay_sdp_from_channel;
        if (relay == kNoRelay)
            return ksSuccess;
        const char* failure = nullptr;
        KGwChannel* other = manager.GetChannel(relay);
        if (!other)
            failure = "MAKE_CALL - Invalid relay SDP channel";
        else if (!other->Call)
            failure = "MAKE_CALL - Invalid relay SDP call";
        else if (!other->Call->Sdp)
            failure = "MAKE_CALL - Invalid relay SDP";
        if (!failure)
            return ksSuccess;
        log.With("relay=%d", int(relay)).Notice("%s", failure);
        return ksInvalidParams;
    }

    // From the reservation on: the call exists, and a refusal closes it.
    int Place() {
        KPlan& p = plan;
        const KVoIPSeizeMsg& r = p.record;
        KGwAddress interface;
        interface.User = p.local.User;
        interface.Host = p.profile->GetLocalAddress().Address;
        interface.Port = p.profile->GetLocalPort(p.transport);
        KGwAddress contact = interface;
        if (!p.external.Host.empty()) {
            contact.Host = p.external.Host;
            if (p.external.Port != kNoPort)
                contact.Port = p.external.Port;
        }
        call = p.userAgent->AddCall(p.profile, KGwUserAgent::AnyCallId);
        if (!call) {
            log.Notice("MAKE_CALL - Failed to add call");
            p.channel->Free = true;
            return ksFail;
        }
        p.channel->SetCall(call);
        call->SetLocalParty(p.local);
        call->RemoteParty = p.remote;
        call->ExternalAddress = contact;
        call->LocalAddress = interface;
        call->Transport = p.transport;
        call->ProxyAddress = p.proxy;
        call->RequireOption = r.use_prack;
        call->MaxForwards = r.max_forwards;
        call->SetIsupOut(r.sip_i, r.sip_i_content_type_params);
        call->DiversionsOut = r.diversions;
        call->SessionExpires = r.session_expires == 0xFFFFFFFF ? -1 : int32_t(r.session_expires);
        call->Interconnection = p.channel->Interconnection;
        if (manager.GetHeaderExtensionParams(*call, r.header_extensions) != 0)
            return Close(5);
        call->Sdp = std::make_unique<KGwSdp>(call);
        callId = int(call->UniqueCallId);
        log = CallLog(p.id, callId);
        bool awaitingStun = false;
        if (r.relay_sdp_from_channel != kNoRelay) {
            call->Sdp->RelayChannel = int32_t(r.relay_sdp_from_channel);
        } else {
            if (r.media.size() > kMaxMedia) {
                log.With("size=%d, max=%d", int(r.media.size()), int(kMaxMedia))
                    .Notice("MAKE_CALL - Invalid SDP media size");
                return Close(5);
            }
            for (const KVoIPSdpMedia& description : r.media)
                if (int refused = AddMedia(description, awaitingStun))
                    return Close(refused);
        }
        if (!r.stun_server.empty()) {
            // The INVITE leaves from the asynchronous thread once the SIP
            // address is known (and the media's, when they wait too).
            MarkPending();
            if (call->InitStunSip(p.stun)) {
                log.Notice("MAKE_CALL - Failed to init STUN SIP");
                return Close(1);
            }
            log.Trace("MAKE_CALL - STUN SIP");
            call->State = CALL_STATE_OUTGOING_STUN;
            return ksSuccess;
        }
        if (awaitingStun) {
            call->State = CALL_STATE_OUTGOING_STUN;
            return ksSuccess;
        }
        log.Trace("MAKE_CALL");
        const int result = manager.Stack().SendInviteRequest(*call, KGwCmdId::MAKE_CALL, nullptr);
        // An INVITE that could not be built leaves no session behind: the
        // call would hold its channel for ever.
        if (result != 0)
            return Close(result);
        call->State = CALL_STATE_OUTGOING_SENT;
        return ksSuccess;
    }

    int Close(int result) {
        manager.IndCallClosed(*call);
        call = nullptr;
        return result;
    }

    void MarkPending() {
        call->PendingCommand = KGwAsynCmdId::MAKE_CALL;
        call->PendingChannel = plan.id;
    }

    // One media description of the record; 0 when it was added.
    int AddMedia(const KVoIPSdpMedia& d, bool& awaitingStun) {
        const auto values = VoIPValues();
        KGwSdpMedia& media = call->Sdp->AddMedia();
        const uint32_t transport = d.audio_transport_type > kvatUdpTlsRtpSavpf
                                       ? values->AudioTransportType
                                       : d.audio_transport_type;
        const uint8_t profile = KGwManager::GetMediaProfile(transport);
        if (profile == 0xFF) {
            log.With("transport=%d", int(transport))
                .Notice("MAKE_CALL - Invalid audio transport type");
            return ksInvalidParams;
        }
        media.MediaProfile = profile;
        media.MediaMode = kgmmSendRecv;
        media.RtcpEnabled = values->EnableRtcp;
        media.SetLocalRtcpMux(d.rtcp_mux);
        if (d.packet_time)
            media.PacketTime = d.packet_time;
        SetupAttributes(media, d.setup_direction);
        manager.GetCodecParams(*call, media, d.codecs, false);
        const bool anyAddress = !d.rtp_local_addr.empty() || !d.rtp_extern_addr.empty() ||
                                !d.rtcp_local_addr.empty() || !d.rtcp_extern_addr.empty();
        KGwMediaNat nat("MAKE_CALL", log);
        if (int refused = nat.Check(d, profile, anyAddress))
            return refused;
        if (int refused = MediaAddresses(media, d, anyAddress))
            return refused;
        return nat.Start(media, true, [this] { MarkPending(); }, awaitingStun);
    }

    static void SetupAttributes(KGwSdpMedia& media, uint32_t setup) {
        switch (media.MediaProfile) {
            case kvatRtpAvp:
            case kvatRtpSavp:
                if (setup <= 1)
                    media.LocalDirection = setup;
                break;
            default:
                media.LocalSetup = setup <= 1 ? setup : kssaActpass;
                if (media.MediaProfile == kvatTcpRtpAvp)
                    media.LocalConnection = kscaNew;
                break;
        }
    }

    // A given address text of a media; false (logged) when it does not
    // parse to an IP address.
    // what names the address in the line ("local RTP"), side its field.
    bool IpAddress(const kstring& text, KGwAddress& out, const char* what, const char* side) {
        if (text.empty())
            return true;
        if (out.SetProxy(text) && KIPCommon::IsIP(out.Host))
            return true;
        log.With("address=%s, %s=%s:%d", text.c_str(), side, out.Host.c_str(), PortOf(out))
            .Notice("MAKE_CALL - Invalid %s address", what);
        return false;
    }

    int MediaAddresses(KGwSdpMedia& media, const KVoIPSdpMedia& d, bool anyAddress) {
        if (anyAddress && plan.record.media.size() > 1) {
            log.Notice(
                "MAKE_CALL - Local/extern address can't be configured with more than one SDP "
                "media");
            return ksInvalidParams;
        }
        KGwAddress rtpLocal, rtpExtern, rtcpLocal, rtcpExtern;
        if (!IpAddress(d.rtp_local_addr, rtpLocal, "local RTP", "local") ||
            !IpAddress(d.rtp_extern_addr, rtpExtern, "extern RTP", "extern") ||
            !IpAddress(d.rtcp_local_addr, rtcpLocal, "local RTCP", "local") ||
            !IpAddress(d.rtcp_extern_addr, rtcpExtern, "extern RTCP", "extern"))
            return ksInvalidParams;
        kstring host = plan.profile->RtpAddress;
        uint16_t port = 0;
        if (!rtpLocal.Host.empty()) {
            host = rtpLocal.Host;
            if (rtpLocal.Port != kNoPort) {
                port = rtpLocal.Port;
                if (!manager.SetFreeMediaPort(host, port)) {
                    log.With("address=%s, port=%d", host.c_str(), int(port))
                        .Notice("MAKE_CALL - Failed to set free media port");
                    return ksFail;
                }
            } else if ((port = manager.GetFreeMediaPort(host)) == 0) {
                log.With("address=%s", host.c_str())
                    .Notice("MAKE_CALL - Failed to get free media port");
                return ksFail;
            }
        } else if ((port = manager.GetFreeMediaPort(host)) == 0) {
            log.Notice("MAKE_CALL - Failed to get free media port");
            return ksFail;
        }
        const KGwMediaAddress address{host, 0};
        media.SetLocalMediaAddressAndPort(address, port);
        media.SdpRtpAddress = address;
        media.SdpRtpPort = port;
        if (!rtpExtern.Host.empty()) {
            media.SdpRtpAddress.Text = rtpExtern.Host;
            if (rtpExtern.Port != kNoPort)
                media.SdpRtpPort = rtpExtern.Port;
        }
        if (!media.RtcpEnabled)
            return ksSuccess;
        if (!rtcpLocal.Host.empty()) {
            media.LocalRtcpAddress = media.SdpRtcpAddress = KGwMediaAddress{rtcpLocal.Host, 0};
            media.LocalRtcpPort = media.SdpRtcpPort =
                rtcpLocal.Port != kNoPort ? rtcpLocal.Port : uint16_t(port + 1);
            if (rtcpLocal.Port == kNoPort)
                media.SdpRtcpPort = uint16_t(media.SdpRtpPort + 1);
        } else {
            media.LocalRtcpAddress = address;
            media.SdpRtcpAddress = media.SdpRtpAddress;
            media.LocalRtcpPort = uint16_t(port + 1);
            media.SdpRtcpPort = uint16_t(media.SdpRtpPort + 1);
        }
        if (!rtcpExtern.Host.empty()) {
            media.SdpRtcpAddress.Text = rtcpExtern.Host;
            if (rtcpExtern.Port != kNoPort)
                media.SdpRtcpPort = rtcpExtern.Port;
        }
        return ksSuccess;
    }

    KGwManager& manager;
    comm::KEnvelope& envelope;
    KPlan plan;
    KGwCall* call = nullptr;
    int callId = -1;
    // The channel's context, the call's once the call exists.
    KLogContext log;
};

}  // namespace

void KGwManager::SetMakeCallHandler() {
    SetCommandHandler(KGwCmdId::MAKE_CALL,
                      [this](comm::KEnvelope& e) { return KMakeCall(*this, e).Run(); });
}

}  // namespace voip
