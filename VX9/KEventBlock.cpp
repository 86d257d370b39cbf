#include "VX9/KEventBlock.h"

#include <cstring>
#include <new>

void KEventBlockDeleter::operator()(VX9_EVENT* event) const noexcept {
    if (!event)
        return;
    event->~VX9_EVENT();
    ::operator delete(static_cast<void*>(event));
}

KEventBlock NewEventBlock(int code, int addInfo, int device, int objectInfo, const void* data,
                          size_t size, int objectType) {
    if (!data)
        size = 0;
    void* memory = ::operator new(sizeof(VX9_EVENT) + size);
    KEventBlock event(new (memory) VX9_EVENT{});
    event->Code = code;
    event->AddInfo = addInfo;
    event->DeviceId = device;
    event->ObjectInfo = objectInfo;
    event->ParamSize = static_cast<int32_t>(size);
    event->ObjectType = objectType;
    if (size > 0) {
        event->Params = event.get() + 1;
        std::memcpy(event->Params, data, size);
    }
    return event;
}

KEventBlock NewTextEventBlock(int code, int addInfo, int device, int objectInfo, const char* text,
                              int objectType) {
    const size_t size = text && *text ? std::strlen(text) + 1 : 0;
    return NewEventBlock(code, addInfo, device, objectInfo, text, size, objectType);
}
