/*
 * Turns 11 kHz PCM into 8 kHz A-law, using the table its base class builds; the ratio 1.375 is 11
 * / 8.
 */
#include "codec/file/KCodec_PCM_11K.h"

#include "codec/KCodecPCM11khz.h"

using codec::KCodecPCM11khz;

KCodec_PCM_11K::KCodec_PCM_11K() : KCodec_PCM_8K(11000, 1.375) {}

int KCodec_PCM_11K::Decode(unsigned char* src, unsigned char* dst, unsigned len) {
    // The shift divides the weighted sum by 8, giving the index into the table.
    for (unsigned i = 0; i < len; ++i)
        dst[i] = toALaw[KCodecPCM11khz::WeightedSum(src, i) >> 3];
    return static_cast<int>(len);
}

int KCodec_PCM_11K::DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                                   unsigned len) {
    if (file == nullptr || scratch == nullptr)
        return 0;
    // A request for 100 becomes 96 outputs, read from 12 * 11 = 132 bytes, so scratch must hold
    // more than len.
    len -= len % KCodecPCM11khz::kGroupSamples;
    unsigned bytes = KCodecPCM11khz::kGroupBytes * (len / KCodecPCM11khz::kGroupSamples);
    auto got = static_cast<unsigned>(std::fread(scratch, 1, bytes, file));
    return Decode(scratch, dst, got < bytes ? KCodecPCM11khz::SamplesOf(got) : len);
}
