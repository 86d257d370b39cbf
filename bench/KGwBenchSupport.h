#pragma once
// What the gateway benchmarks share: the gateway on the stack kit with one
// user agent on loopback UDP, set up once per process, and every run
// starting with no call and its channels free.

#include <yaml-cpp/yaml.h>

#include <cstdint>

#include "ROzozi/KConfig.h"
#include "VX9/Config/VoIPConfig.h"
#include "bench/KSipBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipTransport.h"

namespace gwbench {

inline void PrepareLoopbackGateway(uint32_t channels) {
    voip::KGwManager& m = *voip::KGwManager::Instance();
    static voip::KGwUserAgent* userAgent = [&m] {
        // sipp offers PCMU only.
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(
            YAML::Load("{Codecs: [G711A, G711U]}"));
        m.SetSipStack(nullptr);
        voip::KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 60000;
        m.RtpAddresses.push_back(rtp);
        voip::KGwInterfaceAddress address;
        address.Address = "127.0.0.1";
        address.UdpPort = address.TcpPort = 5060;
        voip::KGwUserAgent* ua = m.AddUserAgent(address);
        ua->AddProfile("127.0.0.1");
        return ua;
    }();
    userAgent->RemoveCalls();
    m.RemoveChannels();
    m.VoipChannelCount = m.InterconnectionChannelCount = 0;  // built anew
    m.SetChannelCount(channels, 0);
    m.Initialized = m.Configured = true;
}

// The kit and a fresh gateway for one run: Gateway prepares the gateway
// and is the kit's application (its Entry, and the lock, condition and flag
// by which the entry reports the kit configured).
template <typename Gateway>
struct KKitRun {
    KKitRun() {
        Gateway::Prepare();
        started = sipbench::StartKit(&Gateway::Entry, Gateway::lock, Gateway::changed,
                                     Gateway::configured);
    }
    ~KKitRun() {
        netbricks_shutdown();
        GwRegisterEventHandler(nullptr);
    }
    KKitRun(const KKitRun&) = delete;
    KKitRun& operator=(const KKitRun&) = delete;
    bool started = false;
};

}  // namespace gwbench
