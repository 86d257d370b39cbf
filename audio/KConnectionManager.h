#pragma once
// The connections of the TDM audio sessions, by the session's unique name,
// and the library's UDP audio ports. A released name is never used again:
// the next request of the same parameters gets the next sequence number.

#include <cstdint>
#include <map>
#include <memory>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"
#include "audio/KConnection.h"

namespace audio {

class KConnectionManager {
public:
    static constexpr int MinPortRange = 100;

    static KConnectionManager* Manager();
    static KLogger& Logger();

    // Throws "Invalid port range %d-%d (<%d)" for fewer than 100 ports and
    // "It is not possible to change port range" when the new maximum lies
    // below a port already handed out.
    void SetPortRange(uint16_t minimum, uint16_t maximum);
    // Finds the open connection of the request's name, or builds one; may
    // raise the request's sequence number.
    KConnection* GetConnection(riviz::KConnectionRequest& request,
                               const rozozi::kstring& peerAddress);
    // Throws "Connection not found %s, impossible to release".
    void ReleaseConnection(const riviz::KConnectionRequest& request);
    void DeleteConnections();
    // Makes a receive blocked on the connection's transport return.
    void TerminateTransport(KConnection* connection);

    uint16_t GetNextPort();
    size_t Count();

private:
    KConnectionManager() = default;

    std::map<rozozi::kstring, std::unique_ptr<KConnection>> connections;
    rozozi::KThreadMutex mutex;
    uint16_t minPort = 0;
    uint16_t maxPort = 0;
    uint16_t nextPort = 0;
};

}  // namespace audio
