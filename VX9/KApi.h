#pragma once
// The source of the events that belong to no device: the answer to a ping,
// watchdog and bypass-switch reports, configuration-reload reports. They
// are queued on the first device like that device's own events.

#include <cstddef>

#include "ROzozi/kstring.h"
#include "VX9/KEventBlock.h"

class KApi {
public:
    static KApi* Instance();
    // Marks the event as an API event and queues it with object -1 on the
    // first device; without a device it is dropped with a warning.
    void PutEvent(KEventBlock event);
};

template <typename Source>
void CreateAndEnqueueEvent(int code, Source* source, int addInfo, const void* data, size_t size);
template <typename Source>
void CreateAndEnqueueEvent(int code, Source* source, const rozozi::kstring& text, int addInfo,
                           int objectInfo);

// Device 0, object information 0, a copy of size bytes of data.
template <>
void CreateAndEnqueueEvent<KApi>(int code, KApi* api, int addInfo, const void* data, size_t size);
// The text and its NUL as parameters (none for an empty text).
template <>
void CreateAndEnqueueEvent<KApi>(int code, KApi* api, const rozozi::kstring& text, int addInfo,
                                 int objectInfo);
