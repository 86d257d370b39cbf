#pragma once
// The in-process media server: accepts the peers that connect on the media
// server port, one session per connection in the connection's own thread,
// and keeps the list of live sessions. One object per process, made on
// first use.

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSessionList.h"
#include "audio/KClientSession.h"

namespace audio {

class KServer : public rozozi::KServerSocket {
public:
    static KServer* GetServer();
    static KLogger& Logger();
    // Listens on MediaServerAddress (127.0.0.1 when empty) and
    // MediaServerPort, in the caller's thread or in a new one; a failure is
    // logged and raised.
    static void Run(bool inCallerThread);
    // Sends a device worker's error text (module 1, code 2) to every session
    // that switched events on.
    static void NotifyError(const rozozi::kstring& text);

    void OnClientConnect(rozozi::KClientSocket* socket) override;

    // The shutdown's steps.
    void StopListening() { Stop(); }
    void TerminateSessions();
    void WaitForNoSessions();
    size_t SessionCount() { return sessions.Count(); }

private:
    KServer() : rozozi::KServerSocket(false) {}

    rozozi::KSessionList<KClientSession> sessions;
};

}  // namespace audio
