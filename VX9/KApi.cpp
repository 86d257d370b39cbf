/*
 * Queues events that belong to no device on device 0; failures on the way end as a warning, not an
 * exception.
 */
#include "VX9/KApi.h"

#include "ROzozi/KBaseException.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

KApi* KApi::Instance() {
    static KApi api;
    return &api;
}

void KApi::PutEvent(KEventBlock event) {
    if (!event)
        return;
    event->ObjectType = VX9_OBJ_API;
    // Read before the event is moved away, because the warning still needs it.
    const int code = event->Code;
    try {
        if (!DeviceManager)
            throw KBaseException("no device");
        DeviceManager->GetDevice(0)->EnqueueEvent(-1, std::move(event));
    } catch (const std::exception& e) {
        if (Monitor)
            Monitor->Warning("API event 0x%02X dropped [%s]", code, e.what());
    }
}
