/*
 * Allocates the kit's blocks with a debug descriptor behind the data and lists those whose
 * descriptor the application's hook filled in. AllocDebugBlock lets the hook write the descriptor
 * and then looks for the magic; FreeDebugBlock takes the block off the list before its memory goes
 * back. The list keeps the order and the map finds an entry by address; both change together under
 * one mutex.
 */
#include "sipkit/KSipMemDebug.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "sipkit/KSipHooks.h"

namespace sipkit {
namespace {

std::atomic<uint32_t> performanceOptions{0};

struct KListed {
    const void* block;
    const uint8_t* descriptor;
};

// Oldest first; the map finds a block's place when it is freed.
std::mutex listLock;
std::list<KListed> listed;
std::unordered_map<const void*, std::list<KListed>::iterator> places;

template <typename T>
void Put(uint8_t* at, size_t offset, T value) {
    // Copied bytewise because fields lie unaligned: the 8-byte time starts at offset 10.
    std::memcpy(at + offset, &value, sizeof value);
}
template <typename T>
T Get(const uint8_t* at, size_t offset) {
    T value;
    std::memcpy(&value, at + offset, sizeof value);
    return value;
}

constexpr size_t kFileOffset = 20;
// 20 + 29 + 1 = 50 bytes, within the 66 of a descriptor.
static_assert(kFileOffset + kDebugFileLength + 1 <= kDebugDescriptorSize);

}  // namespace

void SetPerformanceOptions(uint32_t options) {
    performanceOptions = options;
}
uint32_t PerformanceOptions() {
    return performanceOptions.load();
}

void WriteDebugDescriptor(uint8_t* at, const KDebugDescriptor& d) {
    Put(at, 0, d.magic);
    Put(at, 4, d.size);
    Put(at, 8, d.type);
    Put(at, 9, d.server);
    Put(at, 10, d.time);
    Put(at, 18, d.line);
    std::memcpy(at + kFileOffset, d.file, sizeof d.file);
}

KDebugDescriptor ReadDebugDescriptor(const uint8_t* at) {
    KDebugDescriptor d;
    d.magic = Get<uint32_t>(at, 0);
    d.size = Get<uint32_t>(at, 4);
    d.type = Get<uint8_t>(at, 8);
    d.server = Get<uint8_t>(at, 9);
    d.time = Get<uint64_t>(at, 10);
    d.line = Get<uint16_t>(at, 18);
    std::memcpy(d.file, at + kFileOffset, sizeof d.file);
    // The bytes may come from the application's hook, so the terminator is set here whatever they
    // hold.
    d.file[kDebugFileLength] = '\0';
    return d;
}

void ClearDebugBlocks() {
    std::lock_guard<std::mutex> guard(listLock);
    listed.clear();
    places.clear();
}

void ForEachDebugBlock(const std::function<void(const void*, const uint8_t*)>& visit) {
    // The mutex is not recursive: a visitor that frees a block or clears the list would lock up.
    std::lock_guard<std::mutex> guard(listLock);
    for (const KListed& entry : listed)
        visit(entry.block, entry.descriptor);
}

void* AllocDebugBlock(size_t dataSize, KBlockType type, const std::source_location& where) {
    // For 5 data bytes the descriptor starts at 6 and the block takes 72 bytes.
    const size_t offset = DebugDescriptorOffset(dataSize);
    auto* block = static_cast<uint8_t*>(std::malloc(offset + kDebugDescriptorSize));
    if (!block)
        return nullptr;
    uint8_t* descriptor = block + offset;
    // Fresh malloc memory may still hold an old magic, which would list a block the hook never
    // described.
    Put<uint32_t>(descriptor, 0, 0);
    if (auto hook = Hooks().memAllocDebug)
        hook(uint32_t(dataSize + kDebugDescriptorSize), type, block, int(where.line()),
             where.file_name());
    if (Get<uint32_t>(descriptor, 0) == kDebugMagic) {
        std::lock_guard<std::mutex> guard(listLock);
        places[block] = listed.insert(listed.end(), {block, descriptor});
    }
    return block;
}

void FreeDebugBlock(void* block) {
    if (!block)
        return;
    {
        // Unlisting comes before std::free, since another thread could get the same address at
        // once and list it. The lock ends before the hook runs, so the hook may walk the list.
        std::lock_guard<std::mutex> guard(listLock);
        if (auto place = places.find(block); place != places.end()) {
            listed.erase(place->second);
            places.erase(place);
        }
    }
    if (auto hook = Hooks().memFreeDebug)
        hook();
    std::free(block);
}

}  // namespace sipkit
