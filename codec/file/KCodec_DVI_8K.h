#pragma once
// IMA ADPCM wave files (format 17): written in blocks of 256 bytes and 505
// samples, read in blocks of the file's block alignment.

#include <cstdint>

#include "codec/KCodecDVI4.h"
#include "codec/KPendingSamples.h"
#include "codec/file/KWaveFileCodec.h"

class KCodec_DVI_8K : public KWaveFileCodec {
public:
    static constexpr uint16_t kMinBlockBytes = 5;  // a header and one code byte
    static constexpr uint16_t kMaxBlockBytes = 512;

    KCodec_DVI_8K();

    // The wave block coders; the step index carries over from block to block.
    void LowLevelEncode(short* samples, unsigned char* block, int count);
    int LowLevelDecode(unsigned char* block, short* samples, int blockBytes);

    int EncodeToFile(unsigned char* src, unsigned char* scratch, FILE* file, unsigned len) override;
    int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                       unsigned len) override;
    // Takes the file's block alignment as the block size, when acceptable.
    bool CheckFeatures(unsigned char* format, unsigned len) override;
    bool InitializeFile(FILE* file) override;
    int Tail425Size() override { return 256; }

    uint16_t BlockSize() const { return blockSize; }

private:
    codec::KPendingSamples<codec::KCodecDVI4::kWaveBlockSamples> pending;
    codec::KPendingSamples<2 * kMaxBlockBytes - 7> decodedLeft;
    uint16_t blockSize = codec::DVI4_PacketControl::kWaveBlockBytes;
    codec::DVI4_PacketHeader state;  // predictor and step index of the encoder
    codec::KScratchBuffer blockBuffer;
};
