#include "codec/KCodecAMR.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

#include "codec/KCodecLog.h"

namespace codec {

const std::array<uint16_t, 9> AMR_PacketControl::CompressedBitSize = {95,  103, 118, 134, 148,
                                                                      159, 204, 244, 39};
const std::array<uint8_t, 16> AMR_PacketControl::PackedSizeBandwidth = {
    14, 15, 16, 18, 20, 22, 27, 32, 7, 0, 0, 0, 0, 0, 0, 2};
const std::array<uint8_t, 16> AMR_PacketControl::PackedSizeOctet = {14, 15, 17, 19, 21, 22, 28, 33,
                                                                    7,  0,  0,  0,  0,  0,  0,  2};
const std::array<uint8_t, 16> AMR_PacketControl::PackedSizeFile = {13, 14, 16, 18, 20, 21, 27, 32,
                                                                   6,  0,  0,  0,  0,  0,  0,  1};

const char* KAMRFrameTypeName(int ft) {
    static const char* const kNames[16] = {
        "4.75 kbit/s", "5.15 kbit/s", "5.90 kbit/s", "6.70 kbit/s", "7.40 kbit/s", "7.95 kbit/s",
        "10.2 kbit/s", "12.2 kbit/s", "SID",         "invalid",     "invalid",     "invalid",
        "invalid",     "invalid",     "invalid",     "no data"};
    return (ft >= 0 && ft < 16) ? kNames[ft] : "invalid";
}

namespace {

constexpr unsigned kSIDParameterBits = 35;
constexpr unsigned kHeaderBits = 8;       // storage header byte
constexpr unsigned kBandwidthStart = 10;  // CMR (4) and ToC (6)
constexpr unsigned kOctetStart = 16;      // CMR byte and ToC byte
constexpr uint8_t kNoModeRequest = 0xF0;  // CMR 15

bool GetBit(const uint8_t* bytes, unsigned i) {
    return (bytes[i >> 3] >> (7 - (i & 7))) & 1;
}

void SetBit(uint8_t* bytes, unsigned i, bool bit) {
    if (bit)
        bytes[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
}

void CopyBits(const uint8_t* src, unsigned from, uint8_t* dst, unsigned to, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        SetBit(dst, to + i, GetBit(src, from + i));
}

bool IsSpeech(int ft) {
    return ft >= kamrMR475 && ft <= kamrMR122;
}

int CheckFrameType(int ft) {
    if (ft > kamrSID && ft < kamrNoData) {
        CodecLogger().Warning("AMR frame refused: frame type %d is not defined", ft);
        throw KCodecException("AMR invalid packet received (ft = %hhd)",
                              static_cast<signed char>(ft));
    }
    return ft;
}

// One frame as the library coded it.
struct KAMRFrame {
    int ft;
    bool sti;             // SID update
    const uint8_t* bits;  // speech or SID bits, most significant first
};

KAMRFrame EncodeFrame(const short* samples, AMR_PacketControl& c) {
    c.bitstream.fill(0);
    int result = Encoder_Interface_Encode(c.encoder.get(), static_cast<Mode>(c.mode), samples,
                                          c.bitstream.data(), 0);
    if (result <= 0)
        throw KCodecException("AMR encoding failed (%d)", result);
    KAMRFrame frame{(c.bitstream[0] >> 3) & 0x0F, false, c.bitstream.data() + 1};
    if (frame.ft == kamrSID)
        frame.sti = GetBit(frame.bits, kSIDParameterBits);
    if (!IsSpeech(frame.ft) && frame.ft != kamrSID)
        frame.ft = kamrNoData;
    return frame;
}

// The frame's bits from bit `start` of out (TS 26.101 order, which the
// library's storage frames already have); the SID carries the mode in use.
void PackBits(const KAMRFrame& frame, int mode, uint8_t* out, unsigned start) {
    if (IsSpeech(frame.ft)) {
        CopyBits(frame.bits, 0, out, start, AMR_PacketControl::CompressedBitSize[frame.ft]);
    } else if (frame.ft == kamrSID) {
        CopyBits(frame.bits, 0, out, start, kSIDParameterBits);
        SetBit(out, start + kSIDParameterBits, frame.sti);
        for (unsigned b = 0; b < 3; ++b)
            SetBit(out, start + kSIDParameterBits + 1 + b, (mode >> (2 - b)) & 1);
    }
}

unsigned PayloadSize(int ft, bool octetAligned) {
    return octetAligned ? AMR_PacketControl::PackedSizeOctet[ft]
                        : AMR_PacketControl::PackedSizeBandwidth[ft];
}

unsigned BuildPayload(const KAMRFrame& frame, AMR_PacketControl& c) {
    uint8_t* out = c.payload.data();
    unsigned size = PayloadSize(frame.ft, c.octetAligned);
    std::memset(out, 0, c.payload.size());
    out[0] = kNoModeRequest;
    const unsigned toc = (static_cast<unsigned>(frame.ft) << 1) | 1;  // F 0, FT, Q 1
    if (c.octetAligned) {
        out[1] = static_cast<uint8_t>(toc << 2);
        PackBits(frame, c.mode, out, kOctetStart);
    } else {
        out[0] |= static_cast<uint8_t>(toc >> 2);
        out[1] = static_cast<uint8_t>((toc & 3) << 6);
        PackBits(frame, c.mode, out, kBandwidthStart);
    }
    return size;
}

// The table of contents of a payload.
struct KPayloadHead {
    int cmr;
    int ft;
    bool quality;
    unsigned size;
    unsigned start;
};

KPayloadHead ReadHead(const uint8_t* in, bool octetAligned) {
    unsigned toc = octetAligned ? in[1] >> 2 : ((in[0] & 0x0F) << 2) | (in[1] >> 6);
    int ft = CheckFrameType((toc >> 1) & 0x0F);
    return {in[0] >> 4, ft, (toc & 1) != 0, PayloadSize(ft, octetAligned),
            octetAligned ? kOctetStart : kBandwidthStart};
}

// Decodes a speech storage frame held in c.bitstream.
void DecodeStorage(AMR_PacketControl& c, bool good, short* out) {
    Decoder_Interface_Decode(c.decoder.get(), c.bitstream.data(), out, good ? 0 : 1);
}

}  // namespace

void AMR_PacketControl::EncoderDeleter::operator()(void* state) const {
    Encoder_Interface_exit(state);
}
void AMR_PacketControl::DecoderDeleter::operator()(void* state) const {
    Decoder_Interface_exit(state);
}

AMR_PacketControl::AMR_PacketControl(bool wave) {
    // Voice activity detection for streams only: files keep every frame.
    encoder.reset(Encoder_Interface_init(wave ? 0 : 1));
    if (!encoder)
        throw KCodecException("AMR encoder initialization fail (%d)", -1);
    decoder.reset(Decoder_Interface_init());
    if (!decoder)
        throw KCodecException("AMR decoder initialization fail (%d)", -1);
}

unsigned KCodecAMR::EncodePacket(const short* frame, char* out, Control* c) {
    KAMRFrame coded = EncodeFrame(frame, *c);
    unsigned size = BuildPayload(coded, *c);
    std::memcpy(out, c->payload.data(), size);
    c->lastLength = size;
    return size;
}

unsigned KCodecAMR::DecodePacket(const char* in, short* out, Control* c) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    KPayloadHead head = ReadHead(bytes, c->octetAligned);
    c->bitstream.fill(0);
    c->bitstream[0] = static_cast<uint8_t>((head.ft << 3) | (head.quality ? 0x04 : 0));
    if (IsSpeech(head.ft)) {
        CopyBits(bytes, head.start, c->bitstream.data(), kHeaderBits,
                 AMR_PacketControl::CompressedBitSize[head.ft]);
    } else if (head.ft == kamrSID) {
        unsigned modeBit = head.start + kSIDParameterBits + 1;
        c->mode = (GetBit(bytes, modeBit) << 2) | (GetBit(bytes, modeBit + 1) << 1) |
                  GetBit(bytes, modeBit + 2);
    }
    // The peer's mode request, else the mode of its speech.
    if (head.ft != kamrSID) {
        if (head.cmr < 8) {
            c->mode = head.cmr;
        } else if (IsSpeech(head.ft)) {
            c->mode = head.ft;
        }
    }
    c->lastLength = head.size;
    if (IsSpeech(head.ft))
        DecodeStorage(*c, head.quality, out);
    return head.size;
}

int KCodecAMR::Encode(const short* in, unsigned n, char* out, unsigned& outBytes, Control& c) {
    if (n != kFrameSamples)
        return KCodec::kcsNothingDone;
    outBytes = EncodePacket(in, out, &c);
    return KCodec::kcsDone;
}

int KCodecAMR::Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples,
                      Control& c) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    const unsigned room = outSamples;
    unsigned written = 0;
    unsigned used = 0;
    while (inBytes - used >= 2 && room - written >= kFrameSamples) {
        KPayloadHead head = ReadHead(bytes + used, c.octetAligned);
        if (inBytes - used < head.size)
            break;  // not whole: not unpacked
        used += DecodePacket(in + used, out + written, &c);
        if (IsSpeech(head.ft))
            written += kFrameSamples;
    }
    outSamples = written;
    return KCodec::kcsDone;
}

unsigned KCodecAMR::EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                 KScratchBuffer&) {
    auto& pending = c.pending[(c.twoChannel && c.channelToggle) ? 1 : 0];
    unsigned written = 0;
    unsigned used = 0;
    while (pending.count + (n - used) >= kFrameSamples) {
        const short* samples = in + used;
        if (pending.count > 0 || n - used < kFrameSamples) {
            used += pending.Append(in + used, kFrameSamples - pending.count);
            samples = pending.samples.data();
        } else {
            used += kFrameSamples;
        }
        pending.count = 0;
        KAMRFrame coded = EncodeFrame(samples, c);
        uint8_t* frame = c.payload.data();
        std::memset(frame, 0, c.payload.size());
        frame[0] = static_cast<uint8_t>((coded.ft << 3) | 0x04);
        PackBits(coded, c.mode, frame, kHeaderBits);
        unsigned size = AMR_PacketControl::PackedSizeFile[coded.ft];
        if (!writer.Write(frame, size))
            return 0;
        written += size;
    }
    pending.Append(in + used, n - used);
    if (c.twoChannel)
        c.channelToggle ^= 1;
    return written;
}

unsigned KCodecAMR::DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer&) {
    unsigned produced = 0;
    bool decodedAny = false;
    for (unsigned f = 0; f < n / kFrameSamples; ++f) {
        uint8_t* frame = c.bitstream.data();
        if (rozozi::ReadFully(reader, frame, 1) != 1)
            break;
        int ft = CheckFrameType((frame[0] >> 3) & 0x0F);
        unsigned rest = AMR_PacketControl::PackedSizeFile[ft] - 1u;
        if (rozozi::ReadFully(reader, frame + 1, rest) != rest)
            break;
        short* samples = out + produced;
        if (IsSpeech(ft)) {
            frame[0] |= 0x04;  // the storage Q bit is not trusted: good speech
            DecodeStorage(c, true, samples);
            decodedAny = true;
        } else if (decodedAny) {
            // No speech in this frame: the last decoded frame again.
            std::memcpy(samples, samples - kFrameSamples, kFrameSamples * sizeof(short));
        } else {
            std::memset(samples, 0, kFrameSamples * sizeof(short));
        }
        produced += kFrameSamples;
    }
    return produced;
}

void KCodecAMR::SetParam(unsigned param, void* value, Control& c) {
    if (value == nullptr)
        return;
    const uint8_t b = *static_cast<const uint8_t*>(value);
    switch (param) {
        case 0:
            for (int bit = 7; bit >= 0; --bit) {
                if (b & (1u << bit)) {
                    c.mode = bit;
                    break;
                }
            }
            break;
        case 1:
            c.octetAligned = b != 0;
            break;
        case 2:
            if (b <= kamrMR122) {
                c.mode = b;
            } else {
                CodecLogger().Warning("AMR mode %u refused: modes are 0 to 7", b);
            }
            break;
        case 3:
            c.twoChannel = b != 0;
            break;
        default:
            break;
    }
}

}  // namespace codec
