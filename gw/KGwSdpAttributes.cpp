// ICE (RFC 8445) and SDES-SRTP (RFC 4568) attributes between media lines
// and the media's ICE session and keys, and the DTLS fingerprint of a
// received line (RFC 8122).

#include <openssl/evp.h>
#include <strings.h>

#include <cstring>

#include "gw/KGwCall.h"
#include "gw/KGwIce.h"
#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSdpText.h"
#include "gw/KGwUserApplication.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "vx9results.h"

namespace voip {

namespace {

using sipkit::KSdpAddress;
using sipkit::KSdpCandidate;

// SDP candidate types 1 host, 2 srflx, 3 prflx, 4 relay against the
// session's 0 host, 1 srflx, 2 relay, 3 prflx.
constexpr uint8_t kSdpTypeOfIce[] = {KSdpCandidate::Host, KSdpCandidate::Srflx,
                                     KSdpCandidate::Relay, KSdpCandidate::Prflx};
// Indexed by the SDP type, so 2 (srflx) gives ServerReflexive and 4 (relay) gives Relayed. Entry 0
// is a filler for a type that SDP doesn't have; ReceiveIce rejects types outside 1 to 4 before it
// indexes here.
constexpr uint32_t kIceTypeOfSdp[] = {0xFF, KIceCandidate::Host, KIceCandidate::ServerReflexive,
                                      KIceCandidate::PeerReflexive, KIceCandidate::Relayed};

// The position of a name is its KSdpFingerprintHash value, so the order must follow that enum:
// index 3 is SHA-256 and ksfhSha256 is 3. ksfhNone (7) has no entry and must not be used as an
// index.
constexpr const char* kHashNames[] = {"", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512", "MD5"};

}  // namespace

// Copies the local credentials and UDP candidates of the ICE session into the SDP line. The result
// tells whether the line was filled: ksSuccess means it was left untouched, ksFail that the ICE
// attributes were written.
int KGwUserApplication::SendIce(KGwCall&, KGwSdpMedia& media, ssc_header*, ssc_header* line) {
    if (!media.Ice || media.Ice->LocalCandidates.empty() || !line)
        return ksSuccess;
    KGwIce& ice = *media.Ice;
    sipkit::KSdpFields& f = line->sdp;
    f.iceUfrag = ice.LocalUfrag;
    f.icePwd = ice.LocalPassword;
    f.candidates.clear();
    // The type test keeps the index into kSdpTypeOfIce within its four entries. Candidates skipped
    // here don't count towards the limit below, since that looks at the size of the output list.
    for (const KIceCandidate& c : ice.LocalCandidates) {
        if (strcasecmp(c.Transport.c_str(), "UDP") != 0 || c.Type > KIceCandidate::PeerReflexive)
            continue;
        // The line holds 32; the ones after them are not announced.
        if (f.candidates.size() == sipkit::kSdpMaxCandidates)
            break;
        KSdpCandidate s;
        s.foundation = c.Foundation;
        s.component = c.ComponentId;
        s.transport = "udp";
        s.priority = c.Priority;
        s.address = SdpAddressOf(c.Address.Host);
        s.port = c.Address.Port;
        s.type = kSdpTypeOfIce[c.Type];
        // A host candidate is its own base, so it carries no related address; the other types do
        // when the session knows one.
        if (c.Type != KIceCandidate::Host && !c.RelatedAddress.Host.empty()) {
            s.related = SdpAddressOf(c.RelatedAddress.Host);
            s.relatedPort = c.RelatedAddress.Port;
        }
        f.candidates.push_back(std::move(s));
    }
    return ksFail;
}

// Loads the peer's credentials and candidates into the media's ICE session. ksSuccess means that
// there was no line or no complete ICE offer in it, and the session is then neither created nor
// changed.
int KGwUserApplication::ReceiveIce(KGwCall&, KGwSdpMedia& media, const ssc_header* body,
                                   const ssc_header* line) {
    if (!line)
        return ksSuccess;
    if (line->id != sipkit::SSC_H_SDP_AUDIO_LINE && line->id != sipkit::SSC_H_SDP_T38_LINE)
        return ksFail;
    const sipkit::KSdpFields& f = line->sdp;
    // ICE credentials may stand at session level for all lines. Each of the two falls back to the
    // body on its own when the line lacks it.
    const std::string& ufrag = !f.iceUfrag.empty() || !body ? f.iceUfrag : body->sdp.iceUfrag;
    const std::string& pwd = !f.icePwd.empty() || !body ? f.icePwd : body->sdp.icePwd;
    if (ufrag.empty() || pwd.empty() || f.candidates.empty())
        return ksSuccess;
    KGwIce* ice = media.Ice ? media.Ice.get() : media.CreateIce();
    ice->RemoteUfrag = ufrag;
    ice->RemotePassword = pwd;
    // The latest SDP's candidates replace those of an earlier one.
    ice->RemoveProposedRemoteCandidates();
    for (const KSdpCandidate& s : f.candidates) {
        if (strcasecmp(s.transport.c_str(), "UDP") != 0 || s.type < 1 || s.type > 4)
            continue;
        KIceCandidate c;
        c.Foundation = s.foundation;
        c.ComponentId = s.component;
        c.Transport = "UDP";
        c.Priority = s.priority;
        c.Address.Host = SdpAddressText(s.address);
        c.Address.Port = s.port;
        c.Type = kIceTypeOfSdp[s.type];
        // Without a related address in the SDP, the candidate keeps its default one.
        if (s.related.type != KSdpAddress::None) {
            c.RelatedAddress.Host = SdpAddressText(s.related);
            c.RelatedAddress.Port = s.relatedPort;
        }
        ice->AddRemoteCandidate(c);
    }
    return ksFail;
}

// Replaces the address and port that the SDP announces with those of the ICE session's local
// candidates. It returns false without a session, without candidates or when a component has no
// local address.
bool KGwUserApplication::GetIceAddress(KGwCall&, KGwSdpMedia& media) {
    if (!media.Ice || media.Ice->LocalCandidates.empty())
        return false;
    KGwAddress address, base;
    if (media.Ice->GetLocalAddress(ICE_COMPONENT_RTP, address, base) != 0)
        return false;
    media.SdpRtpAddress = {address.Host, address.Flags};
    media.SdpRtpPort = address.Port;
    // With a single component there is no separate RTCP candidate, so an RTCP address set earlier
    // is cleared.
    if (media.Ice->ComponentCount < 2) {
        media.SdpRtcpAddress = {};
        media.SdpRtcpPort = 0;
        return true;
    }
    if (media.Ice->GetLocalAddress(ICE_COMPONENT_RTCP, address, base) != 0)
        return false;
    media.SdpRtcpAddress = {address.Host, address.Flags};
    media.SdpRtcpPort = address.Port;
    return true;
}

// Takes the first usable SDES key for this line into RemoteCrypto and returns ksFail; ksSuccess
// means that none was taken. RemoteCrypto is written only after a key has passed the checks, so a
// rejected key leaves the previous one in place.
int KGwUserApplication::ReceiveCryptoAttribute(KGwCall& call, KGwSdpMedia& media,
                                               const ssc_handle* message, const ssc_header*) {
    if (media.MediaProfile != kvatRtpSavp && media.MediaProfile != kvatRtpSavpf)
        return ksSuccess;
    for (int slot = 0;; ++slot) {
        const ssc_header* crypto = ssc_parse_header(message, sipkit::SSC_H_SDP_CRYPTO, slot, 1);
        if (!crypto)
            return ksSuccess;
        const sipkit::KSdpFields& c = crypto->sdp;
        // The slots run over the crypto attributes of the whole message, so those of other media
        // lines are passed over by index.
        if (c.mediaIndex != media.MediaIndex || c.cryptoForm != sipkit::kSdpCryptoSrtpForm ||
            (c.cryptoSuite != kscsAesCm128HmacSha1_80 && c.cryptoSuite != kscsAesCm128HmacSha1_32))
            continue;
        // One crypto attribute may hold several keys. A key that fails moves on to the next one,
        // and after the last the outer loop tries the next attribute.
        for (int k = 0;; ++k) {
            const ssc_header* key =
                ssc_parse_sub_header(message, crypto, sipkit::SSC_H_SDP_KEY_PARAM, k);
            if (!key)
                break;
            if (key->sdp.keyMethod != sipkit::kSdpKeyMethodInline || key->text.empty())
                continue;
            std::array<uint8_t, 64> bytes{};
            const int size = DecodeSdesKey(key->text, bytes);
            // The second test ties the decoded size to the text: every 8 base64 characters carry 6
            // bytes, so 40 characters must give 30.
            if (size != int(kSdesKeyLength) || size != int(key->text.size() / 8 * 6)) {
                call.Log.With("size=%d, expected=%d", size, int(kSdesKeyLength))
                    .Notice("Failed to convert key/salt to base64");
                continue;
            }
            media.RemoteCrypto.Suite = c.cryptoSuite;
            media.RemoteCrypto.Key = bytes;
            media.RemoteCrypto.KeyLength = uint16_t(size);
            media.RemoteCrypto.KeyText = key->text;
            return ksFail;
        }
    }
}

// Reads the first fingerprint attribute in the text. The digest buffer must hold 64 bytes. A
// missing or incomplete attribute returns 0 with ksfhNone, while an unknown hash name or a bad
// digit returns 1.
int KGwUserApplication::ParseAttributeExtensionFingerprint(const rozozi::kstring& text,
                                                           uint32_t& hash, uint8_t* digest) {
    // Only the first digest byte is cleared on these exits, so the caller must go by the hash and
    // not read the digest when it is ksfhNone.
    auto none = [&](int result) {
        hash = ksfhNone;
        digest[0] = 0;
        return result;
    };
    static const char kTag[] = "a=fingerprint:";
    const size_t at = text.find(kTag);
    if (at == rozozi::kstring::npos)
        return none(0);
    const size_t nameStart = at + sizeof kTag - 1;
    const size_t blank = text.find(' ', nameStart);
    if (blank == rozozi::kstring::npos)
        return none(0);
    const rozozi::kstring name = text.substr(nameStart, blank - nameStart);
    uint32_t found = ksfhNone;
    for (uint32_t h = ksfhSha1; h <= ksfhMd5; ++h)
        if (strcasecmp(name.c_str(), kHashNames[h]) == 0)
            found = h;
    if (found == ksfhNone)
        return none(1);
    const size_t end = text.find("\r\n", blank + 1);
    if (end == rozozi::kstring::npos)
        return none(0);
    const rozozi::kstring value = text.substr(blank + 1, end - blank - 1);
    memset(digest, 0, 64);
    size_t count = 0;
    // Each step covers two hex digits and a colon: "4A:AD" is read at 0 and 3 and gives the bytes
    // 0x4A and 0xAD. The limit of 64 keeps a long value inside the buffer.
    for (size_t piece = 0; piece < value.size() && count < 64; piece += 3) {
        const rozozi::kstring pair = value.substr(piece, 2);
        char* stop = nullptr;
        const unsigned long byte = strtoul(pair.c_str(), &stop, 16);
        // strtoul also accepts leading blanks and signs, so the first character is checked to be a
        // hex digit as well.
        if (stop == pair.c_str() || !isxdigit(uint8_t(pair[0])))
            return none(1);
        digest[count++] = uint8_t(byte);
    }
    hash = found;
    return ksSuccess;
}

}  // namespace voip
