/*
 * Builds wave headers in memory, writes them at the start of a recording and fills in the sizes at
 * its end. The template is made once at construction, with zero for the sample count and data
 * size. InitializeFile must run while the file is at its beginning, and FinalizeFile after the
 * last data, with the total file size. The patching relies on the "fact" and "data" fields being
 * the last 20 bytes of the header.
 */
#include "codec/file/KWaveFileCodec.h"

#include <cstring>

namespace {

// Appends to a vector it only refers to, low byte first whatever the machine's byte order; each
// call returns the writer so that fields can be chained in file order.
class KLittleEndian {
public:
    explicit KLittleEndian(std::vector<uint8_t>& out) : out(out) {}
    KLittleEndian& Tag(const char* fourCC) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(fourCC[i]));
        return *this;
    }
    KLittleEndian& U16(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    KLittleEndian& U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v & 0xFFFF)).U16(static_cast<uint16_t>(v >> 16));
    }

private:
    std::vector<uint8_t>& out;
};

std::vector<uint8_t> Template(uint16_t tag, uint32_t byteRate, uint16_t blockAlign, uint16_t bits,
                              bool withSamplesPerBlock, uint16_t samplesPerBlock) {
    // 12 bytes of RIFF start, 8 + 18 of "fmt ", 12 of "fact" and 8 of "data" make 58; the samples
    // a block add 2.
    const uint32_t headerLength = withSamplesPerBlock ? 60 : 58;
    std::vector<uint8_t> bytes;
    KLittleEndian w(bytes);
    w.Tag("RIFF").U32(headerLength - 8).Tag("WAVE");
    w.Tag("fmt ").U32(withSamplesPerBlock ? 20 : 18);
    w.U16(tag).U16(1).U32(8000).U32(byteRate).U16(blockAlign).U16(bits);
    if (withSamplesPerBlock) {
        // The 2 is the size of the extra field that follows it.
        w.U16(2).U16(samplesPerBlock);
    } else {
        w.U16(0);
    }
    w.Tag("fact").U32(4).U32(0);
    w.Tag("data").U32(0);
    return bytes;
}

// Needs a seekable file not opened for appending, and leaves the position just after the value.
bool WriteU32At(FILE* file, long offset, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

// The base is initialised before the header member, so the size is read before the vector is moved
// away.
KWaveFileCodec::KWaveFileCodec(int bytesPerSecond, double fileBytesPerALawByte, KFeatures features,
                               std::vector<uint8_t> headerTemplate)
    : KCodec(bytesPerSecond, fileBytesPerALawByte, static_cast<int>(headerTemplate.size()),
             features),
      header(std::move(headerTemplate)) {}

std::vector<uint8_t> KWaveFileCodec::LawTemplate(uint16_t formatTag) {
    return Template(formatTag, 8000, 1, 8, false, 0);
}

std::vector<uint8_t> KWaveFileCodec::BlockTemplate(uint16_t formatTag, uint32_t byteRate,
                                                   uint16_t blockAlign, uint16_t bitsPerSample,
                                                   uint16_t samplesPerBlock) {
    return Template(formatTag, byteRate, blockAlign, bitsPerSample, true, samplesPerBlock);
}

bool KWaveFileCodec::InitializeFile(FILE* file) {
    if (file == nullptr)
        return false;
    return std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

bool KWaveFileCodec::FinalizeFile(FILE* file, unsigned fileSize) {
    if (file == nullptr)
        return false;
    const unsigned length = static_cast<unsigned>(headerLength);
    // With no data the template's own sizes already hold, so this counts as success.
    if (fileSize <= length)
        return true;
    const unsigned dataSize = fileSize - length;
    // For an A-law file of 8058 bytes, both the count and the data size are 8000. They go to
    // offsets 46 and 54, and 8050 goes to offset 4.
    const auto samples = static_cast<uint32_t>(dataSize / fileBytesPerALawByte);
    // The sample count of "fact" and the size of "data" end the header.
    return WriteU32At(file, 4, fileSize - 8) && WriteU32At(file, length - 12, samples) &&
           WriteU32At(file, length - 4, dataSize);
}
