#include "VX9/RIViZ/KRivizServer.h"

#include <algorithm>
#include <chrono>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "VX9/RIViZ/KRivizInitializer.h"
#include "VX9/Interface/ZAruConnection.h"

// Kept for the life of the process, like the sessions' threads.
KRivizServer& KRivizServer::GetServer() {
    static auto* server = new KRivizServer(
        KRivizInitializer::Instance(),
        [](const comm::KEnvelope& envelope) {
            // One way: the media server answers none of these.
            if (!ZAruConnection::Connection().Client().GetChannel().Send(envelope))
                throw KBaseException("Media server connection is down");
        },
        KOptions{});
    return *server;
}

KRivizServer::KRivizServer(KModuleDirectory& directory, KSessionServices::MediaSink media,
                           const KOptions& chosen)
    : rozozi::KServerSocket(false), options(chosen) {
    services.directory = &directory;
    services.serverLog = &logger;
    services.media = std::move(media);
    services.descriptorTimeoutMs = options.descriptorTimeoutMs;
    logger.Notice("OBX server started");
    const auto configured = directory.ConfiguredModules();
    options.maxPendingSessions = std::max(options.maxPendingSessions, unsigned(configured.size()));
    for (const rozozi::kstring& module : configured)
        logger.Notice("Waiting for OBX module: %s", module.c_str());
}

KRivizServer::~KRivizServer() {
    Shutdown();
    // The sessions use the server's logger to their end.
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return sessions.empty(); });
}

void KRivizServer::StartServerThread() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    Start(network->SignalingServerAddress, static_cast<uint16_t>(network->SignalingServerPort));
}

void KRivizServer::Start(const rozozi::kstring& where, uint16_t listenPort) {
    Listen(where, listenPort, false);
}

void KRivizServer::Shutdown() {
    Stop();
    std::unique_lock<std::mutex> hold(mutex);
    for (KClientSession* session : sessions)
        session->Abort();
    if (!changed.wait_for(hold, std::chrono::milliseconds(ShutdownWaitMs),
                          [&] { return sessions.empty(); }))
        logger.Warning("%d OBX control session(s) still running at shutdown",
                       static_cast<int>(sessions.size()));
}

size_t KRivizServer::SessionCount() {
    std::lock_guard<std::mutex> hold(mutex);
    return sessions.size();
}

bool KRivizServer::AwaitSessions(size_t n, unsigned timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return sessions.size() >= n; });
}

// A session is kept unless too many are still waiting for their descriptor.
bool KRivizServer::Admit(KClientSession& session) {
    std::lock_guard<std::mutex> hold(mutex);
    size_t pending = 0;
    for (KClientSession* other : sessions)
        if (!other->IsBound())
            ++pending;
    if (pending >= options.maxPendingSessions)
        return false;
    sessions.push_back(&session);
    changed.notify_all();
    return true;
}

void KRivizServer::OnClientConnect(rozozi::KClientSocket* client) {
    KClientSession session(client, services);
    if (!Admit(session)) {
        logger.Warning(
            "Connection from %s refused: %u OBX control sessions wait for their "
            "descriptor",
            client->GetRemoteAddressText().c_str(), options.maxPendingSessions);
        return;
    }
    session.StartAndWait();
    std::lock_guard<std::mutex> hold(mutex);
    sessions.remove(&session);
    changed.notify_all();
}
