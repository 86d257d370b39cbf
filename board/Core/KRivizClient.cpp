#include "board/Core/KRivizClient.h"

#include <stdexcept>
#include <string>
#include <mutex>
#include <thread>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogBuilder.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Common/RivizRecords/KRivizEnvelope.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/DebugConsole.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/Peripherals.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace KRiviz {

KRivizClient* KRivizClient::Client = nullptr;
std::shared_mutex KRivizClient::ClientLifetime;
std::atomic<bool> KRivizClient::CommunicationReady{false};
comm::KCommClientTimes KRivizClient::Times;

const KLogChannel KRivizClient::error{&Monitor::TdmopcLogger, klError};
const KLogChannel KRivizClient::warn{&Monitor::TdmopcLogger, klWarning};
const KLogChannel KRivizClient::info{&Monitor::TdmopcLogger, klInfo};
const KLogChannel KRivizClient::trace{&Monitor::TdmopcLogger, klTrace};

namespace {

// Log option bit of the comm client's two loggers.
constexpr unsigned int kCommLogOptions = 4;
constexpr unsigned int kHelloMajor = 3, kHelloMinor = 4, kHelloBuild = 3;
// The status of a command the module refuses while it stops: the API's
// invalid state.
constexpr int kRefusedWhileStopping = 7;

void WarnWithEnvelope(const char* text, const comm::KEnvelope& envelope) {
    DeviceLog(KRivizClient::warn, rozozi::kstring(text) + envelope.GetDescription());
}

uint32_t ObxBufferUnits() {
    return config::KConfig<config::InternalConfigs>::instance()->Get()->ObxBuffer;
}

}  // namespace

KRivizClient::KRivizClient()
    : comm::KCommClient(klsRIViZ, kCommLogOptions, kCommLogOptions, "obx_comm", 0),
      handlers(HandlerCount, nullptr) {
    BuildHandlerTable();
}

KRivizClient* KRivizClient::Instance() {
    {
        // Read under the lock that a release clears it under.
        std::shared_lock<std::shared_mutex> hold(ClientLifetime);
        if (Client)
            return Client;
    }
    auto* made = new KRivizClient();
    {
        std::unique_lock<std::shared_mutex> hold(ClientLifetime);
        Client = made;
    }
    try {
        made->Connect();
    } catch (...) {
        Unpublish();
        delete made;
        throw;
    }
    return made;
}

void KRivizClient::Connect() {
    const uint32_t units = ObxBufferUnits();
    rozozi::KBufferedSocketOptions& options = BufferedOptions();
    UseBufferedTransport(true);
    options.priority = SenderPriority;
    options.bufferSize = SendBufferUnit * units;
    options.retryCount = SendRetryCount;
    options.flushLimit = FlushLimit;
    options.flushSleep = FlushSleep;
    SetTimes(Times);

    StartDisconnectedTimer();
    try {
        comm::KCommClient::Connect(rozozi::fstring("TE-%d", int(GetBoardNumber())),
                                   PravikEnv::GetSignalingServerAddress(),
                                   PravikEnv::GetSignalingServerPort(), comm::KHelloMsg::VX9,
                                   kHelloMajor, kHelloMinor, kHelloBuild, NoTimeLimit, true);
    } catch (const std::exception& e) {
        RebootCountdown(ConnectFailRebootMs,
                        rozozi::fstring("OBX will reboot due to VX9 connection error: %s",
                                        e.what()));
    }
    StopDisconnectedTimer();
    RequestEvents(&KRivizClient::EventCallback, true);
    SendDeviceDescriptor();
}

void KRivizClient::Disconnect() {
    RequestEvents(nullptr, false);
    Shutdown();
}

KRivizClient* KRivizClient::Unpublish() {
    std::unique_lock<std::shared_mutex> hold(ClientLifetime);
    CommunicationReady = false;
    KRivizClient* client = Client;
    Client = nullptr;
    return client;
}

namespace {
// The destruction of a client that TERMINATE released, on a thread of its
// own; joined by the next release, so that none outlives the stop.
// Never destroyed: a process that ends without a later release must not
// meet a joinable thread in its exit handlers.
std::mutex& deferredMutex = *new std::mutex;
std::thread& deferredRelease = *new std::thread;

void JoinDeferredRelease() {
    std::lock_guard<std::mutex> hold(deferredMutex);
    if (deferredRelease.joinable())
        deferredRelease.join();
}
}  // namespace

void KRivizClient::DeferRelease(KRivizClient* client) {
    std::lock_guard<std::mutex> hold(deferredMutex);
    if (deferredRelease.joinable())
        deferredRelease.join();
    deferredRelease = std::thread([client] { delete client; });
}

void KRivizClient::Release() {
    JoinDeferredRelease();
    if (KRivizClient* client = Unpublish()) {
        client->Disconnect();
        delete client;
    }
}

void KRivizClient::StartDisconnectedTimer() {
    disconnectedTimer = TimerManager::instance()->startTimer(DisconnectedRebootMs, nullptr,
                                                             &DisconnectedTimerCallback);
}

void KRivizClient::StopDisconnectedTimer() {
    const unsigned int id = disconnectedTimer.exchange(0);
    if (id != TimerManager::INVALID_TIMER_ID)
        TimerManager::instance()->stopTimer(id);
}

void KRivizClient::DisconnectedTimerCallback(void*) {
    RebootCountdown(DisconnectedCountdownMs, "Restarting due to disconnected time");
}

void KRivizClient::SendDeviceDescriptor() {
    KDeviceDescriptor descriptor;
    descriptor.serial = GetBoardNumber();
    for (uint32_t link = 0; link < PravikEnv::GetLinkCount(); ++link)
        descriptor.groups.push_back({30, KChannelType::E1T1});
    const std::pair<uint32_t, uint32_t> analogAndModems[] = {
        {PravikEnv::GetFxsCount(), KChannelType::FXS},
        {PravikEnv::GetFxoCount(), KChannelType::FXO},
        {PravikEnv::GetFxoHiCount(), KChannelType::FXO},
        {PravikEnv::GetModemCount(), KChannelType::GSM},
    };
    for (const auto& [count, type] : analogAndModems)
        if (count != 0)
            descriptor.groups.push_back({count, type});
    descriptor.modemDevice = PravikEnv::GetModemDevice();
    descriptor.mode = PravikEnv::GetProductType();
    descriptor.voipCount = PravikEnv::GetVoipResourceCount();
    descriptor.initialised = 0;
    Send(KRivizEnvelope(Evt::DEVICE_DESCR, 0, 0, descriptor));
    // Set also when the send failed: the host that missed it drops the
    // connection, and the reconnection announces the module again.
    CommunicationReady = true;
}

void KRivizClient::Send(const comm::KEnvelope& envelope) {
    try {
        GetChannel().Send(envelope);
    } catch (const comm::KCommException& e) {
        DeviceLog(warn, rozozi::fstring("[comm] Can't send message ( %s ), reason: %s",
                                        envelope.GetDescription(), e.what()));
    } catch (const rozozi::KSocketException& e) {
        DeviceLog(warn, rozozi::fstring("[socket] Can't send message ( %s ), reason: %s",
                                        envelope.GetDescription(), e.what()));
    } catch (const std::exception& e) {
        DeviceLog(error,
                  rozozi::fstring("Unhandled exception while sending message ( %s ), reason: %s",
                                  envelope.GetDescription(), e.what()));
    } catch (...) {
        DeviceLog(error, "Unknown exception on sending message.");
    }
}

void KRivizClient::EventCallback(comm::KCommClient* from, comm::KEnvelope& envelope,
                                 unsigned int) {
    static std::atomic<bool> pidLogged{false};
    if (!pidLogged.exchange(true))
        DeviceLogFormat(Monitor::Note, "PID: %d KRivizClient::EventCallback",
                        int(KHostSystem::GetCurrentProcId()));
    auto* self = static_cast<KRivizClient*>(from);
    try {
        if (envelope.module == comm::KEnvelope::CommModule)
            self->OnChannelEvent(envelope);
        else if (envelope.module == ControlModule)
            self->DispatchCommand(envelope);
        else
            WarnWithEnvelope("Message not handled: ", envelope);
    } catch (const std::exception& e) {
        DeviceLog(warn, rozozi::fstring("Exception on process message ( %s ), reason: %s",
                                        envelope.GetDescription(), e.what()));
    } catch (...) {
        DeviceLog(warn, rozozi::fstring("Unknow exception on process message ( %s ).",
                                        envelope.GetDescription()));
    }
}

void KRivizClient::OnChannelEvent(comm::KEnvelope& envelope) {
    switch (envelope.code) {
        case comm::kcmConnFail:
            CommunicationReady = false;
            DeviceLog(warn, "Connection fail, trying to reconnect (reboot in 5 min!)...");
            StartDisconnectedTimer();
            ShutdownPeripherals();
            return;
        case comm::kcmReconnected:
            StopDisconnectedTimer();
            SendDeviceDescriptor();
            DeviceLog(info, "Connection ready, commclient reconnected.");
            ResumePeripherals();
            return;
        default:
            WarnWithEnvelope("No handler registered to message: ", envelope);
    }
}

void KRivizClient::DispatchCommand(comm::KEnvelope& envelope) {
    if (envelope.code >= handlers.size()) {
        DeviceLog(warn, rozozi::fstring("command code out of range (%u ≥ %u): %s",
                                        unsigned(envelope.code), unsigned(handlers.size()),
                                        envelope.GetDescription()));
        return;
    }
    Handler handler = handlers[envelope.code];
    if (!handler) {
        WarnWithEnvelope("No handler registered to message: ", envelope);
        return;
    }
    // The stop closes the gate before it stops the engines: a command that
    // comes after that would reach an engine being stopped or gone.
    const KHostCommandGate::Pass pass(HardwareInit::HostCommands);
    if (!pass) {
        WarnWithEnvelope("Command refused, the module is stopping: ", envelope);
        // A host that waits for the answer gets the refusal now rather than
        // at the end of its request's time-out.
        if (envelope.sync)
            GetChannel().SyncFailResponse(envelope, "the module is stopping", kRefusedWhileStopping);
        return;
    }
    // The client that received it: while a stop releases the client, a
    // command in flight must not create a new one.
    handler(this, envelope);
}

void KRivizClient::TerminateHdlr(KRivizClient* receiver, comm::KEnvelope& envelope) {
    rozozi::kstring reason;
    if (envelope.payload.GetSize() != 0)
        envelope.GetPayload(reason);
    DeviceLog(warn, "TERMINATE message: " + reason);
    // A host that asked and waits for the answer gets it before the
    // connection goes.
    if (receiver && envelope.sync) {
        rozozi::KEmptyData none;
        receiver->GetChannel().SyncResponse(envelope, 0, none);
    }
    if (KRivizClient* client = Unpublish()) {
        client->Disconnect();
        // This runs on the client's own event thread, which leaves the
        // client without touching it once the handler has returned; the
        // object itself goes on another thread.
        DeferRelease(client);
    }
    RebootCountdown(0, "");
}

void KRivizClient::DirectCommandHandler(KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KBufferHolder text;
    if (!ReadCommandPayload(envelope, text))
        return;
    std::string line(reinterpret_cast<const char*>(text.GetData()),
                     text.GetSize() == 0 ? 0 : text.GetSize() - 1);
    // The host is not authenticated: its text reaches the console only on a
    // module started for debugging.
    if (!HardwareInit::ConsoleCommandsAllowed) {
        DeviceLog(warn, "DIRECT_COMMAND ignored, the module was not started with \"cli\" or "
                        "\"debug\": " +
                            rozozi::kstring(line.c_str()));
        return;
    }
    RunDirectCommand(line);
}

void SendEventEnvelope(const comm::KEnvelope& envelope) {
    if (!KRivizClient::CommunicationReady)
        return;
    // The published client, never one created here: after TERMINATE the
    // module stays without one.
    std::shared_lock<std::shared_mutex> hold(KRivizClient::ClientLifetime);
    if (KRivizClient* client = KRivizClient::Client)
        client->Send(envelope);
}

void SendEmptyEvent(uint16_t code, uint32_t group, uint32_t item) {
    SendEvent(code, group, item, rozozi::KEmptyData());
}

void SendEmptyItemEvent(uint16_t code, uint32_t item) {
    SendEmptyEvent(code, 0, item);
}

void SendPayloadEvent(uint16_t code, const rozozi::KSerializable& payload) {
    SendEvent(code, 0, 0, payload);
}

void SendItemEvent(uint16_t code, uint32_t item, const rozozi::KSerializable& payload) {
    SendEvent(code, 0, item, payload);
}

void SendEvent(uint16_t code, uint32_t group, uint32_t item, const rozozi::KSerializable& payload) {
    // Nothing is built for an event that would be dropped; a payload that
    // cannot be serialised loses its event, never its sender.
    if (!KRivizClient::CommunicationReady)
        return;
    try {
        SendEventEnvelope(KRivizEnvelope(code, group, item, payload));
    } catch (const std::exception& e) {
        DeviceLog(KRivizClient::error,
                  rozozi::fstring("Unhandled exception while building event %u, reason: %s",
                                  unsigned(code), e.what()));
    }
}

}  // namespace KRiviz
