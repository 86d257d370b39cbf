#include "audio/KServer.h"

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Config/NetworkConfig.h"
#include "audio/KClientSession.h"
#include "audio/KConnection.h"

namespace audio {

namespace {
constexpr unsigned int kSessionCheckMs = 100;
}

KServer* KServer::GetServer() {
    // Never destroyed: its threads are detached and may run at exit.
    static KServer* server = new KServer;
    return server;
}

KLogger& KServer::Logger() {
    static KLogger logger(klsMedia, 1, "SERVER", "mediacontrol.vx9audio");
    return logger;
}

void KServer::Run(bool inCallerThread) {
    KServer* server = GetServer();
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    // Listen logs "Initialization error: %s" and raises when it cannot prepare.
    server->Listen(KConnection::LocalAddress(), uint16_t(network->MediaServerPort), inCallerThread);
}

void KServer::OnClientConnect(rozozi::KClientSocket* socket) {
    try {
        KClientSession session(socket);
        Add(&session);
        try {
            session.StartAndWait();
        } catch (...) {
            Remove(&session);
            throw;
        }
        Remove(&session);
    } catch (const std::exception& e) {
        Logger().Error("UNHANDLED EXCEPTION %s", e.what());
    } catch (...) {
        Logger().Error("UNHANDLED UNKNOWN EXCEPTION");
    }
}

void KServer::Add(KClientSession* session) {
    rozozi::KContextMutex hold(&lock);
    sessions.push_back(session);
    std::lock_guard<std::mutex> counted(countMutex);
    count = sessions.size();
    countChanged.notify_all();
}

void KServer::Remove(KClientSession* session) {
    rozozi::KContextMutex hold(&lock);
    sessions.remove(session);
    std::lock_guard<std::mutex> counted(countMutex);
    count = sessions.size();
    countChanged.notify_all();
}

size_t KServer::SessionCount() {
    std::lock_guard<std::mutex> counted(countMutex);
    return count;
}

void KServer::NotifyError(const rozozi::kstring& text) {
    KServer* server = GetServer();
    comm::KEnvelope notice(comm::KEnvelope::CommModule, comm::kcmLocalError,
                           comm::KEnvelope::NoRoute, comm::KEnvelope::NoRoute, text);
    rozozi::KContextMutex hold(&server->lock);
    for (KClientSession* session : server->sessions) {
        if (!session->EventsOn())
            continue;
        try {
            session->GetChannel().Send(notice);
        } catch (const std::exception& e) {
            session->Log(klWarning, "Error notice not sent [%s]", e.what());
        }
    }
}

void KServer::TerminateSessions() {
    rozozi::KContextMutex hold(&lock);
    for (KClientSession* session : sessions) {
        try {
            session->Abort(true);
        } catch (const std::exception& e) {
            Logger().Error("Ignoring terminate message due to exception: %s!", e.what());
        } catch (...) {
            Logger().Error("Ignoring terminate message due to unknown exception!");
        }
    }
}

void KServer::WaitForNoSessions() {
    // No upper limit: each session leaves as its thread ends.
    std::unique_lock<std::mutex> counted(countMutex);
    while (!countChanged.wait_for(counted, std::chrono::milliseconds(kSessionCheckMs),
                                  [&] { return count == 0; })) {
    }
}

}  // namespace audio
