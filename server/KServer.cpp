#include "server/KServer.h"

#include <algorithm>

#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "server/KClientSession.h"
#include "vx9comm/KProtocol.h"

namespace vx9server {

namespace {
constexpr unsigned int kSessionCheckMs = 100;
}  // namespace

KServer::KServer() : rozozi::KServerSocket(false) {}

KServer* KServer::GetServer() {
    // Never destroyed: the listener and session threads are detached and may
    // still run while the process exits.
    static KServer* server = new KServer;
    return server;
}

KLogger& KServer::Logger() {
    static KLogger logger(klsVX9, -1, "SERVER", "vx9Server", 16);
    return logger;
}

void KServer::Run(bool inCallerThread) {
    KServer* server = GetServer();
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    // Only a configured address opens the API, its functions and raw
    // commands, to other hosts.
    const rozozi::kstring address = network->VX9ServerAddress.empty()
                                        ? rozozi::kstring(vx9comm::DefaultServerAddress)
                                        : network->VX9ServerAddress;
    if (!rozozi::KPeerCheck::IsLoopbackAddress(address))
        Logger().Warning(
            "VX9ServerAddress %s is not a loopback address: every API function, call and raw "
            "command of every device is open to every host that reaches it; only peers on this "
            "host are checked",
            address.c_str());
    rozozi::kstring problem;
    if (!rozozi::KPeerCheck::GroupOfSetting(network->LocalPeerGroup, problem))
        Logger().Warning("LocalPeerGroup \"%s\" names no group (%s): only the administrator and "
                         "the server's own user are served from this host",
                         network->LocalPeerGroup.c_str(), problem.c_str());
    server->SetMaxConnections(network->VX9ServerMaxConnections);
    // Listen logs "Initialization error: %s" and raises when it cannot prepare.
    server->Listen(address, uint16_t(network->VX9ServerPort), inCallerThread);
}

void KServer::OnClientConnect(rozozi::KClientSocket* socket) { sessions.Serve(socket, Logger()); }

rozozi::kstring KServer::PeerRefusal(int descriptor) {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    return rozozi::KPeerCheck::ForServer(network->LocalPeerGroup).Refusal(descriptor);
}

void KServer::Broadcast(comm::KEnvelope& envelope) {
    KServer* server = GetServer();
    server->sessions.ForEach([&](KClientSession& session) {
        if (!session.EventsOn())
            return;
        try {
            if (session.GetChannel().Send(envelope))
                return;
            Logger().Error("Ignoring broadcast message due to exception: %s!", "send failed");
        } catch (const std::exception& e) {
            Logger().Error("Ignoring broadcast message due to exception: %s!", e.what());
        } catch (...) {
            Logger().Error("Ignoring broadcast message to unknown exception!");
        }
        try {
            session.Abort(false);
        } catch (...) {
        }
    });
}

void KServer::StopListening() { Stop(); }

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
    Logger().Info("Disconnecting clients");
    // No upper limit: each session leaves as its thread ends.
    while (!WaitForSessionCount(0, kSessionCheckMs)) {
    }
}

}  // namespace vx9server
