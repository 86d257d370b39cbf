// links: vx9_gw
// INFO DTMF requests per second in one established call, over UDP on
// loopback, one request at a time (each after the 200 of the one before),
// in one run:
//   the floor -> sipp           a loop that only answers sipp's call and then
//                               sends 2000 INFO and reads each 200, in the
//                               same call of the same sipp scenario as the
//                               gateway's; run before and after the gateway
//   the gateway -> sipp         the application's SEND_DTMF (telephone-event,
//                               the SIP DTMF of CM_SIP_DIAL_DTMF) in the call
//                               sipp made to it, each answered 200 by sipp
//   sipp uac -> sipp uas        2000 INFO of the uac, answered 200 by the
//                               uas (information: sipp's sender sends the
//                               next INFO at its scheduler's pace, which the
//                               load moves up to three times)
// The counters give the rates and the gateway's ratio to the floor (the
// mean of the floor's runs beside it).
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "bench/KGwBenchSupport.h"
#include "bench/KSipBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserApplicationCallback.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"

using namespace voip;
using Clock = std::chrono::steady_clock;

namespace {

// As many as sipp's own sender scenario sends.
constexpr int kInfos = 2000;
constexpr auto kWait = std::chrono::seconds(10);
constexpr uint8_t kInfoAnswered = sipkit::kInfo + sipkit::kCo;

std::string Scenario(const char* name) { return std::string(SIPKIT_SCENARIO_DIR) + "/" + name; }

// The status of an answer the kit reports; 0 without one.
int Status(const message* msg) {
    ssc_handle* handle = ssc_alloc_handle();
    int status = 0;
    if (ssc_unformat_msg(handle, msg) == 2)
        if (const ssc_header* line = ssc_parse_header(handle, sipkit::SSC_H_STATUS, 0, 1))
            status = int(line->number);
    ssc_free_handle(handle);
    return status;
}

struct KGateway {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;
    static inline bool connected = false;
    static inline bool freed = false;
    static inline uint32_t channel = 0;
    static inline long answered = 0;

    // Stack management is answered here; session control goes to the
    // gateway as the stack delivers it, and the 200s to its INFO counted.
    static int Entry(message* msg) {
        if (msg->from == sipkit::kEntitySsc) {
            const bool answer = msg->code == kInfoAnswered && Status(msg) == 200;
            const int result = KGwUserApplicationCallback(msg);
            if (answer) {
                std::lock_guard<std::mutex> guard(lock);
                ++answered;
                changed.notify_all();
            }
            return result;
        }
        return gwbench::StackManagement(msg, lock, changed, configured);
    }

    // The application: the offered call is answered at once.
    static int Events(comm::KEnvelope& event) {
        gwbench::ConnectOffered(event);
        std::lock_guard<std::mutex> guard(lock);
        if (event.code == KGwEvtId::CONNECT) {
            channel = event.id;
            connected = true;
        }
        if (event.code == KGwEvtId::CHANNEL_FREE && connected)
            freed = true;
        changed.notify_all();
        return 0;
    }

    template <typename Predicate>
    static bool Await(Predicate predicate) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, predicate);
    }

    static void Prepare() {
        gwbench::PrepareLoopbackGateway(2);
        std::lock_guard<std::mutex> guard(lock);
        connected = freed = false;
        answered = 0;
        GwRegisterEventHandler(&Events);
    }
};

// The kit and a fresh gateway for one run.
using KGatewayRun = gwbench::KKitRun<KGateway>;

// The header lines of a SIP message that start with `name` and a colon, each
// with its CRLF.
std::string HeaderLine(const std::string& text, const std::string& name) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        if (text.compare(at, name.size() + 1, name + ":") == 0)
            return text.substr(at, end + 2 - at);
        at = end + 2;
    }
    return "";
}

// The value of a header line, without its name and CRLF.
std::string HeaderValue(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return "";
    const size_t from = line.find_first_not_of(' ', colon + 1);
    return from == std::string::npos ? "" : line.substr(from, line.size() - 2 - from);
}

// A UDP socket on loopback that waits at most kWait for each datagram.
struct KFloorSocket {
    KFloorSocket() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        timeval wait{std::chrono::duration_cast<std::chrono::seconds>(kWait).count(), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
            port = ntohs(at.sin_port);
    }
    ~KFloorSocket() { close(fd); }
    // The next datagram that starts with `start`; empty after kWait.
    std::string Next(const std::string& start) {
        char buffer[4096];
        for (;;) {
            socklen_t size = sizeof peer;
            const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &size);
            if (n <= 0)
                return "";
            if (std::string(buffer, size_t(n)).compare(0, start.size(), start) == 0)
                return std::string(buffer, size_t(n));
        }
    }
    void Send(const std::string& text) {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
    const int fd;
    uint16_t port = 0;
    sockaddr_in peer{};
};

// Requests per second of the floor: sipp's call (the gateway's scenario)
// answered by a loop that then sends the INFOs, each after the 200 of the
// one before, and the BYE, and does nothing else; 0 when the run failed.
double FloorToSipp() {
    KFloorSocket floor;
    if (!floor.port)
        return 0;
    const std::string local = "127.0.0.1:" + std::to_string(floor.port);
    sipbench::KSippProcess uac({"-sf", Scenario("uac_info_answerer.xml"), "-m", "1", local},
                               sipbench::FreePort());
    const std::string invite = floor.Next("INVITE ");
    if (invite.empty())
        return 0;
    const std::string sdp = "v=0\r\no=floor 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const std::string toLine = HeaderLine(invite, "To");
    floor.Send("SIP/2.0 200 OK\r\n" + HeaderLine(invite, "Via") + HeaderLine(invite, "From") +
               toLine.substr(0, toLine.size() - 2) + ";tag=floor\r\n" + HeaderLine(invite, "Call-ID") +
               HeaderLine(invite, "CSeq") + "Contact: <sip:floor@" + local +
               ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
               "\r\n\r\n" + sdp);
    if (floor.Next("ACK ").empty())
        return 0;
    // The requests of this side of the dialog: From its To, To its From,
    // to the far end's Contact.
    const std::string target = HeaderValue(HeaderLine(invite, "Contact"));
    const std::string dialog = "From: " + HeaderValue(toLine) + ";tag=floor\r\nTo: " +
                               HeaderValue(HeaderLine(invite, "From")) + "\r\n" +
                               HeaderLine(invite, "Call-ID") + "Max-Forwards: 70\r\n";
    auto request = [&](const char* method, long cseq, const std::string& body, const char* type) {
        std::string text = std::string(method) + " " + target + " SIP/2.0\r\nVia: SIP/2.0/UDP " + local +
                           ";branch=z9hG4bK-floor-" + std::to_string(cseq) + "\r\n" + dialog + "CSeq: " +
                           std::to_string(cseq) + " " + method + "\r\n";
        if (type)
            text += std::string("Content-Type: ") + type + "\r\n";
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const auto start = Clock::now();
    for (long n = 1; n <= kInfos; ++n) {
        floor.Send(request("INFO", n, "Signal=5\r\nDuration=160\r\n", "application/dtmf-relay"));
        if (floor.Next("SIP/2.0 200").empty())
            return 0;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    floor.Send(request("BYE", kInfos + 1, "", nullptr));
    if (floor.Next("SIP/2.0 200").empty())
        return 0;
    return uac.Wait() == 0 ? kInfos / took.count() : 0;
}

// Requests per second of sipp against itself; 0 when the run failed.
double SippToSipp() {
    const uint16_t uasPort = sipbench::FreePort();
    sipbench::KSippProcess uas({"-sf", Scenario("uas_info_answerer.xml"), "-m", "1"}, uasPort);
    if (!sipbench::UdpBound(uasPort))
        return 0;
    const auto start = Clock::now();
    sipbench::KSippProcess uac({"-sf", Scenario("uac_info_sender.xml"), "-m", "1",
                                "127.0.0.1:" + std::to_string(uasPort)},
                               sipbench::FreePort());
    const int status = uac.Wait();
    const std::chrono::duration<double> took = Clock::now() - start;
    return status == 0 && uas.Wait() == 0 ? kInfos / took.count() : 0;
}

// Requests per second of the gateway's SEND_DTMF in sipp's call; 0 when
// the run failed.
double GatewayToSipp() {
    KGatewayRun gateway;
    if (!gateway.started)
        return 0;
    sipkit::KLocalAccess local;
    sipkit::FindLocalAccess(0, 'U', local);
    sipbench::KSippProcess uac({"-sf", Scenario("uac_info_answerer.xml"), "-m", "1",
                                "127.0.0.1:" + std::to_string(local.addr.port)},
                               sipbench::FreePort());
    if (!KGateway::Await([] { return KGateway::connected; }))
        return 0;
    KGwManager& m = *KGwManager::Instance();
    KVoIPSendDtmfMsg digit;
    digit.dtmf_type = 3;
    digit.digit = '5';
    const auto start = Clock::now();
    for (long n = 1; n <= kInfos; ++n) {
        comm::KEnvelope command(1, KGwCmdId::SEND_DTMF, 0, KGateway::channel, digit);
        if (m.SendCommand(command) != 0 || !KGateway::Await([n] { return KGateway::answered >= n; }))
            return 0;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    KVoIPDisconnectMsg clearing;
    comm::KEnvelope bye(1, KGwCmdId::DISCONNECT, 0, KGateway::channel, clearing);
    m.SendCommand(bye);
    KGateway::Await([] { return KGateway::freed; });
    return uac.Wait() == 0 ? kInfos / took.count() : 0;
}

void BM_InfoDtmfPerSecond(benchmark::State& state) {
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    // The floor's runs just before and just after the gateway's, so that
    // the ratio takes the load of the gateway's moment.
    double floorBefore = 0, floorAfter = 0, sipp = 0, gateway = 0;
    for (auto _ : state) {
        floorBefore = FloorToSipp();
        gateway = GatewayToSipp();
        floorAfter = FloorToSipp();
        sipp = SippToSipp();
    }
    if (floorBefore == 0 || floorAfter == 0 || sipp == 0 || gateway == 0) {
        state.SkipWithError("a run did not complete");
        return;
    }
    const double floor = (floorBefore + floorAfter) / 2;
    state.counters["floor_to_sipp_info_per_s"] = floor;
    state.counters["sipp_to_sipp_info_per_s"] = sipp;
    state.counters["gateway_to_sipp_info_per_s"] = gateway;
    state.counters["gateway_ratio"] = gateway / floor;
    state.counters["sipp_to_sipp_ratio"] = sipp / floor;
}
BENCHMARK(BM_InfoDtmfPerSecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
