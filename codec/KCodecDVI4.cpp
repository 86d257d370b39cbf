/*
 * Codes 16-bit samples as 4-bit differences from a running prediction, and back. KFormat holds
 * what differs between stream and wave blocks; KAdpcmState holds the prediction and step index
 * that move with each code. The encoder picks a code with Quantise and then runs Apply on it,
 * exactly as the decoder does, so both sides keep the same prediction. The class methods use this
 * for stream packets and, through the block file helpers, for wave blocks; both encoding paths
 * share the state in the control's header.
 */
#include "codec/KCodecDVI4.h"

#include <algorithm>
#include <array>

#include "codec/KBlockFileCoder.h"

namespace codec {
namespace {

// Step sizes of the 13-bit stream coder.
constexpr std::array<int16_t, 49> kStreamSteps = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

// The IMA ADPCM step sizes.
constexpr std::array<int16_t, 89> kWaveSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the code without its sign bit. Codes 0 to 3, differences below one step, move to the
// next finer step; 4 to 7 move 2 to 8 entries up, so the step grows faster than it shrinks.
constexpr int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// What differs between the stream and the wave coder.
template <bool Wave>
struct KFormat;
template <>
struct KFormat<false> {
    static constexpr const int16_t* steps = kStreamSteps.data();
    static constexpr int maxIndex = 48;
    static constexpr int minPredictor = -4096, maxPredictor = 4095;
    static int Input(short s) { return s >> 3; }
    // The clamp to -4096..4095 keeps the product within -32768..32760. The three bits that Input
    // drops are lost: 1007 goes in as 125, which comes out as 1000.
    static short Output(int predictor) { return static_cast<short>(predictor * 8); }
    static int Rounding(int) { return 0; }
    static constexpr bool lowNibbleFirst = false;
};
template <>
struct KFormat<true> {
    static constexpr const int16_t* steps = kWaveSteps.data();
    static constexpr int maxIndex = 88;
    static constexpr int minPredictor = -32768, maxPredictor = 32767;
    static int Input(short s) { return s; }
    static short Output(int predictor) { return static_cast<short>(predictor); }
    // An eighth of the step puts the decoded difference near the middle of the quarter-step range
    // that a code covers.
    static int Rounding(int step) { return step >> 3; }
    static constexpr bool lowNibbleFirst = true;
};

// The coder state between two codes.
template <bool Wave>
struct KAdpcmState {
    int predictor;
    int index;

    int Difference(int code, int step) const {
        return ((code & 4) ? step : 0) + ((code & 2) ? step >> 1 : 0) +
               ((code & 1) ? step >> 2 : 0) + KFormat<Wave>::Rounding(step);
    }
    // Encoder and decoder must both advance through here, or their predictions drift apart. The
    // step is read before the index moves, because the code was chosen with the old step. The
    // clamp on the index keeps the next table access in range.
    void Apply(int code) {
        int step = KFormat<Wave>::steps[index];
        int diff = Difference(code, step);
        predictor = std::clamp((code & 8) ? predictor - diff : predictor + diff,
                               KFormat<Wave>::minPredictor, KFormat<Wave>::maxPredictor);
        index = std::clamp(index + kIndexAdjust[code & 7], 0, KFormat<Wave>::maxIndex);
    }
    // Finds the code by successive subtraction of the step, its half and its quarter; larger
    // differences saturate at 7 plus sign. Stream example from predictor 0 and index 0 (step 16):
    // x = 20 sets bit 4 and leaves 4, which is below 8 but reaches 4, so the code is 5. Apply then
    // adds 16 + 4 and moves to index 4.
    int Quantise(int x) const {
        int step = KFormat<Wave>::steps[index];
        int d = x - predictor;
        int code = 0;
        if (d < 0) {
            code = 8;
            d = -d;
        }
        if (d >= step) {
            code |= 4;
            d -= step;
        }
        if (d >= step >> 1) {
            code |= 2;
            d -= step >> 1;
        }
        if (d >= step >> 2)
            code |= 1;
        return code;
    }
};

template <bool Wave>
void PutCode(uint8_t* codes, unsigned i, int code) {
    // True for even i in wave blocks and for odd i in stream blocks. Writing one nibble keeps the
    // other, so a byte is complete only after both codes.
    bool low = ((i & 1) == 0) == KFormat<Wave>::lowNibbleFirst;
    if (low) {
        codes[i / 2] = static_cast<uint8_t>((codes[i / 2] & 0xF0) | code);
    } else {
        codes[i / 2] = static_cast<uint8_t>((codes[i / 2] & 0x0F) | (code << 4));
    }
}

template <bool Wave>
int GetCode(const uint8_t* codes, unsigned i) {
    bool low = ((i & 1) == 0) == KFormat<Wave>::lowNibbleFirst;
    return low ? codes[i / 2] & 0x0F : codes[i / 2] >> 4;
}

void PutHeader(uint8_t* block, int predictor, int index) {
    block[0] = static_cast<uint8_t>(predictor & 0xFF);
    block[1] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
    block[2] = static_cast<uint8_t>(index);
    block[3] = 0;
}

}  // namespace

template <bool Wave>
void dvi4Encode(DVI4_PacketHeader& state, const short* samples, uint8_t* block, unsigned count) {
    state.reserved = 0;
    unsigned codeCount = count;
    // Wave coding can leave an index up to 88 in the shared state; the limit brings it into the 49
    // stream steps.
    KAdpcmState<Wave> coder{state.predictor,
                            std::min<int>(state.stepIndex, KFormat<Wave>::maxIndex)};
    if constexpr (Wave) {
        // The first sample travels whole in the header.
        coder.predictor = count ? samples[0] : 0;
        ++samples;
        codeCount = count ? count - 1 : 0;
    }
    // Must come before the loop: the header holds the state from which the first code is decoded,
    // so a block can be decoded without the ones before it.
    PutHeader(block, coder.predictor, coder.index);
    uint8_t* codes = block + DVI4_PacketHeader::kBytes;
    for (unsigned i = 0; i < codeCount; ++i) {
        int code = coder.Quantise(KFormat<Wave>::Input(samples[i]));
        coder.Apply(code);
        PutCode<Wave>(codes, i, code);
    }
    state.predictor = static_cast<int16_t>(coder.predictor);
    state.stepIndex = static_cast<uint8_t>(coder.index);
}

template <bool Wave>
unsigned dvi4Decode(const uint8_t* block, unsigned size, short* out) {
    if (size <= DVI4_PacketHeader::kBytes)
        return 0;
    int predictor = static_cast<int16_t>(block[0] | (block[1] << 8));
    // The index comes from outside: keep it inside the table.
    KAdpcmState<Wave> coder{predictor, std::min<int>(block[2], KFormat<Wave>::maxIndex)};
    unsigned written = 0;
    if constexpr (Wave)
        out[written++] = static_cast<short>(predictor);
    const uint8_t* codes = block + DVI4_PacketHeader::kBytes;
    // Two codes a byte: 256 bytes give 504 codes, to which a wave block adds its header sample for
    // 505.
    const unsigned codeCount = 2 * (size - DVI4_PacketHeader::kBytes);
    for (unsigned i = 0; i < codeCount; ++i) {
        coder.Apply(GetCode<Wave>(codes, i));
        out[written++] = KFormat<Wave>::Output(coder.predictor);
    }
    return written;
}

template void dvi4Encode<false>(DVI4_PacketHeader&, const short*, uint8_t*, unsigned);
template void dvi4Encode<true>(DVI4_PacketHeader&, const short*, uint8_t*, unsigned);
template unsigned dvi4Decode<false>(const uint8_t*, unsigned, short*);
template unsigned dvi4Decode<true>(const uint8_t*, unsigned, short*);

void KCodecDVI4::EncodePacket(const short* frame, char* out, Control* c) {
    dvi4Encode<false>(c->header, frame, reinterpret_cast<uint8_t*>(out),
                      StreamSamples(c->blockSize));
}

void KCodecDVI4::DecodePacket(const char* in, short* out, Control* c) {
    dvi4Decode<false>(reinterpret_cast<const uint8_t*>(in), c->blockSize, out);
}

unsigned KCodecDVI4::EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                  KScratchBuffer& scratch) {
    // Files always hold the wave blocks of 256 bytes.
    KBlockFormat format{kWaveBlockSamples, DVI4_PacketControl::kWaveBlockBytes};
    return EncodeBlocksToFile(
        in, n, writer, c.pending, format, scratch, [&c](const short* block, char* out) {
            dvi4Encode<true>(c.header, block, reinterpret_cast<uint8_t*>(out), kWaveBlockSamples);
        });
}

unsigned KCodecDVI4::DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                    KScratchBuffer& scratch) {
    // Without wave mode the object has no block size: files hold wave blocks.
    unsigned blockBytes = c.blockSize ? c.blockSize : DVI4_PacketControl::kWaveBlockBytes;
    unsigned granule = StreamSamples(blockBytes);
    if (n < granule)
        return 0;
    n -= n % granule;
    KBlockFormat format{WaveSamples(blockBytes), blockBytes};
    return DecodeBlocksFromFile(out, n, reader, c.pending, format, scratch,
                                [blockBytes](const char* block, short* samples) {
                                    dvi4Decode<true>(reinterpret_cast<const uint8_t*>(block),
                                                     blockBytes, samples);
                                });
}

}  // namespace codec
