#include "board/Core/KRivizClient.h"

namespace KRiviz {

KRivizClient* KRivizClient::Client = nullptr;
std::atomic<bool> KRivizClient::CommunicationReady{false};

KRivizClient* KRivizClient::Instance() {
    if (!Client)
        Client = new KRivizClient();
    return Client;
}

void KRivizClient::Disconnect() {}

}  // namespace KRiviz
