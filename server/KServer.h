#pragma once
// The TCP server of the API server: one session per accepted connection, each
// in that connection's own thread; the list of live sessions; and the
// broadcast of events to every session that switched them on. One object per
// process, made on first use.

#include <condition_variable>
#include <list>
#include <mutex>

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"

namespace vx9server {

class KClientSession;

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

    // The shutdown's steps: stop listening, end every session's connection
    // waiting for its reader, and wait until every session has left.
    void StopListening();
    void TerminateSessions();
    void WaitForNoSessions();
    size_t SessionCount();
    // True once the number of live sessions is n, waiting at most waitMs.
    bool WaitForSessionCount(size_t n, unsigned int waitMs);

private:
    KServer();
    void Add(KClientSession* session);
    void Remove(KClientSession* session);

    std::list<KClientSession*> sessions;
    rozozi::KThreadMutex lock;
    // The session count for the waits, apart from the list's lock, which a
    // broadcast holds while it sends.
    std::mutex countMutex;
    std::condition_variable countChanged;
    size_t count = 0;
};

}  // namespace vx9server
