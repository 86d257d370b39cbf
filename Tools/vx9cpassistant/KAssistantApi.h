#pragma once
// What the assistant asks of the API: the functions of the client library,
// behind one interface so that the detection sequence also runs on a
// scripted API in one process.

#include "VX9/vx9api.h"

class KAssistantApi {
public:
    virtual ~KAssistantApi() = default;

    virtual int SendCommand(int device, VX9_COMMAND* command) { return vx9SendCommand(device, command); }
    virtual int GetDeviceCount() { return vx9GetDeviceCount(); }
    virtual int GetDeviceConfig(int device, unsigned object, void* record, int size) {
        return vx9GetDeviceConfig(device, object, record, size);
    }
    virtual int GetDeviceStatus(int device, unsigned object, void* record, int size) {
        return vx9GetDeviceStatus(device, object, record, size);
    }
    virtual int GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size) {
        return vx9GetEventParam(event, name, buffer, size);
    }
    virtual void RegisterEventHandler(KEventHandler handler) { vx9RegisterEventHandler(handler); }

    // The client library's functions unless a test installed its own.
    static KAssistantApi& Get();
    // Null puts the client library back.
    static void Install(KAssistantApi* api);
};
