#pragma once
// The SDP state of a gateway call (KGwSdp) and of each of its media lines
// (KGwSdpMedia): local and remote addresses, ports, codecs and attributes,
// the saved copy from which the SDP version advances, the media requests
// to the media server (MEDIA_START, MEDIA_UPDATE, MEDIA_STOP) and the
// hooks through which STUN and ICE packets and results pass.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"
#include "gw/KGwLog.h"
#include "gw/KGwT38State.h"
#include "voip/KGwCodes.h"
#include "voip/Records/KVoIPMediaRecords.h"

struct ssc_handle;

namespace voip {

class KGwCall;
class KGwSdp;
class KGwIce;
class KGwStun;

// An address text with the flag byte that travels with it. Only the text
// is compared when the SDP is checked for changes.
struct KGwMediaAddress {
    rozozi::kstring Text;
    uint8_t Flag = 0;
};

enum KSdpConnectionAttribute : uint32_t { kscaNew = 0, kscaExisting = 1, kscaNone = 2 };
enum KSdpSetupAttribute : uint32_t {
    kssaActive = 0,
    kssaPassive = 1,
    kssaActpass = 2,
    kssaHoldconn = 3,
    kssaNone = 4
};
enum KSdpDirectionAttribute : uint32_t {
    ksdaActive = 0,
    ksdaPassive = 1,
    ksdaBoth = 2,
    ksdaNone = 3
};
enum KSdpFingerprintHash : uint32_t {
    ksfhSha1 = 1,
    ksfhSha224 = 2,
    ksfhSha256 = 3,
    ksfhSha384 = 4,
    ksfhSha512 = 5,
    ksfhMd5 = 6,
    ksfhNone = 7
};
// SRTP crypto suites of a media line.
enum KSdpCryptoSuite : uint32_t {
    kscsAesCm128HmacSha1_80 = 1,
    kscsAesCm128HmacSha1_32 = 2,
    kscsNone = 3
};
// The media profile of a T.38 line, beside the audio transports.
inline constexpr uint32_t kMediaProfileT38 = 6;
inline constexpr uint32_t kMediaProfileNone = 255;

struct KGwSdpCrypto {
    uint32_t Suite = kscsNone;
    std::array<uint8_t, 64> Key{};
    uint16_t KeyLength = 0;
    rozozi::kstring KeyText;  // base64
};

struct KGwT38Parameters {
    std::vector<KVoIPCodecIndex> SavedCodecs;
    bool T38Enabled = true;
    bool G711Fallback = true;
    rozozi::kstring FaxIdentity;
    uint32_t FaxRate = 0;
    rozozi::kstring FaxHeader;
    std::vector<rozozi::kstring> FilesToSend;
    rozozi::kstring ReceiveFile;
    int32_t MaxDatagram = -1;  // -1: not given
};

class KGwSdpMedia {
public:
    enum MediaState : uint32_t { kStopped = 0, kPreMediaStarted = 1, kMediaStarted = 2 };

    // Takes the next context id of the manager and the packet time and
    // payload types of the VoIP section.
    KGwSdpMedia(KGwCall* call, KGwSdp* sdp);
    // Leaves the registries, deletes the ICE session and STUN clients,
    // stops the media and gives back the port and the context id.
    ~KGwSdpMedia();
    KGwSdpMedia(const KGwSdpMedia&) = delete;
    KGwSdpMedia& operator=(const KGwSdpMedia&) = delete;

    // The lines of the media: its call's, " (callid=-1)" without a call.
    const KLogContext& Log() const;

    // Releases the old reservation when the address or port changes; the
    // new port was reserved by whoever took it.
    void SetLocalMediaAddressAndPort(const KGwMediaAddress& address, uint16_t port);
    void SetLocalRtcpMux(bool value);
    void SetRemoteRtcpMux(bool value);
    // A free port of that RTP address, bound and written into the SDP (its
    // RTCP on the next port when RTCP is on); false when none is free.
    bool TakeFreePort(const rozozi::kstring& rtpAddress);

    void SaveSdpChange();
    bool SdpChanged() const;

    void SendPreMediaStart(bool force);
    void SendMediaStart(KVoipMediaStartMsg& msg);
    void SendMediaUpdate(KVoipMediaStartMsg& msg);
    void SendMediaStop();

    KGwIce* CreateIce();
    int InitIce();
    int InitStunMedia(const KGwAddress& server, bool iceAfterStun);
    void OnIceCompleted(bool success, bool sendUpdate);
    int OnStunCompleted(unsigned stunId, bool success);
    int OnIceSendMsg(const rozozi::kstring& address, uint16_t port, StunType type,
                     const uint8_t* bytes, size_t length);
    int OnStunSendMsg(unsigned stunId, const rozozi::kstring& address, uint16_t port,
                      const uint8_t* bytes, size_t length);
    void StunMessageReceived(rozozi::kstring localAddress, uint16_t localPort,
                             rozozi::kstring remoteAddress, uint16_t remotePort, StunType type,
                             const uint8_t* bytes, size_t length);

    // What SaveSdpChange keeps of the local state.
    struct KSaved {
        uint32_t MediaProfile = kMediaProfileNone;
        uint32_t MediaMode = kgmmNotSet;
        uint8_t MediaIndex = 0;
        std::vector<KVoIPCodecIndex> Codecs;
        uint32_t PacketTime = 0;
        uint8_t TelephoneEventPayloadType = 0;
        uint8_t AmrPayloadType = 0;
        uint8_t IlbcPayloadType = 0;
        rozozi::kstring SdpRtpAddress;
        rozozi::kstring SdpRtcpAddress;
        uint16_t SdpRtpPort = 0;
        uint16_t SdpRtcpPort = 0;
        rozozi::kstring LocalAttributes;
        uint32_t LocalConnection = kscaNone;
        uint32_t LocalSetup = kssaNone;
        uint32_t LocalDirection = ksdaNone;
        uint32_t CryptoSuite = kscsNone;
        rozozi::kstring CryptoKeyText;
        rozozi::kstring LocalG729Fmtp;
        rozozi::kstring LocalAmrFmtp;
        rozozi::kstring IceUfrag;
        rozozi::kstring IcePassword;
    };

    KGwCall* Call;
    KGwSdp* Sdp;
    uint16_t ContextId;
    uint32_t MediaProfile = kMediaProfileNone;
    uint32_t MediaMode = kgmmNotSet;
    uint8_t MediaIndex = 0;
    // The local codec list, in order of preference.
    std::vector<KVoIPCodecIndex> CustomCodecs;
    std::vector<KVoIPCodecIndex> RemoteCodecs;
    uint32_t PacketTime = 20;
    uint32_t RemotePacketTime = 0;
    uint8_t TelephoneEventPayloadType = 0;
    uint8_t AmrPayloadType = 0;
    uint8_t IlbcPayloadType = 0;
    rozozi::kstring LocalG729Fmtp;
    rozozi::kstring RemoteG729Fmtp;
    rozozi::kstring LocalAmrFmtp;
    rozozi::kstring RemoteAmrFmtp;
    // Written into the SDP: the bound address or what STUN or ICE found.
    KGwMediaAddress SdpRtpAddress;
    KGwMediaAddress SdpRtcpAddress;
    uint16_t SdpRtpPort = 0;
    uint16_t SdpRtcpPort = 0;
    // The media server's ports.
    KGwMediaAddress LocalRtpAddress;
    KGwMediaAddress LocalRtcpAddress;
    uint16_t LocalRtpPort = 0;
    uint16_t LocalRtcpPort = 0;
    rozozi::kstring RemoteAddress;
    rozozi::kstring RemoteRtcpAddress;
    uint16_t RemoteRtpPort = 0;
    uint16_t RemoteRtcpPort = 0;
    bool RtcpEnabled = true;
    rozozi::kstring LocalAttributes;
    rozozi::kstring RemoteAttributes;
    uint32_t LocalConnection = kscaNone;
    uint32_t RemoteConnection = kscaNone;
    uint32_t LocalSetup = kssaNone;
    uint32_t RemoteSetup = kssaNone;
    uint32_t LocalDirection = ksdaNone;
    uint32_t RemoteDirection = ksdaNone;
    uint32_t SavedMediaProfile = kMediaProfileNone;
    uint32_t PreviousMediaMode = kgmmNotSet;
    KGwT38Parameters T38;
    KGwSdpCrypto LocalCrypto;
    KGwSdpCrypto RemoteCrypto;
    KSaved Saved;
    uint32_t RemoteFingerprintHash = ksfhNone;
    std::array<uint8_t, 64> RemoteFingerprint{};
    bool LocalRtcpMux = false;
    bool RemoteRtcpMux = false;
    uint32_t State = kStopped;
    uint32_t PendingMediaEvent = 0;
    KVoipMediaStartMsg PreparedMessage;
    rozozi::KThreadMutex MediaLock;
    std::unique_ptr<KGwIce> Ice;
    std::unique_ptr<KGwStun> RtpStun;
    std::unique_ptr<KGwStun> RtcpStun;
    bool IceAfterStun = false;
    bool RtpStunDone = false;
    bool RtcpStunDone = false;

private:
    // Both rtcp-mux flags set: the RTCP client's refresh stops.
    void RtcpMuxAgreed();
    bool OpenStun(const std::unique_ptr<KGwStun>& stun, unsigned id) const;
    int SendStunPacket(const KGwMediaAddress& local, uint16_t localPort,
                       const rozozi::kstring& address, uint16_t port, bool rtcp,
                       const uint8_t* bytes, size_t length);
    // STUN failed: the pending command runs with failure.
    void StunFailed();
};

class KGwSdp {
public:
    explicit KGwSdp(KGwCall* call);
    ~KGwSdp();
    KGwSdp(const KGwSdp&) = delete;
    KGwSdp& operator=(const KGwSdp&) = delete;

    // A new line appended to the list.
    KGwSdpMedia& AddMedia();
    // A send-and-receive line on a free port of the call's RTP interface
    // with the configured codecs; null without a call or a free port (the
    // line then stays in the list).
    KGwSdpMedia* CreateSdpMediaDefault();
    void SaveSdpChange();
    bool SdpChanged() const;
    // The line of a media index; null for none.
    KGwSdpMedia* FindMedia(uint8_t index) const;
    // The line that stands for the call: the first with both its bound and
    // its remote RTP port, else the first; null without lines.
    KGwSdpMedia* CurrentMedia() const;

    // RFC 3264 offer/answer: what the last body exchanged left pending.
    enum OfferAnswer : uint32_t {
        kNothingPending = 0,
        kLocalOfferSent = 1,
        kRemoteOfferReceived = 2,
        kAnswerSent = 3,
        kAnswerReceived = 4,
    };
    // A body is due: lines of its own, or another call's SDP to relay.
    bool HasMedia() const { return !Media.empty() || RelayChannel != -1; }

    KGwCall* Call;
    uint32_t Reserved = 0;
    std::list<std::unique_ptr<KGwSdpMedia>> Media;
    int32_t RelayChannel = -1;
    uint32_t OfferAnswerState = kNothingPending;
    // The last received SDP, kept to be relayed (owned).
    ssc_handle* SdpHandle = nullptr;
    uint32_t Version = 0xFFFFFFFF;
    rozozi::kstring VersionText;
    rozozi::kstring RemoteVersionText;
    // The local and remote versions for which media was last started: a
    // repeated exchange starts nothing.
    rozozi::kstring StartedVersionText;
    rozozi::kstring StartedRemoteVersionText;
    // The origin's session id, drawn with the first body and kept for the
    // call's later ones (RFC 3264 8).
    rozozi::kstring SessionIdText;
    rozozi::kstring FurtherText;
    KGwT38State T38State = KGwT38State::None;
};

}  // namespace voip
