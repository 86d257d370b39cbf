#pragma once
// GSM 06.10 full rate: 33-byte frames of 160 samples, or in wave mode 65-byte
// WAV49 blocks of 320 samples (two frames packed together).

#include <memory>

#include "codec/KPacketCodec.h"
#include "codec/KPendingSamples.h"

struct gsm_state;

namespace codec {

struct GSM_PacketControl {
    static constexpr unsigned kPendingCapacity = 320;

    explicit GSM_PacketControl(bool wave);

    struct StateDeleter {
        void operator()(gsm_state* state) const;
    };
    std::unique_ptr<gsm_state, StateDeleter> encoder;
    std::unique_ptr<gsm_state, StateDeleter> decoder;
    KPendingSamples<kPendingCapacity> pending;
    unsigned frameBytes;  // 65 in wave mode, else 0
};

class KCodecGSM : public KPacketCodec<KCodecGSM, GSM_PacketControl> {
public:
    static constexpr unsigned kBlockSamples = 320;
    static constexpr unsigned kBlockBytes = 65;
    static constexpr unsigned kFrameSamples = 160;
    static constexpr unsigned kFrameBytes = 33;

    int WaveFormatId() const override { return 49; }
    rozozi::kstring ExtraBytes() const override { return SamplesPerBlockBytes(kBlockSamples); }

    static unsigned FrameSamples(const Control& c) {
        return c.frameBytes ? kBlockSamples : kFrameSamples;
    }
    static unsigned FrameBytes(const Control& c) {
        return c.frameBytes ? kBlockBytes : kFrameBytes;
    }
    static int ByteRate(const Control&) { return 1625; }
    static int BlockAlign(const Control& c) { return static_cast<int>(c.frameBytes); }

    static void EncodePacket(const short* frame, char* out, Control* c);
    static void DecodePacket(const char* in, short* out, Control* c);

    // Files hold frames of the object's framing (WAV49 blocks in wave mode).
    static unsigned EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                 KScratchBuffer& scratch);
    static unsigned DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer& scratch);
};

}  // namespace codec
