// Two gateways as processes calling each other over SIP on loopback: each
// an application of the main library on a work directory of its own, with
// its own media-server stand-in process carrying its RTP. The media's STUN
// and ICE packets leave and arrive through the stand-ins as the SIP devices
// forward them, and each stand-in reports the first RTP that reaches its
// media port, which must come from the other's media port: the call
// connected and its media flows both ways between the ends the two
// gateways negotiated.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/integration/KSampleWorkDir.h"
#include "tests/integration/KSipApplication.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KCoturn.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

using namespace rozozi::test;

namespace {

constexpr int kWaitMs = KSipApplication::kWaitMs;

// An even port of 127.0.0.1 free for UDP with the one after it (RTP and
// RTCP), for a gateway's RTP range.
uint16_t FreeRtpPair() {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint16_t port = uint16_t(KLoopbackServer::FreePort(SOCK_DGRAM) & ~1u);
        bool free = port >= 1024;
        for (uint16_t p : {port, uint16_t(port + 1)}) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            at.sin_port = htons(p);
            free = free && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
            close(fd);
        }
        if (free)
            return port;
    }
    return 0;
}

// One gateway: its media server, its work, log and run directories, and
// the application on them, with one SIP channel on 127.0.0.1 and RTP ports
// from its own range.
class KGatewayEnd {
public:
    explicit KGatewayEnd(const std::string& name)
        : root(std::filesystem::path(KTestEnvironment::Get().WorkDir()).parent_path() /
               ("gateway-" + name)) {}

    void Start() {
        ASSERT_NE(firstRtp, 0);
        // On a port of the system's choice, which the stand-in tells.
        media = std::make_unique<KChildProcess>(
            std::vector<std::string>{PELMO_MEDIASERVER_STANDIN, "--rtp", "0"});
        const std::string listening = "media server: listening on 127.0.0.1:";
        ASSERT_TRUE(media->WaitForOutput(listening, kWaitMs)) << media->Err();
        const uint16_t mediaPort = uint16_t(std::stoul(LineAfter(media->Out(), listening)));
        StartOnFreeSipPorts(application, [&] { StartApplication(mediaPort); });
    }
    void StartApplication(uint16_t mediaPort) {
        sipPort = KLoopbackServer::FreePort(SOCK_DGRAM);
        const std::string work = (root / "work").string(), log = (root / "log").string(),
                          run = (root / "run").string();
        for (const std::string& dir : {log, run})
            std::filesystem::create_directories(dir);
        WriteSampleWorkDir({{"MediaServerPort", std::to_string(mediaPort)},
                            {"SignalingServerAddress", "127.0.0.1"},
                            {"SignalingServerPort", std::to_string(KLoopbackServer::FreePort())},
                            {"VoIPChannels", "1"},
                            {"MinRtp", std::to_string(firstRtp)},
                            {"MaxRtp", std::to_string(firstRtp + 2)},
                            {"ListenPort", std::to_string(sipPort)},
                            // SIP over UDP only: a TCP port chosen free may be
                            // taken by another program before the gateway
                            // listens on it, and 0 leaves it unopened.
                            {"ListenPortTcp", "0"},
                            {"ListenPortTls", "0"},
                            {"SipInterface", "[127.0.0.1]"},
                            {"RtpInterface", "[127.0.0.1]"},
                            {"Codecs", "[G711A]"}},
                           work);
        application = std::make_unique<KSipApplication>(
            std::vector<std::pair<std::string, std::string>>{{"PELMO_WORK_DIR", work + "/"},
                                                             {"PELMO_LOG_DIR", log},
                                                             {"PELMO_RUN_DIR", run + "/"}},
            log);
        application->WaitReady(1);
    }

    // The application first, then its media server (which ends on SIGTERM).
    void Stop() {
        if (application) {
            EXPECT_EQ(application->Stop(), 0) << application->Out() << application->Err();
        }
        if (!media)
            return;
        media->Signal(SIGTERM);
        EXPECT_EQ(media->Wait(), 0) << media->Out() << media->Err();
    }

    // The media port that the first RTP to reach this end's media server
    // came to, and the port it came from; false when none came in time.
    bool HeardRtp(uint16_t& at, uint16_t& from) {
        const std::string heard = "media server: rtp on 127.0.0.1:";
        if (!media->WaitForOutput(heard, kWaitMs))
            return false;
        const std::string rest = LineAfter(media->Out(), heard);
        const std::string source = " from 127.0.0.1:";
        const size_t split = rest.find(source);
        if (split == std::string::npos)
            return false;
        at = uint16_t(std::stoi(rest.substr(0, split)));
        from = uint16_t(std::stoi(rest.substr(split + source.size())));
        return true;
    }
    bool OwnsRtpPort(uint16_t port) const { return port >= firstRtp && port <= firstRtp + 2; }

    uint16_t sipPort = 0;
    const uint16_t firstRtp = FreeRtpPair();
    std::unique_ptr<KChildProcess> media;
    std::unique_ptr<KSipApplication> application;

private:
    const std::filesystem::path root;
};

// How each side asks for help through NAT: the caller's and the answerer's
// parameters (a STUN server named "coturn" is coturn's, on a free port),
// and which sides' media servers send STUN or ICE packets for the media.
struct KNatCase {
    const char* name;
    const char* caller;
    const char* answerer;
    bool callerRelays, answererRelays;
};

const KNatCase kNatCases[] = {
    {"IceWithLocalCandidates", "sip_ice_stun_server=\"<local_only>\"",
     "sip_ice_stun_server=\"<local_only>\"", true, true},
    {"IceWithCoturnCandidates", "sip_ice_stun_server=\"coturn\"", "sip_ice_stun_server=\"coturn\"",
     true, true},
    // Each side's SIP address and its media's are mapped by coturn.
    {"StunAtCoturn", "sip_stun_server=\"coturn\"", "sip_stun_server=\"coturn\"", true, true},
};

class KGatewayPair : public testing::TestWithParam<KNatCase> {
protected:
    void SetUp() override {
        if (Named(GetParam().caller, "coturn") || Named(GetParam().answerer, "coturn")) {
            if (!vx9test::KCoturn::Installed())
                GTEST_SKIP() << "coturn's turnserver is not installed (package coturn)";
            coturn = std::make_unique<vx9test::KCoturn>();
            ASSERT_TRUE(coturn->Ready()) << "coturn did not answer a STUN binding\n" << coturn->Output();
        }
        caller.Start();
        ASSERT_FALSE(HasFatalFailure());
        answerer.Start();
    }
    void TearDown() override {
        for (KGatewayEnd* end : {&caller, &answerer})
            end->Stop();
    }

    static bool Named(const std::string& params, const std::string& word) {
        return params.find('"' + word + '"') != std::string::npos;
    }
    // The parameters with coturn's address in place of its name.
    std::string WithServers(std::string params) const {
        const std::string name = "\"coturn\"";
        const size_t at = params.find(name);
        if (at != std::string::npos)
            params.replace(at, name.size(), "\"127.0.0.1:" + std::to_string(coturn->port) + "\"");
        return params;
    }

    std::unique_ptr<vx9test::KCoturn> coturn;
    KGatewayEnd caller{"caller"}, answerer{"answerer"};
};

TEST_P(KGatewayPair, CallConnectsAndCarriesRtpBothWays) {
    const KNatCase& c = GetParam();
    KSipApplication& a = *caller.application;
    KSipApplication& b = *answerer.application;
    ASSERT_EQ(a.Command(0, CM_MAKE_CALL,
                        "dest_addr=\"2000\" orig_addr=\"1000\" network_dest_addr=\"127.0.0.1:" +
                            std::to_string(answerer.sipPort) + "\" " + WithServers(c.caller)),
              0)
        << a.Out();
    ASSERT_TRUE(b.WaitFor(0, EV_NEW_CALL)) << b.Out() << a.Out();
    ASSERT_EQ(b.Command(0, CM_CONNECT, WithServers(c.answerer)), 0) << b.Out();
    ASSERT_TRUE(a.WaitFor(0, EV_CONNECT)) << a.Out() << b.Out();
    ASSERT_TRUE(b.WaitFor(0, EV_CONNECT)) << b.Out();

    // Each media server hears the other's media port at its own; those
    // that had to send the media's STUN or ICE packets (module 3, code
    // 76) did so before the media started.
    for (auto [here, there, relays] : {std::tuple{&caller, &answerer, c.callerRelays},
                                       std::tuple{&answerer, &caller, c.answererRelays}}) {
        uint16_t at = 0, from = 0;
        ASSERT_TRUE(here->HeardRtp(at, from)) << here->media->Out();
        EXPECT_TRUE(here->OwnsRtpPort(at)) << at;
        EXPECT_TRUE(there->OwnsRtpPort(from)) << from;
        if (relays) {
            EXPECT_NE(here->media->Out().find(",m3,c76,"), std::string::npos) << here->media->Out();
        }
    }

    ASSERT_EQ(a.Command(0, CM_DISCONNECT), 0);
    ASSERT_TRUE(b.WaitFor(0, EV_DISCONNECT)) << b.Out();
    EXPECT_TRUE(a.WaitFor(0, EV_CHANNEL_FREE, 2)) << a.Out();
    EXPECT_TRUE(b.WaitFor(0, EV_CHANNEL_FREE, 2)) << b.Out();
}

INSTANTIATE_TEST_SUITE_P(Nat, KGatewayPair, testing::ValuesIn(kNatCases),
                         [](const testing::TestParamInfo<KNatCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
