#pragma once
// The client's mirror of the device types and configuration records it has
// fetched from the API server. Repeated reads are answered from it without
// a round trip; the events after which the data may have changed mark
// entries outdated, and the next read of an outdated entry fetches it again.
// Entries are never removed. Status records are never mirrored.
//
// The mirror has no lock of its own: every caller holds DataLock(), the one
// lock of the client's maps and mirror.

#include <map>
#include <mutex>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"

namespace vx9client {

struct KDataMirrorError {};
using KDataMirrorException = KTemplateException<KDataMirrorError>;

// The lock of the serial and index maps and of the mirror.
std::recursive_mutex& DataLock();

class KDataMirror {
public:
    // The object id under which a device's type (4 bytes) is kept.
    static constexpr int DeviceTypeObject = -1;

    struct KData {
        struct KInternalData {
            bool valid = true;
            bool outdated = false;
            rozozi::KBufferHolder data;
        };
        std::map<int, KInternalData> objects;
    };

    // The device number exactly as the application passed it: an index and
    // a serial number of one device are separate keys.
    static std::map<int, KData> me;

    // true with the record copied into buffer when a current entry of that
    // size is kept; false when the server must be asked (no entry, or an
    // outdated one, whose flag this clears). A current entry of another
    // size raises the size error.
    static bool Read(int device, int object, void* buffer, unsigned int size);
    static void Store(int device, int object, const void* bytes, unsigned int size);
    static void Invalidate(int device);
    static void InvalidateAll();
    // Forgets every entry: a new start may meet another server.
    static void Clear();
};

}  // namespace vx9client
