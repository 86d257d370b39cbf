/*
 * Creates one codec for each known index and finds the one that can play a given format record.
 * The lookup goes from tag and rate to an index through a table, then asks that codec to check the
 * remaining fields. The registry owns the codecs and returns plain pointers, which are valid only
 * as long as it lives. Callers share these instances, and with them any state a codec keeps
 * between calls.
 */
#include "codec/file/KCodecs.h"

#include "codec/file/KCodec_ALAW_8K.h"
#include "codec/file/KCodec_DVI_8K.h"
#include "codec/file/KCodec_GSM_8K.h"
#include "codec/file/KCodec_PCM_11K.h"
#include "codec/file/KCodec_ULAW_8K.h"
#include "codec/file/KWaveFormat.h"

namespace {

// Format tag and rate of a wave file to the codec that plays it.
struct KFormatRow {
    uint16_t formatTag;
    uint32_t sampleRate;
    KCodecIndex index;
};
constexpr KFormatRow kFormats[] = {
    {1, 8000, kciPCM8K}, {1, 11025, kciPCM11K},   {6, 8000, kciALaw},
    {7, 8000, kciULaw},  {17, 8000, kciIMAADPCM}, {49, 8000, kciGSM},
};

// Rates a little below the nominal 11025 are taken as 11025.
uint32_t NominalRate(uint32_t rate) {
    // Both 11000 and 11050 become 11025, while 10999 stays as it is and finds no row.
    return (rate >= 11000 && rate <= 11050) ? 11025 : rate;
}

}  // namespace

const char* KCodecIndexName(int index) {
    static const char* const kNames[] = {"A-law", "PCM 8 kHz", "PCM 11 kHz",
                                         "GSM",   "IMA ADPCM", "mu-law"};
    return (index >= 0 && index <= kciULaw) ? kNames[index] : "none";
}

KCodecs::KCodecs() {
    // Slots 6 and 7 have no codec and stay null, so a valid slot can still give a null pointer.
    for (int i = 0; i < kSlots; ++i)
        codecs[i] = CreateCodecByIndex(static_cast<KCodecIndex>(i));
}

std::unique_ptr<KCodec> KCodecs::CreateCodecByIndex(KCodecIndex index) {
    switch (index) {
        case kciALaw:
            return std::make_unique<KCodec_ALAW_8K>();
        case kciPCM8K:
            return std::make_unique<KCodec_PCM_8K>();
        case kciPCM11K:
            return std::make_unique<KCodec_PCM_11K>();
        case kciGSM:
            return std::make_unique<KCodec_GSM_8K>();
        case kciIMAADPCM:
            return std::make_unique<KCodec_DVI_8K>();
        case kciULaw:
            return std::make_unique<KCodec_ULAW_8K>();
    }
    return nullptr;
}

KCodec* KCodecs::GetCodecByIndex(KCodecIndex index) const {
    if (index < 0 || index >= kSlots)
        return nullptr;
    return codecs[index].get();
}

KCodec* KCodecs::GetCodecByFeatures(unsigned char* format, int len) const {
    KWaveFormat f;
    // The length is tested while still signed: a negative one would turn into a huge unsigned
    // value after the cast.
    if (len <= 15 || !KWaveFormat::Read(format, static_cast<unsigned>(len), f))
        return nullptr;
    const uint32_t rate = NominalRate(f.sampleRate);
    for (const auto& row : kFormats) {
        if (row.formatTag != f.formatTag || row.sampleRate != rate)
            continue;
        // Tag and rate pairs are unique in the table, so a refusal by the codec ends the search.
        // The check can also change the codec: the IMA ADPCM one takes over the file's block size.
        KCodec* codec = GetCodecByIndex(row.index);
        return (codec && codec->CheckFeatures(format, static_cast<unsigned>(len))) ? codec
                                                                                   : nullptr;
    }
    // Reached when no row has both the tag and the rate; the notice shows the tag in either case.
    RefuseWaveFormat("The codec registry", "format tag", f.formatTag);
    return nullptr;
}
