#include "audio/KServer.h"

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "audio/KClientSession.h"
#include "audio/KConnection.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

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

void KServer::OnClientConnect(rozozi::KClientSocket* socket) { sessions.Serve(socket, Logger()); }

void KServer::NotifyError(const rozozi::kstring& text) {
    KServer* server = GetServer();
    comm::KEnvelope notice(comm::KEnvelope::CommModule, comm::kcmLocalError,
                           comm::KEnvelope::NoRoute, comm::KEnvelope::NoRoute, text);
    server->sessions.ForEach([&](KClientSession& session) {
        if (!session.EventsOn())
            return;
        try {
            session.GetChannel().Send(notice);
        } catch (const std::exception& e) {
            session.Log(klWarning, "Error notice not sent [%s]", e.what());
        }
    });
}

void KServer::TerminateSessions() {
    sessions.ForEach([](KClientSession& session) {
        try {
            session.Abort(true);
        } catch (const std::exception& e) {
            Logger().Error("Ignoring terminate message due to exception: %s!", e.what());
        } catch (...) {
            Logger().Error("Ignoring terminate message due to unknown exception!");
        }
    });
}

void KServer::WaitForNoSessions() {
    // No upper limit: each session leaves as its thread ends.
    while (!sessions.WaitForCount(0, kSessionCheckMs)) {
    }
}

}  // namespace audio
