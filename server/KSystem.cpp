#include "server/KSystem.h"

#include <sys/resource.h>

#include <cstdio>

#include "ROzozi/KBaseException.h"
#include "VX9/vx9api.h"
#include "server/KServer.h"
#include "server/KSs7Api.h"
#include "server/api/KMsgHandler.h"

namespace vx9server {

void KSystem::Start() {
    System = true;
    try {
        SetMaxOpenFiles();
        // An application of 3.0, as the API server has always announced itself.
        if (const char* failure = vx9Start(3, 0, 0))
            throw KBaseException("VX9 initialization fail [%s]", failure);
        vx9RegisterEventHandler(&api::KMsgHandler::vx9EventHandler);
        if (vx9Ss7RegisterReceivedMessageCallback)
            vx9Ss7RegisterReceivedMessageCallback(&api::KMsgHandler::kss7EventHandler);
        else
            KServer::Logger().Warning("SS7 messages are not available in this library");
        KServer::Run(false);
    } catch (const std::exception&) {
        System = false;
        throw;
    } catch (...) {
        System = false;
        throw KBaseException("Fatal initialization fail");
    }
}

void KSystem::Stop() {
    KServer::Logger().Info("Shutting vx9Server down...");
    KServer* server = KServer::GetServer();
    server->StopListening();
    server->TerminateSessions();
    server->WaitForNoSessions();
    KServer::Logger().Info("vx9Server successfully shutdown");
    vx9Stop();
    System = false;
}

bool KSystem::SetMaxOpenFiles() {
    const rlimit limit{MaxOpenFiles, MaxOpenFiles};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        perror("setrlimit(2) failed");
        return false;
    }
    return true;
}

}  // namespace vx9server
