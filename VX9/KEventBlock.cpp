#include "VX9/KEventBlock.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Most events carry no parameters or a short text. Their blocks are all made
// kSmallBlock bytes long and kept for reuse: an event is usually made in one
// thread (the board's dispatch) and freed in another (the queue's
// dispatcher), where the allocator's own caches do not help and every block
// would cost both threads a trip through the allocator's shared lists. Each
// thread keeps the blocks it frees and the blocks it may hand out in chains
// of its own; full chains go through a process-wide depot, one lock per
// chain.
// Every block starts with the room of its queue link, the event behind it.
constexpr size_t kLinkRoom = alignof(std::max_align_t);
static_assert(sizeof(KEventLink) <= kLinkRoom);
// A small block starts on a cache line of its own: what the raiser writes
// (the link and the header) is one line, the one line it takes over from the
// thread that last freed the block.
constexpr size_t kCacheLine = 64;
constexpr size_t kSmallBlock = 2 * kCacheLine;
constexpr size_t kSmallParams = kSmallBlock - kLinkRoom - sizeof(VX9_EVENT);
constexpr size_t kChainLength = 64;
// At most this many chains wait in the depot (1 MB); what the depot cannot
// take goes back to the allocator.
constexpr size_t kKeptChains = 128;

struct KFreeBlock {
    KFreeBlock* next;
};

// A block on a line of its own, cut from a plain allocation one line
// longer: the allocator's aligned path is many times slower than its plain
// one, and the plain one is what a dry pool falls back to at every event of
// a burst. The allocation's own address is kept just in front of the block.
void* NewAligned(size_t size) {
    auto* raw = static_cast<unsigned char*>(::operator new(size + kCacheLine));
    const auto at = reinterpret_cast<uintptr_t>(raw + sizeof(void*));
    auto* block = reinterpret_cast<unsigned char*>((at + kCacheLine - 1) & ~(kCacheLine - 1));
    std::memcpy(block - sizeof(void*), &raw, sizeof raw);
    return block;
}
void FreeAligned(void* memory) {
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(memory) - sizeof(void*), sizeof raw);
    ::operator delete(raw);
}

// A free block stays poisoned for the address sanitizer, so that a use of an
// event after it was freed is still reported; all but its link, which the
// leak checker follows.
struct KChain {
    KFreeBlock* head = nullptr;
    size_t length = 0;

    void Push(void* memory) {
        auto* block = static_cast<KFreeBlock*>(memory);
        block->next = head;
        ASAN_POISON_MEMORY_REGION(block + 1, kSmallBlock - sizeof(KFreeBlock));
        head = block;
        ++length;
    }
    // The chain's blocks were last written by the thread that freed them:
    // the next one is fetched while this one is filled.
    void* Pop() {
        KFreeBlock* block = head;
        ASAN_UNPOISON_MEMORY_REGION(block + 1, kSmallBlock - sizeof(KFreeBlock));
        head = block->next;
        --length;
        if (head)
            __builtin_prefetch(head, 1);
        return block;
    }
    void Free() {
        while (head)
            FreeAligned(Pop());
    }
};

class KDepot {
public:
    KDepot() { chains.reserve(kKeptChains); }

    // Takes the chain (left empty) unless the depot is full.
    bool Put(KChain& chain) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (chains.size() >= kKeptChains)
                return false;
            chains.push_back(chain);
        }
        chain = {};
        return true;
    }
    // A chain into an empty one; false when the depot has none.
    bool Take(KChain& chain) {
        std::lock_guard<std::mutex> hold(mutex);
        if (chains.empty())
            return false;
        chain = chains.back();
        chains.pop_back();
        return true;
    }

private:
    std::mutex mutex;
    std::vector<KChain> chains;
};

// Never destroyed: threads still make and free events while the process
// exits.
KDepot& Depot() {
    static auto* depot = new KDepot();
    return *depot;
}

void GiveBack(KChain& chain) {
    if (chain.head && !Depot().Put(chain)) {
        chain.Free();
        chain = {};
    }
}

// Blocks freed after the thread's chains are gone (objects destroyed at the
// thread's or the process's end) go straight to the allocator.
thread_local bool threadBlocksGone = false;

struct KThreadBlocks {
    KChain ready;  // handed out by NewEventBlock
    KChain freed;  // given back in this thread
    ~KThreadBlocks() {
        threadBlocksGone = true;
        GiveBack(ready);
        GiveBack(freed);
    }
};

KThreadBlocks* ThreadBlocks() {
    if (threadBlocksGone)
        return nullptr;
    thread_local KThreadBlocks blocks;
    return &blocks;
}

void* NewSmallBlock() {
    KThreadBlocks* blocks = ThreadBlocks();
    if (blocks && !blocks->ready.head) {
        if (blocks->freed.head)
            std::swap(blocks->ready, blocks->freed);
        else
            Depot().Take(blocks->ready);
    }
    if (blocks && blocks->ready.head)
        return blocks->ready.Pop();
    return NewAligned(kSmallBlock);
}

void FreeSmallBlock(void* memory) {
    KThreadBlocks* blocks = ThreadBlocks();
    if (!blocks) {
        FreeAligned(memory);
        return;
    }
    blocks->freed.Push(memory);
    if (blocks->freed.length >= kChainLength)
        GiveBack(blocks->freed);
}

bool IsSmall(size_t params) { return params <= kSmallParams; }

void* BlockOf(VX9_EVENT* event) { return reinterpret_cast<unsigned char*>(event) - kLinkRoom; }
VX9_EVENT* EventIn(void* block) {
    return reinterpret_cast<VX9_EVENT*>(static_cast<unsigned char*>(block) + kLinkRoom);
}

}  // namespace

// Every block of small parameters is kSmallBlock long and every other one
// longer, all of them on the same alignment, so a block whose ParamSize was
// changed after it was made is still freed or reused within its size.
void KEventBlockDeleter::operator()(VX9_EVENT* event) const noexcept {
    if (!event)
        return;
    const bool small = event->ParamSize >= 0 && IsSmall(static_cast<size_t>(event->ParamSize));
    event->~VX9_EVENT();
    if (small)
        FreeSmallBlock(BlockOf(event));
    else
        FreeAligned(BlockOf(event));
}

KEventLink* LinkEvent(KEventBlock event, int object) noexcept {
    auto* link = static_cast<KEventLink*>(BlockOf(event.release()));
    link->next = nullptr;
    link->object = object;
    return link;
}

KEventBlock UnlinkEvent(KEventLink* link) noexcept {
    return KEventBlock(EventIn(link));
}

KEventBlock NewEventBlock(int code, int addInfo, int device, int objectInfo, const void* data,
                          size_t size, int objectType) {
    if (!data)
        size = 0;
    void* memory = IsSmall(size) ? NewSmallBlock() : NewAligned(kLinkRoom + sizeof(VX9_EVENT) + size);
    KEventBlock event(new (EventIn(memory)) VX9_EVENT{});
    event->Code = code;
    event->AddInfo = addInfo;
    event->DeviceId = device;
    event->ObjectInfo = objectInfo;
    event->ParamSize = static_cast<int32_t>(size);
    event->ObjectType = objectType;
    if (size > 0) {
        event->Params = event.get() + 1;
        std::memcpy(event->Params, data, size);
    }
    return event;
}

KEventBlock NewTextEventBlock(int code, int addInfo, int device, int objectInfo, const char* text,
                              int objectType) {
    const size_t size = text && *text ? std::strlen(text) + 1 : 0;
    return NewEventBlock(code, addInfo, device, objectInfo, text, size, objectType);
}
