#pragma once
// One peer of the in-process media server, on the stack of its connection's
// thread: the buffered envelope channel with the media server's hello
// ("MEDS" 3.4.5), then the message loop. Of the media server's requests it
// serves the TDM session request (module 4, code 1); every other request is
// refused with a result, so a peer never waits for an answer.

#include <atomic>
#include <cstdarg>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KLogger.h"

namespace audio {

class KClientSession {
public:
    static constexpr uint8_t AudioModule = 4;
    static constexpr uint8_t DeviceModule = 2;
    static constexpr uint16_t TdmSessionRequest = 1;
    static constexpr uint16_t NotAvailableCode = 3;
    // The API's result codes.
    static constexpr int Failure = 1;
    static constexpr int InvalidParameters = 5;
    static constexpr int NotAvailable = 12;

    explicit KClientSession(rozozi::KClientSocket* socket);
    KClientSession(const KClientSession&) = delete;
    KClientSession& operator=(const KClientSession&) = delete;

    void StartAndWait();
    void HandleRemoteMessages();
    void HandleRivizMessages(comm::KEnvelope& envelope);
    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

    // Ends the connection from another thread, waiting for the session's
    // reader or not.
    void Abort(bool waitForReader);
    bool EventsOn() const { return events; }
    comm::KCommChannel& GetChannel() { return channel; }

private:
    void HandleCommMessage(comm::KEnvelope& envelope);

    rozozi::KClientSocket* socket;
    std::atomic<bool> events{false};
    KLogger logger;
    KLogger commLogger;
    comm::KCommChannel channel;
};

}  // namespace audio
