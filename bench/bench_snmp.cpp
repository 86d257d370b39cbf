// links: infohub_core vx9client_core
// SNMP GetRequests answered per second by the query server's agent: one
// scalar (the device count), and one column of a 60-channel device's
// channel table walked with GetNextRequests (one iteration is the walk: 60
// rows and the step out of the column); beside them net-snmp's snmpd
// serving a static object on another free port, through the same client.
// The query server answers from a scripted API server over the client
// library, as it would answer from vx9server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KConfig.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/InfoHub.h"
#include "Tools/InfoHub/SnmpPacketV1.h"
#include "Tools/InfoHub/SnmpServer.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "tests/support/KFakeApiServer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using namespace infohub;
using rozozi::test::KLoopbackServer;
using rozozi::test::KTestEnvironment;

const char kCommunity[] = "bench";

std::vector<uint8_t> Request(snmp::SnmpRequestType type, const std::string& oid) {
    snmp::SnmpPacketV1 request(0, kCommunity, 1, type, snmp::SnmpErrorStatus::NoError, 0);
    request.SetVarBindList({{snmp::Asn1Parser.EncodeOid(itut::asn1::util::StringToOid(oid)),
                             snmp::Asn1Parser.EncodeNull()}});
    std::vector<uint8_t> datagram(1500);
    datagram.resize(request.Encode(datagram.data(), uint32_t(datagram.size())));
    return datagram;
}

// One UDP client of an agent on the loopback address.
class Client {
public:
    explicit Client(uint16_t port) : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~Client() { close(fd); }
    // The answer's bytes; empty when none came within five seconds.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& request) {
        send(fd, request.data(), request.size(), 0);
        pollfd p{fd, POLLIN, 0};
        std::vector<uint8_t> answer(1500);
        if (poll(&p, 1, 5000) != 1)
            return {};
        const ssize_t n = recv(fd, answer.data(), answer.size(), 0);
        answer.resize(n > 0 ? size_t(n) : 0);
        return answer;
    }

private:
    int fd;
};

// The query server against a scripted API server of one 60-channel device.
struct QueryServer {
    QueryServer() : api({{18, 4711, 60, 2}}) {
        snmpPort = KLoopbackServer::FreePort();
        KTestEnvironment::WriteFile(
            KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork:\n  VX9ServerAddress: 127.0.0.1\n  VX9ServerPort: " +
                std::to_string(api.Up()) +
                "\n  VX9QueryPort: " + std::to_string(KLoopbackServer::FreePort()) +
                "\n  VX9SnmpPort: " + std::to_string(snmpPort) + "\n  VX9SnmpCommunity: " +
                kCommunity + "\n  ConnectionTimeout: 2000\n---\nInternalConfigs: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
        InfoHub::Instance()->Run();
        for (int i = 0; i < 500 && !(InfoHub::Instance()->IsConnected() &&
                                     snmp::KSnmpServer::Instance()->IsRunning());
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~QueryServer() { InfoHub::Instance()->Stop(); }

    rozozi::test::KFakeApiServer api;
    uint16_t snmpPort = 0;
};

QueryServer& Hub() {
    static QueryServer server;
    return server;
}

// snmpd with one static object, on a free port, its files in the test folder.
class NetSnmpd {
public:
    NetSnmpd() : port(KLoopbackServer::FreePort()) {
        const std::string dir = KTestEnvironment::Get().Root() + "/snmpd";
        const std::string conf = dir + "/snmpd.conf";
        KTestEnvironment::WriteFile(conf, "agentAddress udp:127.0.0.1:" + std::to_string(port) +
                                              "\nrocommunity " + kCommunity +
                                              " 127.0.0.1\noverride " + Oid() + " uinteger 1\n");
        pid = fork();
        if (pid == 0) {
            setenv("SNMP_PERSISTENT_DIR", dir.c_str(), 1);
            setenv("SNMPCONFPATH", dir.c_str(), 1);
            setenv("MIBS", "", 1);
            execl("/usr/sbin/snmpd", "snmpd", "-f", "-Ln", "-C", "-c", conf.c_str(), nullptr);
            _exit(127);
        }
    }
    ~NetSnmpd() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    static std::string Oid() { return ".1.3.6.1.4.1.8072.9999.9999.1.0"; }
    // Until it answers, for at most ten seconds: a refused datagram comes
    // back at once while snmpd is still starting.
    bool Ready() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Client client(port);
            if (!client.Ask(Request(snmp::SnmpRequestType::GetRequest, Oid())).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    uint16_t port;

private:
    pid_t pid = -1;
};

void Answers(benchmark::State& state, uint16_t port, const std::vector<uint8_t>& request) {
    Client client(port);
    for (auto _ : state) {
        const auto answer = client.Ask(request);
        if (answer.empty()) {
            state.SkipWithError("no answer");
            return;
        }
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_InfoHubScalarGet(benchmark::State& state) {
    Answers(state, Hub().snmpPort,
            Request(snmp::SnmpRequestType::GetRequest, ".1.3.6.1.4.1.32473.2.1.2.1.0"));
}

void BM_InfoHubChannelColumnWalk(benchmark::State& state) {
    Client client(Hub().snmpPort);
    const std::string column = ".1.3.6.1.4.1.32473.2.1.2.5.1.3";
    int64_t requests = 0;
    for (auto _ : state) {
        std::string oid = column;
        for (;;) {
            const auto answer = client.Ask(Request(snmp::SnmpRequestType::GetNextRequest, oid));
            ++requests;
            if (answer.empty()) {
                state.SkipWithError("no answer");
                return;
            }
            const snmp::SnmpPacketV1 response(answer.data(), uint32_t(answer.size()));
            snmp::SnmpGetV1 binding(response.GetVarBindList().at(0));
            oid = itut::asn1::util::OidToString(binding.oid);
            if (oid.compare(0, column.size() + 1, column + ".") != 0)
                break;
        }
    }
    state.SetItemsProcessed(requests);
    state.counters["rows"] = benchmark::Counter(double(requests - int64_t(state.iterations())),
                                                benchmark::Counter::kIsRate);
}

void BM_NetSnmpdScalarGet(benchmark::State& state) {
    static NetSnmpd snmpd;
    if (!snmpd.Ready()) {
        state.SkipWithError("snmpd did not answer (Debian package snmpd)");
        return;
    }
    Answers(state, snmpd.port, Request(snmp::SnmpRequestType::GetRequest, NetSnmpd::Oid()));
}

BENCHMARK(BM_InfoHubScalarGet)->UseRealTime();
BENCHMARK(BM_InfoHubChannelColumnWalk)->UseRealTime();
BENCHMARK(BM_NetSnmpdScalarGet)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
