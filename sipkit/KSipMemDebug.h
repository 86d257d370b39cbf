#pragma once
// Debug descriptors of the kit's blocks (messages, buffers and reassembled
// blocks).
//
// Every block the kit allocates has room for a descriptor of
// kDebugDescriptorSize bytes behind its data, at the data size rounded up to
// an even number. The application's allocation hook (KSipHooks::memAllocDebug)
// fills it; with the debug option (bit 7 of the performance options) clear it
// only zeroes the first word. The kit keeps the blocks whose descriptor holds
// kDebugMagic on a list, oldest first, until they are freed or the list is
// emptied, so that the application can print who allocated what.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>

namespace sipkit {

constexpr uint32_t kMemoryDebugOption = 1u << 7;
constexpr uint32_t kDebugDescriptorSize = 66;
constexpr uint32_t kDebugMagic = 0x54418964u;
// The server id of a thread that is none of the stack's servers; the
// servers SERV1..SERV4 are 111..114.
constexpr uint8_t kNoServerId = 110;
constexpr size_t kDebugFileLength = 29;

// Block types of the kit's allocations.
enum KBlockType : uint8_t { kBlockMessage = 1, kBlockBuffer = 2, kBlockTemporary = 255 };

// The stack's performance options: a process-wide word read by every thread.
void SetPerformanceOptions(uint32_t options);
uint32_t PerformanceOptions();

constexpr size_t DebugDescriptorOffset(size_t dataSize) {
    return (dataSize + 1) & ~size_t(1);
}

// A descriptor's fields; in the block they are written one by one at fixed
// offsets (magic 0, size 4, type 8, server 9, time 10, line 18, file 20,
// 30 bytes), whatever the block's alignment.
struct KDebugDescriptor {
    uint32_t magic = 0;
    uint32_t size = 0;
    uint8_t type = 0;
    uint8_t server = 0;
    uint64_t time = 0;
    uint16_t line = 0;
    char file[kDebugFileLength + 1] = {};
};
void WriteDebugDescriptor(uint8_t* at, const KDebugDescriptor& descriptor);
KDebugDescriptor ReadDebugDescriptor(const uint8_t* at);

// The id of the stack server whose thread calls, kNoServerId outside them.
uint8_t CurrentServerId();

// Empties the list (the blocks stay allocated, unlisted).
void ClearDebugBlocks();
// Runs `visit` on every listed block, oldest first, under the list's lock.
void ForEachDebugBlock(
    const std::function<void(const void* block, const uint8_t* descriptor)>& visit);

// The kit's allocator: `dataSize` bytes for the caller plus the descriptor;
// none when out of memory. `where` is the allocation's source line.
void* AllocDebugBlock(size_t dataSize, KBlockType type, const std::source_location& where);
void FreeDebugBlock(void* block);

}  // namespace sipkit
