#pragma once
// One event as it travels from its raiser to the application: the VX9_EVENT
// header and its parameter bytes in one allocated block, owned by whoever
// holds the pointer.

#include <cstddef>
#include <memory>

#include "VX9/vx9api.h"

struct KEventBlockDeleter {
    void operator()(VX9_EVENT* event) const noexcept;
};
using KEventBlock = std::unique_ptr<VX9_EVENT, KEventBlockDeleter>;

// The header filled as given and a copy of size bytes of data behind it;
// Params points at the copy, or is null when size is 0.
KEventBlock NewEventBlock(int code, int addInfo, int device, int objectInfo, const void* data,
                          size_t size, int objectType);
// The same with a text and its NUL as parameters; an empty text gives none.
KEventBlock NewTextEventBlock(int code, int addInfo, int device, int objectInfo, const char* text,
                              int objectType);
