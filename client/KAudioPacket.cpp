#include "client/KAudioPacket.h"

#include "ROzozi/KBaseException.h"

namespace hmp {

KStreamCodec::KStreamCodec(uint32_t codec) {
    if (codec > 3)
        throw KBaseException("Codec not supported by streaming audiopacket (%d)", codec);
    sampleWidth = codec == 0 ? 2 : 1;
    packetAudioSize = sampleWidth * KSpecs::PacketSamples;
    // A-law silence is 0xD5; in mu-law 0xD5 is a DC level, silence is 0xFF.
    fill = codec == 1 ? 0xD5 : codec == 2 ? 0xFF : 0x00;
}

}  // namespace hmp
