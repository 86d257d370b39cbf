#include "board/Common/RivizRecords/KR2Records.h"

namespace KRiviz {

void KR2MakeCall::Serialize(rozozi::KSerializer& s) {
    s& calling& called;
    s.Field(category);
}

void KR2NotifyNewCall::Serialize(rozozi::KSerializer& s) {
    KR2Notify::Serialize(s);
    s& called& calling;
}

void KR2DbgLog::Serialize(rozozi::KSerializer& s) {
    s.Field(level).Field(text).Field(value).Field(hasValue);
}

}  // namespace KRiviz
