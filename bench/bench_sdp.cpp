// links: vx9_gw
// SDP of a call with two media lines (RTP/AVP and RTP/SAVP with its key):
// the gateway builds its offer into the stack's records and the kit writes
// the text; then the peer's answer text is read by the kit and processed
// into both lines. Against it, in the same run, Sofia-SIP's sdp_parse plus
// sdp_print of the same two texts: the ratio of the two times is what to
// watch, not their absolute values.
#include <benchmark/benchmark.h>

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

#include <string>

#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "sipkit/KSdp.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"

namespace {

constexpr const char* kAnswer =
    "v=0\r\no=peer 8273645 2 IN IP4 198.51.100.7\r\ns=-\r\nc=IN IP4 198.51.100.7\r\nt=0 0\r\n"
    "m=audio 30000 RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\na=ptime:20\r\na=sendrecv\r\na=rtcp:30001\r\n"
    "m=audio 30002 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";

struct KCall {
    KCall() {
        voip::KGwManager& manager = *voip::KGwManager::Instance();
        manager.SetChannelCount(1, 0);
        voip::KGwRtpAddress rtp;
        rtp.Address = "192.0.2.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 20000;
        manager.RtpAddresses.push_back(rtp);
        voip::KGwInterfaceAddress address;
        address.Address = "192.0.2.1";
        voip::KGwUserAgent* agent = manager.AddUserAgent(address);
        call = agent->AddCall(agent->AddProfile("192.0.2.1"), 0xFFFF);
        call->Sdp = std::make_unique<voip::KGwSdp>(call);
        for (uint32_t profile : {voip::kvatRtpAvp, voip::kvatRtpSavp}) {
            voip::KGwSdpMedia* media = call->Sdp->CreateSdpMediaDefault();
            media->MediaProfile = profile;
            media->CustomCodecs = {voip::kvciG711A, voip::kvciG711U};
        }
    }
    voip::KGwCall* call;
};

std::string OfferText(KCall& c) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    ssc_handle* h = ssc_alloc_handle();
    ssc_init_handle(h, sipkit::SSC_M_ID_INVITE);
    manager.CreateSdpBody(*c.call, h, true);
    std::string text = sipkit::WriteSdp(*h, 0);
    ssc_free_handle(h);
    return text;
}

void ProcessAnswer(KCall& c) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    ssc_handle* h = ssc_alloc_handle();
    sipkit::ReadSdp(kAnswer, h->headers);
    const ssc_header* body = ssc_parse_header(h, sipkit::SSC_H_SDP_BODY, 0, 1);
    int slot = 0;
    for (auto& media : c.call->Sdp->Media)
        manager.ProcessRemoteSdp(*c.call, *c.call->Sdp, *media, h, body,
                                 ssc_parse_sub_header(h, body, sipkit::SSC_H_SDP_AUDIO_LINE, slot++));
    ssc_free_handle(h);
}

void BM_GatewayOfferAndAnswer(benchmark::State& state) {
    KCall c;
    for (auto _ : state) {
        std::string offer = OfferText(c);
        benchmark::DoNotOptimize(offer);
        ProcessAnswer(c);
    }
}
BENCHMARK(BM_GatewayOfferAndAnswer)->Unit(benchmark::kMicrosecond);

void ParseAndPrint(const std::string& text) {
    su_home_t home[1] = {};
    su_home_init(home);
    sdp_parser_t* parser = sdp_parse(home, text.data(), issize_t(text.size()), 0);
    sdp_printer_t* printer = sdp_print(home, sdp_session(parser), nullptr, 0, 0);
    benchmark::DoNotOptimize(sdp_message(printer));
    sdp_printer_free(printer);
    sdp_parser_free(parser);
    su_home_deinit(home);
}

void BM_SofiaParseAndPrint(benchmark::State& state) {
    KCall c;
    const std::string offer = OfferText(c);
    for (auto _ : state) {
        ParseAndPrint(offer);
        ParseAndPrint(kAnswer);
    }
}
BENCHMARK(BM_SofiaParseAndPrint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
