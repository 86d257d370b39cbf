#pragma once
// DVI4 / IMA ADPCM, 4 bits a sample in blocks. Streams use blocks whose
// header carries the coder state (13-bit precision, 49 step sizes); files use
// the IMA ADPCM blocks of wave format 17 (first sample in the header, 89 step
// sizes), 256 bytes and 505 samples each.

#include <cstdint>

#include "codec/KPacketCodec.h"
#include "codec/KPendingSamples.h"

namespace codec {

// Coder state and block header: predictor (16-bit little-endian), step
// index, reserved 0.
struct DVI4_PacketHeader {
    static constexpr unsigned kBytes = 4;
    int16_t predictor = 0;
    uint8_t stepIndex = 0;
    uint8_t reserved = 0;
};

struct DVI4_PacketControl {
    static constexpr unsigned kPendingCapacity = 2032;
    static constexpr uint16_t kWaveBlockBytes = 256;

    explicit DVI4_PacketControl(bool wave) : blockSize(wave ? kWaveBlockBytes : 0) {}

    DVI4_PacketHeader header;
    uint16_t blockSize;  // stream block bytes; 0 without wave mode
    KPendingSamples<kPendingCapacity> pending;
};

// Codes count samples into one block (header and codes) from the state,
// which keeps the final predictor and step index. Wave blocks take count =
// 2B - 7 samples, stream blocks 2B - 8.
template <bool Wave>
void dvi4Encode(DVI4_PacketHeader& state, const short* samples, uint8_t* block, unsigned count);
// Decodes a block of size bytes; returns the samples written (2B - 7 for a
// wave block, 2B - 8 for a stream block, 0 for a block of 4 bytes or fewer).
template <bool Wave>
unsigned dvi4Decode(const uint8_t* block, unsigned size, short* out);

class KCodecDVI4 : public KPacketCodec<KCodecDVI4, DVI4_PacketControl> {
public:
    static constexpr unsigned kWaveBlockSamples = 505;

    static constexpr unsigned StreamSamples(unsigned blockBytes) {
        return blockBytes > DVI4_PacketHeader::kBytes ? 2 * blockBytes - 8 : 0;
    }
    static constexpr unsigned WaveSamples(unsigned blockBytes) {
        return blockBytes > DVI4_PacketHeader::kBytes ? 2 * blockBytes - 7 : 0;
    }

    int WaveFormatId() const override { return 17; }
    rozozi::kstring ExtraBytes() const override { return SamplesPerBlockBytes(kWaveBlockSamples); }

    static unsigned FrameSamples(const Control& c) { return StreamSamples(c.blockSize); }
    static unsigned FrameBytes(const Control& c) { return c.blockSize; }
    static int ByteRate(const Control&) { return 4055; }
    static int BlockAlign(const Control& c) { return c.blockSize; }
    static int BitsPerSample(const Control&) { return 4; }

    static void EncodePacket(const short* frame, char* out, Control* c);
    static void DecodePacket(const char* in, short* out, Control* c);

    static unsigned EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                 KScratchBuffer& scratch);
    static unsigned DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer& scratch);
};

}  // namespace codec
