#pragma once
// The control-protocol client of the module, as far as the start-up and the
// stop use it. Placeholder: Instance creates the client without connecting
// to the host until the control protocol lands.

#include <atomic>

namespace KRiviz {

class KRivizClient {
public:
    // The client, created (and connected) on first use.
    static KRivizClient* Instance();
    // Asks the host to stop sending and ends the connection.
    void Disconnect();

    static KRivizClient* Client;
    // Events reach the host only while it is set.
    static std::atomic<bool> CommunicationReady;
};

}  // namespace KRiviz
