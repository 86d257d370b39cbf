// The exports through which the application receives events and board
// traffic.

#include <exception>

#include "VX9/KApiGlobals.h"
#include "VX9/KEventQueue.h"
#include "VX9/KMonitor.h"

extern "C" {

VX9_API void vx9RegisterEventHandler(KEventHandler handler) {
    if (!Monitor)
        return;
    try {
        Monitor->ApiLog().Trace("Event handler registered %p", reinterpret_cast<void*>(handler));
    } catch (...) {
    }
    Monitor->SetEventCallback(handler);
    KEventQueue::WakeAll();
}

// Events are pushed to the callback in this library; polling belongs to
// the client library.
VX9_API int vx9GetNextEvent(int*, VX9_EVENT*, int*, unsigned int) {
    try {
        if (Monitor)
            Monitor->ApiLog().Notice("%s not available in non-client-server mode.",
                                     "vx9GetNextEvent");
    } catch (...) {
    }
    return ksNotAvailable;
}

VX9_API void vx9RegisterAudioListener(void*) {
    if (!Monitor)
        return;
    try {
        Monitor->Warning("vx9RegisterAudioListener is no longer supported");
    } catch (...) {
    }
}

VX9_API int vx9RegisterMonitor(KMonitorHandler eventMonitor, KMonitorHandler commandMonitor,
                               KMonitorHandler bufferMonitor) {
    try {
        CheckState();
        Monitor->SetMonitors(eventMonitor, commandMonitor, bufferMonitor);
        return ksSuccess;
    } catch (const std::exception& e) {
        LogExportFailure(e.what(), "vx9RegisterMonitor");
    } catch (...) {
        LogExportFailure(nullptr, "vx9RegisterMonitor");
    }
    return ksFail;
}

}  // extern "C"
