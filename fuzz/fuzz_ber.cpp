// The BER codec of the SNMP agent on arbitrary elements: every element of a
// tree is parsed, read as each value type and written as text; the text form
// of an object identifier, as a query gives it, is read too.

#include <exception>

#include "FuzzInput.h"
#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/Parser.h"

using namespace infohub::itut::asn1;

namespace {

// Deeper trees than this are walked no further: the limit is the harness's
// own stack, not the codec's.
constexpr int kMaxDepth = 32;

const Parser kParser;

void ReadValues(const BerNode& node) {
    try {
        Oid oid;
        kParser.DecodeOid(node, oid);
        util::OidToString(oid);
        kParser.EncodeOid(oid);
    } catch (const KBaseException&) {
    }
    try {
        char text[64];
        kParser.DecodeString(node, text, sizeof text);
    } catch (const KBaseException&) {
    }
    try {
        int32_t value = 0;
        kParser.DecodeInteger(node, value, node.tagNumber, node.tagClass);
    } catch (const KBaseException&) {
    }
    try {
        uint32_t value = 0;
        kParser.DecodeUnsigned(node, value, node.tagNumber, node.tagClass);
    } catch (const KBaseException&) {
    }
    try {
        util::ToString(node);
    } catch (const KBaseException&) {
    }
}

void Walk(BerNode& node, int depth) {
    ReadValues(node);
    if (node.primitive || depth >= kMaxDepth) return;
    try {
        for (BerNode& child : kParser.DecodeSequence(node))
            Walk(child, depth + 1);
    } catch (const KBaseException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::vector<uint8_t> rest = input.Rest();
    if (mode & 1) {
        try {
            const std::string text(rest.begin(), rest.end());
            Oid oid = util::StringToOid(rozozi::kstring(text));
            kParser.EncodeOid(oid);
        } catch (const KBaseException&) {
        }
        return 0;
    }
    try {
        BerNode root = kParser.Parse(rest.data(), static_cast<uint32_t>(rest.size()));
        Walk(root, 0);
    } catch (const KBaseException&) {
    }
    return 0;
}
