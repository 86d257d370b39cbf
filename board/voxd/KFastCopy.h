#pragma once
// The sample copy of the received packets: 8 bytes a step, lengths a
// multiple of 8. On the module it is small enough to run from the packet
// engine's on-chip window; elsewhere it runs where it was linked.

#include <cstdint>

namespace voxd {

using KFastCopyRoutine = void (*)(void* to, const void* from, uint32_t length);

void FastCopy(void* to, const void* from, uint32_t length);

}  // namespace voxd
