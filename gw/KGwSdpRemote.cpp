// A received media line into the media's remote state, and the local
// values of the answer derived from it (RFC 3264 6, RFC 4145, RFC 4572).

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSdpText.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "vx9results.h"

namespace voip {

namespace {

// The local mode after a remote one (columns 0 inactive, 1 recvonly,
// 2 sendonly, 3 sendrecv) for each local mode (rows 0 to 4); -1 keeps it.
// The event is 11 (hold start), 12 (hold stop) or 0.
struct KModeStep {
    int mode;
    uint32_t event;
};
constexpr uint32_t kStart = KGwEvtId::CALL_HOLD_START, kStop = KGwEvtId::CALL_HOLD_STOP;
// CheckMediaState indexes this directly with the mode values, so rows and columns must stay in
// their numeric order. For example, a sendrecv call that receives sendonly reads {1, kStart}: it
// becomes recvonly and hold starts. When sendrecv arrives next, row 1 gives {3, kStop}: it is
// sendrecv again and hold stops.
constexpr KModeStep kModeTable[5][4] = {
    /* 0 inactive */ {{0, 0}, {-1, 0}, {1, 0}, {3, kStop}},
    /* 1 recvonly */ {{0, 0}, {0, 0}, {-1, 0}, {3, kStop}},
    /* 2 sendonly */ {{0, kStart}, {-1, 0}, {0, kStart}, {-1, 0}},
    /* 3 sendrecv */ {{0, kStart}, {2, 0}, {1, kStart}, {-1, 0}},
    /* 4 not set  */ {{0, kStart}, {2, 0}, {1, kStart}, {3, 0}},
};

// A case-sensitive search anywhere in the text, not bound to the start of a line.
bool Contains(const rozozi::kstring& text, const char* what) {
    return text.find(what) != rozozi::kstring::npos;
}

// The remote codecs of the line's formats, and the dynamic payload types
// and fmtp texts that come with them.
void ReadFormats(KGwCall& call, KGwSdpMedia& media, const ssc_handle* message,
                 const ssc_header* line) {
    // All results are reset first, since this runs again for each received SDP. Otherwise a codec
    // the remote side has dropped would linger. A payload type stays 0 when the line lacks that
    // format.
    media.RemoteCodecs.clear();
    media.TelephoneEventPayloadType = media.AmrPayloadType = media.IlbcPayloadType = 0;
    media.RemoteG729Fmtp.clear();
    media.RemoteAmrFmtp.clear();
    bool amr = false, ilbc = false;
    for (int slot = 0;; ++slot) {
        // The slots are walked in line order, so RemoteCodecs starts out in the remote side's
        // order of preference. The first empty slot ends the list.
        const ssc_header* f = ssc_parse_sub_header(message, line, sipkit::SSC_H_AUDIO_FORMAT, slot);
        if (!f)
            break;
        const uint8_t pt = uint8_t(f->number);
        switch (f->method) {
            case sipkit::kSdpPcmu: media.RemoteCodecs.push_back(kvciG711U); break;
            case sipkit::kSdpGsm: media.RemoteCodecs.push_back(kvciGSM); break;
            // Four clock rates map to one codec, so a line that lists several of them adds
            // kvciDVI4 once for each.
            case sipkit::kSdpDvi4:
            case sipkit::kSdpDvi4_16000:
            case sipkit::kSdpDvi4_11025:
            case sipkit::kSdpDvi4_22050: media.RemoteCodecs.push_back(kvciDVI4); break;
            case sipkit::kSdpPcma: media.RemoteCodecs.push_back(kvciG711A); break;
            case sipkit::kSdpG729:
                media.RemoteCodecs.push_back(kvciG729);
                // A later G.729 format without parameters does not erase those of an earlier one.
                if (!f->text.empty())
                    media.RemoteG729Fmtp = f->text;
                break;
            case sipkit::kSdpTelephoneEvent: media.TelephoneEventPayloadType = pt; break;
            case sipkit::kSdpAmr:
                // Only the first AMR format counts, so that payload type and parameters belong
                // together. With AMR at 96 and again at 97, the result is 96 with the parameters
                // of 96. iLBC below follows the same rule.
                if (!amr) {
                    amr = true;
                    media.RemoteCodecs.push_back(kvciAMR);
                    media.AmrPayloadType = pt;
                    media.RemoteAmrFmtp = f->text;
                }
                break;
            case sipkit::kSdpIlbc:
                if (!ilbc) {
                    ilbc = true;
                    media.RemoteCodecs.push_back(kvciILBC);
                    media.IlbcPayloadType = pt;
                }
                break;
            case sipkit::kSdpInterconnection:
                media.RemoteCodecs.push_back(kvciInterconnection);
                call.Interconnection = true;
                break;
            // Formats not listed here are skipped without an error; the rest of the line still
            // counts.
            default:
                break;
        }
    }
}

}  // namespace

// Moves the local mode on in answer to the remote one and notes a hold event for the call. The
// previous mode is recorded even if a value outside the table ends the method early.
void KGwUserApplication::CheckMediaState(KGwCall& call, KGwSdpMedia& media, uint32_t remoteMode) {
    media.PreviousMediaMode = media.MediaMode;
    // 255 is taken as sendrecv, so it selects column 3.
    if (remoteMode == 255)
        remoteMode = kgmmSendRecv;
    // Keeps both indexes inside the table of five rows and four columns.
    if (remoteMode > kgmmSendRecv || media.MediaMode > kgmmNotSet)
        return;
    const KModeStep& step = kModeTable[media.MediaMode][remoteMode];
    if (step.mode >= 0)
        media.MediaMode = uint32_t(step.mode);
    // Written only for a real event, so a step without one leaves an earlier pending event in
    // place.
    if (step.event)
        call.PendingEvent = step.event;
}

// Active and passive are answered with their opposites, since one side must connect and the other
// wait. Any remaining value lets the local side choose: passive if it already is, otherwise
// active. A LocalSetup of actpass left by an own offer therefore becomes active.
uint32_t KGwUserApplication::AnswerAttributeExtensionSetup(uint32_t remote, uint32_t local) {
    switch (remote) {
        case kssaActive: return kssaPassive;
        case kssaPassive: return kssaActive;
        case kssaHoldconn: return kssaHoldconn;
        default: return local == kssaPassive ? kssaPassive : kssaActive;
    }
}

// Mirrors the setup rule, with one difference: an unknown remote value gives ksdaNone, not a
// choice of the local side.
uint32_t KGwUserApplication::AnswerAttributeExtensionDirection(uint32_t remote, uint32_t local) {
    switch (remote) {
        case ksdaActive: return ksdaPassive;
        case ksdaPassive: return ksdaActive;
        case ksdaBoth: return local == ksdaPassive ? ksdaPassive : ksdaActive;
        default: return ksdaNone;
    }
}

// The remote value plays no part: an offer of an existing connection is answered with a new one
// too.
uint32_t KGwUserApplication::AnswerAttributeExtensionConnection(uint32_t) { return kscaNew; }

// The first match in this order wins. None of the four texts is contained in another, so "actpass"
// is not mistaken for "active". A missing attribute is no error and shows only as kssaNone.
int KGwUserApplication::ParseAttributeExtensionSetup(const rozozi::kstring& text, uint32_t& out) {
    out = Contains(text, "a=setup:active")     ? kssaActive
          : Contains(text, "a=setup:passive")  ? kssaPassive
          : Contains(text, "a=setup:actpass")  ? kssaActpass
          : Contains(text, "a=setup:holdconn") ? kssaHoldconn
                                               : kssaNone;
    return ksSuccess;
}

int KGwUserApplication::ParseAttributeExtensionDirection(const rozozi::kstring& text,
                                                         uint32_t& out) {
    out = Contains(text, "a=direction:active")    ? ksdaActive
          : Contains(text, "a=direction:passive") ? ksdaPassive
          : Contains(text, "a=direction:both")    ? ksdaBoth
                                                  : ksdaNone;
    return ksSuccess;
}

int KGwUserApplication::ParseAttributeExtensionConnection(const rozozi::kstring& text,
                                                          uint32_t& out) {
    out = Contains(text, "a=connection:new")        ? kscaNew
          : Contains(text, "a=connection:existing") ? kscaExisting
                                                    : kscaNone;
    return ksSuccess;
}

int KGwUserApplication::ParseAttributeExtensionRtcpMux(const rozozi::kstring& text, bool& out) {
    out = Contains(text, "a=rtcp-mux");
    return ksSuccess;
}

// Mode, version, address, crypto and ICE are handled first because both kinds of line need them;
// then T.38 takes its own short way out. For audio, the local setup, connection and direction
// worked out here are what CreateSdpBody writes into the answer, so this has to run before the
// answer is built. Without a body or line nothing changes.
int KGwUserApplication::ProcessRemoteSdp(KGwCall& call, KGwSdp& sdp, KGwSdpMedia& media,
                                         const ssc_handle* message, const ssc_header* body,
                                         const ssc_header* line) {
    if (!body || !line)
        return ksSuccess;
    const sipkit::KSdpFields& f = line->sdp;
    CheckMediaState(call, media, f.mediaMode);
    sdp.RemoteVersionText = body->sdp.version;
    // A line's own c= stands for the session's (RFC 4566 5.7).
    media.RemoteAddress = SdpAddressText(f.connection.type != sipkit::KSdpAddress::None
                                             ? f.connection
                                             : body->sdp.connection);
    ReceiveCryptoAttribute(call, media, message, line);
    ReceiveIce(call, media, body, line);
    // A T.38 line sets only port and datagram size here. Codecs, RTCP and attributes keep the
    // values of an earlier audio line.
    if (line->id == sipkit::SSC_H_SDP_T38_LINE) {
        media.RemoteRtpPort = uint16_t(f.port < 0 ? 0 : f.port);
        media.T38.MaxDatagram = f.t38MaxDatagram;
        return ksFail;
    }
    ReadFormats(call, media, message, line);
    ReorderCodecs(call, media);
    // A negative port is stored as 0, since the cast alone would make -1 into 65535.
    media.RemoteRtpPort = uint16_t(f.port < 0 ? 0 : f.port);
    // 0xFFFF is stored as 0; any other value, such as 20, is kept.
    media.RemotePacketTime = f.ptime == 0xFFFF ? 0 : f.ptime;
    // The port is taken in any case, the address only if it is numeric. A line without RTCP
    // details clears both, so those of an earlier SDP are not used further.
    if (f.rtcp) {
        media.RemoteRtcpPort = f.rtcpPort;
        if (f.rtcpAddress.type == sipkit::KSdpAddress::IPv4 ||
            f.rtcpAddress.type == sipkit::KSdpAddress::IPv6)
            media.RemoteRtcpAddress = SdpAddressText(f.rtcpAddress);
    } else {
        media.RemoteRtcpPort = 0;
        media.RemoteRtcpAddress.clear();
    }
    media.RemoteAttributes = f.extension;
    ParseAttributeExtensionSetup(media.RemoteAttributes, media.RemoteSetup);
    // The test matters: for kssaNone the answer function would still pick a role, and LocalSetup
    // would change although the remote side said nothing.
    if (media.RemoteSetup != kssaNone)
        media.LocalSetup = AnswerAttributeExtensionSetup(media.RemoteSetup, media.LocalSetup);
    ParseAttributeExtensionConnection(media.RemoteAttributes, media.RemoteConnection);
    if (media.RemoteConnection != kscaNone)
        media.LocalConnection = AnswerAttributeExtensionConnection(media.RemoteConnection);
    ParseAttributeExtensionDirection(media.RemoteAttributes, media.RemoteDirection);
    // Without this test a missing attribute would reset LocalDirection to ksdaNone.
    if (media.RemoteDirection != ksdaNone)
        media.LocalDirection =
            AnswerAttributeExtensionDirection(media.RemoteDirection, media.LocalDirection);
    ParseAttributeExtensionFingerprint(media.RemoteAttributes, media.RemoteFingerprintHash,
                                       media.RemoteFingerprint.data());
    // A fingerprint at session level covers the lines that have none of their own, so it is
    // consulted only after the line's attributes gave no result.
    if (media.RemoteFingerprintHash == ksfhNone)
        ParseAttributeExtensionFingerprint(body->sdp.extension, media.RemoteFingerprintHash,
                                           media.RemoteFingerprint.data());
    bool mux = false;
    ParseAttributeExtensionRtcpMux(media.RemoteAttributes, mux);
    // Also called with false, so that multiplexing ends when a new SDP no longer has the
    // attribute. CreateSdpBody bases its answer on the remote flag.
    media.SetRemoteRtcpMux(mux);
    return ksFail;
}

}  // namespace voip
