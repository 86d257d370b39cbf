#include "VX9/VX9Remote/KVX9RLink.h"

#include <chrono>
#include <exception>
#include <thread>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KCommChannelKeepAlive.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KLogSource.h"
#include "VX9/Config/VX9RConfig.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RMessages.h"

namespace vx9remote {

using comm::KEnvelope;
using rozozi::kstring;
using namespace vx9rcomm;

namespace {

std::atomic<unsigned> port{kDefaultPort};
std::mutex timesMutex;
KLinkTimes times;
std::atomic<bool> running{false};

const config::KVX9RValues& Configuration() {
    static std::recursive_mutex lock;
    std::lock_guard<std::recursive_mutex> hold(lock);
    return *config::KConfig<config::VX9RConfig>::instance()->Get();
}

int AsInt(uint32_t value) {
    return value == config::VX9RLink::NotGiven ? -1 : static_cast<int>(value);
}

comm::KHelloMsg Hello() {
    return comm::KHelloMsg(comm::KHelloMsg::VX9, kMajor, kMinor, kBuild);
}

}  // namespace

void SetPort(unsigned value) {
    port = value;
}

unsigned GetPort() {
    return port;
}

void SetTimes(const KLinkTimes& value) {
    std::lock_guard<std::mutex> hold(timesMutex);
    times = value;
}

KLinkTimes Times() {
    std::lock_guard<std::mutex> hold(timesMutex);
    return times;
}

// ---- Client sessions --------------------------------------------------------------

KClientSession::KClientSession(int dev, int lnk, const kstring& serverAddress)
    : client(klsVX9Remote, klVX9RemoteClient, klVX9RemoteClient, "vx9r-comm", 0) {
    device = dev;
    link = lnk;
    address = serverAddress == "~" ? kstring() : serverAddress;
    client.SetTimes(Times().client);
    client.SetEventCallback(&ClientCallback);
}

KClientSession::~KClientSession() {
    Close();
}

bool KClientSession::Send(KEnvelope& envelope) {
    return client.GetChannel().Send(envelope);
}

int KClientSession::SendSync(KEnvelope& envelope, rozozi::KSerializable& result) {
    return client.SendCommand(envelope, result);
}

bool KClientSession::Connect() {
    KLogger& log = ClientLogger();
    log.Trace("Starting connection (Dev=%d Link=%d)...", device, link);
    try {
        {
            std::lock_guard<std::recursive_mutex> hold(SendLock());
            client.Connect("vx9r", address, GetPort(), comm::KHelloMsg::VX9, kMajor, kMinor, kBuild,
                           comm::KCommClient::NoTimeLimit, true);
        }
        if (IsUp()) {
            log.Trace("Successful connection (Dev=%d Link=%d)", device, link);
            return true;
        }
        log.Warning("Error connecting client session (Dev=%d Link=%d)", device, link);
    } catch (const std::exception& e) {
        log.Warning("Could not connect to vx9Remote server. Cause [%s]", e.what());
    } catch (...) {
        log.Warning("Could not connect to vx9Remote server. UNKNOWN EXCEPTION");
    }
    return false;
}

bool KClientSession::SendConfigure() {
    KLogger& log = ClientLogger();
    log.Trace("Sending configuration (Dev=%d Link=%d)", device, link);
    try {
        std::lock_guard<std::recursive_mutex> hold(SendLock());
        while (!closing && IsUp()) {
            KEnvelope request(kModule, RF_CONFIGURE, device, link, rozozi::KEmptyData());
            if (client.SendCommand(request) == 0) {
                log.Trace("Device and link sent (Dev=%d Link=%d)", device, link);
                return true;
            }
            log.Warning("Error sending device and link (Dev=%d Link=%d)", device, link);
            if (PauseOrClose(Times().configureRetryMs))
                break;
        }
        log.Warning("Device and link not sent (Dev=%d Link=%d)", device, link);
    } catch (const std::exception& e) {
        log.Warning("vx9rConfigure error [%s]", e.what());
    } catch (...) {
        log.Warning("vx9rConfigure UNKNOWN EXCEPTION");
    }
    return false;
}

bool KClientSession::PauseOrClose(unsigned ms) {
    std::unique_lock<std::mutex> hold(threadMutex);
    return threadChanged.wait_for(hold, std::chrono::milliseconds(ms),
                                  [&] { return closing.load(); });
}

void KClientSession::StartConnectThread() {
    std::lock_guard<std::mutex> hold(threadMutex);
    // The mark is set before the thread starts, so its clearing at the
    // thread's end is never overwritten.
    if (connectThreadRunning || closing)
        return;
    // The thread of an earlier start has cleared the mark, its last step:
    // it is joined at once.
    if (connectThread.joinable())
        connectThread.join();
    connectThreadRunning = true;
    connectThread = std::thread([this] { ConnectThread(); });
}

void KClientSession::ConnectThread() {
    ClientLogger().Trace("Connect thread started (Dev=%d Link=%d)", device, link);
    try {
        if (!closing && (IsUp() || Connect()) && SendConfigure()) {
            while (!closing) {
                if (handler.ServerOn(device, link) == 0)
                    break;
                ClientLogger().Warning("Error activating link in ConnectThread (Dev=%d Link=%d)",
                                       device, link);
                if (PauseOrClose(Times().enableRetryMs))
                    break;
            }
        }
    } catch (const std::exception& e) {
        ClientLogger().Warning("Error activating link in ConnectThread (Dev=%d Link=%d) [%s]",
                               device, link, e.what());
    }
    ClientLogger().Info("Connect thread terminated (Dev=%d Link=%d)", device, link);
    std::lock_guard<std::mutex> hold(threadMutex);
    connectThreadRunning = false;
}

void KClientSession::ClientCallback(comm::KCommClient* client, KEnvelope& envelope, unsigned) {
    KLogger& log = ClientLogger();
    if (envelope.module == KEnvelope::CommModule) {
        std::shared_ptr<KClientSession> session;
        for (const auto& candidate : ClientSessions().Snapshot()) {
            auto* own = dynamic_cast<KClientSession*>(candidate.get());
            if (own && &own->client == client) {
                session = std::static_pointer_cast<KClientSession>(candidate);
                break;
            }
        }
        if (!session) {
            log.Warning("Invalid client session");
            return;
        }
        if (envelope.code == comm::kcmConnFail) {
            log.Trace("Session disconnected (Dev=%d Link=%d)", session->device, session->link);
            session->handler.ServerOff(session->device, session->link);
        } else if (envelope.code == comm::kcmReconnected) {
            log.Trace("Session reconnected (Dev=%d Link=%d)", session->device, session->link);
            session->StartConnectThread();
        }
        return;
    }
    if (envelope.module != kModule) {
        log.Warning("Invalid message discharged [%s]", envelope.GetDescription());
        return;
    }
    const bool byChannel = envelope.code < kFirstFunction || envelope.code == RF_CHANNEL_STATUS;
    const int link =
        byChannel ? LinkOfChannel(static_cast<int>(envelope.id)) : static_cast<int>(envelope.id);
    auto found = ClientSessions().Find(static_cast<int>(envelope.group), link);
    auto* session = dynamic_cast<KClientSession*>(found.get());
    if (!session) {
        log.Warning("Invalid client session (Code=%d Group=%d Item=%d)", envelope.code,
                    static_cast<int>(envelope.group), static_cast<int>(envelope.id));
        return;
    }
    session->handler.HandleMessages(envelope, *client);
}

void KClientSession::Close() {
    {
        std::lock_guard<std::mutex> hold(threadMutex);
        closing = true;
        threadChanged.notify_all();
    }
    try {
        client.Shutdown();
    } catch (const std::exception& e) {
        ClientLogger().Warning("Error on CloseSockets [%s]", e.what());
    } catch (...) {
        ClientLogger().Warning("Error on CloseSockets. UNKNOWN EXCEPTION");
    }
    std::thread ending;
    {
        std::lock_guard<std::mutex> hold(threadMutex);
        ending = std::move(connectThread);
    }
    if (ending.joinable())
        ending.join();
}

// ---- Server sessions --------------------------------------------------------------

KServerSession::KServerSession(rozozi::KClientSocket& socket)
    : logger(klsVX9Remote, klVX9RemoteServer, "VX9R", "vx9r-comm"), channel(logger) {
    address = socket.GetRemoteAddressText();
    channel.SetConnection(std::make_unique<rozozi::KSocketIpcChannel>(&socket));
}

KServerSession::~KServerSession() {
    keepAlive.reset();
    channel.ClearConnection();
}

void KServerSession::StartAndWait() {
    KLogger& log = ServerLogger();
    log.Trace("New client session connected");
    bool configured = false;
    try {
        comm::KHelloMsg hello = Hello();
        kstring remoteId;
        channel.HandShake(hello, remoteId);
        const KLinkTimes t = Times();
        // The probe runs on a thread of its own, never on the timer thread.
        keepAlive = std::make_unique<comm::KCommChannelKeepAlive>(channel, true, t.keepAliveIdleMs,
                                                                  t.keepAliveCheckMs);
        configured = WaitConfiguration();
        if (!configured)
            log.Trace("Aborting client session");
    } catch (const std::exception& e) {
        log.Warning("VX9Remote client session failed to start [%s]", e.what());
    }
    if (configured) {
        log.Trace("Client session started (Dev=%d Link=%d Addr=%s)", device, link, address.c_str());
        HandleRemoteMessages();
    }
    channel.SignTermination();
    if (configured)
        log.Trace("Client session finished (Dev=%d Link=%d Addr=%s)", device, link,
                  address.c_str());
}

bool KServerSession::WaitConfiguration() {
    KLogger& log = ServerLogger();
    log.Trace("Waiting for configuration...");
    for (;;) {
        KEnvelope envelope;
        if (!channel.Receive(envelope)) {
            log.Info("Invalid configuration.");
            return false;
        }
        if (envelope.Is(kModule, RF_CONFIGURE)) {
            const int dev = static_cast<int>(envelope.group);
            const int lnk = static_cast<int>(envelope.id);
            // The same client connected again: its old connection ends.
            for (const auto& other : ServerSessions().Snapshot())
                if (other.get() != this && other->device == dev && other->link == lnk &&
                    other->address == address)
                    static_cast<KServerSession*>(other.get())->Terminate();
            device = dev;
            link = lnk;
            rozozi::KEmptyData none;
            channel.SyncResponse(envelope, 0, none);
            return true;
        }
        log.Info("Invalid state message.");
        if (envelope.sync && !envelope.answered)
            channel.SyncFailResponse(envelope, "Invalid state message", ksInvalidState);
    }
}

void KServerSession::HandleRemoteMessages() {
    KLogger& log = ServerLogger();
    for (;;) {
        KEnvelope envelope;
        try {
            if (!channel.Receive(envelope)) {
                log.Notice("Leaving control messages loop");
                return;
            }
            if (envelope.module == kModule) {
                handler.HandleMessages(envelope, channel, address);
            } else {
                log.Warning("Invalid message discharged [%s]", envelope.GetDescription());
                if (envelope.sync && !envelope.answered)
                    channel.SyncFailResponse(envelope, "Invalid message", ksInvalidParams);
            }
            if (envelope.sync && !envelope.answered) {
                log.Notice("Message not answered properly. Dummy response [%s]",
                           envelope.GetDescription());
                channel.SyncFailResponse(envelope, "Internal fail, dummy response", ksFail);
            }
        } catch (const rozozi::KSocketException& e) {
            log.Info("Connection closed [%s], leaving message loop", e.what());
            return;
        } catch (const std::exception& e) {
            log.Warning("Unexpected exception [%s] while handling message [%s]", e.what(),
                        envelope.GetDescription());
            if (envelope.sync && !envelope.answered)
                channel.SyncFailResponse(envelope, e.what(), ksFail);
        } catch (...) {
            log.Warning("Unknown exception in %s while handling [%s]", "HandleRemoteMessages",
                        envelope.GetDescription());
            if (envelope.sync && !envelope.answered)
                channel.SyncFailResponse(envelope, "UNKNOWN EXCEPTION", ksFail);
        }
    }
}

void KServerSession::End() {
    // Nothing is sent after the socket goes.
    keepAlive.reset();
    channel.ClearConnection();
    bool replaced = false;
    for (const auto& other : ServerSessions().Snapshot())
        replaced |= other.get() != this && other->device == device && other->link == link &&
                    other->address == address;
    if (!replaced) {
        try {
            handler.ClientOff(device, link, address);
        } catch (const std::exception& e) {
            ServerLogger().Warning("ClientOff (Dev=%d Link=%d Addr=%s) failed [%s]", device, link,
                                   address.c_str(), e.what());
        }
    }
}

// ---- Server module --------------------------------------------------------------------

KServerModule::KServerModule() : KServerSocket(false) {
    ServerLogger().Trace("KServerModule initialized.");
}

KServerModule& KServerModule::GetServerModule() {
    // Process-long: its listener thread may still be polling while static
    // objects go at exit.
    static KServerModule* module = new KServerModule();
    return *module;
}

std::shared_ptr<KRemoteSession> KServerModule::GetServerSession(int device, int link,
                                                                const kstring& address) {
    return ServerSessions().Find(device, link, &address);
}

void KServerModule::OnClientConnect(rozozi::KClientSocket* socket) {
    try {
        const kstring peer = socket->GetRemoteAddressText();
        if (!IsConfiguredPeer(peer)) {
            ServerLogger().Warning(
                "VX9-R: connection from %s refused: no SS7 link or circuit group names that "
                "address",
                peer.c_str());
            return;
        }
        auto session = std::make_shared<KServerSession>(*socket);
        ServerSessions().Prepend(session);
        session->StartAndWait();
        // Ended before it leaves the list: once the list is empty no session
        // reaches the SS7 server any more.
        session->End();
        ServerSessions().Remove(session.get());
    } catch (const std::exception& e) {
        ServerLogger().Warning("VX9-R: UNHANDLED EXCEPTION %s", e.what());
    } catch (...) {
        ServerLogger().Warning("VX9-R: UNHANDLED UNKNOWN EXCEPTION");
    }
}

bool IsConfiguredPeer(const kstring& address) {
    KSS7Server* server = KSS7Server::Current();
    return server && server->IsConfiguredPeer(address);
}

// ---- Entry points -------------------------------------------------------------------

namespace api {

int vx9rInitialize() {
    int role = 0;
    try {
        const config::KVX9RValues& values = Configuration();
        role = values.Links.empty() ? 0 : 1;
        if (role == 1) {
            for (const config::VX9RLink& entry : values.Links)
                ClientSessions().Append(std::make_shared<KClientSession>(
                    AsInt(entry.Device), AsInt(entry.Link), entry.ServerAddress));
        }
    } catch (...) {
        throw KBaseException("Fatal initialization fail");
    }
    running = true;
    return role;
}

int vx9rStart(int device, int link) {
    bool client = false;
    try {
        client = !Configuration().Links.empty();
    } catch (const std::exception& e) {
        ServerLogger().Error("VX9r configuration not available [%s]", e.what());
        return 1;
    }
    if (client) {
        auto session =
            std::dynamic_pointer_cast<KClientSession>(ClientSessions().Find(device, link));
        if (!session)
            return 1;
        session->StartConnectThread();
        return 0;
    }
    KServerModule& module = KServerModule::GetServerModule();
    if (module.IsRunning())
        return 0;
    try {
        module.Listen("0.0.0.0", static_cast<uint16_t>(GetPort()), false);
    } catch (const std::exception& e) {
        ServerLogger().Error("Could not listen on port %u [%s]", GetPort(), e.what());
        return 1;
    }
    return 0;
}

void vx9rFinalize() {
    try {
        const bool client = !Configuration().Links.empty();
        running = false;
        if (client) {
            ClientLogger().Info("Shutting clients down...");
            std::vector<std::shared_ptr<KRemoteSession>> sessions;
            {
                std::lock_guard<std::recursive_mutex> hold(ClientSessions().Lock());
                sessions = ClientSessions().Snapshot();
                for (const auto& session : sessions)
                    ClientSessions().Remove(session.get());
            }
            // Closed, then destroyed, outside the module lock: a session waits
            // for its connect thread, which may look sessions up. Closing
            // first ends each client's event thread, so that no callback still
            // holds a session when the last reference goes here; a session
            // ended from within its own client's callback would free the
            // client under it.
            for (const auto& session : sessions)
                if (auto* own = dynamic_cast<KClientSession*>(session.get()))
                    own->Close();
            sessions.clear();
            ClientLogger().Info("Clients successfully shutdown");
            return;
        }
        ServerLogger().Info("Shutting servers down...");
        KServerModule& module = KServerModule::GetServerModule();
        module.Stop();
        ServerLogger().Info("Disconnecting clients");
        for (const auto& session : ServerSessions().Snapshot())
            static_cast<KServerSession*>(session.get())->Terminate();
        while (!ServerSessions().Snapshot().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ServerLogger().Info("Servers successfully shutdown");
    } catch (...) {
        throw KBaseException("Fatal finalization fail");
    }
}

}  // namespace api
}  // namespace vx9remote
