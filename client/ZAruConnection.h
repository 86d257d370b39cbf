#pragma once
// The client library's one connection to the media server ("mediacontrol"),
// over which its audio streams are asked for and ended. Made on first use,
// its first connection bounded by the Network section's ConnectionTimeout;
// it then lives until the library stops (the comm client reconnects by
// itself after a loss), and the first use after a new start makes it
// again. Callers hold the audio manager's lock around every use.

#include "board/Common/TdmSession/ZAruClient.h"

namespace hmp {

class ZAruConnection {
public:
    virtual ~ZAruConnection() = default;

    // The process's connection; "Hmp Connection was closed" once building
    // it failed.
    static ZAruConnection& Connection();
    void Connect();
    void Disconnect();
    int SendCommand(comm::KEnvelope& request) { return client.SendCommand(request); }
    int SendCommand(comm::KEnvelope& request, rozozi::KSerializable& answer) {
        return client.SendCommand(request, answer);
    }

private:
    ZAruClient client;
};

}  // namespace hmp
