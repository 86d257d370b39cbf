/*
 * Codes 240-sample frames through the iLBC library, or throws from the same functions when the
 * build lacks it. Creating a control record first refuses wave files, then sets up an encoder and
 * a decoder instance. The packet functions pass samples through float blocks and use the instances
 * of the record they are given, so each stream needs its own record.
 */
#include "codec/KCodeciLBC.h"

#include <cmath>

#include "codec/KCodecG729.h"

#ifdef VX9_HAVE_ILBC
extern "C" {
#include <iLBC_decode.h>
#include <iLBC_define.h>
#include <iLBC_encode.h>
}
#endif

namespace codec {

#ifdef VX9_HAVE_ILBC
namespace {
constexpr int kModeMs = 30;
}

struct KiLBCInstances {
    iLBC_Enc_Inst_t encoder;
    iLBC_Dec_Inst_t decoder;
};

bool iLBCAvailable() {
    return true;
}

static std::unique_ptr<KiLBCInstances> CreateInstances() {
    auto instances = std::make_unique<KiLBCInstances>();
    initEncode(&instances->encoder, kModeMs);
    // The last argument turns on the decoder's enhancer.
    initDecode(&instances->decoder, kModeMs, 1);
    return instances;
}

void KCodeciLBC::EncodePacket(const short* frame, char* out, Control* c) {
    float block[kFrameSamples];
    for (unsigned i = 0; i < kFrameSamples; ++i)
        block[i] = frame[i];
    // The encoder instance carries state from one frame to the next, so the frames of a stream
    // must come in order.
    iLBC_encode(reinterpret_cast<unsigned char*>(out), block, &c->instances->encoder);
}

void KCodeciLBC::DecodePacket(const char* in, short* out, Control* c) {
    float block[kFrameSamples];
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(in));
    // Mode 1 decodes a received frame; the library's concealment of lost frames, mode 0, is not
    // used here.
    iLBC_decode(block, bytes, &c->instances->decoder, 1);
    for (unsigned i = 0; i < kFrameSamples; ++i)
        out[i] = iLBCSampleFromFloat(block[i]);
}
#else
struct KiLBCInstances {};

bool iLBCAvailable() {
    return false;
}

static std::unique_ptr<KiLBCInstances> CreateInstances() {
    throw KCodecException("iLBC not available");
}

void KCodeciLBC::EncodePacket(const short*, char*, Control*) {
    throw KCodecException("iLBC not available");
}
void KCodeciLBC::DecodePacket(const char*, short*, Control*) {
    throw KCodecException("iLBC not available");
}
#endif

// Returns its argument only so that the call can stand in the initializer below.
static bool RefuseiLBCWave(bool wave) {
    if (wave)
        throw KCodecException("iLBC does not support wave file");
    return wave;
}

// The comma runs the refusal first, so a wave request gets its own message even in a build without
// the library.
iLBC_PacketControl::iLBC_PacketControl(bool wave)
    : instances((RefuseiLBCWave(wave), CreateInstances())) {}

// Defined here because unique_ptr needs the complete KiLBCInstances to delete it.
iLBC_PacketControl::~iLBC_PacketControl() = default;

short iLBCSampleFromFloat(float value) {
    // The negated test is also true for NaN, which becomes -32768; clamping comes before the cast
    // because converting an out-of-range float is undefined.
    if (!(value > -32768.0f))
        return -32768;
    if (value > 32767.0f)
        return 32767;
    return static_cast<short>(std::trunc(value));
}

unsigned KCodeciLBC::EncodeToFile(const short*, unsigned, rozozi::KWriter&, Control&,
                                  KScratchBuffer&) {
    RefuseEncodeToFile("KCodeciLBC");
}

unsigned KCodeciLBC::DecodeFromFile(short*, unsigned n, rozozi::KReader&, Control&,
                                    KScratchBuffer&) {
    return RefuseDecodeFromFile("KCodeciLBC", n, kFrameSamples);
}

}  // namespace codec
