#include "ss7/mtp3/KPointCode.h"

#include <tuple>

#include "ROzozi/KBaseException.h"
#include "ss7/KQuery.h"

bool KPointCode::operator>(const KPointCode& other) const {
    return std::tie(first, middle, last) > std::tie(other.first, other.middle, other.last);
}

int KPointCode::QueryPointCode(const char* query, char* answer, unsigned size) const {
    const std::string key = query::KQuery(query ? query : "").head;
    const uint8_t* number = key == "first"    ? &first
                            : key == "middle" ? &middle
                            : key == "last"   ? &last
                                              : nullptr;
    return number ? query::Answer(answer, size, std::to_string(*number)) : 1;
}

rozozi::kstring ToString(const KPointCode& pointCode) {
    return rozozi::fstring("%s(%d.%d.%d)", pointCode.name.c_str(), pointCode.first,
                           pointCode.middle, pointCode.last);
}

rozozi::kstring ToDashedString(const KPointCode& pointCode) {
    return rozozi::fstring("%d-%d-%d", pointCode.first, pointCode.middle, pointCode.last);
}

int MTP3RoutingLabel::Encode(unsigned char* out) const {
    ToIsup().Encode(out);
    return int(kOctets);
}

void MTP3RoutingLabel::Decode(const unsigned char* in) {
    if (!in)
        throw KBaseException("data==NULL in %s", "Decode");
    *this = MTP3RoutingLabel(ISUPRoutingLabel::Decode(in));
}

rozozi::kstring ToString(const MTP3RoutingLabel& label) {
    return rozozi::fstring("opc:%s dpc:%s sls:%d", ToString(label.opc).c_str(),
                           ToString(label.dpc).c_str(), label.sls);
}
