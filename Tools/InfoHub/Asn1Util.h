#pragma once
// Text forms of object identifiers and elements, for logs and text queries.

#include "ROzozi/kstring.h"
#include "Tools/InfoHub/Parser.h"

namespace infohub::itut::asn1::util {

Oid StringToOid(const rozozi::kstring& text);
rozozi::kstring OidToString(const Oid& oid);
rozozi::kstring ToString(const BerNode& node);

}  // namespace infohub::itut::asn1::util
