#pragma once
// The codec object: converts 16-bit linear audio at 8 kHz to and from one
// encoded format, for memory buffers ("stream" coding) and for the data of
// wave and storage files, and answers the values a wave header needs.

#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KMutex.h"  // NonCopyable
#include "ROzozi/kstring.h"
#include "codec/KReader.h"
#include "codec/KWriter.h"

namespace codec {

class KCodec : private ::NonCopyable {
public:
    enum KCodecId : unsigned {
        kcidPCM16 = 0,
        kcidG711A = 1,
        kcidG711U = 2,
        kcidPCM8 = 3,
        kcidPCM11khz = 4,
        kcidGSM = 5,
        kcidDVI4 = 6,
        kcidG729 = 7,
        kcidG729B = 8,
        kcidiLBC = 9,
        kcidAMR = 10,
    };
    static constexpr unsigned kCodecIdCount = 11;

    // Results of Encode and Decode.
    enum KStatus : int {
        kcsDone = 0,
        kcsRoomTooSmall = 1,  // decoding stopped: room left for less than a frame
        kcsNothingDone = 2,   // no input, or a sample count the codec does not take
    };

    virtual ~KCodec() = default;

    // outSamples: on entry the room in out, on return the samples written.
    virtual int Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples) = 0;
    // outBytes: on entry the room in out, on return the bytes written.
    virtual int Encode(const short* in, unsigned inSamples, char* out, unsigned& outBytes) = 0;
    virtual unsigned DecodeFromFile(short* out, unsigned samples, rozozi::KReader* reader) = 0;
    virtual unsigned EncodeToFile(const short* in, unsigned samples, rozozi::KWriter* writer) = 0;
    virtual rozozi::kstring GetCodecName() const = 0;
    virtual unsigned GetEncodedSize(unsigned samples, unsigned& remainder) const = 0;
    virtual int WaveFormatId() const = 0;
    virtual int NumChannels() const = 0;
    virtual int SampleRate() const = 0;
    virtual int ByteRate() const = 0;
    virtual int BlockAlign() const = 0;
    virtual int BitsPerSample() const = 0;
    virtual rozozi::kstring ExtraBytes() const = 0;
    virtual unsigned MilliSize(unsigned ms) const = 0;
    virtual KCodecId CodecId() const = 0;
    virtual bool IsBasicCodec() const = 0;
    virtual void SetParam(unsigned param, void* value) = 0;
};

using KCodecException = KTemplateException<KCodec>;

const char* KCodecIdName(KCodec::KCodecId id);
const char* KStatusName(int status);

// A new codec object for the id; wave asks for the framing of wave files.
std::unique_ptr<KCodec> CreateCodecById(KCodec::KCodecId id, bool wave);
// The same without wave framing; also tells whether an id is supported.
std::unique_ptr<KCodec> QueryCodec(KCodec::KCodecId id);

}  // namespace codec
