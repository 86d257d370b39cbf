// The stack's media update request: the negotiated RTP media of a call
// turned into the media server's request (MEDIA_START, MEDIA_UPDATE,
// MEDIA_STOP), held back while ICE checks run.

#include <algorithm>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwIce.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSscEvent.h"
#include "gw/KGwUserAgent.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMedia.h"
#include "sipkit/KSipMessage.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"
#include "voip/Records/KVoIPMediaRecords.h"

namespace voip {

using rozozi::kstring;

namespace {

constexpr uint32_t kNotGiven = 0xFFFFFFFF;
constexpr uint8_t kNoAddressType = 9;
constexpr uint32_t kInterconnectionAlgorithm = 220;

// The event's values by name.
struct KRtpEvent {
    explicit KRtpEvent(const ssc_header& h) : header(h) {}
    uint32_t At(size_t n) const { return n < header.values.size() ? header.values[n] : kNotGiven; }
    bool LocalPresent() const { return At(0) == 1; }
    bool RemotePresent() const { return At(1) == 1; }
    uint32_t Profile() const { return At(2); }
    uint32_t Mode() const { return At(3); }
    uint32_t LocalType() const { return At(4); }
    uint32_t RemoteType() const { return At(5); }
    uint16_t LocalPort() const { return uint16_t(At(6)); }
    uint16_t RemotePort() const { return uint16_t(At(7)); }
    uint32_t LocalRtcpType() const { return At(8); }
    uint32_t RemoteRtcpType() const { return At(9); }
    uint32_t LocalRtcpPort() const { return At(10); }
    uint32_t RemoteRtcpPort() const { return At(11); }
    const ssc_header& header;
};

KGwSdpMedia* MediaOfPort(KGwSdp& sdp, uint16_t port) {
    for (const auto& media : sdp.Media)
        if (media->SdpRtpPort == port)
            return media.get();
    return nullptr;
}

bool IsFamily(const kstring& text, bool ipv6) {
    return ipv6 ? KIPCommon::IsIPv6(text) : KIPCommon::IsIPv4(text);
}

// The media server binds the media's own address where the SDP names a
// public one (STUN, ICE, an external address). False when it is of the
// other family.
bool LocalAddress(const KGwCall& call, const kstring& sdpAddress, const KGwMediaAddress& own,
                  bool ipv6, kstring& text, const char* rtpOrRtcp) {
    if (text == sdpAddress && !own.Text.empty()) {
        if (!IsFamily(own.Text, ipv6)) {
            call.Log.Notice("Local %s address is not %s", rtpOrRtcp, ipv6 ? "IPv6" : "IPv4");
            return false;
        }
        text = own.Text;
    }
    return true;
}

// The interface of a local address: its name when the media binds to it,
// and for IPv6 the scope id on the address texts.
void Interface(const kstring& local, bool ipv6, kstring& interfaceName,
               std::initializer_list<kstring*> scoped) {
    KGwInterfaceAddress found;
    if (!KGwManager::Instance()->GetLocalAddress(local, found))
        return;
    if (VoIPValues()->BindToDevice)
        interfaceName = found.InterfaceName;
    if (ipv6)
        for (kstring* text : scoped)
            if (!text->empty())
                *text += "%" + std::to_string(found.ScopeId);
}

kstring PeerAddress(const KGwAddress& party) {
    return party.User.empty() ? party.Host : kstring(party.User + "@" + party.Host);
}

}  // namespace

int KGwUserApplication::ReceiveRTP(KGwCall& call, const ssc_handle* message) {
    const ssc_header* header = ssc_parse_header(message, sipkit::SSC_H_RTP_MEDIA_EVENT, 0, 1);
    if (!header)
        return ksFail;
    const KRtpEvent event(*header);
    if (!event.LocalPresent() || !event.RemotePresent())
        return ksFail;
    if (header->number == sipkit::kMediaStop) {
        call.Log.Trace("SSC_MEDIA_STOP RTP");
        if (!call.Sdp) {
            call.Log.Notice("Failed to get SDP when stopping RTP media message");
        } else if (KGwSdpMedia* media = MediaOfPort(*call.Sdp, event.LocalPort())) {
            media->SendMediaStop();
        } else {
            call.Log.Notice("Failed to get SDP media when stopping RTP media message");
        }
        return ksSuccess;
    }
    if (header->number != sipkit::kMediaStart && header->number != sipkit::kMediaUpdate)
        return ksSuccess;
    const bool start = header->number == sipkit::kMediaStart;
    call.Log.Trace("SSC_MEDIA_%s RTP", start ? "START" : "UPDATE");
    if (call.State == CALL_STATE_CLOSING) {
        call.Log.With("state=%d", int(call.State)).Notice("Ignoring media message");
        return ksSuccess;
    }
    if (!call.Sdp) {
        call.Log.Notice("Failed to get SDP when starting RTP media message");
        return ksSuccess;
    }
    KGwSdp& sdp = *call.Sdp;
    KGwSdpMedia* media = MediaOfPort(sdp, event.LocalPort());
    if (!media) {
        call.Log.Notice("Failed to get SDP media when starting RTP media message");
        return ksSuccess;
    }
    if (sdp.VersionText == sdp.StartedVersionText &&
        sdp.RemoteVersionText == sdp.StartedRemoteVersionText) {
        call.Log.Trace(
            "Local and remote session versions already processed when starting RTP media message");
        return ksSuccess;
    }
    sdp.StartedVersionText = sdp.VersionText;
    sdp.StartedRemoteVersionText = sdp.RemoteVersionText;

    KVoipMediaStartMsg request;
    request.call_id = call.UniqueCallId;
    request.media_context_id = media->ContextId;
    request.kind = KVoipMediaStartMsg::Rtp;
    if (media->MediaProfile > kvatUdpTlsRtpSavpf) {
        call.Log.With("profile=%d", int(media->MediaProfile))
            .Notice("Invalid media profile when starting RTP media message");
        return ksSuccess;
    }
    KRtpMedia& rtp = request.rtp;
    rtp.profile = event.Profile();
    if (rtp.profile == kvatRtpSavpf &&
        (media->LocalCrypto.Suite == kscsNone || media->RemoteCrypto.Suite == kscsNone))
        rtp.profile = kvatUdpTlsRtpSavpf;

    if (event.LocalType() != event.RemoteType() || (event.LocalType() != 4 && event.LocalType() != 6)) {
        call.Log.Notice("Error getting RTP local and remote address");
        return ksSuccess;
    }
    const bool ipv6 = event.LocalType() == 6;
    rtp.local_rtp_addr = header->name;
    rtp.remote_rtp_addr = header->text;
    rtp.local_rtp_ip_version = rtp.remote_rtp_ip_version = uint8_t(event.LocalType());
    if (!LocalAddress(call, media->SdpRtpAddress.Text, media->LocalRtpAddress, ipv6,
                      rtp.local_rtp_addr, "RTP"))
        return ksSuccess;
    const kstring localRtpBound = rtp.local_rtp_addr;
    Interface(localRtpBound, ipv6, rtp.local_rtp_iface_addr, {&rtp.local_rtp_addr, &rtp.remote_rtp_addr});
    rtp.local_rtp_port = event.LocalPort() == media->SdpRtpPort && media->LocalRtpPort
                             ? media->LocalRtpPort
                             : event.LocalPort();
    rtp.remote_rtp_port = event.RemotePort();

    if (media->RtcpEnabled && !(media->LocalRtcpMux && media->RemoteRtcpMux)) {
        kstring local = header->display;
        uint8_t localType = uint8_t(event.LocalRtcpType());
        if (localType == 4 || localType == 6) {
            if (!LocalAddress(call, media->SdpRtcpAddress.Text, media->LocalRtcpAddress,
                              localType == 6, local, "RTCP"))
                return ksSuccess;
            rtp.local_rtcp_addr = local;
            kstring remote = header->params;
            Interface(local, localType == 6, rtp.local_rtcp_iface_addr, {&rtp.local_rtcp_addr, &remote});
            rtp.remote_rtcp_addr = remote;
        } else {
            rtp.local_rtcp_addr = rtp.local_rtp_addr;
            localType = rtp.local_rtp_ip_version;
            rtp.local_rtcp_iface_addr = rtp.local_rtp_iface_addr;
            rtp.remote_rtcp_addr = header->params;
        }
        uint8_t remoteType = uint8_t(event.RemoteRtcpType());
        if (remoteType != 4 && remoteType != 6) {
            rtp.remote_rtcp_addr = rtp.remote_rtp_addr;
            remoteType = rtp.remote_rtp_ip_version;
        }
        if (localType != remoteType) {
            call.Log.Notice("Error getting RTCP local and remote address");
            return ksSuccess;
        }
        rtp.local_rtcp_ip_version = localType;
        rtp.remote_rtcp_ip_version = remoteType;
        const uint32_t localRtcp = event.LocalRtcpPort();
        rtp.local_rtcp_port = localRtcp == kNotGiven ? uint16_t(rtp.local_rtp_port + 1) : uint16_t(localRtcp);
        if (localRtcp != kNotGiven && localRtcp == media->SdpRtcpPort && media->LocalRtcpPort)
            rtp.local_rtcp_port = media->LocalRtcpPort;
        const uint32_t remoteRtcp = event.RemoteRtcpPort();
        rtp.remote_rtcp_port =
            remoteRtcp == kNotGiven ? uint16_t(rtp.remote_rtp_port + 1) : uint16_t(remoteRtcp);
    } else {
        rtp.local_rtcp_ip_version = rtp.remote_rtcp_ip_version = kNoAddressType;
        rtp.local_rtcp_port = rtp.remote_rtcp_port = 0;
    }
    rtp.direction = event.Mode();

    for (int n = 0;; ++n) {
        const ssc_header* f = ssc_parse_sub_header(message, header, sipkit::SSC_H_RTP_MEDIA_FORMAT, n);
        if (!f)
            break;
        auto at = [f](size_t i) { return i < f->values.size() ? f->values[i] : kNotGiven; };
        KRtpFormatMedia format;
        format.format_id = uint8_t(at(0) == kInterconnectionAlgorithm ? 0 : at(0));
        format.format_param = uint8_t(at(1));
        format.clock_rate = at(2) == kNotGiven ? 8000 : at(2);
        format.name = f->name;
        format.packet_time = media->PacketTime;
        format.format_id2 = format.format_id;
        format.format_param2 = uint8_t(at(3));
        format.clock_rate2 = at(4) == kNotGiven ? 8000 : at(4);
        format.name2 = f->text;
        rtp.formats.push_back(format);
    }
    switch (rtp.profile) {
        case kvatTcpRtpAvp:
            rtp.setup = media->LocalSetup;
            rtp.connection = media->LocalConnection;
            break;
        case kvatUdpTlsRtpSavp:
        case kvatUdpTlsRtpSavpf:
            rtp.setup = media->LocalSetup;
            rtp.fingerprint_hash = media->RemoteFingerprintHash;
            rtp.fingerprint = media->RemoteFingerprint;
            break;
        default:
            rtp.comedia_direction = media->LocalDirection;
            break;
    }
    rtp.rtp_local_crypto_suite = rtp.rtcp_local_crypto_suite = media->LocalCrypto.Suite;
    rtp.rtp_remote_crypto_suite = rtp.rtcp_remote_crypto_suite = media->RemoteCrypto.Suite;
    rtp.rtp_local_key = rtp.rtcp_local_key = media->LocalCrypto.Key;
    rtp.rtp_remote_key = rtp.rtcp_remote_key = media->RemoteCrypto.Key;
    rtp.peer_address = PeerAddress(call.LocalParty());
    rtp.reserved = media->LocalRtcpMux && media->RemoteRtcpMux;

    const uint16_t code = start ? KGwEvtId::MEDIA_START : KGwEvtId::MEDIA_UPDATE;
    if (!media->Ice || !media->Ice->ChecksPossible()) {
        {
            rozozi::KContextMutex hold(media->MediaLock);
            media->PendingMediaEvent = 0;
        }
        start ? media->SendMediaStart(request) : media->SendMediaUpdate(request);
        return ksSuccess;
    }
    {
        rozozi::KContextMutex hold(media->MediaLock);
        media->PendingMediaEvent = code;
        media->PreparedMessage = request;
    }
    if (media->Ice->Start() != 0)
        CallFailed(call, 500);
    return ksSuccess;
}

namespace {

constexpr uint16_t kDefaultMaxDatagram = 150;
constexpr size_t kMaxFaxFiles = 10;
constexpr uint32_t kUdptl = 16;

// The T.38 event's values by name.
struct KT38Event : KRtpEvent {
    using KRtpEvent::KRtpEvent;
    uint32_t Transport() const { return At(8); }
    uint32_t Version() const { return At(9); }
    uint32_t MaxBitRate() const { return At(10); }
    uint32_t FillBitRemoval() const { return At(11); }
    uint32_t Mmr() const { return At(12); }
    uint32_t Jbig() const { return At(13); }
    uint32_t RateManagement() const { return At(14); }
    uint32_t MaxBuffer() const { return At(15); }
    uint32_t MaxDatagram() const { return At(16); }
    uint32_t UdpEc() const { return At(17); }
};

uint8_t Byte(uint32_t value) { return value == kNotGiven ? 0 : uint8_t(value); }
uint16_t Word(uint32_t value) { return value == kNotGiven ? 0 : uint16_t(value); }

// The fax role and values that the call's T.38 state selects.
void FaxRole(const KGwSdp& sdp, const KGwSdpMedia& media, KT38Media& t38) {
    const KGwT38Parameters& fax = media.T38;
    switch (T38Row(sdp.T38State).role) {
        case KGwT38Role::Switch:
            t38.role = 'G', t38.direction = 'O';
            break;
        case KGwT38Role::Transmitter:
            t38.role = 'I', t38.direction = 'O';
            t38.orig_addr = fax.FaxIdentity;
            t38.fax_rate = fax.FaxRate;
            t38.header_text = fax.FaxHeader;
            t38.file_names.assign(fax.FilesToSend.begin(),
                                  fax.FilesToSend.begin() +
                                      long(std::min(fax.FilesToSend.size(), kMaxFaxFiles)));
            break;
        case KGwT38Role::Receiver:
            t38.role = 'I', t38.direction = 'I';
            t38.orig_addr = fax.FaxIdentity;
            t38.receive_file_name = fax.ReceiveFile;
            break;
        case KGwT38Role::None:
            break;
    }
}

}  // namespace

int KGwUserApplication::ReceiveFoIP(KGwCall& call, const ssc_handle* message) {
    const ssc_header* header = ssc_parse_header(message, sipkit::SSC_H_T38_MEDIA_EVENT, 0, 1);
    if (!header)
        return ksFail;
    const KT38Event event(*header);
    if (header->number == sipkit::kMediaUpdate) {
        call.Log.Notice("SSC_MEDIA_UPDATE FOIP is not handled");
        return ksSuccess;
    }
    const bool stop = header->number == sipkit::kMediaStop;
    call.Log.Trace("SSC_MEDIA_%s FoIP", stop ? "STOP" : "START");
    const char* action = stop ? "stopping" : "starting";
    if (!call.Sdp) {
        call.Log.Notice("Failed to get SDP when %s FoIP media message", action);
        return ksSuccess;
    }
    KGwSdp& sdp = *call.Sdp;
    KGwSdpMedia* media = MediaOfPort(sdp, event.LocalPort());
    if (!media) {
        call.Log.Notice("Failed to get SDP media when %s FoIP media message", action);
        return ksSuccess;
    }
    if (stop) {
        media->SendMediaStop();
        return ksSuccess;
    }
    if (sdp.VersionText == sdp.StartedVersionText &&
        sdp.RemoteVersionText == sdp.StartedRemoteVersionText) {
        call.Log.Trace(
            "Local and remote session versions already processed when starting FoIP media message");
        return ksSuccess;
    }
    sdp.StartedVersionText = sdp.VersionText;
    sdp.StartedRemoteVersionText = sdp.RemoteVersionText;
    KVoipMediaStartMsg request;
    request.call_id = call.UniqueCallId;
    request.media_context_id = media->ContextId;
    request.kind = KVoipMediaStartMsg::T38;
    if (media->MediaProfile != kMediaProfileT38) {
        call.Log.With("profile=%d", int(media->MediaProfile))
            .Notice("Invalid media profile when starting FoIP media message");
        return ksSuccess;
    }
    if (!event.LocalPresent() || !event.RemotePresent() || event.Transport() != kUdptl) {
        call.Log.Notice("Invalid parameters when starting FoIP media message");
        return ksSuccess;
    }
    if (event.LocalType() != event.RemoteType() || (event.LocalType() != 4 && event.LocalType() != 6)) {
        call.Log.Notice("Error getting FoIP local and remote address");
        return ksSuccess;
    }
    KT38Media& t38 = request.t38;
    const bool ipv6 = event.LocalType() == 6;
    t38.profile = event.Profile();
    t38.local_addr = header->name;
    t38.remote_addr = header->text;
    t38.local_ip_version = t38.remote_ip_version = uint16_t(event.LocalType());
    if (!LocalAddress(call, media->SdpRtpAddress.Text, media->LocalRtpAddress, ipv6, t38.local_addr,
                      ipv6 ? "RTP" : "T38"))
        return ksSuccess;
    const kstring bound = t38.local_addr;
    Interface(bound, ipv6, t38.local_iface_addr, {&t38.local_addr, &t38.remote_addr});
    t38.local_port = event.LocalPort() == media->SdpRtpPort && media->LocalRtpPort
                         ? media->LocalRtpPort
                         : event.LocalPort();
    t38.remote_port = event.RemotePort();
    FaxRole(sdp, *media, t38);
    t38.version = Byte(event.Version());
    t38.rate_management = Byte(event.RateManagement());
    t38.fill_bit_removal = Byte(event.FillBitRemoval());
    t38.transcoding_mmr = Byte(event.Mmr());
    t38.transcoding_jbig = Byte(event.Jbig());
    t38.udp_ec = Byte(event.UdpEc());
    t38.max_bit_rate = Word(event.MaxBitRate());
    t38.max_buffer = Word(event.MaxBuffer());
    t38.max_datagram =
        event.MaxDatagram() == kNotGiven ? kDefaultMaxDatagram : uint16_t(event.MaxDatagram());
    if (!media->Ice || !media->Ice->ChecksPossible()) {
        {
            rozozi::KContextMutex hold(media->MediaLock);
            media->PendingMediaEvent = 0;
        }
        media->SendMediaStart(request);
        return ksSuccess;
    }
    media->SendPreMediaStart(true);
    {
        rozozi::KContextMutex hold(media->MediaLock);
        media->PendingMediaEvent = KGwEvtId::MEDIA_START;
        media->PreparedMessage = request;
    }
    if (media->Ice->Start() != 0)
        CallFailed(call, 500);
    return ksSuccess;
}

// SSC_MEDIA_UPDATE_RQ (42).
int SscMediaUpdateRq(KSscEvent& e) {
    KGwCall& call = *e.call;
    if (!call.Sdp) {
        call.Log.Notice("SSC_MEDIA_UPDATE_RQ - Failed to get SDP");
        return ksSuccess;
    }
    if (call.Sdp->RelayChannel != -1) {
        call.UaLog.Trace("SSC_MEDIA_UPDATE_RQ - SDP switched");
        return ksSuccess;
    }
    call.UaLog.Trace("SSC_MEDIA_UPDATE_RQ");
    KGwManager& manager = *KGwManager::Instance();
    if (ssc_parse_header(e.handle, sipkit::SSC_H_T38_MEDIA_EVENT, 0, 1))
        return manager.ReceiveFoIP(call, e.handle);
    return manager.ReceiveRTP(call, e.handle);
}

}  // namespace voip
