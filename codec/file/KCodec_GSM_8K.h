#pragma once
// GSM 06.10 wave files (format 49): WAV49 blocks of 65 bytes for 320
// samples. One instance serves one recording or one playback at a time.

#include "codec/KCodecGSM.h"
#include "codec/KPendingSamples.h"
#include "codec/file/KWaveFileCodec.h"

class KCodec_GSM_8K : public KWaveFileCodec {
public:
    KCodec_GSM_8K();

    int EncodeToFile(unsigned char* src, unsigned char* scratch, FILE* file, unsigned len) override;
    int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                       unsigned len) override;
    bool CheckFeatures(unsigned char* format, unsigned len) override;
    int Tail425Size() override { return 130; }

private:
    codec::GSM_PacketControl control;  // the library states; pending samples to encode
    codec::KPendingSamples<codec::KCodecGSM::kBlockSamples> decodedLeft;
    codec::KScratchBuffer blockBuffer;
};
