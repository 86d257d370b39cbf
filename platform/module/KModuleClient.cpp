#include "platform/module/KModuleClient.h"

#include <chrono>
#include <exception>
#include <map>

#include "ROzozi/KCommErrors.h"
#include "ROzozi/kstring.h"
#include "board/Common/RivizRecords/KRivizCodes.h"

namespace modulesim {

namespace {

// The hello a module expects of the host: the service and its version; the
// host accepts the same major and minor.
constexpr uint32_t HostMajor = 3, HostMinor = 4, HostBuild = 3;
// How long a stop waits for a first connection attempt to give up by
// itself before it cuts it.
constexpr auto ConnectorGrace = std::chrono::seconds(2);
// A refused module reboots before it announces itself again.
constexpr unsigned RebootSteps = 20;

// The comm client calls back with itself: the module client it belongs to.
std::mutex& OwnersMutex() {
    static std::mutex m;
    return m;
}
std::map<comm::KCommClient*, KModuleClient*>& Owners() {
    static std::map<comm::KCommClient*, KModuleClient*> owners;
    return owners;
}

}  // namespace

KModuleClient::KModuleClient(const KOptions& o, Reporter r)
    : options(o),
      report(std::move(r)),
      client(klsRIViZ, 0xFFFFFFFF, 0xFFFFFFFF, "module-standin", 16),
      module(
          o.serial, [this](const comm::KEnvelope& e) { Send(e); }, report) {
    comm::KCommClientTimes times;
    times.retryStepMs = options.retryStepMs;
    client.SetTimes(times);
    // Traces name what a channel sends after the first table and what it
    // receives after the second: on the module's side those are the events
    // and the commands.
    comm::KCommChannel::RegisterMessageStrings(KRiviz::ControlModule, KRiviz::TraceLabel,
                                               KRiviz::Evt::NameCount, KRiviz::Evt::Names,
                                               KRiviz::Cmd::NameCount, KRiviz::Cmd::Names);
    std::lock_guard<std::mutex> hold(OwnersMutex());
    Owners()[&client] = this;
}

KModuleClient::~KModuleClient() {
    Stop();
    std::lock_guard<std::mutex> hold(OwnersMutex());
    Owners().erase(&client);
}

void KModuleClient::Start() {
    connector = std::thread([this] {
        ConnectFirstTime();
        std::lock_guard<std::mutex> hold(mutex);
        connectorDone = true;
        changed.notify_all();
    });
}

void KModuleClient::Stop() {
    if (stopping.exchange(true))
        return;
    {
        // Taken so that a pause that has just looked at the flag is waiting.
        std::lock_guard<std::mutex> hold(mutex);
    }
    changed.notify_all();
    {
        // A first connection still trying gives up at its next pause; one
        // held in a handshake that never ends is cut by the shutdown.
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_for(hold, ConnectorGrace,
                         [this] { return connectorDone || !connector.joinable(); });
    }
    client.Shutdown();
    if (connector.joinable())
        connector.join();
}

// Until the host is first reached the attempts are made here; afterwards
// the comm client's receive thread reconnects by itself.
void KModuleClient::ConnectFirstTime() {
    const std::string name = rozozi::fstring("TE-%u", unsigned(options.serial)).c_str();
    const comm::KHelloMsg hello(comm::KHelloMsg::VX9, HostMajor, HostMinor, HostBuild);
    // Short windows, so that a stop is seen between them.
    const unsigned windowMs = std::max(1000u, options.retryStepMs * 10);
    while (!stopping) {
        try {
            client.Connect(name.c_str(), options.host.c_str(), options.port, hello, windowMs, true);
        } catch (const std::exception& e) {
            client.Log(klNotice, "No connection to the host yet: %s", e.what());
            continue;
        }
        if (stopping || !client.IsConnected())
            return;
        report(rozozi::fstring("connected to %s:%u", options.host.c_str(), unsigned(options.port))
                   .c_str());
        client.RequestEvents(&KModuleClient::OnEnvelope, true);
        Announce();
        return;
    }
}

void KModuleClient::Announce() {
    module.HostFound();
    const KRiviz::KDeviceDescriptor descriptor = module.Descriptor();
    Send(comm::KEnvelope(KRiviz::ControlModule, KRiviz::Evt::DEVICE_DESCR, 0, 0, descriptor));
    report(rozozi::fstring("descriptor sent (serial=%u, %u E1 links of %u channels)",
                           unsigned(options.serial), unsigned(KSimulatedModule::LinkCount),
                           unsigned(KSimulatedModule::ChannelsPerLink))
               .c_str());
}

void KModuleClient::OnEnvelope(comm::KCommClient* from, comm::KEnvelope& envelope, unsigned int) {
    KModuleClient* owner = nullptr;
    {
        std::lock_guard<std::mutex> hold(OwnersMutex());
        auto found = Owners().find(from);
        if (found != Owners().end())
            owner = found->second;
    }
    if (owner)
        owner->Receive(envelope);
}

// On the comm client's event thread, one envelope at a time.
void KModuleClient::Receive(comm::KEnvelope& envelope) {
    try {
        if (envelope.IsComm(comm::kcmConnFail)) {
            report("host connection lost, reconnecting");
            module.HostLost();
            return;
        }
        if (envelope.IsComm(comm::kcmReconnected)) {
            report(rozozi::fstring("reconnected to %s:%u", options.host.c_str(),
                                   unsigned(options.port))
                       .c_str());
            if (PauseAfterRefusal())
                Announce();
            return;
        }
        if (envelope.module != KRiviz::ControlModule) {
            client.Log(klWarning, "Message not handled: %s", envelope.GetDescription());
            return;
        }
        module.Handle(envelope);
        // The host waits for its TERMINATE to be answered before it closes.
        if (envelope.code == KRiviz::Cmd::TERMINATE)
            refused = true;
        if (envelope.sync && envelope.code == KRiviz::Cmd::TERMINATE) {
            rozozi::KEmptyData none;
            client.GetChannel().SyncResponse(envelope, 0, none);
        }
    } catch (const std::exception& e) {
        client.Log(klWarning, "Exception on process message ( %s ), reason: %s",
                   envelope.GetDescription(), e.what());
    }
}

bool KModuleClient::PauseAfterRefusal() {
    if (!refused)
        return true;
    refused = false;
    report("rebooting after the refusal");
    std::unique_lock<std::mutex> hold(mutex);
    return !changed.wait_for(hold, std::chrono::milliseconds(RebootSteps * options.retryStepMs),
                             [this] { return stopping.load(); });
}

void KModuleClient::Send(const comm::KEnvelope& envelope) {
    try {
        if (!client.GetChannel().Send(envelope))
            client.Log(klWarning, "Can't send message ( %s ), reason: not connected",
                       envelope.GetDescription());
    } catch (const std::exception& e) {
        client.Log(klWarning, "Can't send message ( %s ), reason: %s", envelope.GetDescription(),
                   e.what());
    }
}

}  // namespace modulesim
