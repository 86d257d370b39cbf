#pragma once
// Building an event and handing it to the object it concerns: the target's
// PutEvent takes the block, sets the object type and number it stands for
// and queues it on its device.

#include <cstddef>

#include "ROzozi/kstring.h"
#include "VX9/KEventBlock.h"

// A copy of size bytes of params behind the header (none when size is 0).
template <typename Target>
void CreateAndEnqueueEvent(int code, Target* target, int addInfo, const void* params, size_t size) {
    target->PutEvent(NewEventBlock(code, addInfo, 0, 0, params, size, 0));
}

// The text and its NUL as parameters (none for an empty text).
template <typename Target>
void CreateAndEnqueueEvent(int code, Target* target, const rozozi::kstring& text, int addInfo,
                           int objectInfo) {
    target->PutEvent(NewTextEventBlock(code, addInfo, 0, objectInfo, text.c_str(), 0));
}
