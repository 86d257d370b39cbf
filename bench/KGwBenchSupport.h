#pragma once
// What the gateway benchmarks share: the gateway on the stack kit with one
// user agent on loopback UDP, set up once per process, and every run
// starting with no call and its channels free.

#include <yaml-cpp/yaml.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "bench/KSipBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipTransport.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace gwbench {

// The gateway on loopback with one user agent on 127.0.0.1:5060 and the
// channels asked for; the VoIP settings and the profile are taken at the
// first call of the process. Returns the user agent.
inline voip::KGwUserAgent* PrepareLoopbackGateway(uint32_t channels,
                                                  // sipp offers PCMU only.
                                                  const char* voipConfig = "{Codecs: [G711A, G711U]}",
                                                  bool profile = true) {
    voip::KGwManager& m = *voip::KGwManager::Instance();
    static voip::KGwUserAgent* userAgent = [&m, voipConfig, profile] {
        config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(voipConfig));
        m.SetSipStack(nullptr);
        voip::KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 60000;
        m.RtpAddresses.push_back(rtp);
        voip::KGwInterfaceAddress address;
        address.Address = "127.0.0.1";
        address.UdpPort = address.TcpPort = 5060;
        voip::KGwUserAgent* ua = m.AddUserAgent(address);
        if (profile)
            ua->AddProfile("127.0.0.1");
        return ua;
    }();
    userAgent->RemoveCalls();
    m.RemoveChannels();
    m.VoipChannelCount = m.InterconnectionChannelCount = 0;  // built anew
    m.SetChannelCount(channels, 0);
    m.Initialized = m.Configured = true;
    return userAgent;
}

// Every message of the kit to the application but session control's:
// stack management's configuration request is confirmed, and its confirm of
// the access sets `configured` under `lock`; 2 (taken).
inline int StackManagement(message* msg, std::mutex& lock, std::condition_variable& changed,
                           bool& configured) {
    if (sipbench::ConfirmConfigRequest(msg))
        return 2;
    if (msg->code == sipkit::SM_SET_CONFIG_CO) {
        std::lock_guard<std::mutex> guard(lock);
        configured = true;
        changed.notify_all();
    }
    free_msg(msg);
    return 2;
}

// The application's answer to an offered call: CONNECT at once.
inline void ConnectOffered(const comm::KEnvelope& event) {
    if (event.code != voip::KGwEvtId::NEW_CALL)
        return;
    voip::KVoIPConnectMsg connect;
    comm::KEnvelope command(1, voip::KGwCmdId::CONNECT, 0xFFFFFFFF, event.id, connect);
    voip::KGwManager::Instance()->SendCommand(command);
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
