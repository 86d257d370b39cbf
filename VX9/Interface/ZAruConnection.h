#pragma once
// The library's one connection to the media server, on the channel
// "mediacontrol": media, fax, DSP and VoIP requests of the devices and
// channels go out on it, and the media server's events come back through
// its event callback, routed by envelope module. The connection is made
// once per process; after it was closed (the library stopped) every use
// throws "Hmp Connection was closed".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "VX9/Neighbours/KApiServices.h"
#include "board/Common/TdmSession/ZAruClient.h"

class ZAruConnection : public KApiMediaConnection {
public:
    // Where the events of one envelope module go (2 the devices' media
    // events, 3 the SIP device, 1 code 9 the TDM sessions' recreation).
    using Route = std::function<void(comm::KEnvelope&)>;
    static constexpr uint8_t DeviceModule = 2;
    static constexpr uint8_t VoIPModule = 3;
    static constexpr uint32_t ServerMajor = 3, ServerMinor = 4, ServerBuild = 5;

    ZAruConnection() = default;
    ~ZAruConnection() override;

    // The process's connection, created and connected on first use.
    static ZAruConnection& Connection();
    // Disconnects and destroys the process's connection; later uses throw.
    static void Close();

    // Connects to MediaServerAddress (127.0.0.1 when empty) and
    // MediaServerPort of the Network section.
    void Connect() override;
    void Connect(const rozozi::kstring& address, unsigned port);
    void Disconnect() override;
    bool IsConnected() { return client.IsConnected(); }

    // A synchronous request; its answer's result code (13 when the
    // transport fails).
    int SendCommand(comm::KEnvelope& request) { return client.SendCommand(request); }
    int SendCommand(comm::KEnvelope& request, rozozi::KSerializable& answer) {
        return client.SendCommand(request, answer);
    }
    hmp::ZAruClient& Client() { return client; }
    KLogger& Log() { return client.GetControlLogger(); }

    // How long the first connection keeps trying (no limit by default).
    static void SetConnectTimeLimit(unsigned ms);
    // The client's times for the connection made next (the protocol's by
    // default); a program on a virtual clock lengthens the keep-alive, so
    // that moving its clock does not age the connection.
    static void SetClientTimes(const comm::KCommClientTimes& times);
    // Installs the handler of one module's events (null removes it).
    static void SetRoute(uint8_t module, Route route);
    // Also the handler of module 1 code 9, the connection's return.
    static void SetReconnectRoute(Route route);

    static void EventCallback(comm::KCommClient* client, comm::KEnvelope& envelope, unsigned count);

private:
    static void Dispatch(comm::KEnvelope& envelope);
    static Route RouteOf(uint8_t module);

    hmp::ZAruClient client;
};
