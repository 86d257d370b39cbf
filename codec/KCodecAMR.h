#pragma once
// AMR narrow band in frames of 160 samples: streams carry RFC 4867
// single-frame payloads (bandwidth-efficient or octet-aligned), files the
// frames of the AMR storage format (header byte and speech bits, no magic
// line), optionally alternating two channels. The codec follows the mode
// that the peer requests.

#include <array>
#include <cstdint>
#include <memory>

#include "codec/KPacketCodec.h"
#include "codec/KPendingSamples.h"

namespace codec {

// Frame types of the table of contents.
enum KAMRFrameType : int {
    kamrMR475 = 0,
    kamrMR122 = 7,
    kamrSID = 8,
    kamrNoData = 15,
};
const char* KAMRFrameTypeName(int ft);

struct AMR_PacketControl {
    static constexpr unsigned kFrameSamples = 160;
    // Octet-aligned 12.2 kbit/s: CMR byte, ToC byte and 31 speech bytes.
    static constexpr unsigned kMaxPayloadBytes = 33;
    // Storage frame of 12.2 kbit/s: header byte and 31 speech bytes.
    static constexpr unsigned kMaxStorageBytes = 32;

    // Speech bits by FT 0 to 8.
    static const std::array<uint16_t, 9> CompressedBitSize;
    // Bytes by FT 0 to 15 (0 for the unused FT 9 to 14).
    static const std::array<uint8_t, 16> PackedSizeBandwidth;
    static const std::array<uint8_t, 16> PackedSizeOctet;
    static const std::array<uint8_t, 16> PackedSizeFile;

    explicit AMR_PacketControl(bool wave);

    struct EncoderDeleter {
        void operator()(void* state) const;
    };
    struct DecoderDeleter {
        void operator()(void* state) const;
    };

    // Pending samples of file encoding: channel one, channel two.
    std::array<KPendingSamples<kFrameSamples>, 2> pending;
    std::unique_ptr<void, EncoderDeleter> encoder;
    std::unique_ptr<void, DecoderDeleter> decoder;
    // The library's storage frame of the frame being coded.
    std::array<uint8_t, kMaxStorageBytes> bitstream{};
    // The payload being built.
    std::array<uint8_t, kMaxPayloadBytes> payload{};
    int mode = kamrMR122;
    unsigned lastLength = 32;
    bool octetAligned = false;
    bool twoChannel = false;
    uint8_t channelToggle = 0;
};

class KCodecAMR : public KPacketCodec<KCodecAMR, AMR_PacketControl> {
public:
    static constexpr unsigned kFrameSamples = AMR_PacketControl::kFrameSamples;

    // Packs one frame of 160 samples into a payload; returns its length.
    static unsigned EncodePacket(const short* frame, char* out, Control* c);
    // Unpacks one whole payload (160 samples for speech, none otherwise);
    // returns the payload length it took.
    static unsigned DecodePacket(const char* in, short* out, Control* c);

    static int Encode(const short* in, unsigned n, char* out, unsigned& outBytes, Control& c);
    static int Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples,
                      Control& c);
    static unsigned EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                 KScratchBuffer& scratch);
    static unsigned DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer& scratch);

    static unsigned GetEncodedSize(unsigned n, unsigned& remainder, const Control& c) {
        remainder = n % kFrameSamples;
        return c.lastLength * (n / kFrameSamples);
    }
    static int BlockAlign(const Control&) { return kFrameSamples; }
    // 0 mode set (highest bit), 1 octet-aligned, 2 mode, 3 two-channel files.
    static void SetParam(unsigned param, void* value, Control& c);
};

}  // namespace codec
