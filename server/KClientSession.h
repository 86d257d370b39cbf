#pragma once
// One client connection of the API server, on the stack of the connection's
// thread for the life of the connection: the buffered envelope channel with
// the server side of the hello ("VX9S" 3.4.5), then the message loop that
// hands every API request to the request executor and answers what nothing
// else answers. Events reach the session only after the client switched
// them on.

#include <atomic>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KLogger.h"
#include "server/api/KMsgHandler.h"

namespace vx9server {

class KClientSession {
public:
    // Send buffer: 230 bytes per channel of the system, at least 10000,
    // raised to a whole number of flush limits.
    static constexpr unsigned int BytesPerChannel = 230;
    static constexpr unsigned int MinBufferSize = 10000;

    explicit KClientSession(rozozi::KClientSocket* socket);
    KClientSession(const KClientSession&) = delete;
    KClientSession& operator=(const KClientSession&) = delete;

    void StartAndWait();
    void HandleRemoteMessages(comm::KCommChannel& channel);
    static unsigned int GetBufferSize();
    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

    // Ends the connection from another thread: the socket is shut down first,
    // so that a sender blocked on a client that does not read returns, then
    // the channel is terminated, waiting for the session's reader or not.
    void Abort(bool waitForReader);

    bool EventsOn() const { return events; }
    comm::KCommChannel& GetChannel() { return channel; }

private:
    void Dispatch(comm::KEnvelope& envelope, comm::KCommChannel& channel);
    void HandleCommMessage(comm::KEnvelope& envelope, comm::KCommChannel& channel);

    rozozi::KClientSocket* socket;
    api::KMsgHandler handler;
    std::atomic<bool> events{false};
    KLogger logger;
    comm::KCommChannel channel;
};

}  // namespace vx9server
