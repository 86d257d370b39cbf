#include "audio/KConnectionManager.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KContextMutex.h"

namespace audio {

KConnectionManager* KConnectionManager::Manager() {
    // Kept for the process: the port range outlives a restart of the library.
    static KConnectionManager* manager = new KConnectionManager;
    return manager;
}

KLogger& KConnectionManager::Logger() {
    static KLogger logger(klsMedia, 2, "CONN_MNG", "mediacontrol.vx9audio");
    return logger;
}

void KConnectionManager::SetPortRange(uint16_t minimum, uint16_t maximum) {
    rozozi::KContextMutex hold(&mutex);
    if (int(maximum) - int(minimum) < MinPortRange)
        throw rozozi::KException("Invalid port range %d-%d (<%d)", int(minimum), int(maximum),
                                 MinPortRange);
    if (nextPort != 0 && maximum < nextPort)
        throw rozozi::KException("It is not possible to change port range");
    minPort = minimum;
    maxPort = maximum;
    nextPort = minimum;
}

uint16_t KConnectionManager::GetNextPort() {
    rozozi::KContextMutex hold(&mutex);
    return nextPort;
}

size_t KConnectionManager::Count() {
    rozozi::KContextMutex hold(&mutex);
    return connections.size();
}

KConnection* KConnectionManager::GetConnection(riviz::KConnectionRequest& request,
                                               const rozozi::kstring& peerAddress) {
    rozozi::KContextMutex hold(&mutex);
    while (true) {
        const rozozi::kstring name = request.GetUniqueName();
        auto found = connections.find(name);
        if (found != connections.end() && found->second && found->second->IsOpen())
            return found->second.get();
        if (found != connections.end() && found->second) {
            // Released: a name is never used twice.
            ++request.sequence;
            continue;
        }
        if (found != connections.end())
            Logger().Warning("Empty TDM session, re-creating (%s)", name.c_str());
        std::unique_ptr<KConnection>& slot = connections[name];
        uint16_t port = 0;
        if (request.info.kind == riviz::ckUdp) {
            // A port handed out stays used, even when the connection fails.
            if (nextPort == 0 || nextPort > maxPort)
                throw rozozi::KException("No audio port left in %d-%d", int(minPort),
                                         int(maxPort));
            port = nextPort++;
        }
        slot = std::make_unique<KConnection>(request, peerAddress, port);
        return slot.get();
    }
}

void KConnectionManager::ReleaseConnection(const riviz::KConnectionRequest& request) {
    rozozi::KContextMutex hold(&mutex);
    const rozozi::kstring name = request.GetUniqueName();
    auto found = connections.find(name);
    if (found == connections.end())
        throw rozozi::KException("Connection not found %s, impossible to release", name.c_str());
    if (found->second)
        found->second->Release();
}

void KConnectionManager::TerminateTransport(KConnection* connection) {
    rozozi::KContextMutex hold(&mutex);
    if (connection && connection->GetTransport())
        connection->GetTransport()->Terminate();
}

void KConnectionManager::DeleteConnections() {
    rozozi::KContextMutex hold(&mutex);
    connections.clear();
}

}  // namespace audio

