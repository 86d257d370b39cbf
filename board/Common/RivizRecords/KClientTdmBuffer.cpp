/*
 * Builds a zeroed block of TDM samples and serializes it after its dimensions.
 */
#include "board/Common/RivizRecords/KClientTdmBuffer.h"

#include <cstring>

namespace riviz {

KClientTdmBuffer::KClientTdmBuffer(uint16_t first, uint16_t second)
    : firstDimension(first), secondDimension(second) {
    // Dimensions 2 and 160 give 2560 bytes; a zero dimension gives none.
    samples.Allocate(uint32_t(first) * second * 8);
    if (samples.GetSize() > 0)
        memset(samples.GetData(), 0, samples.GetSize());
}

void KClientTdmBuffer::Serialize(rozozi::KSerializer& s) {
    s.Field(firstDimension);
    s.Field(secondDimension);
    s& samples;
}

}  // namespace riviz
