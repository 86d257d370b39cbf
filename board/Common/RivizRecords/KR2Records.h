#pragma once
// The records of the R2 signalling that a module runs itself: the call the
// host asks for (R2_MAKE_CALL) and what the module reports of its calls.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/kstring.h"

namespace KRiviz {

class KR2MakeCall : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring calling;  // central-office prefix and origin number
    rozozi::kstring called;   // at most 20 characters of 0-9, * and #
    uint8_t category = 0;
};

class KR2Notify : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override { s.Field(value).Field(flag); }
    uint32_t value = 0;
    uint8_t flag = 0;
};

// R2_NEW_CALL: the caller's category and flag, then both numbers.
class KR2NotifyNewCall : public KR2Notify {
public:
    void Serialize(rozozi::KSerializer& s) override;
    rozozi::kstring called;
    rozozi::kstring calling;
};

class KR2DbgLog : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override;
    uint8_t level = 0;
    uint8_t text = 0;
    uint8_t value = 0;
    uint8_t hasValue = 0;
};

}  // namespace KRiviz
