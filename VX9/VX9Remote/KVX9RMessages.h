#pragma once
// The bodies of the remote SS7 link's messages. Every message is a comm
// envelope of module 6: codes below 0xF001 carry API commands (client to
// server) and API events (server to client) under their API code, codes
// 0xF001 to 0xF00A the link's own functions. Fields are packed in host
// (little-endian) order by the comm serializer, without tags.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

namespace vx9rcomm {

constexpr uint8_t kModule = 6;

enum KRemoteFunction : uint16_t {
    RF_CONFIGURE = 0xF001,
    RF_ENABLE_LINK = 0xF002,
    RF_CHANNEL_STATUS = 0xF003,
    RF_QUERY_INFORMATION = 0xF004,
    RF_TRANSMISSION_REQUEST = 0xF005,
    RF_SIGNAL_UNIT = 0xF006,
    RF_SIGNAL_UNIT_IN_ERROR = 0xF007,
    RF_LINK_ACTIVATE = 0xF008,
    RF_LINK_DEACTIVATE = 0xF009,
    RF_TRANSMIT_SU = 0xF00A,
};

// The first link function code: everything below is an API command or event.
constexpr uint16_t kFirstFunction = RF_CONFIGURE;

// Tag of the senders' exception for a binary code without parameters.
struct vx9comm_Error {};
using KCommError = KTemplateException<vx9comm_Error>;

// The answer buffer size a client asks of the server, and the largest a
// server accepts from a peer (a received byte buffer's own limit).
constexpr uint32_t kQueryAnswerSize = 1024;
constexpr uint32_t kMaxQueryAnswerSize = rozozi::KBufferHolder::MaxSize;

struct KCommand {
    // Bytes of the binary block of a command code; 0: text parameters.
    static unsigned GetFixedSize(unsigned code, unsigned unused);
};

struct KEventTag;

// The parameters of a command or an event: a binary flag, then the block
// (flag 1) or the key="value" text (flag 0; absent text as the empty
// string). The type argument only names what the parameters belong to.
template <typename Owner>
class KParams : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override {
        s.Field(binary);
        if (binary)
            s& block;
        else
            s& text;
    }
    uint8_t binary = 0;
    rozozi::KBufferHolder block;
    rozozi::kstring text;
};

// An API event; code, device and channel travel in the envelope.
class KEvent : public rozozi::KSerializable {
public:
    static unsigned GetFixedSize(unsigned code);
    void Serialize(rozozi::KSerializer& s) override {
        s.Field(objectType).Field(addInfo).Field(objectInfo);
        params.Serialize(s);
    }
    uint32_t objectType = 0;
    uint32_t addInfo = 0;
    uint32_t objectInfo = 0;
    KParams<KEvent> params;
};

class KQuery : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override {
        s& query;
        s.Field(size);
    }
    rozozi::kstring query;
    uint32_t size = kQueryAnswerSize;
};

// Fills params from a parameter pointer as the code's fixed size says:
// exactly size bytes of a binary block, else the NUL-terminated text.
// Throws KCommError for a binary code without parameters.
template <typename Owner>
void FillParams(KParams<Owner>& params, unsigned code, unsigned size, const void* pointer) {
    if (size) {
        if (!pointer)
            throw KCommError("Invalid data or size (%X, %p, %d)", code, pointer,
                             static_cast<int>(size));
        params.binary = 1;
        params.block = rozozi::KBufferHolder(const_cast<void*>(pointer), size);
    } else {
        params.binary = 0;
        params.text = pointer ? static_cast<const char*>(pointer) : "";
    }
}

// The parameters of a received command or event, as they are handed on:
// the block, of exactly the code's fixed size, or the NUL-terminated text of
// a code without one. A peer's body of the other form, or a block of another
// size, would have the receiver read past the bytes that came: it throws
// KCommError.
template <typename Owner>
const void* ReceivedParams(const KParams<Owner>& params, unsigned code, unsigned fixedSize) {
    if (!fixedSize) {
        if (params.binary)
            throw KCommError("Binary parameters for text code %X", code);
        return params.text.c_str();
    }
    if (!params.binary || params.block.GetSize() != fixedSize)
        throw KCommError("Parameters of code %X are not its %u bytes", code, fixedSize);
    return params.block.GetData();
}

}  // namespace vx9rcomm
