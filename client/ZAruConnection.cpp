#include "client/ZAruConnection.h"

#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/NetworkConfig.h"

namespace hmp {

namespace {

// Never destroyed: it lives as long as the process, and the comm library's
// own statics may be gone by the time static destructors would run.
ZAruConnection* instance = nullptr;
bool created = false;

// Events of the media server are asked for and not used here.
void IgnoreEvents(comm::KCommClient*, comm::KEnvelope&, unsigned) {}

}  // namespace

ZAruConnection& ZAruConnection::Connection() {
    if (instance)
        return *instance;
    if (created)
        throw KBaseException("Hmp Connection was closed");
    created = true;
    auto made = std::make_unique<ZAruConnection>();
    made->Connect();
    instance = made.release();
    return *instance;
}

void ZAruConnection::Connect() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const rozozi::kstring address =
        network->MediaServerAddress.empty() ? rozozi::kstring("127.0.0.1") : network->MediaServerAddress;
    client.Connect("VX9", address, network->MediaServerPort, comm::KHelloMsg::MediaServer, 3, 4, 5,
                   network->ConnectionTimeout, true);
    client.RequestEvents(&IgnoreEvents, false);
}

void ZAruConnection::Disconnect() {
    client.RequestEvents(nullptr, false);
    client.Shutdown();
}

}  // namespace hmp
