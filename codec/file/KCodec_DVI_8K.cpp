/*
 * Records and plays IMA ADPCM wave files while the caller sees only A-law bytes. Recording expands
 * A-law to linear samples, gathers them into blocks and encodes each full block; playing decodes
 * whole blocks and compresses the samples back to A-law. Samples that don't fit a call stay in the
 * members, so an instance carries state from one call to the next. CheckFeatures must accept a
 * file's format before DecodeFromFile, since it sets the block size used for reading.
 */
#include "codec/file/KCodec_DVI_8K.h"

#include <vector>

#include "codec/KBlockFileCoder.h"
#include "codec/file/G711ALaw.h"
#include "codec/file/KFileStream.h"
#include "codec/file/KWaveFormat.h"

using codec::KCodecDVI4;

namespace {
// A block holds a 4-byte header with one sample, then two samples a byte: 1 + 2 * (256 - 4) = 505.
constexpr codec::KBlockFormat kWriteBlock{KCodecDVI4::kWaveBlockSamples,
                                          codec::DVI4_PacketControl::kWaveBlockBytes};
}

// The header's byte rate of 4055 is 8000 * 256 / 505 without its fraction, so it counts the block
// headers; the 4000 given to the base is the bare half byte a sample.
KCodec_DVI_8K::KCodec_DVI_8K()
    : KWaveFileCodec(4000, 0.5, {true, true, false, false},
                     BlockTemplate(17, 4055, kWriteBlock.bytes, 4, KCodecDVI4::kWaveBlockSamples)) {
    G711ALaw::Initialize();
}

void KCodec_DVI_8K::LowLevelEncode(short* samples, unsigned char* block, int count) {
    codec::dvi4Encode<true>(state, samples, block, static_cast<unsigned>(count));
}

int KCodec_DVI_8K::LowLevelDecode(unsigned char* block, short* samples, int blockBytes) {
    return static_cast<int>(
        codec::dvi4Decode<true>(block, static_cast<unsigned>(blockBytes), samples));
}

int KCodec_DVI_8K::EncodeToFile(unsigned char* src, unsigned char*, FILE* file, unsigned len) {
    if (file == nullptr)
        return 0;
    std::vector<short> linear(len);
    for (unsigned i = 0; i < len; ++i)
        linear[i] = G711ALaw::ToLinear[src[i]];
    KFileStream stream(file);
    return static_cast<int>(codec::EncodeBlocksToFile(
        linear.data(), len, stream, pending, kWriteBlock, blockBuffer,
        [this](const short* block, char* out) {
            LowLevelEncode(const_cast<short*>(block), reinterpret_cast<unsigned char*>(out),
                           KCodecDVI4::kWaveBlockSamples);
        }));
}

int KCodec_DVI_8K::DecodeFromFile(unsigned char* dst, unsigned char*, FILE* file, unsigned len) {
    if (file == nullptr)
        return 0;
    std::vector<short> linear(len);
    KFileStream stream(file);
    // Built anew on each call because CheckFeatures may have changed blockSize for another file.
    codec::KBlockFormat block{KCodecDVI4::WaveSamples(blockSize), blockSize};
    unsigned handed = codec::DecodeBlocksFromFile(
        linear.data(), len, stream, decodedLeft, block, blockBuffer,
        [this](const char* bytes, short* out) {
            LowLevelDecode(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes)), out,
                           blockSize);
        });
    for (unsigned i = 0; i < handed; ++i)
        dst[i] = G711ALaw::Compress(linear[i]);
    return static_cast<int>(handed);
}

bool KCodec_DVI_8K::CheckFeatures(unsigned char* format, unsigned len) {
    KWaveFormat f;
    if (!KWaveFormat::Read(format, len, f))
        return RefuseWaveFormat("IMA ADPCM", "record bytes", len);
    if (f.channels != 1)
        return RefuseWaveFormat("IMA ADPCM", "channels", f.channels);
    if (f.bitsPerSample != 4)
        return RefuseWaveFormat("IMA ADPCM", "bits a sample", f.bitsPerSample);
    // The upper bound protects decodedLeft: a block of 512 bytes gives 1 + 2 * 508 = 1017 samples,
    // exactly its capacity of 2 * 512 - 7.
    if (f.blockAlign < kMinBlockBytes || f.blockAlign > kMaxBlockBytes) {
        return RefuseWaveFormat("IMA ADPCM", "block alignment", f.blockAlign);
    }
    // Stored only after all the checks, so a refused format leaves the earlier block size in
    // place.
    blockSize = f.blockAlign;
    return true;
}

bool KCodec_DVI_8K::InitializeFile(FILE* file) {
    // The encoder state outlives a recording, so without this reset a new file would start from
    // the predictor and step index of the last one.
    state = codec::DVI4_PacketHeader{};
    return KWaveFileCodec::InitializeFile(file);
}
