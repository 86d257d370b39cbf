// The client's audio stream records as the media server sends them: the
// STREAM_START answer and the audio packets of the stream. The first byte
// picks the record, the rest is its payload. A payload is refused or read
// within its bytes, a record that was read writes bytes that read back into
// the same bytes, and an answer's codec gives a stream codec or is refused.

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "client/KAudioPacket.h"

using rozozi::KSerializable;

namespace {

std::unique_ptr<KSerializable> Make(uint8_t kind) {
    if (kind & 1) return std::make_unique<hmp::KAudioPacket>();
    return std::make_unique<hmp::KStreamingConnectionInfo>();
}

std::vector<uint8_t> Written(KSerializable& record) {
    rozozi::KBufferHolder holder;
    holder.Build(record);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

void CheckCodec(uint32_t codec) {
    try {
        const hmp::KStreamCodec stream(codec);
        if (codec > 3 || stream.packetAudioSize != stream.sampleWidth * hmp::KSpecs::PacketSamples) abort();
    } catch (const std::exception&) {
        if (codec <= 3) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t kind = input.Byte();
    const std::vector<uint8_t> body = input.Rest();
    std::unique_ptr<KSerializable> record = Make(kind);
    try {
        rozozi::KBufferSerializer::Deserialize(*record, body.data(), body.size());
    } catch (const std::exception&) {
        return 0;  // refused: the bytes do not hold the record
    }
    if (auto* info = dynamic_cast<hmp::KStreamingConnectionInfo*>(record.get())) CheckCodec(info->codec);
    const std::vector<uint8_t> once = Written(*record);
    std::unique_ptr<KSerializable> again = Make(kind);
    rozozi::KBufferSerializer::Deserialize(*again, once.data(), once.size());
    if (Written(*again) != once) abort();
    return 0;
}
