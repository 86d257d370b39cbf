#pragma once
// The family of the frame codecs: stream encoding collects samples into
// whole frames (the rest waits for the next call), stream decoding takes
// whole frames while the output has room for them. The codec type supplies
// FrameSamples, FrameBytes, EncodePacket and DecodePacket over its control
// record, whose `pending` holds the samples between calls.

#include <cstdint>

#include "codec/KCodecHelper.h"
#include "codec/KCodecInterface.h"

namespace codec {

template <typename Codec, typename ControlT>
class KPacketCodec : public KCodecInterface {
public:
    using Control = ControlT;
    static constexpr bool kBasic = false;

    static int Encode(const short* in, unsigned n, char* out, unsigned& outBytes, Control& c) {
        if (static_cast<int>(n) <= 0) {
            outBytes = 0;
            return KCodec::kcsNothingDone;
        }
        const unsigned frame = FrameSamplesChecked(c);
        const unsigned bytes = Codec::FrameBytes(c);
        auto& pending = c.pending;
        unsigned produced = 0;
        while (n > 0) {
            if (pending.count == 0 && n >= frame) {
                // Whole frames straight from the caller's buffer.
                Codec::EncodePacket(in, out + produced, &c);
                in += frame;
                n -= frame;
                produced += bytes;
                continue;
            }
            unsigned taken = pending.Append(in, std::min(n, frame - pending.count));
            in += taken;
            n -= taken;
            if (pending.count == frame) {
                Codec::EncodePacket(pending.samples.data(), out + produced, &c);
                pending.count = 0;
                produced += bytes;
            }
        }
        outBytes = produced;
        return produced == 0 ? KCodec::kcsNothingDone : KCodec::kcsDone;
    }

    static int Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples,
                      Control& c) {
        const unsigned frame = FrameSamplesChecked(c);
        const unsigned bytes = Codec::FrameBytes(c);
        unsigned room = outSamples;
        unsigned written = 0;
        while (inBytes >= bytes && room - written >= frame) {
            Codec::DecodePacket(in, out + written, &c);
            in += bytes;
            inBytes -= bytes;
            written += frame;
        }
        outSamples = written;
        bool frameLeft = inBytes >= bytes;
        return (frameLeft && room > written) ? KCodec::kcsRoomTooSmall : KCodec::kcsDone;
    }

    static unsigned GetEncodedSize(unsigned n, unsigned& remainder, const Control& c) {
        const unsigned frame = Codec::FrameSamples(c);
        if (frame == 0) {
            remainder = n;
            return 0;
        }
        remainder = n % frame;
        return Codec::FrameBytes(c) * (n / frame);
    }

    static int ByteRate(const Control&) { return 0; }
    static int BitsPerSample(const Control&) { return 0; }
    static void SetParam(unsigned, void*, Control&) {}

private:
    static unsigned FrameSamplesChecked(const Control& c) {
        unsigned frame = Codec::FrameSamples(c);
        if (frame == 0 || frame > Control::kPendingCapacity) {
            throw KCodecException("Invalid frame size %u for stream coding", frame);
        }
        return frame;
    }
};

}  // namespace codec
