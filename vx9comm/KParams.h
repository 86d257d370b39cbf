#pragma once
// The parameters of a request, an event or an SS7 message on the wire: a
// flag, then either a byte block of the code's fixed size or a text. The
// record type T gives the fixed size of each code (T::GetFixedSize); a code
// of fixed size 0 has text parameters.
//
// Wire form: u8 has_block (1: block, 0: text), then the block (u32 size +
// bytes) or the text (u32 length with its NUL + characters + NUL).

#include <cstddef>
#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

namespace vx9comm {

// One row of a fixed-size table: a code of binary parameters, its name in
// the API and its block size.
struct KFixedSizeRow {
    unsigned int code;
    const char* name;
    unsigned int size;
};

// The block size of a code in a table, 0 (text parameters) when absent.
template <size_t N>
unsigned int FixedSizeOf(const KFixedSizeRow (&table)[N], unsigned int code) {
    for (const KFixedSizeRow& row : table)
        if (row.code == code)
            return row.size;
    return 0;
}

// The tag of the protocol's own exceptions.
struct vx9comm_Error {};
using KProtocolError = KTemplateException<vx9comm_Error>;

template <typename T>
class KParams : public rozozi::KSerializable {
public:
    KParams() = default;
    // Throws KProtocolError for a null pointer to a code of fixed size.
    KParams(unsigned int code, const void* data, int size) { Build(code, data, size); }

    // A block of exactly the code's fixed size copied from data, or the
    // NUL-terminated text at data; a null pointer gives an empty text for a
    // code of text parameters and is refused for one of fixed size.
    void Build(unsigned int code, const void* data, int size) {
        const unsigned int fixed = T::GetFixedSize(code, size);
        if (!data && fixed != 0)
            throw KProtocolError("Invalid data or size (%X, %p, %d)", code, data, int(fixed));
        hasBlock = data && fixed != 0;
        if (hasBlock) {
            block.Assign(data, fixed);
            text.clear();
        } else {
            block.Allocate(0);
            text = data ? static_cast<const char*>(data) : "";
        }
    }

    void Serialize(rozozi::KSerializer& s) override {
        uint8_t flag = hasBlock ? 1 : 0;
        s.Field(flag);
        if (s.In())
            hasBlock = flag == 1;
        if (hasBlock)
            s & block;
        else
            s & text;
    }

    bool HasBlock() const { return hasBlock; }
    const rozozi::KBufferHolder& Block() const { return block; }
    const rozozi::kstring& Text() const { return text; }

    // The parameters as a receiver hands them on: the block's bytes, or the
    // text's characters with its NUL.
    const void* Data() const {
        return hasBlock ? static_cast<const void*>(block.GetData()) : text.c_str();
    }
    unsigned int Size() const {
        return hasBlock ? block.GetSize() : static_cast<unsigned int>(text.size()) + 1;
    }

private:
    bool hasBlock = false;
    rozozi::KBufferHolder block;
    rozozi::kstring text;
};

}  // namespace vx9comm
