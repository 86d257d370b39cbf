#include "client/KDataMirror.h"

#include <cstring>

namespace vx9client {

std::recursive_mutex& DataLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::map<int, KDataMirror::KData> KDataMirror::me;

bool KDataMirror::Read(int device, int object, void* buffer, unsigned int size) {
    auto dev = me.find(device);
    if (dev == me.end())
        return false;
    auto entry = dev->second.objects.find(object);
    if (entry == dev->second.objects.end() || !entry->second.valid)
        return false;
    KData::KInternalData& kept = entry->second;
    if (kept.outdated) {
        kept.outdated = false;
        return false;
    }
    if (kept.data.GetSize() != size)
        throw KDataMirrorException("DifferentSizes dev=%d, obj=%d, size=%d, stored=%d", device,
                                   object, int(size), int(kept.data.GetSize()));
    if (size)
        memcpy(buffer, kept.data.GetData(), size);
    return true;
}

void KDataMirror::Store(int device, int object, const void* bytes, unsigned int size) {
    KData::KInternalData& kept = me[device].objects[object];
    kept.valid = true;
    kept.outdated = false;
    kept.data.Assign(bytes, size);
}

void KDataMirror::Invalidate(int device) {
    for (auto& [object, kept] : me[device].objects)
        if (kept.valid)
            kept.outdated = true;
}

void KDataMirror::InvalidateAll() {
    for (auto& [device, data] : me)
        Invalidate(device);
}

void KDataMirror::Clear() { me.clear(); }

}  // namespace vx9client
