// A remote SDP as the gateway takes it after the stack kit has read it: the
// session's header copied, then every audio and T.38 line of the offer into
// a media of the call (its formats, addresses, ports, modes, SDES keys,
// fingerprints, ICE credentials and candidates, the RFC 4145 attributes),
// as an incoming INVITE's offer is taken; then the gateway's answer to it.
// The first byte picks the local side: bit 0 custom codecs of the call's
// line (G.711 u-law, A-law, AMR), (local >> 1) % 5 the line's media mode. The rest
// is the SDP body.
//
// Invariants: a line the gateway took keeps a media mode of the table's and
// a remote fingerprint hash of the table's;
// the answer the gateway writes for what it took reads again as an SDP.
//
// Each input ends with the call's SDP freed, its media with their ports and
// ICE sessions, so that the next input starts from the process this one
// found: an SDP kept to the next input was freed in that one's run, and
// libFuzzer took the inputs with more media than the one before for ones that
// keep memory, and turned its leak check after each input off. At exit no
// media is left for the gateway's teardown to reach after its ICE registry
// is gone.

#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KConfig.h"
#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSdp.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"

namespace {

using namespace voip;

void Require(bool ok) {
    if (!ok) std::abort();
}

// A handle that frees itself.
struct KMessage {
    KMessage() { ssc_init_handle(h, sipkit::SSC_M_ID_INVITE); }
    ~KMessage() { ssc_free_handle(h); }
    ssc_handle* h = ssc_alloc_handle();
};

// The audio and T.38 lines of a body in the order of their media index.
std::vector<const ssc_header*> MediaLines(const ssc_handle* message, const ssc_header* body) {
    std::vector<const ssc_header*> lines;
    for (int audio = 0, t38 = 0;;) {
        const ssc_header* a = ssc_parse_sub_header(message, body, sipkit::SSC_H_SDP_AUDIO_LINE, audio);
        const ssc_header* t = ssc_parse_sub_header(message, body, sipkit::SSC_H_SDP_T38_LINE, t38);
        if (!a && !t) return lines;
        const bool audioFirst = !t || (a && a->sdp.mediaIndex < t->sdp.mediaIndex);
        lines.push_back(audioFirst ? a : t);
        audioFirst ? ++audio : ++t38;
    }
}

struct KGateway {
    KGwManager& manager = *KGwManager::Instance();
    KGwCall* call = nullptr;
    KGateway() {
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(
            YAML::Load("{Codecs: [G711A, G711U, G729, AMR], EnableRtcp: true, CertificateFile: ''}"));
        manager.SetChannelCount(2, 1);
        manager.Initialized = manager.Configured = true;
        KGwRtpAddress rtp;
        rtp.Address = "192.0.2.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 60000;
        manager.RtpAddresses.push_back(rtp);
        KGwInterfaceAddress address;
        address.Address = "192.0.2.1";
        address.UdpPort = address.TcpPort = 5060;
        KGwUserAgent* userAgent = manager.AddUserAgent(address);
        call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 0xFFFF);
        manager.GetChannel(0)->SetCall(call);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KGateway* gateway = new KGateway;
    KGwManager& manager = gateway->manager;
    KGwCall& call = *gateway->call;
    fuzz::FuzzInput input(data, size);
    const uint8_t local = input.Byte();
    const std::string text = input.RestText();

    KMessage remote;
    if (!sipkit::ReadSdp(text, remote.h->headers)) return 0;
    const ssc_header* body = ssc_parse_header(remote.h, sipkit::SSC_H_SDP_BODY, 0, 1);
    if (!body) return 0;

    // Every input starts from a call without media, and leaves it so.
    struct KDropSdp {
        KGwCall& call;
        ~KDropSdp() { call.Sdp.reset(); }
    } dropSdp{call};
    call.Sdp = std::make_unique<KGwSdp>(&call);
    KGwSdp& sdp = *call.Sdp;
    manager.CopySdpHeader(call, sdp, remote.h);
    for (const ssc_header* line : MediaLines(remote.h, body)) {
        if (line->sdp.mediaProfile == sipkit::kSdpNoProfile) continue;
        KGwSdpMedia* media = sdp.FindMedia(line->sdp.mediaIndex);
        if (!media) media = sdp.CreateSdpMediaDefault();
        Require(media != nullptr);
        if (local & 1) media->CustomCodecs = {kvciG711U, kvciG711A, kvciAMR};
        media->MediaMode = uint32_t((local >> 1) % 5);
        media->MediaProfile = line->sdp.mediaProfile;
        media->MediaIndex = line->sdp.mediaIndex;
        if (manager.ProcessRemoteSdp(call, sdp, *media, remote.h, body, line) != 1) continue;
        Require(media->MediaMode <= kgmmNotSet);
        Require(media->RemoteFingerprintHash >= ksfhSha1 && media->RemoteFingerprintHash <= ksfhNone);
        if (!media->CustomCodecs.empty()) KGwUserApplication::MatchCustomCodecs(call, *media);
    }
    sdp.OfferAnswerState = KGwSdp::kRemoteOfferReceived;
    KMessage answer;
    if (manager.CreateSdpBody(call, answer.h, false) != 0) return 0;
    KMessage again;
    std::string error;
    Require(sipkit::ReadSdp(sipkit::WriteSdp(*answer.h, 0), again.h->headers, &error));
    return 0;
}
