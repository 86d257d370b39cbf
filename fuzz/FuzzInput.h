#pragma once
// Splits one fuzzer input into the choices a target makes (which decoder,
// which mode) and the bytes it hands to the decoder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    // The next byte, 0 once the input is used up.
    uint8_t Byte() { return offset < size ? data[offset++] : 0; }
    // Up to n of the next bytes.
    std::vector<uint8_t> Bytes(size_t n) {
        n = std::min(n, Left());
        std::vector<uint8_t> bytes(data + offset, data + offset + n);
        offset += n;
        return bytes;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }
    std::string RestText() {
        std::vector<uint8_t> bytes = Rest();
        return std::string(bytes.begin(), bytes.end());
    }
    size_t Left() const { return size - offset; }

private:
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
};

}  // namespace fuzz
