#pragma once
// The bytes of a stream connection (TCP, TLS) cut into SIP messages by their
// Content-Length, whatever the reads and records carried (RFC 3261 18.3): a
// message may arrive in pieces and several in one read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sipkit {

class KSipStreamInput {
public:
    // Each complete message, or a CR LF for keep-alives between messages
    // (RFC 5626 4.4.1).
    using Deliver = std::function<void(const uint8_t*, size_t)>;
    // Appends received bytes and hands on what is complete; false when the
    // next message exceeds `limit` bytes or has no readable length: the
    // connection is to be closed (the input is then dropped).
    bool Take(const uint8_t* data, size_t size, size_t limit, const Deliver& deliver);
    // No message is under way.
    bool Empty() const { return input.empty(); }

private:
    std::vector<uint8_t> input;
};

}  // namespace sipkit
