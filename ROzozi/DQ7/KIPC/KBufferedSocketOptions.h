#pragma once
// How a buffered socket sender queues and flushes, and how long its receiver
// waits for the rest of a frame it began.

#include <cstdint>

namespace rozozi {

struct KBufferedSocketOptions {
    // About one Ethernet payload per socket write.
    static constexpr uint32_t DEFAULT_FLUSH_LIMIT = 1500;
    static constexpr uint32_t DEFAULT_FLUSH_SLEEP = 9;
    static constexpr uint32_t DEFAULT_BUFFER_SIZE = 9000;
    static constexpr uint32_t DEFAULT_RETRY_COUNT = 10;
    // As long as a peer is given for its identification.
    static constexpr uint32_t DEFAULT_FRAME_DEADLINE = 30000;

    // Most bytes handed to the socket in one piece; at least 1.
    uint32_t flushLimit = DEFAULT_FLUSH_LIMIT;
    // Milliseconds the ring gets to fill after a flush; 0 flushes on every
    // send. Also the pause of a send that found the ring full.
    uint32_t flushSleep = DEFAULT_FLUSH_SLEEP;
    // Ring capacity in bytes: the largest frame that fits.
    uint32_t bufferSize = DEFAULT_BUFFER_SIZE;
    // Attempts of a send to put its frame into the ring; at least 1.
    uint32_t retryCount = DEFAULT_RETRY_COUNT;
    // Priority level the flush thread gives itself.
    int32_t priority = 3;
    // Milliseconds a frame may take from its first byte to its last.
    uint32_t frameDeadlineMs = DEFAULT_FRAME_DEADLINE;
};

}  // namespace rozozi
