// The SDP of outgoing messages (offers and answers) from the call's SDP
// state, and the copy of a received SDP that another call relays.

#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwIce.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSdpText.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

namespace voip {

namespace {

using sipkit::KSdpAddress;

// An IPv4 or IPv6 text as the line's address; none for any other text.
KSdpAddress IpAddressOf(const rozozi::kstring& text) {
    // SdpAddressOf would turn a host name into an address of type Name. The test keeps names out,
    // so a body built here carries either numeric addresses or none.
    return KIPCommon::IsIP(text) ? SdpAddressOf(text) : KSdpAddress{};
}

// This gates ICE in answers. A proposed candidate counts as much as one already in
// RemoteCandidates, and a media without an Ice object has none.
bool HasRemoteCandidates(const KGwSdpMedia& media) {
    return media.Ice &&
           (!media.Ice->ProposedRemoteCandidates.empty() || !media.Ice->RemoteCandidates.empty());
}

// The stored SDP of the relay channel's call, copied unchanged.
int RelaySdp(KGwCall& call, KGwSdp& sdp, ssc_handle* message) {
    const int relay = sdp.RelayChannel;
    KGwChannel* channel = KGwManager::Instance()->GetChannel(uint32_t(relay));
    const char* failure = nullptr;
    const ssc_header* body = nullptr;
    // Each test guards the dereference in the next one, so their order matters. The first missing
    // link supplies the logged reason, and the last branch also fetches the body that is copied
    // below. Nothing has been written to the message when this fails.
    if (!channel)
        failure = "Failed to get relay SDP channel";
    else if (!channel->Call)
        failure = "Failed to get relay SDP call";
    else if (!channel->Call->Sdp)
        failure = "Failed to get relay SDP";
    else if (!channel->Call->Sdp->SdpHandle)
        failure = "Failed to get relay SDP call handle";
    else if (!(body = ssc_parse_header(channel->Call->Sdp->SdpHandle, sipkit::SSC_H_SDP_BODY, 0, 1)))
        failure = "Failed to get relay SDP call body";
    if (failure) {
        call.Log.With("relay=%d", relay).Notice("%s", failure);
        return ksFail;
    }
    const ssc_handle* stored = channel->Call->Sdp->SdpHandle;
    ssc_copy_header(message, stored, body);
    // The crypto headers sit beside the body in the handle, not under it, so copying the body does
    // not bring them along. Slots are read from 0 until one comes back empty.
    for (int slot = 0; const ssc_header* crypto = ssc_parse_header(stored, sipkit::SSC_H_SDP_CRYPTO, slot, 1);
         ++slot)
        ssc_copy_header(message, stored, crypto);
    return ksSuccess;
}

// a=crypto:1 of the line's index with the local key; a new key when there
// is none yet.
int AddCrypto(KGwCall& call, KGwSdpMedia& media, ssc_handle* message) {
    // A key that is already there is used again, so later bodies of the call announce the same
    // key. Only a missing suite or an empty key text leads to a new one.
    if (media.LocalCrypto.Suite == kscsNone || media.LocalCrypto.KeyText.empty())
        if (GenerateSdesKey(media.LocalCrypto, call.Log) != 0)
            return ksFail;
    ssc_header* crypto = ssc_alloc_header_id(message, sipkit::SSC_H_SDP_CRYPTO, 1);
    if (!crypto) {
        call.Log.Notice("Failed to allocate crypto attribute header");
        return ksFail;
    }
    crypto->number = 1;
    // The crypto header hangs on the message and not on its media line. This index is the link
    // between them, so MediaIndex must be settled before the call. CreateSdpBody writes the same
    // value into the line.
    crypto->sdp.mediaIndex = media.MediaIndex;
    crypto->sdp.cryptoForm = sipkit::kSdpCryptoSrtpForm;
    crypto->sdp.cryptoSuite = media.LocalCrypto.Suite;
    ssc_header* key = ssc_alloc_sub_header(message, crypto, sipkit::SSC_H_SDP_KEY_PARAM);
    if (!key) {
        call.Log.Notice("Failed to allocate crypto srtp key param subheader");
        return ksFail;
    }
    key->sdp.keyMethod = sipkit::kSdpKeyMethodInline;
    key->text = media.LocalCrypto.KeyText;
    return ksSuccess;
}

// The certificate file is read anew for each DTLS line, and a file that can't be used fails the
// whole body. The text is appended to LocalAttributes, so this must run after that string is
// cleared and before it is copied into the line.
int AddFingerprint(KGwCall& call, KGwSdpMedia& media) {
    KGwFingerprint fingerprint;
    if (CertificateFingerprint(VoIPValues()->CertificateFile, call.Log, fingerprint) != 0)
        return ksFail;
    media.LocalAttributes += "a=fingerprint:" + fingerprint.HashName + " " + fingerprint.Digest + "\r\n";
    return ksSuccess;
}

// Returns null after logging the given text. Callers then give up on the whole body, not just on
// this line.
ssc_header* AllocLine(KGwCall& call, ssc_handle* message, ssc_header* body, bool t38,
                      const char* failure) {
    ssc_header* line = ssc_alloc_sub_header(
        message, body, t38 ? sipkit::SSC_H_SDP_T38_LINE : sipkit::SSC_H_SDP_AUDIO_LINE);
    if (!line)
        call.Log.Notice("%s", failure);
    return line;
}

}  // namespace

// The text ends in CRLF so that results can be strung together in LocalAttributes. A value outside
// the three adds nothing, which leaves the attribute out of the line. The setup and connection
// variants below work the same way.
rozozi::kstring KGwUserApplication::AttributeExtensionDirectionToString(uint32_t value) {
    switch (value) {
        case ksdaActive: return "a=direction:active\r\n";
        case ksdaPassive: return "a=direction:passive\r\n";
        case ksdaBoth: return "a=direction:both\r\n";
        default: return {};
    }
}

rozozi::kstring KGwUserApplication::AttributeExtensionSetupToString(uint32_t value) {
    switch (value) {
        case kssaActive: return "a=setup:active\r\n";
        case kssaPassive: return "a=setup:passive\r\n";
        case kssaActpass: return "a=setup:actpass\r\n";
        case kssaHoldconn: return "a=setup:holdconn\r\n";
        default: return {};
    }
}

rozozi::kstring KGwUserApplication::AttributeExtensionConnectionToString(uint32_t value) {
    switch (value) {
        case kscaNew: return "a=connection:new\r\n";
        case kscaExisting: return "a=connection:existing\r\n";
        default: return {};
    }
}

// Builds one body header with a sub-header for each media, in the order of sdp.Media. Each pass
// settles index, ICE and attributes first, then fills the line from them; the version comes last
// because the passes change the media. A ksFail return does not take back headers already added to
// the message, and Version has not moved then.
int KGwUserApplication::CreateSdpBody(KGwCall& call, ssc_handle* message, bool offer) {
    if (!call.Sdp) {
        call.Log.Notice("Failed to get SDP when creating SDP body");
        return ksFail;
    }
    KGwSdp& sdp = *call.Sdp;
    // -1 means no relay. With any other value the body comes from the other call, and this call's
    // session id, version and media stay untouched.
    if (sdp.RelayChannel != -1)
        return RelaySdp(call, sdp, message);
    ssc_header* body = ssc_alloc_header_id(message, sipkit::SSC_H_SDP_BODY, 1);
    if (!body) {
        call.Log.Notice("Failed to allocate sdp body header");
        return ksFail;
    }
    // RFC 3264 8: one session id for all the call's bodies.
    if (sdp.SessionIdText.empty())
        sdp.SessionIdText = std::to_string(sipkit::NewSdpSessionId());
    // The id is kept as decimal text and turned back into a number for each body, so every body
    // built from this state repeats it.
    body->sdp.sessionId = strtoull(sdp.SessionIdText.c_str(), nullptr, 10);
    uint8_t counter = 0;
    bool first = true;
    for (auto& owned : sdp.Media) {
        KGwSdpMedia& media = *owned;
        // An offer with three media numbers them 0, 1 and 2. An answer keeps the indexes the media
        // already hold, because its lines must match those of the offer.
        if (offer)
            media.MediaIndex = counter++;
        // Decided once per media, so that the address step here and SendIce further down agree. An
        // offer includes ICE whenever the media has it; an answer does so only if the remote side
        // sent candidates.
        const bool ice = media.Ice && (offer || HasRemoteCandidates(media));
        if (ice)
            GetIceAddress(call, media);
        // The first media also supplies the session-level connection and origin. If it has no
        // address yet, the profile's local address stands in. A text that is not an IP leaves both
        // fields without an address.
        if (first) {
            first = false;
            rozozi::kstring address = media.SdpRtpAddress.Text;
            if (address.empty() && call.Profile)
                address = call.Profile->GetLocalAddress().Address;
            body->sdp.connection = body->sdp.origin = IpAddressOf(address);
        }
        // The attributes are rebuilt for each body. Without this, the second body of a call would
        // repeat those of the first.
        media.LocalAttributes.clear();
        // Must come before the switch: its default branch builds a T.38 line, so a larger value
        // would otherwise go out as fax.
        if (media.MediaProfile > kMediaProfileT38) {
            call.Log.With("media_profile=%d", int(media.MediaProfile)).Notice("Invalid media line");
            return ksFail;
        }
        ssc_header* line = nullptr;
        // Each case allocates the line and adds the attributes its transport needs: direction for
        // plain UDP, setup and connection for TCP, direction and a key for SRTP, setup and a
        // fingerprint for DTLS.
        switch (media.MediaProfile) {
            case kvatRtpAvp:
                if (!(line = AllocLine(call, message, body, false,
                                       "Failed to allocate udp audio media line subheader")))
                    return ksFail;
                media.LocalAttributes += AttributeExtensionDirectionToString(media.LocalDirection);
                break;
            case kvatTcpRtpAvp:
                if (!(line = AllocLine(call, message, body, false,
                                       "Failed to allocate tcp audio media line subheader")))
                    return ksFail;
                media.LocalAttributes += AttributeExtensionSetupToString(media.LocalSetup);
                media.LocalAttributes += AttributeExtensionConnectionToString(media.LocalConnection);
                break;
            case kvatRtpSavp:
                if (!(line = AllocLine(call, message, body, false,
                                       "Failed to allocate srtp audio media line subheader")))
                    return ksFail;
                media.LocalAttributes += AttributeExtensionDirectionToString(media.LocalDirection);
                if (AddCrypto(call, media, message) != 0)
                    return ksFail;
                break;
            case kvatRtpSavpf:
            case kvatUdpTlsRtpSavp:
            case kvatUdpTlsRtpSavpf:
                if (!(line = AllocLine(call, message, body, false,
                                       "Failed to alloc dtls srtp audio media line subheader")))
                    return ksFail;
                // An offer leaves the choice of DTLS role to the other side, as RFC 5763 asks.
                // This overwrites whatever an earlier exchange left in LocalSetup. An answer sends
                // the role that ProcessRemoteSdp derived from the offer.
                if (offer)
                    media.LocalSetup = kssaActpass;
                media.LocalAttributes += AttributeExtensionSetupToString(media.LocalSetup);
                if (AddFingerprint(call, media) != 0)
                    return ksFail;
                break;
            default:
                if (!(line = AllocLine(call, message, body, true,
                                       "Failed to alloc udptl t38 media line subheader")))
                    return ksFail;
                line->sdp.port = media.SdpRtpPort;
                line->sdp.connection = IpAddressOf(media.SdpRtpAddress.Text);
                // A configured size is sent as it is, so 400 gives 400. A negative one becomes -1
                // in an offer and 150 in an answer.
                line->sdp.t38MaxDatagram = media.T38.MaxDatagram >= 0 ? media.T38.MaxDatagram
                                           : offer                    ? -1
                                                                      : 150;
                break;
        }
        if (media.MediaProfile != kMediaProfileT38) {
            sipkit::KSdpFields& f = line->sdp;
            if (media.PacketTime != 0)
                f.ptime = uint16_t(media.PacketTime);
            if (!media.CustomCodecs.empty())
                SetCustomCodecs(call, media, message, line);
            f.connection = IpAddressOf(media.SdpRtpAddress.Text);
            f.port = media.SdpRtpPort;
            if (media.RtcpEnabled) {
                // With port 0 the line names no RTCP address or port, but multiplexing is still
                // decided below.
                if (media.SdpRtcpPort != 0) {
                    f.rtcp = true;
                    f.rtcpPort = media.SdpRtcpPort;
                    f.rtcpAddress = IpAddressOf(media.SdpRtcpAddress.Text);
                }
                // An offer announces multiplexing if the local side wants it, an answer only if
                // the remote side asked for it (RFC 5761). Both branches pass the outcome to
                // SetLocalRtcpMux, so the stored state matches what was sent.
                if (offer ? media.LocalRtcpMux : media.RemoteRtcpMux) {
                    media.SetLocalRtcpMux(true);
                    media.LocalAttributes += "a=rtcp-mux\r\n";
                } else {
                    media.SetLocalRtcpMux(false);
                }
            }
            // The line gets its attributes here, so anything appended to LocalAttributes later
            // would not reach it. T.38 lines carry none of this text.
            f.extension = media.LocalAttributes;
        }
        if (ice) {
            // The offering side takes the controlling role and the answering side the controlled
            // one. It is set before SendIce, which also needs the line allocated above.
            media.Ice->Controlling = offer ? 1 : 0;
            SendIce(call, media, body, line);
        }
        line->sdp.mediaIndex = media.MediaIndex;
        line->sdp.mediaProfile = uint8_t(media.MediaProfile);
        line->sdp.mediaMode = uint8_t(media.MediaMode);
    }
    // Checked after the loop, since the loop itself changes media values such as setup and
    // multiplexing. A change moves the version by one, say from 2 to 3; otherwise the body repeats
    // the last version text, which tells the receiver that nothing is new (RFC 3264 8).
    if (sdp.SdpChanged()) {
        ++sdp.Version;
        sdp.VersionText = std::to_string(sdp.Version);
        sdp.SaveSdpChange();
    }
    body->sdp.version = sdp.VersionText;
    return ksSuccess;
}

// Fills the SdpHandle that RelaySdp later reads when another call names this one as its relay. A
// message without a body leaves the earlier copy in place.
void KGwUserApplication::CopySdpHeader(KGwCall& call, KGwSdp& sdp, const ssc_handle* message) {
    const ssc_header* body = ssc_parse_header(message, sipkit::SSC_H_SDP_BODY, 0, 1);
    if (!body)
        return;
    // A body with both kinds of line is not stored, and the previous copy stays as it was.
    if (ssc_parse_sub_header(message, body, sipkit::SSC_H_SDP_AUDIO_LINE, 0) &&
        ssc_parse_sub_header(message, body, sipkit::SSC_H_SDP_T38_LINE, 0)) {
        call.Log.Notice("It is not possible to copy SDP handle with audio and T.38 medias");
        return;
    }
    ssc_handle* copy = ssc_alloc_handle();
    if (!copy) {
        call.Log.Notice("Failed to allocate SDP handle");
        return;
    }
    ssc_init_handle(copy, sipkit::SSC_M_ID_STORE);
    ssc_copy_header(copy, message, body);
    // As in RelaySdp, the crypto headers must be copied one by one beside the body, or the relayed
    // SRTP lines would arrive without keys.
    for (int slot = 0; const ssc_header* crypto = ssc_parse_header(message, sipkit::SSC_H_SDP_CRYPTO, slot, 1);
         ++slot)
        ssc_copy_header(copy, message, crypto);
    // The SDP state owns its handle. The old one is released only now, with the new copy complete,
    // so a failed allocation above does not lose it.
    if (sdp.SdpHandle)
        ssc_free_handle(sdp.SdpHandle);
    sdp.SdpHandle = copy;
}

}  // namespace voip
