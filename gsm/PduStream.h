#pragma once
// A received PDU being parsed, octet by octet.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PDU {

class PduStream {
public:
    // Two hexadecimal characters per octet; a missing or invalid digit is 0.
    explicit PduStream(std::string_view hex);

    // The next octet; past the end 0, and the position stays.
    uint8_t Pop();
    // The octet at the position, without moving.
    uint8_t Peek(size_t offset = 0) const;
    void Skip(size_t n);
    void Rewind() { position = 0; }

    size_t Position() const { return position; }
    size_t Size() const { return octets.size(); }
    size_t Remaining() const { return octets.size() - position; }
    // The octets from the position on, as hexadecimal text.
    std::string RestHex() const;

private:
    std::vector<uint8_t> octets;
    size_t position = 0;
};

}  // namespace PDU
