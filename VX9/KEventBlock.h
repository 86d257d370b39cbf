#pragma once
// One event as it travels from its raiser to the application: the VX9_EVENT
// header and its parameter bytes in one allocated block, owned by whoever
// holds the pointer. The block also keeps, in front of the header, the link
// on which a queue threads the event while it waits: queuing an event then
// allocates nothing.

#include <cstddef>
#include <memory>

#include "VX9/vx9api.h"

struct KEventBlockDeleter {
    void operator()(VX9_EVENT* event) const noexcept;
};
using KEventBlock = std::unique_ptr<VX9_EVENT, KEventBlockDeleter>;

// The link of a waiting event: the next one on its list and the object the
// event was queued for.
struct KEventLink {
    KEventLink* next;
    int32_t object;
};

// The block's ownership passes to its link, the object noted on it.
KEventLink* LinkEvent(KEventBlock event, int object) noexcept;
// The block of a link back, its ownership with it.
KEventBlock UnlinkEvent(KEventLink* link) noexcept;

// The header filled as given and a copy of size bytes of data behind it;
// Params points at the copy, or is null when size is 0.
KEventBlock NewEventBlock(int code, int addInfo, int device, int objectInfo, const void* data,
                          size_t size, int objectType);
// The same with a text and its NUL as parameters; an empty text gives none.
KEventBlock NewTextEventBlock(int code, int addInfo, int device, int objectInfo, const char* text,
                              int objectType);
