#include "client/ZAruConnection.h"

#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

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
    if (instance && !instance->client.IsShuttingDown())
        return *instance;
    if (!instance && created)
        throw KBaseException("Hmp Connection was closed");
    created = true;
    // The library's stop ends every comm client of the process, this one's
    // too, and a client once shut down never connects again: the first use
    // after a new start connects anew, to that start's Network section.
    // Every use is under the audio manager's lock, so nobody holds it.
    delete instance;
    instance = nullptr;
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
