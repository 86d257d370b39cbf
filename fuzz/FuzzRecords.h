#pragma once
// The records that the serialiser targets read: the field kinds of the
// system's messages and the log server's reload message.

#include <cstdint>
#include <memory>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KReloadMessage.h"
#include "ROzozi/kstring.h"

namespace fuzz {

using rozozi::KBufferHolder;
using rozozi::KSerializable;
using rozozi::KSerializer;
using rozozi::kstring;

// The field kinds of the system's messages, in one record.
struct Mixed : KSerializable {
    uint8_t flag = 0;
    uint16_t code = 0;
    uint32_t id = 0;
    kstring name;
    KBufferHolder block;
    kstring tail;
    void Serialize(KSerializer& s) override { s.Field(flag).Field(code).Field(id) & name& block& tail; }
};

struct Texts : KSerializable {
    kstring first;
    kstring second;
    void Serialize(KSerializer& s) override { s& first& second; }
};

struct Blocks : KSerializable {
    KBufferHolder first;
    KBufferHolder second;
    void Serialize(KSerializer& s) override { s& first& second; }
};

// A holder over external memory reads a block only into room it has.
struct External : KSerializable {
    uint8_t room[16] = {};
    KBufferHolder block{room, sizeof room};
    void Serialize(KSerializer& s) override { s& block; }
};

inline std::unique_ptr<KSerializable> MakeRecord(uint8_t kind) {
    switch (kind % 6) {
        case 0: return std::make_unique<Mixed>();
        case 1: return std::make_unique<Texts>();
        case 2: return std::make_unique<Blocks>();
        case 3: return std::make_unique<External>();
        case 4: return std::make_unique<rozozi::KPlainData<kstring>>();
        default: return std::make_unique<KReloadMessage>();
    }
}

}  // namespace fuzz
