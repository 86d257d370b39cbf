/*
 * Repeats short reads until the block is full or the reader stops.
 */
#include "codec/KReader.h"

namespace rozozi {

unsigned ReadFully(KReader& reader, void* data, unsigned size) {
    auto* bytes = static_cast<unsigned char*>(data);
    unsigned got = 0;
    while (got < size) {
        unsigned n = reader.Read(bytes + got, size - got);
        // A count above the request is dropped, which keeps got within size and the subtraction
        // from wrapping.
        if (n == 0 || n > size - got)
            break;
        got += n;
    }
    return got;
}

}  // namespace rozozi
