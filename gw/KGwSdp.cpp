#include "gw/KGwSdp.h"
#include "vx9results.h"

#include <mutex>
#include <shared_mutex>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KEnvelope.h"
#include "gw/KGwApi.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

namespace {

uint8_t IpVersion(const KGwMediaAddress& address) {
    return KIPCommon::IsIPv6(address.Text) ? 6 : 4;
}

int Family(const KGwMediaAddress& address) { return KIPCommon::IsIPv6(address.Text) ? 1 : 0; }

// Whether the media socket of the local address can reach the address: its
// own family, which for the wildcard (no local address) is the one Family()
// gives the STUN client, IPv4.
bool SocketReaches(const KGwMediaAddress& local, const rozozi::kstring& address) {
    return Family(local) ? KIPCommon::IsIPv6(address) : KIPCommon::IsIPv4(address);
}

void CutZone(rozozi::kstring& text) {
    const size_t percent = text.find('%');
    if (percent != rozozi::kstring::npos)
        text.resize(percent);
}

}  // namespace

// ---- KGwSdp -----------------------------------------------------------------

KGwSdp::KGwSdp(KGwCall* call) : Call(call) {}

KGwSdp::~KGwSdp() {
    if (SdpHandle) {
        ssc_free_handle(SdpHandle);
        SdpHandle = nullptr;
    }
    while (!Media.empty())
        Media.pop_front();
}

KGwSdpMedia& KGwSdp::AddMedia() {
    Media.push_back(std::make_unique<KGwSdpMedia>(Call, this));
    return *Media.back();
}

KGwSdpMedia* KGwSdp::CreateSdpMediaDefault() {
    if (!Call) {
        GwLog().Notice("Create SDP media default: Invalid call");
        return nullptr;
    }
    KGwSdpMedia& media = AddMedia();
    media.MediaMode = kgmmSendRecv;
    media.RtcpEnabled = VoIPValues()->EnableRtcp;
    KGwManager& manager = *KGwManager::Instance();
    const rozozi::kstring rtp = Call->Profile ? Call->Profile->RtpAddress : rozozi::kstring();
    if (!media.TakeFreePort(rtp)) {
        Call->Log.Notice("Create SDP media default: Failed to get free media port");
        return nullptr;
    }
    media.SetLocalRtcpMux(false);
    manager.GetCustomCodecs(*Call, media);
    return &media;
}

KGwSdpMedia* KGwSdp::CurrentMedia() const {
    for (const auto& media : Media)
        if (media->LocalRtpPort && media->RemoteRtpPort)
            return media.get();
    return Media.empty() ? nullptr : Media.front().get();
}

void KGwSdp::SaveSdpChange() {
    for (auto& media : Media)
        media->SaveSdpChange();
}

bool KGwSdp::SdpChanged() const {
    for (const auto& media : Media)
        if (media->SdpChanged())
            return true;
    return false;
}

KGwSdpMedia* KGwSdp::FindMedia(uint8_t index) const {
    for (const auto& media : Media)
        if (media->MediaIndex == index)
            return media.get();
    return nullptr;
}

// ---- KGwSdpMedia --------------------------------------------------------------

KGwSdpMedia::KGwSdpMedia(KGwCall* call, KGwSdp* sdp)
    : Call(call), Sdp(sdp), ContextId(KGwManager::Instance()->GetNextContextId()) {
    auto values = VoIPValues();
    PacketTime = values->NetworkPacketSize;
    TelephoneEventPayloadType = uint8_t(values->TelephoneEventPayloadType);
    AmrPayloadType = uint8_t(values->AMRPayloadType);
}

KGwSdpMedia::~KGwSdpMedia() {
    KGwPJManager& host = KGwPJManager::Instance();
    if (Ice) {
        host.IceRemoved(Ice.get());
        Ice.reset();
    }
    for (std::unique_ptr<KGwStun>* stun : {&RtpStun, &RtcpStun})
        if (*stun) {
            host.StunRemoved(stun->get());
            stun->reset();
        }
    SendMediaStop();
    KGwManager& manager = *KGwManager::Instance();
    // A line that never took a port has none to give back.
    if (LocalRtpPort != 0)
        manager.RemoveReservedMediaPort(LocalRtpAddress.Text, LocalRtpPort);
    manager.RemoveReservedContextId(ContextId);
}

void KGwSdpMedia::SetLocalMediaAddressAndPort(const KGwMediaAddress& address, uint16_t port) {
    if (address.Text == LocalRtpAddress.Text && port == LocalRtpPort)
        return;
    if (LocalRtpPort != 0)
        KGwManager::Instance()->RemoveReservedMediaPort(LocalRtpAddress.Text, LocalRtpPort);
    LocalRtpAddress = address;
    LocalRtpPort = port;
}

bool KGwSdpMedia::TakeFreePort(const rozozi::kstring& rtpAddress) {
    const uint16_t port = KGwManager::Instance()->GetFreeMediaPort(rtpAddress);
    if (port == 0)
        return false;
    const KGwMediaAddress address{rtpAddress, 0};
    SetLocalMediaAddressAndPort(address, port);
    SdpRtpAddress = address;
    SdpRtpPort = port;
    if (RtcpEnabled) {
        SdpRtcpAddress = LocalRtcpAddress = address;
        SdpRtcpPort = LocalRtcpPort = uint16_t(port + 1);
    }
    return true;
}

void KGwSdpMedia::RtcpMuxAgreed() {
    if (RtcpStun && RtcpStun->SessionOpen() && RtcpStun->TimerRunning(KGwStun::REFRESH_TIMER))
        RtcpStun->StopTimer(KGwStun::REFRESH_TIMER);
}

void KGwSdpMedia::SetLocalRtcpMux(bool value) {
    LocalRtcpMux = value;
    if (value && RemoteRtcpMux)
        RtcpMuxAgreed();
}

void KGwSdpMedia::SetRemoteRtcpMux(bool value) {
    RemoteRtcpMux = value;
    if (value && LocalRtcpMux)
        RtcpMuxAgreed();
}

void KGwSdpMedia::SaveSdpChange() {
    KSaved& s = Saved;
    s.MediaProfile = MediaProfile;
    s.MediaMode = MediaMode;
    s.MediaIndex = MediaIndex;
    s.Codecs = CustomCodecs;
    s.PacketTime = PacketTime;
    s.TelephoneEventPayloadType = TelephoneEventPayloadType;
    s.AmrPayloadType = AmrPayloadType;
    s.IlbcPayloadType = IlbcPayloadType;
    s.SdpRtpAddress = SdpRtpAddress.Text;
    s.SdpRtcpAddress = SdpRtcpAddress.Text;
    s.SdpRtpPort = SdpRtpPort;
    s.SdpRtcpPort = SdpRtcpPort;
    s.LocalAttributes = LocalAttributes;
    s.LocalConnection = LocalConnection;
    s.LocalSetup = LocalSetup;
    s.LocalDirection = LocalDirection;
    s.CryptoSuite = LocalCrypto.Suite;
    s.CryptoKeyText = LocalCrypto.KeyText;
    s.LocalG729Fmtp = LocalG729Fmtp;
    s.LocalAmrFmtp = LocalAmrFmtp;
    if (Ice && Ice->HasSession()) {
        s.IceUfrag = Ice->LocalUfrag;
        s.IcePassword = Ice->LocalPassword;
    }
}

bool KGwSdpMedia::SdpChanged() const {
    const KSaved& s = Saved;
    if (MediaProfile != s.MediaProfile || MediaMode != s.MediaMode ||
        MediaIndex != s.MediaIndex || PacketTime != s.PacketTime)
        return true;
    if (TelephoneEventPayloadType != s.TelephoneEventPayloadType ||
        AmrPayloadType != s.AmrPayloadType || IlbcPayloadType != s.IlbcPayloadType)
        return true;
    // Only the texts: the flag bytes that travel with them do not count.
    if (SdpRtpAddress.Text != s.SdpRtpAddress || SdpRtcpAddress.Text != s.SdpRtcpAddress)
        return true;
    if (SdpRtpPort != s.SdpRtpPort || SdpRtcpPort != s.SdpRtcpPort)
        return true;
    if (LocalAttributes != s.LocalAttributes || LocalConnection != s.LocalConnection ||
        LocalSetup != s.LocalSetup || LocalDirection != s.LocalDirection)
        return true;
    if (LocalCrypto.Suite != s.CryptoSuite || LocalCrypto.KeyText != s.CryptoKeyText)
        return true;
    if (LocalG729Fmtp != s.LocalG729Fmtp || LocalAmrFmtp != s.LocalAmrFmtp)
        return true;
    if (Ice && Ice->HasSession() &&
        (Ice->LocalUfrag != s.IceUfrag || Ice->LocalPassword != s.IcePassword))
        return true;
    return CustomCodecs != s.Codecs;
}

void KGwSdpMedia::SendPreMediaStart(bool force) {
    if (State != kStopped && !force)
        return;
    KVoipMediaStartMsg msg;
    msg.call_id = Call ? Call->UniqueCallId : kNotGiven32;
    msg.media_context_id = ContextId;
    msg.pre_media = true;
    msg.kind = KVoipMediaStartMsg::Rtp;
    msg.rtp.profile = 0;
    msg.rtp.local_rtp_port = LocalRtpPort;
    msg.rtp.local_rtp_ip_version = IpVersion(LocalRtpAddress);
    msg.rtp.local_rtcp_port = LocalRtcpPort;
    msg.rtp.local_rtcp_ip_version = IpVersion(LocalRtcpAddress);
    msg.rtp.direction = kgmmSendRecv;
    KGwManager::Instance()->IndEvent(Call, KGwEvtId::MEDIA_START, -1, msg);
    State = kPreMediaStarted;
}

void KGwSdpMedia::SendMediaStart(KVoipMediaStartMsg& msg) {
    KGwManager::Instance()->IndEvent(Call, KGwEvtId::MEDIA_START, -1, msg);
    State = kMediaStarted;
}

void KGwSdpMedia::SendMediaUpdate(KVoipMediaStartMsg& msg) {
    KGwManager::Instance()->IndEvent(Call, KGwEvtId::MEDIA_UPDATE, -1, msg);
    State = kMediaStarted;
}

void KGwSdpMedia::SendMediaStop() {
    if (State == kStopped)
        return;
    KVoipMediaStopMsg msg;
    msg.call_id = Call ? Call->UniqueCallId : kNotGiven32;
    msg.media_context_id = ContextId;
    KGwManager::Instance()->IndEvent(Call, KGwEvtId::MEDIA_STOP, -1, msg);
    State = kStopped;
}

KGwIce* KGwSdpMedia::CreateIce() {
    if (Ice)
        KGwPJManager::Instance().IceRemoved(Ice.get());
    Ice = std::make_unique<KGwIce>(Call, this);
    KGwPJManager::Instance().IceCreated(Ice.get());
    return Ice.get();
}

int KGwSdpMedia::InitIce() {
    const bool ipv6 = KIPCommon::IsIPv6(LocalRtpAddress.Text);
    if (!Ice)
        CreateIce();
    Ice->RtpMappedAddress = RtpStun ? RtpStun->MappedAddress : KGwAddress();
    Ice->RtcpMappedAddress = RtcpStun ? RtcpStun->MappedAddress : KGwAddress();
    if (Call && Call->PendingCommand == KGwAsynCmdId::MAKE_CALL) {
        Ice->Controlling = 1;
        Ice->ComponentCount = RtcpEnabled ? 2 : 1;
    } else {
        Ice->Controlling = 0;
        Ice->ComponentCount = RtcpEnabled && !RemoteRtcpMux ? 2 : 1;
    }
    SendPreMediaStart(false);
    if (Ice->Init(ipv6 ? 1 : 0) != 0) {
        SendMediaStop();
        return ksFail;
    }
    return ksSuccess;
}

const KLogContext& KGwSdpMedia::Log() const {
    // Never destroyed: a media thread may still log while the process exits.
    static const KLogContext& noCall = *new KLogContext(CallIdLog(-1));
    return Call ? Call->Log : noCall;
}

int KGwSdpMedia::InitStunMedia(const KGwAddress& server, bool iceAfterStun) {
    if (RtpStun || RtcpStun) {
        Log().Notice("Failed to init STUN media - Already created");
        return ksFail;
    }
    if (server.Host.empty()) {
        Log().Notice("Failed to init STUN media - Invalid stun server");
        return ksFail;
    }
    IceAfterStun = iceAfterStun;
    const bool ownSocket = MediaProfile == kvatTcpRtpAvp;
    if (!ownSocket)
        SendPreMediaStart(false);
    KGwPJManager& host = KGwPJManager::Instance();
    auto start = [&](std::unique_ptr<KGwStun>& stun, const KGwMediaAddress& local,
                     uint16_t port) {
        stun = std::make_unique<KGwStun>(Call);
        host.StunCreated(stun.get());
        stun->ServerAddress = server;
        stun->LocalAddress.Host = local.Text;
        stun->LocalAddress.Port = port;
        return stun->Init(Family(local), ownSocket, false) == 0;
    };
    if (start(RtpStun, LocalRtpAddress, LocalRtpPort) &&
        (!RtcpEnabled || start(RtcpStun, LocalRtcpAddress, LocalRtcpPort)))
        return ksSuccess;
    // The clients stay with the line and go with it.
    SendMediaStop();
    return ksFail;
}

void KGwSdpMedia::OnIceCompleted(bool success, bool sendUpdate) {
    KGwManager& manager = *KGwManager::Instance();
    const uint32_t callId = Call ? Call->UniqueCallId : kNotGiven32;
    const int32_t channel = Call && manager.GetChannel(*Call) ? int32_t(manager.GetChannel(*Call)->Id) : -1;
    if (!success) {
        manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::UPDATE, callId, false, channel, 0,
                                              false, false);
        SendMediaStop();
        return;
    }
    if (sendUpdate)
        manager.AddAsynchronousGeneralCommand(KGwAsynCmdId::UPDATE, callId, true, channel, 0,
                                              false, false);
    Log().Trace("ICE completed");
    if (PendingMediaEvent == KGwEvtId::MEDIA_START)
        SendMediaStart(PreparedMessage);
    else if (PendingMediaEvent == KGwEvtId::MEDIA_UPDATE)
        SendMediaUpdate(PreparedMessage);
    PendingMediaEvent = 0;
}

bool KGwSdpMedia::OpenStun(const std::unique_ptr<KGwStun>& stun, unsigned id) const {
    return stun && stun->SessionOpen() && stun->Id == id;
}

void KGwSdpMedia::StunFailed() {
    if (Call)
        KGwManager::Instance()->AddAsynchronousGeneralCommand(
            Call->PendingCommand, Call->UniqueCallId, false, Call->PendingChannel,
            Call->PendingCode, Call->PendingFlagA, Call->PendingFlagB);
    SendMediaStop();
}

int KGwSdpMedia::OnStunCompleted(unsigned stunId, bool success) {
    struct KSide {
        std::unique_ptr<KGwStun>& stun;
        bool& done;
        KGwMediaAddress& address;
        uint16_t& port;
    } sides[] = {{RtpStun, RtpStunDone, SdpRtpAddress, SdpRtpPort},
                 {RtcpStun, RtcpStunDone, SdpRtcpAddress, SdpRtcpPort}};
    for (KSide& side : sides) {
        if (!OpenStun(side.stun, stunId) || side.done)
            continue;
        if (!success) {
            StunFailed();
            return ksSuccess;
        }
        side.done = true;
        if (!IceAfterStun) {
            side.address = {side.stun->MappedAddress.Host, side.stun->MappedAddress.Flags};
            side.port = side.stun->MappedAddress.Port;
        }
        return ksSuccess;
    }
    return ksFail;
}

int KGwSdpMedia::SendStunPacket(const KGwMediaAddress& local, uint16_t localPort,
                                const rozozi::kstring& address, uint16_t port, bool rtcp,
                                const uint8_t* bytes, size_t length) {
    KVoipStunMessageMsg msg;
    msg.call_id = Call ? Call->UniqueCallId : kNotGiven32;
    msg.media_context_id = ContextId;
    msg.local_addr = local.Text;
    msg.local_port = localPort;
    msg.remote_addr = address;
    msg.remote_port = port;
    msg.rtcp = rtcp;
    msg.packet.assign(bytes, bytes + length);
    KGwManager& manager = *KGwManager::Instance();
    KGwChannel* channel = Call ? manager.GetChannel(*Call) : nullptr;
    comm::KEnvelope envelope(1, KGwEvtId::STUN_MESSAGE_TX, 0xFFFFFFFF,
                             channel ? channel->Id : 0xFFFFFFFF, msg);
    return GwSendEvent(envelope);
}

int KGwSdpMedia::OnIceSendMsg(const rozozi::kstring& address, uint16_t port, StunType type,
                              const uint8_t* bytes, size_t length) {
    const bool rtcp = type == STUN_RTCP;
    const KGwMediaAddress& local = rtcp ? LocalRtcpAddress : LocalRtpAddress;
    if (!SocketReaches(local, address)) {
        Log().Notice("Failed to send ICE message - Address family is incompatible - %s",
                     rtcp ? "RTCP" : "RTP");
        return ksFail;
    }
    return SendStunPacket(local, rtcp ? LocalRtcpPort : LocalRtpPort, address, port, rtcp, bytes,
                          length);
}

int KGwSdpMedia::OnStunSendMsg(unsigned stunId, const rozozi::kstring& address, uint16_t port,
                               const uint8_t* bytes, size_t length) {
    bool rtcp = false;
    if (OpenStun(RtpStun, stunId)) {
        if (!SocketReaches(LocalRtpAddress, address)) {
            Log().Notice("Failed to send STUN message - Address family is incompatible - RTP");
            RtpStun->SendRefused();
            return ksFail;
        }
    } else if (OpenStun(RtcpStun, stunId)) {
        // RTCP runs on the RTP port: its own binding would only duplicate.
        if (LocalRtcpMux && RemoteRtcpMux)
            return ksSuccess;
        if (!SocketReaches(LocalRtcpAddress, address)) {
            Log().Notice("Failed to send STUN message - Address family is incompatible - RTCP");
            RtcpStun->SendRefused();
            return ksFail;
        }
        rtcp = true;
    } else {
        return ksFail;
    }
    return SendStunPacket(rtcp ? LocalRtcpAddress : LocalRtpAddress,
                          rtcp ? LocalRtcpPort : LocalRtpPort, address, port, rtcp, bytes, length);
}

void KGwSdpMedia::StunMessageReceived(rozozi::kstring localAddress, uint16_t localPort,
                                      rozozi::kstring remoteAddress, uint16_t remotePort,
                                      StunType type, const uint8_t* bytes, size_t length) {
    CutZone(localAddress);
    CutZone(remoteAddress);
    std::shared_lock hold(KGwPJManager::Instance().RegistryLock());
    KGwStun* stun = nullptr;
    if (type == STUN_RTP && localPort == LocalRtpPort)
        stun = RtpStun.get();
    else if (type == STUN_RTCP && localPort == LocalRtcpPort)
        stun = RtcpStun.get();
    else
        return;
    const uint16_t size = uint16_t(length > 0xFFFF ? 0xFFFF : length);
    // The server's port alone tells its answers: the address may have
    // been resolved from a name.
    if (stun && stun->SessionOpen() && stun->RequestOutstanding &&
        stun->ServerAddress.Port == remotePort)
        stun->StunMessageReceived(remoteAddress, remotePort, bytes, size);
    if (Ice && Ice->HasSession())
        Ice->IceMessageReceived(remoteAddress, remotePort, type == STUN_RTCP, bytes, size);
}

}  // namespace voip
