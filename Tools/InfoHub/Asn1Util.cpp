#include "Tools/InfoHub/Asn1Util.h"

#include <cstring>

namespace infohub::itut::asn1::util {

namespace {

constexpr uint32_t Iso3 = 43;  // X.690 8.19.4: arcs 1 and 3 as one sub-identifier
const char OidPrefix[] = ".1.3";

bool IsApplicationUnsigned(const BerNode& node) {
    // RFC 1155: Counter (1), Gauge (2) and TimeTicks (3) are unsigned.
    return node.tagClass == IdentifierTag::Application && node.tagNumber >= 1 &&
           node.tagNumber <= 3;
}

bool IsStringTag(uint32_t number) {
    return number == tag::BitString || number == tag::OctetString || number == tag::Utf8String ||
           number == tag::UniversalString;
}

rozozi::kstring HexOctets(const BerNode& node) {
    rozozi::kstring text;
    for (uint32_t i = 0; i < node.contentsLength; ++i)
        text.AppendFormat(i ? " %02X" : "%02X", node.Contents()[i]);
    return text;
}

rozozi::kstring NumberText(const BerNode& node) {
    const Parser parser;
    if (IsApplicationUnsigned(node)) {
        uint32_t value = 0;
        parser.DecodeUnsigned(node, value, node.tagNumber, node.tagClass);
        return rozozi::fstring("%u", value);
    }
    int32_t value = 0;
    parser.DecodeInteger(node, value, node.tagNumber, node.tagClass);
    return rozozi::fstring("%d", value);
}

// RFC 2578 7.1.10: Counter64, application tag 6, up to 64 bits unsigned
// (nine octets when the top bit is set). False for contents that do not fit.
constexpr uint32_t Counter64Tag = 6;

bool Counter64Text(const BerNode& node, rozozi::kstring& text) {
    const uint32_t length = node.contentsLength;
    if (length == 0 || length > 9 || (length == 9 && node.Contents()[0] != 0))
        return false;
    unsigned long long value = 0;
    for (uint32_t i = 0; i < length; ++i)
        value = (value << 8) | node.Contents()[i];
    text = rozozi::fstring("%llu", value);
    return true;
}

rozozi::kstring StringText(const BerNode& node) {
    char text[MaxNodeSize + 1];
    Parser().DecodeString(node, text, sizeof text);
    return text;
}

}  // namespace

Oid StringToOid(const rozozi::kstring& text) {
    const size_t prefix = sizeof OidPrefix - 1;
    if (text.compare(0, prefix, OidPrefix) != 0 || (text.size() > prefix && text[prefix] != '.'))
        throw ParserException("Unsupported OID string (should start with .1.3): '%s'",
                              text.c_str());
    Oid oid{Iso3};
    const rozozi::kstring rest = text.substr(prefix);
    for (const rozozi::kstring& piece : rest.split('.', true)) {
        // Read wide so that a value beyond 32 bits is refused, not truncated.
        unsigned long long value = from_string<unsigned long long>(piece, ~0ULL);
        if (value >= 0xFFFFFFFFULL)
            throw ParserException("Invalid value in OID string: '%s'", piece.c_str());
        oid.push_back(static_cast<uint32_t>(value));
    }
    return oid;
}

rozozi::kstring OidToString(const Oid& oid) {
    if (oid.empty())
        throw ParserException("Unsupported OID (should start with .1.3): empty");
    if (oid.front() != Iso3)
        throw ParserException("Unsupported OID (should start with .1.3): 0x%02X", oid.front());
    rozozi::kstring text = OidPrefix;
    for (size_t i = 1; i < oid.size(); ++i)
        text.AppendFormat(".%u", oid[i]);
    return text;
}

rozozi::kstring ToString(const BerNode& node) {
    if (node.tagNumber == tag::Integer || IsApplicationUnsigned(node))
        return NumberText(node);
    if (IsStringTag(node.tagNumber))
        return StringText(node);
    if (node.tagNumber == tag::Null)
        return "";
    rozozi::kstring counter;
    if (node.Is(Counter64Tag, IdentifierTag::Application) && Counter64Text(node, counter))
        return counter;
    if (node.Is(tag::ObjectIdentifier, IdentifierTag::Universal)) {
        Oid oid;
        Parser().DecodeOid(node, oid);
        return OidToString(oid);
    }
    return rozozi::fstring("Unsupported: ID: 0x%02X, tag: 0x%02X, len: %u, data: %s",
                           node.tagNumber, static_cast<unsigned>(node.tagClass),
                           node.contentsLength, HexOctets(node).c_str());
}

}  // namespace infohub::itut::asn1::util
