#pragma once
// The TCP server of the API server: one session per accepted connection, each
// in that connection's own thread; the list of live sessions; and the
// broadcast of events to every session that switched them on. One object per
// process, made on first use.

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSessionList.h"
#include "server/KClientSession.h"

namespace vx9server {

class KServer : public rozozi::KServerSocket {
public:
    // Prepares the listening socket on the Network section's VX9ServerAddress
    // (127.0.0.1 when empty) and VX9ServerPort, then listens in the caller's
    // thread or in a new one. A failure is logged and raised.
    static void Run(bool inCallerThread);
    static KServer* GetServer();
    // Sends the envelope to every session whose events are on; a session
    // whose send fails is terminated, the others still get it.
    static void Broadcast(comm::KEnvelope& envelope);
    // The server's and the shutdown's messages.
    static KLogger& Logger();

    void OnClientConnect(rozozi::KClientSocket* socket) override;

    // Why a client on this connection is not served: a local peer that is
    // neither the administrator, the server's own user nor a member of the
    // Network section's LocalPeerGroup. Empty when it is served.
    static rozozi::kstring PeerRefusal(int descriptor);

    // The shutdown's steps: stop listening, end every session's connection
    // waiting for its reader, and wait until every session has left.
    void StopListening();
    void TerminateSessions();
    void WaitForNoSessions();
    size_t SessionCount() { return sessions.Count(); }
    // True once the number of live sessions is n, waiting at most waitMs.
    bool WaitForSessionCount(size_t n, unsigned int waitMs) {
        return sessions.WaitForCount(n, waitMs);
    }

private:
    KServer();

    rozozi::KSessionList<KClientSession> sessions;
};

}  // namespace vx9server
