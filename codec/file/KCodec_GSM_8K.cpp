/*
 * Records and plays GSM wave files for callers that deal in A-law bytes. Both directions go
 * through linear samples and the shared block coder, which calls the GSM packet functions once a
 * block. The control object and the leftover decoded samples persist between calls, so the calls
 * for one file must come in order and on one instance.
 */
#include "codec/file/KCodec_GSM_8K.h"

#include <vector>

#include "codec/KBlockFileCoder.h"
#include "codec/file/G711ALaw.h"
#include "codec/file/KFileStream.h"
#include "codec/file/KWaveFormat.h"

using codec::KCodecGSM;

namespace {
constexpr codec::KBlockFormat kBlock{KCodecGSM::kBlockSamples, KCodecGSM::kBlockBytes};
}

// 8000 samples a second in blocks of 320 make 25 blocks, and 25 * 65 = 1625 bytes. The ratio 65 /
// 320 is the file bytes for one A-law byte.
KCodec_GSM_8K::KCodec_GSM_8K()
    : KWaveFileCodec(1625, 65.0 / 320.0, {true, true, false, false},
                     BlockTemplate(49, 1625, KCodecGSM::kBlockBytes, 0, KCodecGSM::kBlockSamples)),
      control(true) {
    G711ALaw::Initialize();
}

int KCodec_GSM_8K::EncodeToFile(unsigned char* src, unsigned char*, FILE* file, unsigned len) {
    if (file == nullptr)
        return 0;
    std::vector<short> linear(len);
    for (unsigned i = 0; i < len; ++i)
        linear[i] = G711ALaw::ToLinear[src[i]];
    KFileStream stream(file);
    return static_cast<int>(codec::EncodeBlocksToFile(
        linear.data(), len, stream, control.pending, kBlock, blockBuffer,
        [this](const short* block, char* out) { KCodecGSM::EncodePacket(block, out, &control); }));
}

int KCodec_GSM_8K::DecodeFromFile(unsigned char* dst, unsigned char*, FILE* file, unsigned len) {
    if (file == nullptr)
        return 0;
    std::vector<short> linear(len);
    KFileStream stream(file);
    unsigned handed = codec::DecodeBlocksFromFile(
        linear.data(), len, stream, decodedLeft, kBlock, blockBuffer,
        [this](const char* block, short* out) { KCodecGSM::DecodePacket(block, out, &control); });
    for (unsigned i = 0; i < handed; ++i)
        dst[i] = G711ALaw::Compress(linear[i]);
    return static_cast<int>(handed);
}

bool KCodec_GSM_8K::CheckFeatures(unsigned char* format, unsigned len) {
    KWaveFormat f;
    // 20 bytes cover the 16 common ones, the 2-byte extra size and the 2-byte samples a block.
    if (len < 20 || !KWaveFormat::Read(format, len, f))
        return RefuseWaveFormat("GSM", "record bytes", len);
    if (f.channels != 1)
        return RefuseWaveFormat("GSM", "channels", f.channels);
    if (f.blockAlign != KCodecGSM::kBlockBytes)
        return RefuseWaveFormat("GSM", "block alignment", f.blockAlign);
    // Only the low 16 bits count, so 1625 + 65536 = 67161 passes as well.
    if ((f.byteRate & 0xFFFF) != 1625)
        return RefuseWaveFormat("GSM", "bytes a second", f.byteRate);
    return true;
}
