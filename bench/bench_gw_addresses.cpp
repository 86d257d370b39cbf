// links: vx9_gw
// The gateway's address lookups on the paths of incoming requests and new
// media: the user agent facing a remote peer and the call of a local party
// with 1, 16 and 48 user agents (the most the gateway makes), and a media
// port with 1 % and 99 % of the RTP range reserved.
// Time per iteration: one lookup or one allocation and its release.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gw/KGwManager.h"

namespace {

// A host network that answers no outbound address, as for a peer on no
// local route; the lookup then rests on the prefixes alone.
class KNoRoute : public voip::KGwHostNetwork {
public:
    bool GetInterfaceAddresses(std::vector<Entry>&) override { return false; }
    rozozi::kstring GetDeviceRealName(const rozozi::kstring&) override { return {}; }
    bool GetAddressToConnectTo(const rozozi::kstring&, rozozi::kstring&,
                               rozozi::kstring&) override {
        return false;
    }
};

voip::KGwManager& UserAgents(int count) {
    static KNoRoute network;
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    manager.UseHostNetwork(network);
    manager.RemoveUserAgents();
    for (int n = 0; n < count; ++n) {
        voip::KGwInterfaceAddress address;
        address.Address = "10." + std::to_string(n) + ".0.1";
        address.PrefixLength = 16;
        address.UdpPort = 5060;
        voip::KGwUserAgent* userAgent = manager.AddUserAgent(address);
        voip::KGwProfile* profile = userAgent->AddProfile(address.Address);
        // A few calls each; the searched one sits in the last user agent.
        for (int c = 0; c < 4; ++c) {
            voip::KGwCall* call = userAgent->AddCall(profile, 0xFFFF);
            voip::KGwAddress party;
            party.User = "user" + std::to_string(c);
            party.Host = address.Address;
            party.Port = 5060;
            call->SetLocalParty(party);
        }
    }
    return manager;
}

void BM_GetUserAgentByRemoteAddress(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    voip::KGwManager& manager = UserAgents(count);
    const rozozi::kstring remote = "10." + std::to_string(count - 1) + ".7.7";
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.GetUserAgentByRemoteAddress(remote, 'U'));
    manager.RemoveUserAgents();
}

void BM_GetCallByLocalAddress(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    voip::KGwManager& manager = UserAgents(count);
    const rozozi::kstring host = "10." + std::to_string(count - 1) + ".0.1";
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.GetCallByLocalAddress("user3", host, 5060, false));
    manager.RemoveUserAgents();
}

void BM_GetFreeMediaPort(benchmark::State& state) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    manager.RtpAddresses.clear();
    voip::KGwRtpAddress rtp;
    rtp.MinRtp = rtp.NextPort = 10000;
    rtp.MaxRtp = 30000;
    const int ports = (rtp.MaxRtp - rtp.MinRtp) / 2;
    const int reserved = ports * static_cast<int>(state.range(0)) / 100;
    for (int n = 0; n < reserved; ++n)
        rtp.ReservedPorts.insert(static_cast<uint16_t>(rtp.MinRtp + 2 * n));
    manager.RtpAddresses.push_back(rtp);
    for (auto _ : state) {
        uint16_t port = manager.GetFreeMediaPort("");
        benchmark::DoNotOptimize(port);
        manager.RemoveReservedMediaPort("", port);
    }
    manager.RtpAddresses.clear();
}

}  // namespace

BENCHMARK(BM_GetUserAgentByRemoteAddress)->Arg(1)->Arg(16)->Arg(48);
BENCHMARK(BM_GetCallByLocalAddress)->Arg(1)->Arg(16)->Arg(48);
BENCHMARK(BM_GetFreeMediaPort)->Arg(1)->Arg(99);

BENCHMARK_MAIN();
