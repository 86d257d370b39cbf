#pragma once
// iLBC in its 30 ms mode: 50-byte frames of 240 samples, stream coding only.
// Needs the iLBC library at build time; without it creation fails with
// "iLBC not available".

#include <memory>

#include "codec/KPacketCodec.h"
#include "codec/KPendingSamples.h"

namespace codec {

// The library's encoder and decoder instances.
struct KiLBCInstances;

struct iLBC_PacketControl {
    static constexpr unsigned kPendingCapacity = 240;

    explicit iLBC_PacketControl(bool wave);
    ~iLBC_PacketControl();

    KPendingSamples<kPendingCapacity> pending;
    std::unique_ptr<KiLBCInstances> instances;
};

// Whether this build has the iLBC library.
bool iLBCAvailable();

// A decoded iLBC sample as 16-bit: clamped, truncated toward zero.
short iLBCSampleFromFloat(float value);

class KCodeciLBC : public KPacketCodec<KCodeciLBC, iLBC_PacketControl> {
public:
    static constexpr unsigned kFrameSamples = 240;
    static constexpr unsigned kFrameBytes = 50;

    static unsigned FrameSamples(const Control&) { return kFrameSamples; }
    static unsigned FrameBytes(const Control&) { return kFrameBytes; }
    static int BlockAlign(const Control&) { return kFrameSamples; }

    static void EncodePacket(const short* frame, char* out, Control* c);
    static void DecodePacket(const char* in, short* out, Control* c);

    static unsigned EncodeToFile(const short*, unsigned, rozozi::KWriter&, Control&,
                                 KScratchBuffer&);
    static unsigned DecodeFromFile(short*, unsigned n, rozozi::KReader&, Control&, KScratchBuffer&);
};

}  // namespace codec
