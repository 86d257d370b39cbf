/*
 * Connects the routes of the media-server connection to the devices and rebuilds the boards' TDM
 * sessions after a reconnect. Install hands function pointers to ZAruConnection and Remove puts
 * null back. The handlers defined here keep no state: they read DeviceManager at each call, so
 * whatever arrives while it is null is dropped.
 */
#include "VX9/Neighbours/KMediaRoutes.h"

#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "VX9/Devices/ZAruDevice.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Interface/ZAruConnection.h"

namespace mediaroutes {

namespace {

void ToDevice(comm::KEnvelope& envelope) {
    if (!DeviceManager)
        return;
    // A listed device that is no KDevice makes the cast null, and its event is dropped without a
    // log line.
    if (auto* device = dynamic_cast<KDevice*>(DeviceManager->GetDevice(envelope.group)))
        device->OnHmpEvent(envelope);
}

void RecreateSession(KDevice& device) {
    const rozozi::kstring local =
        config::KConfig<config::NetworkConfig>::instance()->Get()->LocalAudioInterface;
    device.AudioSession().RecreateSession(ZAruConnection::Connection().Client(), local);
}

void Reconnected(comm::KEnvelope&) {
    if (DeviceManager)
        RecreateTdmSessions(*DeviceManager, &RecreateSession);
}

}  // namespace

void Install() {
    ZAruConnection::SetRoute(ZAruConnection::DeviceModule, &ToDevice);
    ZAruConnection::SetRoute(ZAruConnection::VoIPModule, &ZAruDevice::MediaServerRoute);
    ZAruConnection::SetReconnectRoute(&Reconnected);
}

void Remove() {
    ZAruConnection::SetRoute(ZAruConnection::DeviceModule, nullptr);
    ZAruConnection::SetRoute(ZAruConnection::VoIPModule, nullptr);
    ZAruConnection::SetReconnectRoute(nullptr);
}

unsigned RecreateTdmSessions(KApiDeviceManager& devices, const KRecreate& recreate) {
    unsigned recreated = 0;
    for (unsigned n = 0; n < devices.GetDeviceCount(); ++n) {
        KApiDevice* listed = devices.GetDevice(n);
        auto* device = dynamic_cast<KDevice*>(listed);
        if (!device || !device->IsMixerDevice())
            continue;
        // The try stands inside the loop so that a throwing device loses only its own session. The
        // count rises after recreate returns: three boards of which one throws give 2.
        try {
            recreate(*device);
            ++recreated;
        } catch (const std::exception& e) {
            if (Monitor)
                Monitor->ApiLog().Error("VX9 TDM session (dev=%d) reconnection failed! [%s]",
                                        device->GetSerial(), e.what());
        }
    }
    return recreated;
}

}  // namespace mediaroutes
