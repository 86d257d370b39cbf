// The format record (the body of a wave file's "fmt " chunk) of a file that
// a player is asked to play, held in a buffer of its own size. The record's
// fields are read only from a record that holds them, and the codec the
// registry picks for it takes the record and reads the same fields.

#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "codec/file/KCodecs.h"
#include "codec/file/KWaveFormat.h"

namespace {

const KCodecs& Registry() {
    static const KCodecs codecs;
    return codecs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    std::vector<uint8_t> record = input.Rest();
    unsigned char* bytes = record.empty() ? nullptr : record.data();
    const unsigned length = unsigned(record.size());
    KWaveFormat format;
    const bool read = KWaveFormat::Read(bytes, length, format);
    if (read != (length >= KWaveFormat::kMinimumBytes)) abort();
    if (read && (format.formatTag != (bytes[0] | bytes[1] << 8) || format.channels != (bytes[2] | bytes[3] << 8)))
        abort();
    KCodec* codec = Registry().GetCodecByFeatures(bytes, int(length));
    if (codec && (!read || !codec->CheckFeatures(bytes, length))) abort();
    // Every codec looks at every record without reading past it.
    for (int index = kciALaw; index <= kciULaw; ++index)
        if (KCodec* each = Registry().GetCodecByIndex(KCodecIndex(index))) each->CheckFeatures(bytes, length);
    return 0;
}
