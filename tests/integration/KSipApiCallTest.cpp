// SIP calls placed, taken and refused by an application of the main
// library, against sipp, on a copy of the sample work directory with two
// SIP channels: the API events the application gets, the media server's
// messages (the stand-in records them), sipp's own verdict and, where
// tshark can capture, what went over the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mediaserver/KMediaServerStandIn.h"
#include "sipkit/tests/KSippHarness.h"
#include "sipkit/tests/KTestCertificates.h"
#include "tests/integration/KSampleWorkDir.h"
#include "tests/integration/KSipApplication.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"
#include "tests/support/KTsharkCapture.h"
#include "voip/Records/KVoIPMediaRecords.h"

using namespace rozozi::test;
using sipkit::test::KSipp;

namespace {

constexpr int kWaitMs = KSipApplication::kWaitMs;
constexpr uint8_t kMediaModule = 3;
constexpr uint16_t kMediaStart = 71;
constexpr uint16_t kMediaStop = 72;
constexpr uint32_t kSipDeviceSerial = 99;

// The codes of `all` that are in `wanted`, in order.
std::vector<int> Only(const std::vector<int>& all, const std::vector<int>& wanted) {
    std::vector<int> kept;
    for (int code : all)
        if (std::find(wanted.begin(), wanted.end(), code) != wanted.end())
            kept.push_back(code);
    return kept;
}

// tshark dissecting the loopback traffic of the call as it comes, one line
// per frame: its protocols, SIP method, status code and CSeq method, SDP
// media lines and any plain data. Reading the live output (not a file that
// the capture process may still be writing) lets a test wait for the
// marker datagram it sends after the call, so that every frame before it
// has been seen. The SIP ports are decoded as SIP and the marker port as
// plain data whatever their numbers: a free port may be one that tshark
// gives to another protocol (34980 is EtherCAT's), which then takes the
// frames, the marker among them.
class KLiveCapture {
public:
    struct KFrame {
        std::string protocols, method, status, cseq, media, data;
    };

    explicit KLiveCapture(const std::vector<uint16_t>& sipPorts)
        : markerPort(KLoopbackServer::FreePort(SOCK_DGRAM)),
          tshark({"/bin/sh", "-c",
                  "exec tshark -i lo -l -n -f '" + Filter(sipPorts) + "'" + DecodeAs(sipPorts) +
                      " -T fields -E separator=/t -e frame.protocols -e sip.Method "
                      "-e sip.Status-Code -e sip.CSeq.method -e sdp.media -e data.data 2>&1"}) {
        // "Capturing on" comes before frames are taken: the capture is ready
        // once it has shown a datagram sent after that.
        if (!tshark.WaitForOutput("Capturing on", kWaitMs))
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!ready && std::chrono::steady_clock::now() < end) {
            SendMarker(kStart, sizeof kStart - 1);
            ready = tshark.WaitForOutput(kStartHex, 200);
        }
    }
    ~KLiveCapture() {
        tshark.Signal(SIGINT);
        tshark.Wait(kWaitMs);
    }

    // Sends the marker and waits until tshark has shown it; the frames seen
    // before it.
    std::vector<KFrame> Finish() {
        SendMarker(kMarker, sizeof kMarker - 1);
        std::vector<KFrame> frames;
        if (!tshark.WaitForOutput(kMarkerHex, kWaitMs)) {
            ADD_FAILURE() << "the capture did not see its marker: " << tshark.Out();
            return frames;
        }
        std::istringstream lines(tshark.Out().substr(0, tshark.Out().find(kMarkerHex)));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');)
                f.push_back(field);
            if (f.empty() || f[0].find("udp") == std::string::npos)
                continue;  // tshark's own lines
            f.resize(6);
            if (f[5] == kStartHex)
                continue;
            frames.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
        }
        return frames;
    }

    bool ready = false;

private:
    std::string Filter(const std::vector<uint16_t>& sipPorts) const {
        std::string filter = "udp port " + std::to_string(markerPort);
        for (uint16_t port : sipPorts)
            filter += " or udp port " + std::to_string(port);
        return filter;
    }
    std::string DecodeAs(const std::vector<uint16_t>& sipPorts) const {
        std::string options = " -d udp.port==" + std::to_string(markerPort) + ",data";
        for (uint16_t port : sipPorts)
            options += " -d udp.port==" + std::to_string(port) + ",sip";
        return options;
    }
    void SendMarker(const char* text, size_t size) const {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(markerPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)!sendto(fd, text, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    static constexpr char kStart[] = "capture start";
    static constexpr char kStartHex[] = "63617074757265207374617274";
    static constexpr char kMarker[] = "end of call";
    static constexpr char kMarkerHex[] = "656e64206f662063616c6c";
    const uint16_t markerPort;
    KChildProcess tshark;
};

// The SIP messages among the frames, each once in the order of its first
// sending: request methods, or response codes with their CSeq method. A
// retransmission (a loaded machine answers or acknowledges late) is the
// same message again and is left out.
std::vector<std::string> SipMessages(const std::vector<KLiveCapture::KFrame>& frames) {
    std::vector<std::string> messages;
    for (const auto& f : frames) {
        if (f.method.empty() && f.status.empty())
            continue;
        const std::string message = f.method.empty() ? f.status + "/" + f.cseq : f.method;
        if (std::find(messages.begin(), messages.end(), message) == messages.end())
            messages.push_back(message);
    }
    return messages;
}

// The SDP media lines of the frames with that method or status code.
std::vector<std::string> Media(const std::vector<KLiveCapture::KFrame>& frames,
                               const std::string& methodOrStatus) {
    std::vector<std::string> media;
    for (const auto& f : frames)
        if ((f.method == methodOrStatus || (f.method.empty() && f.status == methodOrStatus)) &&
            !f.media.empty())
            media.push_back(f.media);
    return media;
}

size_t Malformed(const std::vector<KLiveCapture::KFrame>& frames) {
    size_t n = 0;
    for (const auto& f : frames)
        n += f.protocols.find("malformed") != std::string::npos;
    return n;
}

class KSipApiCall : public testing::Test {
protected:
    void SetUp() override {
        if (!KSipp::Available())
            GTEST_SKIP() << "sipp is not installed";
        const uint16_t mediaPort = mediaServer.Up();
        StartOnFreeSipPorts(application, [&] { Start(mediaPort); });
    }
    // The SIP listen ports of the next start, free now.
    virtual void ChoosePorts() {
        sipPort = KLoopbackServer::FreePort(SOCK_DGRAM);
        tcpPort = KLoopbackServer::FreePort(SOCK_STREAM);
        tlsPort = KLoopbackServer::FreePort(SOCK_STREAM);
    }
    void Start(uint16_t mediaPort) {
        ChoosePorts();
        std::vector<std::pair<std::string, std::string>> keys{
            {"MediaServerPort", std::to_string(mediaPort)},
            {"SignalingServerAddress", "127.0.0.1"},
            {"SignalingServerPort", std::to_string(KLoopbackServer::FreePort(SOCK_STREAM))},
            {"VoIPChannels", "2"},
            {"ListenPort", std::to_string(sipPort)},
            {"ListenPortTcp", std::to_string(tcpPort)},
            {"ListenPortTls", std::to_string(tlsPort)},
            {"SipInterface", "[127.0.0.1]"},
            {"Codecs", "[G711A, G711U]"}};
        keys.insert(keys.end(), moreKeys.begin(), moreKeys.end());
        rozozi::test::WriteSampleWorkDir(keys);
        if (KTsharkCapture::Available()) {
            capture = std::make_unique<KLiveCapture>(std::vector<uint16_t>{sipPort, sippPort});
            ASSERT_TRUE(capture->ready);
        }
        application = std::make_unique<KSipApplication>(
            std::vector<std::pair<std::string, std::string>>{}, KTestEnvironment::Get().LogDir());
        application->WaitReady(2);
    }
    void TearDown() override {
        if (!application)
            return;
        EXPECT_EQ(application->Stop(), 0) << application->Out() << application->Err();
    }

    int Command(int object, int code, const std::string& params = "") {
        return application->Command(object, code, params);
    }
    bool WaitFor(int object, int code, int n = 1) { return application->WaitFor(object, code, n); }
    // The media server's requests of the SIP device for one code.
    std::vector<comm::KEnvelope> MediaRequests(uint16_t code) {
        return mediaServer.Requests(kMediaModule, code);
    }
    // The frames of the call, where capturing is possible.
    bool Captured(std::vector<KLiveCapture::KFrame>& frames) {
        if (!capture)
            return false;
        frames = capture->Finish();
        return true;
    }

    // Settings of the work directory besides the fixture's own.
    std::vector<std::pair<std::string, std::string>> moreKeys;
    mediaserver::KMediaServerStandIn mediaServer;
    uint16_t sipPort = 0, tcpPort = 0, tlsPort = 0;
    const uint16_t sippPort = KSipp::FreePort();
    std::unique_ptr<KLiveCapture> capture;
    std::unique_ptr<KSipApplication> application;
};

// CM_MAKE_CALL to sipp's UAS on channel 0: trying, answer and media start
// reach the application, the media server is told where sipp's RTP is, and
// the application's clearing is sipp's BYE.
TEST_F(KSipApiCall, AnOutgoingCallToSippIsAnsweredAndClearedByTheApplication) {
    const uint16_t sippMedia = KLoopbackServer::FreePort(SOCK_DGRAM);
    KSipp sipp({"-sn", "uas", "-m", "1", "-mp", std::to_string(sippMedia)}, sippPort);
    ASSERT_EQ(Command(0, CM_MAKE_CALL,
                      "dest_addr=\"1000\" network_dest_addr=\"127.0.0.1:" +
                          std::to_string(sippPort) + "\""),
              0)
        << application->Out();
    ASSERT_TRUE(WaitFor(0, EV_CONNECT)) << application->Out() << sipp.Messages();
    ASSERT_TRUE(WaitFor(0, EV_SIP_MEDIA_START)) << application->Out();
    // The application hears of the media just before the media server.
    ASSERT_TRUE(mediaServer.WaitForEnvelope(kMediaModule, kMediaStart, std::chrono::seconds(20)));
    const auto starts = MediaRequests(kMediaStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].group, kSipDeviceSerial);
    EXPECT_EQ(starts[0].id, 0u);
    voip::KVoipMediaStartMsg start;
    starts[0].GetPayload(start);
    EXPECT_EQ(start.rtp.remote_rtp_addr, "127.0.0.1");
    EXPECT_EQ(start.rtp.remote_rtp_port, sippMedia);
    // sipp's answer takes PCMU (payload type 0) from the offer.
    ASSERT_FALSE(start.rtp.formats.empty());
    EXPECT_EQ(start.rtp.formats[0].format_id, 0);

    ASSERT_EQ(Command(0, CM_DISCONNECT), 0);
    ASSERT_TRUE(WaitFor(0, EV_CHANNEL_FREE, 2)) << application->Out() << sipp.Messages();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    ASSERT_TRUE(mediaServer.WaitForEnvelope(kMediaModule, kMediaStop, std::chrono::seconds(20)));
    EXPECT_EQ(MediaRequests(kMediaStop).size(), 1u);
    EXPECT_EQ(Only(EventCodes(application->Out(), 0),
                   {EV_CALL_SUCCESS, EV_CONNECT, EV_SIP_MEDIA_START, EV_CHANNEL_FREE}),
              (std::vector<int>{EV_CHANNEL_FREE, EV_CALL_SUCCESS, EV_CONNECT, EV_SIP_MEDIA_START,
                                EV_CHANNEL_FREE}));

    std::vector<KLiveCapture::KFrame> frames;
    if (!Captured(frames))
        return;
    EXPECT_EQ(SipMessages(frames), (std::vector<std::string>{"INVITE", "180/INVITE",
                                                             "200/INVITE", "ACK", "BYE",
                                                             "200/BYE"}));
    EXPECT_EQ(Malformed(frames), 0u);
    // The offer names A-law and mu-law, in the configured order; sipp's
    // answer took payload type 0, the one the media server was given.
    EXPECT_THAT(Media(frames, "INVITE"), testing::AllOf(testing::Not(testing::IsEmpty()),
                                                        testing::Each(testing::HasSubstr(
                                                            "RTP/AVP 8 0"))));
    EXPECT_THAT(Media(frames, "200"), testing::AllOf(testing::Not(testing::IsEmpty()),
                                                     testing::Each(testing::HasSubstr(
                                                         "RTP/AVP 0"))));
}

// sipp's INVITE is offered on channel 0 and answered by the application;
// sipp clears the call.
TEST_F(KSipApiCall, AnIncomingCallFromSippIsAnsweredAndClearedByTheCaller) {
    KSipp sipp({"-sn", "uac", "-s", "2000", "-m", "1", "127.0.0.1:" + std::to_string(sipPort)},
               sippPort);
    ASSERT_TRUE(WaitFor(0, EV_NEW_CALL)) << application->Out() << sipp.Messages();
    const std::string offered = LineAfter(application->Out(), EventLine(0, EV_NEW_CALL) + "0 ");
    EXPECT_EQ(offered.rfind("dest_addr=\"2000\" orig_addr=\"sipp\"", 0), 0u) << offered;
    ASSERT_EQ(Command(0, CM_CONNECT), 0);
    ASSERT_TRUE(WaitFor(0, EV_CONNECT)) << application->Out();
    ASSERT_TRUE(WaitFor(0, EV_DISCONNECT)) << application->Out() << sipp.Messages();
    ASSERT_TRUE(WaitFor(0, EV_CHANNEL_FREE, 2)) << application->Out();
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    ASSERT_TRUE(mediaServer.WaitForEnvelope(kMediaModule, kMediaStart, std::chrono::seconds(20)));
    const auto starts = MediaRequests(kMediaStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].group, kSipDeviceSerial);
    EXPECT_EQ(starts[0].id, 0u);
    EXPECT_EQ(Only(EventCodes(application->Out(), 0),
                   {EV_NEW_CALL, EV_CONNECT, EV_DISCONNECT, EV_CHANNEL_FREE}),
              (std::vector<int>{EV_CHANNEL_FREE, EV_NEW_CALL, EV_CONNECT, EV_DISCONNECT,
                                EV_CHANNEL_FREE}));
    // The other channel took no part.
    EXPECT_EQ(EventCodes(application->Out(), 1), (std::vector<int>{EV_CHANNEL_FREE}));

    std::vector<KLiveCapture::KFrame> frames;
    if (!Captured(frames))
        return;
    const auto messages = SipMessages(frames);
    std::vector<std::string> finals;
    for (const std::string& m : messages)
        if (m != "100/INVITE" && m != "180/INVITE")
            finals.push_back(m);
    EXPECT_EQ(finals, (std::vector<std::string>{"INVITE", "200/INVITE", "ACK", "BYE", "200/BYE"}))
        << testing::PrintToString(messages);
    EXPECT_GT(messages.size(), finals.size())
        << "no provisional answer to the INVITE: " << testing::PrintToString(messages);
    EXPECT_EQ(Malformed(frames), 0u);
}

// With both channels locked for incoming calls there is no channel to take
// sipp's INVITE: it is refused with 503.
TEST_F(KSipApiCall, WithBothChannelsLockedAnIncomingCallIsRefusedAsUnavailable) {
    ASSERT_EQ(Command(0, CM_LOCK_INCOMING), 0);
    ASSERT_EQ(Command(1, CM_LOCK_INCOMING), 0);
    KSipp sipp({"-sf", KSipp::Scenario("uac_unavailable.xml"), "-m", "1",
                "127.0.0.1:" + std::to_string(sipPort)},
               sippPort);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    EXPECT_TRUE(MediaRequests(kMediaStart).empty());
    for (int object : {0, 1})
        EXPECT_EQ(EventCodes(application->Out(), object), (std::vector<int>{EV_CHANNEL_FREE}))
            << application->Out();
}

// SIP over secure WebSocket (RFC 7118: TLS under the WebSocket) with a
// python3 websockets user agent (tests/sip/sip_ua.py): the gateway serves
// wss with its certificate and asks for the client's, and calls out over
// wss itself.
class KSipApiSecureCall : public KSipApiCall {
protected:
    void SetUp() override {
        if (system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3 websockets is not installed (package python3-websockets)";
        ASSERT_TRUE(sipkit::test::Certificates().made) << "openssl could not make the certificates";
        KSipApiCall::SetUp();
    }
    void ChoosePorts() override {
        KSipApiCall::ChoosePorts();
        wssPort = KLoopbackServer::FreePort(SOCK_STREAM);
        moreKeys = {{"ListenPortWebSocketSecure", std::to_string(wssPort)},
                    {"CertificateFile", Certificate("local.pem")},
                    {"PrivateKeyFile", Certificate("local.key")},
                    {"CAFile", Certificate("ca.pem")}};
    }
    static std::string Certificate(const char* name) { return sipkit::test::Certificates().Path(name); }

    uint16_t wssPort = 0;
};

// The user agent's INVITE over wss is offered on channel 0 and answered;
// its ACK and BYE reach the gateway on the same connection.
TEST_F(KSipApiSecureCall, AnIncomingCallOverSecureWebSocketIsAnsweredAndClearedByTheCaller) {
    KChildProcess ua({"/usr/bin/python3", SIPKIT_SCENARIO_DIR "/sip_ua.py", "wss", std::to_string(wssPort),
                      Certificate("ca.pem"), Certificate("client.pem"), Certificate("client.key")});
    ASSERT_TRUE(WaitFor(0, EV_NEW_CALL)) << application->Out() << ua.Out() << ua.Err();
    EXPECT_NE(LineAfter(application->Out(), EventLine(0, EV_NEW_CALL)).find("sip_transport_type=\"4\""),
              std::string::npos)
        << application->Out();
    ASSERT_EQ(Command(0, CM_CONNECT), 0);
    ASSERT_TRUE(WaitFor(0, EV_CONNECT)) << application->Out();
    ASSERT_TRUE(WaitFor(0, EV_DISCONNECT)) << application->Out() << ua.Out() << ua.Err();
    ASSERT_TRUE(WaitFor(0, EV_CHANNEL_FREE, 2)) << application->Out();
    EXPECT_EQ(ua.Wait(), 0) << ua.Err();
    EXPECT_EQ(ua.Out(), "INVITE 200\nBYE 200\n");
}

// CM_MAKE_CALL with sip_transport_type 4 opens a wss connection to the user
// agent: INVITE, ACK and the application's BYE go over it.
TEST_F(KSipApiSecureCall, AnOutgoingCallOverSecureWebSocketIsAnsweredAndClearedByTheApplication) {
    KChildProcess ua({"/usr/bin/python3", SIPKIT_SCENARIO_DIR "/sip_ua.py", "answer", "wss",
                      Certificate("local.pem"), Certificate("local.key")});
    ASSERT_TRUE(ua.WaitForOutput("\n", kWaitMs)) << ua.Err();
    const std::string port = LineAfter(ua.Out(), "listening ");
    ASSERT_FALSE(port.empty()) << ua.Out();
    ASSERT_EQ(Command(0, CM_MAKE_CALL,
                      "dest_addr=\"1000\" sip_transport_type=\"4\" network_dest_addr=\"127.0.0.1:" + port + "\""),
              0)
        << application->Out();
    ASSERT_TRUE(WaitFor(0, EV_CONNECT)) << application->Out() << ua.Out() << ua.Err();
    ASSERT_TRUE(ua.WaitForOutput("got ACK\n", kWaitMs)) << ua.Out() << ua.Err();
    ASSERT_EQ(Command(0, CM_DISCONNECT), 0);
    ASSERT_TRUE(WaitFor(0, EV_CHANNEL_FREE, 2)) << application->Out() << ua.Out() << ua.Err();
    EXPECT_EQ(ua.Wait(), 0) << ua.Err();
    EXPECT_EQ(ua.Out(), "listening " + port + "\ngot INVITE\ngot ACK\ngot BYE\n");
}

}  // namespace
