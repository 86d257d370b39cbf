/*
 * Brings the media server up and down behind one flag. Start sets the port range before it runs
 * the server. Stop ends listening and sessions before it destroys the devices and the connections.
 */
#include "audio/KSystem.h"

#include "ROzozi/KConfig.h"
#include "VX9/Config/MediaServerConfig.h"
#include "audio/KConnectionManager.h"
#include "audio/KDevice.h"
#include "audio/KServer.h"

namespace audio {

std::atomic<bool> KSystem::System{false};

void KSystem::Start() {
    if (System)
        return;
    try {
        const auto media = config::KConfig<config::MediaServerConfig>::instance()->Get();
        KConnectionManager::Manager()->SetPortRange(uint16_t(media->MinAudioPort),
                                                    uint16_t(media->MaxAudioPort));
        KServer::Run(false);
        // Set last, so a start that throws leaves it false and can be tried again.
        System = true;
    } catch (...) {
        KConnectionManager::Manager()->DeleteConnections();
        throw;
    }
}

void KSystem::Stop() {
    if (!System)
        return;
    // Cleared first, since device workers leave once they find it false.
    System = false;
    KServer* server = KServer::GetServer();
    KServer::Logger().Info("Shutting server down...");
    server->StopListening();
    KServer::Logger().Info("Disconnecting clients");
    server->TerminateSessions();
    server->WaitForNoSessions();
    KDevice::Destroy();
    KServer::Logger().Info("Server successfully shutdown");
    KConnectionManager::Manager()->DeleteConnections();
}

}  // namespace audio
