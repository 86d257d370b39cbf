#pragma once
// Shared pieces of the exports that fill a device's configuration and
// status records: the request, field writers, the numbering rules of the
// devices of type 24 and the mapping of their exceptions.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ROzozi/kstring.h"
#include "VX9/Neighbours/KApiDevice.h"

struct KRecordRequest {
    KApiDevice& device;
    unsigned object;
    void* record;
    int size;

    bool SizeIs(size_t expected) const {
        return size >= 0 && static_cast<size_t>(size) == expected;
    }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(record); }
};

// One row of a record table: the object ids it answers and how.
struct KRecordRow {
    unsigned first;
    unsigned last;
    int (*fill)(const KRecordRequest& request);
};

namespace vx9records {

inline void PutInt32(const KRecordRequest& r, size_t offset, int32_t value) {
    memcpy(r.Bytes() + offset, &value, sizeof value);
}

// At most size bytes of the text; NUL-terminated only when shorter.
inline void PutText(const KRecordRequest& r, size_t offset, size_t size, const char* text) {
    strncpy(reinterpret_cast<char*>(r.Bytes() + offset), text, size);
}

// Devices of type 24 number their links 0, 2, ...: object 1 is link 2.
inline int LinkOfObject(const KApiDevice& device, int object) {
    return device.GetDeviceType() == 24 && object == 1 ? 2 : object;
}

// Devices of type 24 keep a gap of 30 channels after the first 30.
inline int ShiftedChannel(const KApiDevice& device, int index) {
    return device.GetDeviceType() == 24 && index >= 30 ? index + 30 : index;
}

inline bool HasLink(KApiDevice& device, int link) {
    return link >= 0 && link < device.GetLinkCount();
}

inline bool HasChannel(KApiDevice& device, int channel) {
    return channel >= 0 && channel < device.GetChannelCount();
}

// After CheckState, the record of the device's object from the row that
// answers the object id; unknown when no row does.
int ReadRecord(const KRecordRow* rows, size_t count, int device, unsigned object, void* record,
               int size, int unknown);

// The result of the exception being handled, with its line naming the
// export and its arguments; call only inside a catch block.
int RecordFailure(const char* where, int device, unsigned object, void* record, int size);

}  // namespace vx9records
