#pragma once
// The registry of the wave-file codecs: one instance of each, and the one
// that matches a wave file's format record.

#include <array>
#include <memory>

#include "codec/file/KCodec.h"

enum KCodecIndex {
    kciALaw = 0,
    kciPCM8K = 1,
    kciPCM11K = 2,
    kciGSM = 3,
    kciIMAADPCM = 4,
    kciULaw = 5,
};
const char* KCodecIndexName(int index);

class KCodecs {
public:
    static constexpr int kSlots = 8;

    KCodecs();

    static std::unique_ptr<KCodec> CreateCodecByIndex(KCodecIndex index);
    KCodec* GetCodecByIndex(KCodecIndex index) const;
    KCodec* GetCodecByFeatures(unsigned char* format, int len) const;

private:
    std::array<std::unique_ptr<KCodec>, kSlots> codecs;
};
