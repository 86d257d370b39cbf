#pragma once
// Encoded audio from a peer or a file, decoded by one codec: as stream
// payloads into an output of a room the input chooses, or as file data read
// in pieces of a size the input chooses. The output holds exactly the room,
// so a decoder that writes past it is caught.

#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "codec/KCodec.h"
#include "codec/KReader.h"

namespace fuzz {

// A file's data in memory, handed out in pieces of at most `piece` bytes.
class MemoryReader : public rozozi::KReader {
public:
    MemoryReader(const std::vector<uint8_t>& bytes, unsigned piece) : bytes(bytes), piece(piece) {}
    unsigned Read(void* data, unsigned size) override {
        const unsigned n =
            std::min<unsigned>({size, piece, static_cast<unsigned>(bytes.size() - position)});
        if (n) std::memcpy(data, bytes.data() + position, n);
        position += n;
        return n;
    }

private:
    const std::vector<uint8_t>& bytes;
    unsigned piece;
    size_t position = 0;
};

// Options byte: bit 0 wave framing, bit 1 file data, bits 4 to 7 codec
// parameters 0 to 3 (set to the next byte when the bit is on).
inline void DecodeWith(codec::KCodec::KCodecId id, const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const unsigned room = 8u * input.Byte();
    const unsigned piece = 1u + input.Byte();
    uint8_t parameters[4];
    for (uint8_t& p : parameters) p = input.Byte();
    const std::vector<uint8_t> encoded = input.Rest();
    try {
        auto codec = codec::CreateCodecById(id, options & 1);
        for (unsigned p = 0; p < 4; ++p)
            if (options & (0x10 << p)) codec->SetParam(p, &parameters[p]);
        std::vector<short> out(room);
        short* samples = room ? out.data() : nullptr;
        if (options & 2) {
            MemoryReader reader(encoded, piece);
            // Files are read until their data ends.
            while (codec->DecodeFromFile(samples, room, &reader) > 0) {
            }
        } else {
            unsigned written = room;
            codec->Decode(reinterpret_cast<const char*>(encoded.data()),
                          static_cast<unsigned>(encoded.size()), samples, written);
            if (written > room) abort();
        }
    } catch (const codec::KCodecException&) {
        // refused frames and framings
    }
}

}  // namespace fuzz
