// What the kit puts on the wire, read by tshark from a loopback capture of
// calls both ways: every packet is SIP and none is malformed. Capturing needs
// root and tshark; without them the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "KScriptedSipApplication.h"
#include "KSippHarness.h"
#include "tests/support/KTsharkCapture.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;)
            out.append(chunk, n);
        pclose(p);
    }
    return out;
}

TEST(KSipWire, EveryPacketOfCallsBothWaysIsWellFormedSip) {
    if (!KSipp::Available() || access("/usr/bin/dumpcap", X_OK) != 0 || access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "sipp, dumpcap or tshark is not installed";
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    const uint16_t kit = KScriptedSipApplication::LocalPort('U');
    const uint16_t uacPort = KSipp::FreePort(), uasPort = KSipp::FreePort();
    if (!rozozi::test::KTsharkCapture::Available())
        GTEST_SKIP() << "capturing on lo needs root";
    const std::string file = rozozi::test::KTestEnvironment::Get().Root() + "/sip.pcap";
    // Ready once it has taken a marker of its own; it stops once a marker
    // sent after the calls is in the file, so that no packet of theirs is
    // still on its way.
    rozozi::test::KTsharkCapture capture("udp port " + std::to_string(kit), file, 30000);
    ASSERT_TRUE(capture.ready) << capture.Log();

    // sipp's offer as the application reads it.
    std::vector<ssc_header> offer;
    app.SetScript([&offer](const KEvent& e) {
        if (e.code == 225)
            for (const ssc_header& h : e.handle.headers)
                if (h.id == SSC_H_SDP_BODY || h.id == SSC_H_SDP_AUDIO_LINE || h.id == SSC_H_AUDIO_FORMAT)
                    offer.push_back(h);
        if (e.code == 225)
            for (uint32_t s : {100u, 180u, 200u})
                KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                              [s](ssc_handle* h) { KScriptedSipApplication::Status(h, s); });
        if (e.code == 242)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION_CO);
    });
    {
        KSipp caller({"-sn", "uac", "127.0.0.1:" + std::to_string(kit), "-m", "1"}, uacPort);
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(caller.Wait(), 0);
    }
    ASSERT_EQ(offer.size(), 3u) << "body, audio line, PCMU";
    // sipp's media port: 6000 unless another sipp holds it.
    EXPECT_GE(offer[1].sdp.port, 6000);
    EXPECT_EQ(offer[2].method, kSdpPcmu);
    {
        KSipp callee({"-sn", "uas", "-m", "1"}, uasPort);
        // An INVITE sent before sipp's socket is there is lost and only its
        // retransmission answered: what the capture holds would depend on
        // which of the two came first.
        ASSERT_TRUE(callee.WaitBound()) << "sipp's socket on port " << uasPort;
        KScriptedSipApplication::Send(0, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", uasPort);
            // The offer as SDP records, which the kit writes.
            ssc_header* body = ssc_alloc_header_id(h, SSC_H_SDP_BODY, 1);
            body->sdp.connection.type = KSdpAddress::IPv4;
            body->sdp.connection.bytes = {127, 0, 0, 1};
            ssc_header* line = ssc_alloc_sub_header(h, body, SSC_H_SDP_AUDIO_LINE);
            line->sdp.mediaProfile = kSdpRtpAvp, line->sdp.port = 10000, line->sdp.mediaMode = 3;
            line->sdp.rtcp = true, line->sdp.rtcpPort = 10001, line->sdp.ptime = 20;
            line->sdp.iceUfrag = "wire", line->sdp.icePwd = "0123456789abcdefghijkl";
            KSdpCandidate host;
            host.foundation = "1", host.priority = 2130706431, host.port = 10000;
            host.address = body->sdp.connection;
            line->sdp.candidates = {host};
            ssc_header* pcmu = ssc_alloc_sub_header(h, line, SSC_H_AUDIO_FORMAT);
            pcmu->number = 0, pcmu->method = kSdpPcmu, pcmu->name = "PCMU", pcmu->values = {8000};
        });
        EXPECT_EQ(app.WaitFor(193, 0).Status(), 180);
        EXPECT_EQ(app.WaitFor(193, 0).Status(), 200);
        KScriptedSipApplication::Send(0, SSC_M_ID_ACK);
        KScriptedSipApplication::Send(0, SSC_M_ID_CLOSE_SESSION);
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 0).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(callee.Wait(), 0);
    }
    capture.Stop();
    const std::string decode = "tshark -n -r " + file + " -d udp.port==" + std::to_string(kit) + ",sip";
    // The kit's packets, the markers left out.
    const std::string kitPackets = "udp.port==" + std::to_string(kit);
    auto frames = [&](const std::string& filter) {
        const std::string out = Output(decode + " -Y '" + kitPackets + " && (" + filter +
                                       ")' -T fields -e frame.number 2>/dev/null");
        return std::count(out.begin(), out.end(), '\n');
    };
    const long all = frames("frame");
    // Each message of the two calls, by the kit and by sipp: the kit answers
    // sipp's INVITE with 100, 180 and 200, sipp answers the kit's with 180
    // and 200; each caller ends its call. Retransmissions on a loaded machine
    // only add to these.
    std::map<std::pair<bool, std::string>, long> sent;  // (by the kit, message) -> frames
    {
        std::istringstream rows(Output(decode + " -Y '" + kitPackets +
                                       "' -T fields -E separator=, -e udp.srcport -e sip.Method "
                                       "-e sip.Status-Code -e sip.CSeq.method 2>/dev/null"));
        for (std::string port, method, status, cseq; std::getline(rows, port, ',') &&
                                                      std::getline(rows, method, ',') &&
                                                      std::getline(rows, status, ',') &&
                                                      std::getline(rows, cseq);)
            ++sent[{port == std::to_string(kit), method.empty() ? status + " " + cseq : method}];
    }
    const struct {
        const char* message;
        long byKit, bySipp;
    } kFlow[] = {
        {"INVITE", 1, 1}, {"100 INVITE", 1, 0}, {"180 INVITE", 1, 1}, {"200 INVITE", 1, 1},
        {"ACK", 1, 1},    {"BYE", 1, 1},        {"200 BYE", 1, 1},
    };
    long least = 0;
    for (const auto& m : kFlow) {
        EXPECT_GE((sent[{true, m.message}]), m.byKit) << m.message << " by the kit";
        EXPECT_GE((sent[{false, m.message}]), m.bySipp) << m.message << " by sipp";
        least += m.byKit + m.bySipp;
    }
    EXPECT_GE(all, least);
    EXPECT_EQ(frames("sip && !_ws.malformed && !(_ws.expert.severity >= error)"), all)
        << Output(decode + " -V 2>/dev/null");
    // The kit's own SDP (o=- ...) without a warning, in the INVITE and any
    // retransmission of it.
    const std::string own = "sdp.owner.username == \"-\"";
    const long ownFrames = frames(own);
    EXPECT_GE(ownFrames, 1);
    EXPECT_EQ(frames(own + " && sdp.media == \"audio 10000 RTP/AVP 0\" && !_ws.malformed && "
                           "!(_ws.expert.severity >= warning)"),
              ownFrames)
        << Output(decode + " -Y sdp -V 2>/dev/null");
}

}  // namespace
