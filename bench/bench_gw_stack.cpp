// links: vx9_gw
// The gateway on the stack kit: the configuration push that follows the
// stack's SM_SET_CONFIG_RQ up to the end of Configure (user agents and
// their profiles) for 1 and 48 addresses, and session-control events
// dispatched through ReceiveFromSSC.
// Push: time per iteration is the stack's start, its configuration request
// and the whole push (IP, TLS, WebSocket, SIP, session-control blocks,
// seven media profiles per address, the user agents); the stop between
// iterations is not timed. The ratio 48/1 shows the cost per address.
// Dispatch: one SSC_PROFILE_REG_CO through the checks and its handler.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <string>

#include "gw/KGwManager.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"

namespace {

uint16_t FreePort(const std::string& address, int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    socklen_t length = sizeof at;
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    close(fd);
    return ntohs(at.sin_port);
}

void BM_StackStartAndPush(benchmark::State& state) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    std::list<voip::KGwInterfaceAddress> addresses;
    for (int n = 1; n <= state.range(0); ++n) {
        voip::KGwInterfaceAddress address;
        address.Address = "127.0.0." + std::to_string(n);
        address.UdpPort = FreePort(address.Address, SOCK_DGRAM);
        address.TcpPort = FreePort(address.Address, SOCK_STREAM);
        addresses.push_back(address);
    }
    manager.SetAddressSource([&](std::list<voip::KGwInterfaceAddress>& hosts) {
        hosts.insert(hosts.end(), addresses.begin(), addresses.end());
        return true;
    });
    for (auto _ : state) {
        manager.Init(0, 0);
        if (!manager.StackConfig.WaitFor(voip::KGwUserApplication::KConfig::kIdle, 60000) ||
            !manager.Configured)
            state.SkipWithError("the push did not end");
        state.PauseTiming();
        manager.Finalize();
        manager.Initialized = manager.Configured = false;
        manager.HostAddresses.clear();
        manager.SipInterfaces.clear();
        manager.RtpAddresses.clear();
        state.ResumeTiming();
    }
    manager.SetAddressSource(nullptr);
}

void BM_ReceiveFromSSC(benchmark::State& state) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    voip::KGwInterfaceAddress address;
    address.Address = "192.0.2.1";
    manager.AddUserAgent(address);
    manager.Initialized = manager.Configured = true;
    message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication,
                                      sipkit::SSC_PROFILE_REG_CO, 0, 0);
    sipkit::SetPayload(msg, sipkit::EncodeHeaders({}));
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.ReceiveFromSSC(*msg));
    state.SetItemsProcessed(state.iterations());
    free_msg(msg);
    manager.RemoveUserAgents();
    manager.Initialized = manager.Configured = false;
}

BENCHMARK(BM_StackStartAndPush)->Arg(1)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveFromSSC);

}  // namespace

BENCHMARK_MAIN();
