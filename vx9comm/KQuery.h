#pragma once
// The payload of a text query (code 0xF004): the query text and the size of
// the answer buffer the server allocates.
//
// Wire form: the query as a kstring, then u32 answer size.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/kstring.h"

namespace vx9comm {

class KQuery : public rozozi::KSerializable {
public:
    static constexpr uint32_t DefaultAnswerSize = 1024;

    KQuery() = default;
    explicit KQuery(const rozozi::kstring& text, uint32_t size = DefaultAnswerSize)
        : query(text), answerSize(size) {}

    void Serialize(rozozi::KSerializer& s) override {
        s & query;
        s.Field(answerSize);
    }

    rozozi::kstring query;
    uint32_t answerSize = DefaultAnswerSize;
};

}  // namespace vx9comm
