#pragma once
// A wave-file codec that writes its own header: the template goes out when
// the file is initialised, and the size fields are filled when it is
// finalised.

#include <vector>

#include "codec/file/KCodec.h"

class KWaveFileCodec : public KCodec {
public:
    KWaveFileCodec(int bytesPerSecond, double fileBytesPerALawByte, KFeatures features,
                   std::vector<uint8_t> headerTemplate);

    bool InitializeFile(FILE* file) override;
    bool FinalizeFile(FILE* file, unsigned fileSize) override;

    const std::vector<uint8_t>& HeaderTemplate() const { return header; }

    // The templates: 58 bytes for A-law and mu-law ("fmt " of 18 bytes), 60
    // for the block codecs ("fmt " of 20 bytes with the samples a block).
    static std::vector<uint8_t> LawTemplate(uint16_t formatTag);
    static std::vector<uint8_t> BlockTemplate(uint16_t formatTag, uint32_t byteRate,
                                              uint16_t blockAlign, uint16_t bitsPerSample,
                                              uint16_t samplesPerBlock);

private:
    std::vector<uint8_t> header;
};
