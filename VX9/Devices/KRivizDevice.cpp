#include "VX9/Devices/KRivizDevice.h"

KRivizDevice::KRivizDevice(KMessageHandler& handler, uint32_t number, uint32_t moduleType)
    : KDevice(handler, KEventQueue::Mode::Polled) {
    if (moduleType < FirstType || moduleType > LastType)
        throw KDeviceException("Invalid module device type %u (serial %u)", moduleType, number);
    serial = number;
    type = moduleType;
}

KRivizDevice::~KRivizDevice() {
    eventThread.Stop();
}

// The second receive side of a link (channels 60 to 89) is the
// application's channel 30 to 59 with side 2 in ObjectInfo; channels 30 to
// 59 of the map are the application's 0 to 29 on side 1.
void KRivizDevice::EnqueueEvent(int object, KEventBlock event) {
    if (event && type == RecordingType && event->ObjectType == VX9_OBJ_CHANNEL && object >= 30) {
        if (object >= 60) {
            if (event->ObjectInfo == 0)
                event->ObjectInfo = object / 30;
            object = object % 30 + 30;
        } else {
            if (event->ObjectInfo == 0)
                event->ObjectInfo = 1;
            object = object % 30;
        }
    }
    KDevice::EnqueueEvent(object, std::move(event));
}
