#pragma once
// The one implementation of KCodec: a codec type's static coding functions
// applied to the object's own control record. A codec type holds no data;
// its shared DefaultCodec answers the format questions.

#include <typeinfo>
#include <vector>

#include "codec/KCodec.h"

namespace codec {

// The name of a codec type, from its run-time type name without the
// namespace and the leading "K" ("CodecGSM" for KCodecGSM).
rozozi::kstring CodecTypeName(const std::type_info& type);

// A byte buffer that only grows: file coding reuses it from call to call.
class KScratchBuffer {
public:
    char* Get(unsigned size) {
        if (bytes.size() < size)
            bytes.resize(size);
        return bytes.data();
    }

private:
    std::vector<char> bytes;
};

template <typename Codec>
class KCodecHelper final : public KCodec {
public:
    using Control = typename Codec::Control;

    KCodecHelper(KCodecId id, bool wave) : control(wave), codecId(id) {}

    int Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples) override {
        return Codec::Decode(in, inBytes, out, outSamples, control);
    }
    int Encode(const short* in, unsigned inSamples, char* out, unsigned& outBytes) override {
        return Codec::Encode(in, inSamples, out, outBytes, control);
    }
    unsigned DecodeFromFile(short* out, unsigned samples, rozozi::KReader* reader) override {
        if (reader == nullptr)
            return 0;
        return Codec::DecodeFromFile(out, samples, *reader, control, scratch);
    }
    unsigned EncodeToFile(const short* in, unsigned samples, rozozi::KWriter* writer) override {
        if (writer == nullptr)
            return 0;
        return Codec::EncodeToFile(in, samples, *writer, control, scratch);
    }
    rozozi::kstring GetCodecName() const override {
        static const rozozi::kstring name = CodecTypeName(typeid(Codec));
        return name;
    }
    unsigned GetEncodedSize(unsigned samples, unsigned& remainder) const override {
        return Codec::GetEncodedSize(samples, remainder, control);
    }
    int WaveFormatId() const override { return DefaultCodec.WaveFormatId(); }
    int NumChannels() const override { return DefaultCodec.NumChannels(); }
    int SampleRate() const override { return DefaultCodec.SampleRate(); }
    int ByteRate() const override { return Codec::ByteRate(control); }
    int BlockAlign() const override { return Codec::BlockAlign(control); }
    int BitsPerSample() const override { return Codec::BitsPerSample(control); }
    rozozi::kstring ExtraBytes() const override { return DefaultCodec.ExtraBytes(); }
    unsigned MilliSize(unsigned ms) const override {
        unsigned remainder = 0;
        return GetEncodedSize(ms * (static_cast<unsigned>(SampleRate()) / 1000), remainder);
    }
    KCodecId CodecId() const override { return codecId; }
    bool IsBasicCodec() const override { return Codec::kBasic; }
    void SetParam(unsigned param, void* value) override { Codec::SetParam(param, value, control); }

    static const Codec DefaultCodec;

private:
    Control control;
    KScratchBuffer scratch;
    KCodecId codecId;
};

template <typename Codec>
const Codec KCodecHelper<Codec>::DefaultCodec{};

}  // namespace codec
