/*
 * Creates, fills and frees message records and the buffer chains that carry payloads too long to
 * sit inline. Each record comes from AllocDebugBlock and bears a magic that the free functions
 * check and overwrite, while atomic counters follow the live messages, buffers and reassembled
 * blocks. SetPayload chooses between inline bytes and a chain, ReadPayload joins either form
 * again, and ClearPayload returns a message to the empty state. A message owns its chain, so
 * free_msg frees the buffers along with it.
 */
#include "sipkit/KSipMessage.h"

#include <atomic>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "sipkit/KSipHooks.h"
#include "sipkit/KSipMemDebug.h"

namespace {

constexpr uint32_t kLiveMagic = 0x5349504Bu;  // "SIPK"
constexpr uint32_t kDeadMagic = 0xDEADF4EEu;

std::atomic<long> liveMessages{0};
std::atomic<long> liveBuffers{0};
std::atomic<long> liveBlocks{0};

}  // namespace

message* alloc_msg(const std::source_location& where) {
    auto* msg = static_cast<message*>(
        sipkit::AllocDebugBlock(sizeof(message), sipkit::kBlockMessage, where));
    if (!msg)
        return nullptr;
    // Clears the addressing, payload and queue link in one go; the lines below set just the fields
    // whose neutral value is not zero.
    std::memset(static_cast<void*>(msg), 0, sizeof(message));
    msg->ces = sipkit::kNoConnection;
    msg->sapi = 255;
    msg->profile = 0xFFFF;
    msg->to_free = 1;
    msg->sent_by_server = -1;
    msg->magic = kLiveMagic;
    ++liveMessages;
    return msg;
}

void free_msg(message* msg) {
    if (!msg)
        return;
    if (msg->magic != kLiveMagic)
        sipkit::Trap(1, "free_msg: message freed twice or never allocated");
    // The payload must go first: the chain can be reached only through this record.
    sipkit::ClearPayload(msg);
    msg->magic = kDeadMagic;
    --liveMessages;
    sipkit::FreeDebugBlock(msg);
}

namespace {

// A buffer whose area holds `capacity` bytes: the header is allocated with
// only as much of the area as the data needs.
buffer* AllocBuffer(uint16_t capacity, const std::source_location& where) {
    // The memory ends after `capacity` bytes of area, although the type declares the full array.
    // Nothing may be written past capacity, and a whole buffer must not be copied by sizeof.
    auto* buf = static_cast<buffer*>(
        sipkit::AllocDebugBlock(offsetof(buffer, area) + capacity, sipkit::kBlockBuffer, where));
    if (!buf)
        return nullptr;
    buf->next = nullptr;
    buf->data_offset = sipkit::kBufferDataOffset;
    buf->data_size = 0;
    buf->capacity = capacity;
    buf->magic = kLiveMagic;
    ++liveBuffers;
    return buf;
}

}  // namespace

buffer* alloc_buffer(const std::source_location& where) {
    return AllocBuffer(sipkit::kBufferSize, where);
}

void free_buffer(buffer* buf) {
    if (!buf)
        return;
    if (buf->magic != kLiveMagic)
        sipkit::Trap(2, "free_buffer: buffer freed twice or never allocated");
    buf->magic = kDeadMagic;
    --liveBuffers;
    sipkit::FreeDebugBlock(buf);
}

uint16_t read_buffer_lgth() { return sipkit::kBufferSize; }

buffer* om_segment_into_buffers(const uint8_t* block, uint32_t size,
                                const std::source_location& where) {
    buffer* head = nullptr;
    // Points at the link to fill next, first head and then the last buffer's next, so the first
    // buffer needs no special case.
    buffer** tail = &head;
    for (uint32_t done = 0; done < size;) {
        // 70000 bytes become parts of 32000, 32000 and 6000; the last buffer then has a capacity
        // of 6012, its free front included.
        const uint32_t part = std::min<uint32_t>(size - done, sipkit::kBufferData);
        buffer* buf = AllocBuffer(uint16_t(sipkit::kBufferDataOffset + part), where);
        if (!buf) {
            // All or nothing: the buffers built so far are freed, so the caller never gets a
            // shortened chain.
            while (head) {
                buffer* next = head->next;
                free_buffer(head);
                head = next;
            }
            return nullptr;
        }
        std::memcpy(buf->data(), block + done, part);
        buf->data_size = uint16_t(part);
        done += part;
        *tail = buf;
        tail = &buf->next;
    }
    return head;
}

uint8_t* om_reassemble_buffers(const buffer* chain, uint32_t* size,
                               const std::source_location& where) {
    uint32_t total = 0;
    for (const buffer* b = chain; b; b = b->next) {
        // The whole chain is checked and summed before anything is allocated, so the copy loop
        // below can rely on it. The sum of offset and size is computed as int and cannot wrap at
        // 16 bits.
        if (b->magic != kLiveMagic || b->data_offset + b->data_size > b->capacity)
            return nullptr;
        total += b->data_size;
    }
    if (total == 0)
        return nullptr;
    auto* block =
        static_cast<uint8_t*>(sipkit::AllocDebugBlock(total, sipkit::kBlockTemporary, where));
    if (!block)
        return nullptr;
    uint32_t at = 0;
    for (const buffer* b = chain; b; b = b->next) {
        std::memcpy(block + at, b->data(), b->data_size);
        at += b->data_size;
    }
    ++liveBlocks;
    if (size)
        *size = total;
    return block;
}

void om_free_tmp_block(uint8_t* block) {
    if (!block)
        return;
    --liveBlocks;
    sipkit::FreeDebugBlock(block);
}

namespace sipkit {

void ClearPayload(message* msg) {
    for (buffer* b = msg->p_buffer; b;) {
        // The link has to be read before free_buffer releases the memory that holds it.
        buffer* next = b->next;
        free_buffer(b);
        b = next;
    }
    msg->p_buffer = nullptr;
    msg->data_length = 0;
    msg->inline_size = 0;
}

bool SetPayload(message* msg, const uint8_t* data, size_t size, const std::source_location& where) {
    // The old payload goes first, so `data` must not point into this message's own chain. A
    // failure further down leaves the message empty, not with its former payload.
    ClearPayload(msg);
    // 255 bytes still fit inline, the most the 8-bit inline_size can count; 256 bytes go into a
    // chain.
    if (size <= kInlineSize) {
        if (size)
            std::memcpy(msg->inline_data, data, size);
        msg->inline_size = uint8_t(size);
        return true;
    }
    if (size > UINT32_MAX)
        return false;
    msg->p_buffer = om_segment_into_buffers(data, uint32_t(size), where);
    if (!msg->p_buffer)
        return false;
    msg->data_length = uint32_t(size);
    return true;
}

std::vector<uint8_t> ReadPayload(const message* msg) {
    // Without a chain the inline bytes are the payload, and an inline_size of 0 gives an empty
    // vector.
    if (!msg->p_buffer)
        return {msg->inline_data, msg->inline_data + msg->inline_size};
    std::vector<uint8_t> out;
    for (const buffer* b = msg->p_buffer; b; b = b->next)
        out.insert(out.end(), b->data(), b->data() + b->data_size);
    return out;
}

message* NewMessage(uint8_t from, uint8_t to, uint8_t code, uint16_t nai, uint16_t ces,
                    const std::source_location& where) {
    message* msg = alloc_msg(where);
    if (!msg)
        return nullptr;
    msg->from = from;
    msg->to = to;
    msg->code = code;
    msg->nai = nai;
    msg->ces = ces;
    return msg;
}

// The three counters are read one after another, so they form a consistent set only while no other
// thread allocates or frees.
KMemoryCounters MemoryCounters() { return {liveMessages.load(), liveBuffers.load(), liveBlocks.load()}; }

}  // namespace sipkit
