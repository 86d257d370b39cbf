/*
 * Keeps the process's single media-server connection and hands its events to the installed routes.
 * Connection() creates and connects the instance under the state mutex, and Close() takes it out
 * for good. Events arrive at EventCallback, which passes them to Dispatch: loss and return of the
 * connection are handled there, and other modules go to their route. Routes live in the shared
 * state and not in the instance, so they can be installed before the connection exists.
 */
#include "VX9/Interface/ZAruConnection.h"

#include <atomic>
#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace {
struct KConnectionState {
    std::mutex mutex;
    std::unique_ptr<ZAruConnection> instance;
    // Stays true after Close, which is how Connection() tells a closed connection from one not
    // made yet.
    bool created = false;
    // Atomic because Connect reads it while Connection() already holds the state mutex, which is
    // not recursive and could not be locked again.
    std::atomic<unsigned> timeLimitMs{comm::KCommClient::NoTimeLimit};
    comm::KCommClientTimes times;
    // Separate from the state mutex, so events can be routed while another thread is inside
    // Connection().
    std::mutex routesMutex;
    std::map<uint8_t, ZAruConnection::Route> routes;
    ZAruConnection::Route reconnect;
};

// Never destroyed: the library's unload hook closes the connection while the
// process exits, after the function-local statics made since the library was
// loaded (this one among them) are gone.
KConnectionState& State() {
    static KConnectionState* const state = new KConnectionState;
    return *state;
}

constexpr uint16_t ConnectionLost = comm::kcmConnFail;
constexpr uint16_t ConnectionBack = comm::kcmReconnected;
}  // namespace

ZAruConnection::~ZAruConnection() = default;

// Later callers wait on the mutex while the first one connects, then get the same instance.
ZAruConnection& ZAruConnection::Connection() {
    KConnectionState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (state.instance)
        return *state.instance;
    if (state.created)
        throw KBaseException("Hmp Connection was closed");
    state.created = true;
    auto made = std::make_unique<ZAruConnection>();
    // The times must be set before Connect, since SetClientTimes applies to the connection made
    // next.
    made->client.SetTimes(state.times);
    made->Connect();
    // Stored only once connected, so no caller is handed an instance whose Connect threw.
    state.instance = std::move(made);
    return *state.instance;
}

// The instance is moved out under the mutex but disconnected and destroyed after its release, so a
// thread calling Connection() meanwhile gets the exception instead of waiting. A second Close
// finds null and does nothing.
void ZAruConnection::Close() {
    std::unique_ptr<ZAruConnection> closing;
    {
        std::lock_guard<std::mutex> hold(State().mutex);
        closing = std::move(State().instance);
    }
    if (closing)
        closing->Disconnect();
}

void ZAruConnection::SetConnectTimeLimit(unsigned ms) {
    State().timeLimitMs = ms;
}

void ZAruConnection::SetClientTimes(const comm::KCommClientTimes& times) {
    std::lock_guard<std::mutex> hold(State().mutex);
    State().times = times;
}

void ZAruConnection::Connect() {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const rozozi::kstring address = network->MediaServerAddress.empty()
                                        ? rozozi::kstring("127.0.0.1")
                                        : network->MediaServerAddress;
    Connect(address, network->MediaServerPort);
}

void ZAruConnection::Connect(const rozozi::kstring& address, unsigned port) {
    try {
        client.Connect("VX9", address, port, comm::KHelloMsg::MediaServer, ServerMajor,
                       ServerMinor, ServerBuild, State().timeLimitMs.load(), true);
    } catch (const std::exception& e) {
        // The socket error alone does not say which peer is absent nor where
        // the library looked: the failure a start reports names both.
        throw KBaseException("Could not connect to media server at %s:%u [%s]", address.c_str(),
                             port, e.what());
    }
    // Asked for after Connect has succeeded; a failed attempt throws above and installs no
    // callback.
    client.RequestEvents(&ZAruConnection::EventCallback, false);
}

void ZAruConnection::Disconnect() {
    // The callback is removed before the shutdown, so the routes are not asked to handle events of
    // a connection being taken down on purpose.
    client.RequestEvents(nullptr, false);
    client.Shutdown();
}

void ZAruConnection::SetRoute(uint8_t module, Route route) {
    std::lock_guard<std::mutex> hold(State().routesMutex);
    if (route)
        State().routes[module] = std::move(route);
    else
        State().routes.erase(module);
}

void ZAruConnection::SetReconnectRoute(Route route) {
    std::lock_guard<std::mutex> hold(State().routesMutex);
    State().reconnect = std::move(route);
}

// Returns a copy, so the handler runs without the lock and may itself call SetRoute, and a route
// removed meanwhile stays callable until it returns. An unknown module gives an empty Route.
ZAruConnection::Route ZAruConnection::RouteOf(uint8_t module) {
    std::lock_guard<std::mutex> hold(State().routesMutex);
    auto found = State().routes.find(module);
    return found == State().routes.end() ? Route() : found->second;
}

void ZAruConnection::Dispatch(comm::KEnvelope& envelope) {
    if (envelope.IsComm(ConnectionLost)) {
        if (Monitor)
            Monitor->Warning("Connection between VX9 and QMX was broken");
        return;
    }
    if (envelope.IsComm(ConnectionBack)) {
        Route reconnect;
        {
            std::lock_guard<std::mutex> hold(State().routesMutex);
            // Copied for the same reason as in RouteOf: the handler must be able to change routes
            // without blocking on this mutex.
            reconnect = State().reconnect;
        }
        if (reconnect)
            reconnect(envelope);
        if (Monitor)
            Monitor->ApiLog().Info("Connection between VX9 and QMX was restablished");
        return;
    }
    // Other connection-level messages end here, so a route installed for CommModule with SetRoute
    // is never called.
    if (envelope.module == comm::KEnvelope::CommModule)
        return;
    // Modules nobody serves yet are dropped.
    if (Route route = RouteOf(envelope.module))
        route(envelope);
}

// Runs on the client's event thread, which must survive every handler.
void ZAruConnection::EventCallback(comm::KCommClient*, comm::KEnvelope& envelope, unsigned) {
    // An exception leaving a thread's function would end the process, so a handler's failure
    // becomes a warning and the next event is still served.
    try {
        Dispatch(envelope);
    } catch (const std::exception& e) {
        if (Monitor)
            Monitor->Warning("Exception handling media server message %s [%s]",
                             envelope.GetDescription(), e.what());
    }
}
