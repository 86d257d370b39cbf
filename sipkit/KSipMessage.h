#pragma once
// The stack's message record and its buffers.
//
// A message travels from one entity to another; its payload is either
// inline (at most 255 bytes) or a chain of stack buffers. Buffers are
// kBufferSize bytes, the first kBufferDataOffset of them kept free, so one
// buffer carries at most kBufferData bytes. Whoever receives a message owns
// it: it frees it (free_msg) or sends it on (o_send_message).
//
// Every message, buffer and reassembled block is counted; the counters tell
// a test that each was freed exactly once. A second free of the same record
// is a trap, not a silent corruption.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <vector>

namespace sipkit {
constexpr uint16_t kBufferSize = 32012;
constexpr uint16_t kBufferDataOffset = 12;
constexpr uint16_t kBufferData = kBufferSize - kBufferDataOffset;
constexpr uint16_t kInlineSize = 255;
constexpr uint16_t kNoConnection = 0xFFFF;
}  // namespace sipkit

struct buffer {
    buffer* next;
    uint16_t data_offset;  // from the start of area
    uint16_t data_size;
    uint16_t capacity;     // bytes of area: kBufferSize, or less for the kit's own chains
    uint32_t magic;
    uint8_t area[sipkit::kBufferSize];

    uint8_t* data() { return area + data_offset; }
    const uint8_t* data() const { return area + data_offset; }
};

struct message {
    uint8_t from;
    uint8_t to;
    uint16_t nai;
    uint8_t sapi;
    uint16_t ces;
    uint8_t code;
    uint16_t profile;  // session control: the application's SIP profile, 0xFFFF none
    uint8_t to_free;  // 1: the receiver frees the message after handling it
    uint8_t inline_size;
    uint8_t inline_data[sipkit::kInlineSize];
    buffer* p_buffer;       // first buffer of the chain, or none
    uint32_t data_length;   // total bytes of the chain
    // Kit-internal: queue link, sending server (-1 = outside the servers).
    message* p_next;
    int8_t sent_by_server;
    uint32_t magic;
};

// Allocation; none when the kit is out of memory. The source line of the
// call goes to the memory-debug hook (KSipMemDebug.h).
message* alloc_msg(const std::source_location& where = std::source_location::current());
void free_msg(message* msg);
// A buffer holding nothing yet (data_offset kBufferDataOffset, size 0).
buffer* alloc_buffer(const std::source_location& where = std::source_location::current());
void free_buffer(buffer* buf);
// The stack's buffer length (kBufferSize).
uint16_t read_buffer_lgth();

// Splits a block into a chain of full buffers (the last one only as large as
// its data needs); none for an empty block.
buffer* om_segment_into_buffers(
    const uint8_t* block, uint32_t size,
    const std::source_location& where = std::source_location::current());
// One block holding the chain's data in order (free with om_free_tmp_block);
// none for an empty or broken chain.
uint8_t* om_reassemble_buffers(const buffer* chain, uint32_t* size,
                               const std::source_location& where = std::source_location::current());
void om_free_tmp_block(uint8_t* block);
// Kept for callers that guard reference counts; the kit's buffers are not
// shared between messages, so there is nothing to mask.
inline void om_it_disable() {}
inline void om_it_enable() {}

namespace sipkit {

// Payload helpers: inline up to kInlineSize bytes, else a buffer chain.
bool SetPayload(message* msg, const uint8_t* data, size_t size,
                const std::source_location& where = std::source_location::current());
inline bool SetPayload(message* msg, const std::vector<uint8_t>& data,
                       const std::source_location& where = std::source_location::current()) {
    return SetPayload(msg, data.data(), data.size(), where);
}
// The whole payload (chain or inline) as one block.
std::vector<uint8_t> ReadPayload(const message* msg);
// Drops the payload (buffers freed, inline emptied).
void ClearPayload(message* msg);
// A fresh message with the addressing filled in.
message* NewMessage(uint8_t from, uint8_t to, uint8_t code, uint16_t nai = 0,
                    uint16_t ces = kNoConnection,
                    const std::source_location& where = std::source_location::current());

struct KMsgFree {
    void operator()(message* msg) const { free_msg(msg); }
};
using KMsgPtr = std::unique_ptr<message, KMsgFree>;

// Live records, for leak checks.
struct KMemoryCounters {
    long messages;
    long buffers;
    long blocks;
};
KMemoryCounters MemoryCounters();

}  // namespace sipkit
