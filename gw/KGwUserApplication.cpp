#include "gw/KGwUserApplication.h"
#include "vx9results.h"

#include <cstring>

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSscStack.h"
#include "gw/KGwUserAgent.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

namespace {

KGwSipStack& StackKit() {
    static KGwSscStack stack;
    return stack;
}

}  // namespace

std::shared_ptr<const config::KVoIPValues> VoIPValues() {
    try {
        return config::KConfig<config::VoIPConfig>::instance()->Get();
    } catch (const std::exception& e) {
        GwLog().Warning("VoIP configuration not loaded (%s)", e.what());
        return config::KConfig<config::VoIPConfig>::instance()->Get();
    }
}

int KGwRefusingSipStack::Refuse(const char* operation) {
    GwLog().Warning("SIP application not available (%s)", operation);
    return ksFail;
}

KGwUserApplication::KGwUserApplication() : stack(&StackKit()) {}

void KGwUserApplication::AddProfile(KGwProfile& profile) {
    RemoveProfile(profile);
    KGwInterfaceAddress local = profile.GetLocalAddress();
    rozozi::kstring text =
        "Adding profile (ua=" + std::to_string(profile.UserAgent ? profile.UserAgent->Id : 0) +
        ", profile=" + std::to_string(profile.Id) + ", address=" + local.Address +
        ", port_udp:" + std::to_string(local.UdpPort) +
        ", port_tcp:" + std::to_string(local.TcpPort) +
        ", port_tls:" + std::to_string(local.TlsPort) +
        ", port_ws:" + std::to_string(local.WsPort) + ", port_wss:" + std::to_string(local.WssPort);
    if (!profile.Domain.Host.empty())
        text += ", user=" + profile.User + ", domain=" + profile.Domain.Host + ":" +
                std::to_string(profile.Domain.Port) + ", rinstance=" + profile.RInstance;
    GwLog().Trace("%s)", text.c_str());
    stack->AddProfile(profile);
}

void KGwUserApplication::RemoveProfile(KGwProfile& profile) {
    GwLog().Trace("Removing profile (ua=%d, profile=%d)",
                  profile.UserAgent ? profile.UserAgent->Id : 0, profile.Id);
    stack->RemoveProfile(profile);
}

void KGwUserApplication::KConfig::SetState(State next) {
    std::lock_guard<std::mutex> hold(waitLock);
    state = next;
    changed.notify_all();
}

bool KGwUserApplication::KConfig::WaitFor(State wanted, unsigned ms) {
    std::unique_lock<std::mutex> hold(waitLock);
    return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return state == wanted; });
}

void KGwUserApplication::KConfig::Enqueue(int id) {
    if (id == Id && state == kReset)
        return;
    Queue.push_back(id);
}

int KGwUserApplication::KConfig::TakeQueued() {
    if (Queue.empty())
        return -1;
    const int id = Queue.front();
    while (!Queue.empty() && Queue.front() == id)
        Queue.pop_front();
    return id;
}

int KGwUserApplication::RenewConfig() {
    rozozi::KContextMutex hold(StackConfig.Lock);
    if (StackConfig.Current() == KConfig::kIdle)
        KGwManager::Instance()->Reconfigure();
    else
        StackConfig.Enqueue(KConfig::kRenewal);
    return ksSuccess;
}

void KGwUserApplication::SetSipStack(KGwSipStack* port) {
    stack = port ? port : &StackKit();
}

}  // namespace voip
