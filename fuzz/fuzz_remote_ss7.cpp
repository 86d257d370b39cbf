// The bodies of the remote SS7 link's messages (comm module 6) as the far
// end sends them: the first byte picks the receiving side (the SS7 server or
// its client) and the message code, the rest is the envelope's payload. The
// body is read into the record the receiving handler reads for that code
// (API command parameters, API event, query, enable-link value, signal unit
// or channel status bytes, a query's answer text) and written again.
// Invariants: a body that was read writes bytes that read back the same;
// the parameters of a command or an event are handed on only in the code's
// own form, a block of exactly its fixed size or a NUL-terminated text
// (ReceivedParams), and every byte handed on lies within what was read.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "VX9/VX9Remote/KVX9RMessages.h"

namespace {

using namespace vx9rcomm;

// API codes of both kinds (text and binary parameters) and the link's own
// functions.
const uint16_t kCodes[] = {1,   2,   3,   5,   7,   8,   9,   11,  13,  14,  15,
                           16,  17,  18,  19,  23,  30,  42,  96,  115, 125, 128,
                           144, 179, 209, 210, RF_CONFIGURE, RF_ENABLE_LINK, RF_CHANNEL_STATUS,
                           RF_QUERY_INFORMATION, RF_TRANSMISSION_REQUEST, RF_SIGNAL_UNIT,
                           RF_SIGNAL_UNIT_IN_ERROR, RF_LINK_ACTIVATE, RF_LINK_DEACTIVATE,
                           RF_TRANSMIT_SU};

volatile unsigned gSink;

void Touch(const void* bytes, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<const uint8_t*>(bytes)[i];
    gSink = sum;
}

// What the receiving handler hands on of the parameters: refused, or bytes
// of the code's form within the body.
template <typename Owner>
void CheckParams(const KParams<Owner>& params, unsigned code, unsigned fixedSize) {
    const void* handed;
    try {
        handed = ReceivedParams(params, code, fixedSize);
    } catch (const KCommError&) {
        return;
    }
    if (fixedSize) {
        if (!params.binary || params.block.GetSize() != fixedSize || handed != params.block.GetData())
            abort();
        Touch(handed, fixedSize);
    } else {
        if (params.binary)
            abort();
        Touch(handed, strlen(static_cast<const char*>(handed)) + 1);
    }
}

fuzz::KRecordMaker MakerOf(bool toServer, uint16_t code) {
    if (code < kFirstFunction)
        return toServer ? fuzz::Makers<KParams<KCommand>>()[0] : fuzz::Makers<KEvent>()[0];
    switch (code) {
        case RF_ENABLE_LINK:
            return toServer ? fuzz::Makers<rozozi::KPlainData<uint32_t>>()[0]
                            : fuzz::Makers<rozozi::KEmptyData>()[0];
        case RF_QUERY_INFORMATION:
            return toServer ? fuzz::Makers<KQuery>()[0]
                            : fuzz::Makers<rozozi::KPlainData<rozozi::kstring>>()[0];
        case RF_SIGNAL_UNIT:
        case RF_CHANNEL_STATUS:
        case RF_TRANSMIT_SU:
            return fuzz::Makers<rozozi::KBufferHolder>()[0];
        default:
            return fuzz::Makers<rozozi::KEmptyData>()[0];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t pick = input.Byte();
    const bool toServer = pick & 0x80;
    const uint16_t code = kCodes[(pick & 0x7F) % (sizeof kCodes / sizeof kCodes[0])];
    const std::vector<uint8_t> payload = input.Rest();
    std::unique_ptr<rozozi::KSerializable> record = fuzz::RoundTrip(MakerOf(toServer, code), payload);
    if (!record)
        return 0;
    if (auto* params = dynamic_cast<KParams<KCommand>*>(record.get()))
        CheckParams(*params, code, KCommand::GetFixedSize(code, 0));
    else if (auto* event = dynamic_cast<KEvent*>(record.get()))
        CheckParams(event->params, code, KEvent::GetFixedSize(code));
    else if (auto* bytes = dynamic_cast<rozozi::KBufferHolder*>(record.get()))
        Touch(bytes->GetData(), bytes->GetSize());
    else if (auto* query = dynamic_cast<KQuery*>(record.get()))
        Touch(query->query.c_str(), query->query.size() + 1);
    return 0;
}
