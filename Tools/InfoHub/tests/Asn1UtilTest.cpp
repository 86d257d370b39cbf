#include <gtest/gtest.h>

#include "BerTestBytes.h"
#include "Tools/InfoHub/Asn1Util.h"

using namespace infohub::itut::asn1;
using infohub::testing::Bytes;

namespace {

std::string OidText(const Oid& oid) {
    std::string text;
    for (uint32_t v : oid)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

template <typename F>
std::string ResultOrError(F f) {
    try {
        return f();
    } catch (const ParserException& e) {
        return e.what();
    }
}

}  // namespace

TEST(OidText, StringToOid) {
    const std::pair<const char*, std::string> cases[] = {
        {".1.3.6.1", "43,6,1"},
        {".1.3", "43"},
        {".1.3.6.1.4.1.32473.2.1.1.1.0", "43,6,1,4,1,32473,2,1,1,1,0"},
        {".1.3..6", "43,6"},
        {".1.3. 6 .\t1.", "43,6,1"},
        {".1.3.0x10.010", "43,16,8"},
        {".1.3.12abc", "43,12"},
        {".1.3.4294967294", "43,4294967294"},
        {" .1.3.6", "Unsupported OID string (should start with .1.3): ' .1.3.6'"},
        {".1.30", "Unsupported OID string (should start with .1.3): '.1.30'"},
        {".1.2.6", "Unsupported OID string (should start with .1.3): '.1.2.6'"},
        {"", "Unsupported OID string (should start with .1.3): ''"},
        {".1.3.x", "Invalid value in OID string: 'x'"},
        {".1.3.6. x1 ", "Invalid value in OID string: 'x1'"},
        {".1.3.4294967295", "Invalid value in OID string: '4294967295'"},
        {".1.3.4294967296", "Invalid value in OID string: '4294967296'"},
        {".1.3.-1", "Invalid value in OID string: '-1'"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ResultOrError([&] { return OidText(util::StringToOid(text)); }), expected)
            << text;
}

TEST(OidText, OidToString) {
    const std::pair<Oid, std::string> cases[] = {
        {{43, 6, 1}, ".1.3.6.1"},
        {{43}, ".1.3"},
        {{43, 6, 1, 4, 1, 32473, 4294967295u}, ".1.3.6.1.4.1.32473.4294967295"},
        {{44, 1}, "Unsupported OID (should start with .1.3): 0x2C"},
        {{}, "Unsupported OID (should start with .1.3): empty"},
    };
    for (const auto& [oid, expected] : cases)
        EXPECT_EQ(ResultOrError([&] { return std::string(util::OidToString(oid)); }), expected);
}

TEST(OidText, ElementToString) {
    const std::pair<Bytes, std::string> cases[] = {
        {{0x02, 0x01, 0xFF}, "-1"},
        {{0x82, 0x01, 0x07}, "7"},
        {{0x41, 0x05, 0x00, 0xB2, 0xD0, 0x5E, 0x00}, "3000000000"},  // Counter32
        {{0x42, 0x01, 0xFF}, "255"},                                 // Gauge32
        {{0x43, 0x02, 0x30, 0x39}, "12345"},                         // TimeTicks
        {{0x04, 0x03, 'a', 'b', 'c'}, "abc"},
        {{0x0C, 0x02, 'h', 'i'}, "hi"},
        {{0x04, 0x00}, ""},
        {{0x05, 0x00}, ""},
        {{0x06, 0x03, 0x2B, 0x06, 0x01}, ".1.3.6.1"},
        // Counter64 (application 6) is a number, not an object identifier.
        {{0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "18446744073709551615"},
        {{0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, "4294967296"},
        {{0x46, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
         "Unsupported: ID: 0x06, tag: 0x01, len: 9, data: 01 00 00 00 00 00 00 00 00"},
        {{0x40, 0x04, 0x7F, 0x00, 0x00, 0x01},
         "Unsupported: ID: 0x00, tag: 0x01, len: 4, data: 7F 00 00 01"},
        {{0x01, 0x01, 0xFF}, "Unsupported: ID: 0x01, tag: 0x00, len: 1, data: FF"},
    };
    const Parser parser;
    for (const auto& [bytes, expected] : cases) {
        BerNode node = parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(std::string(util::ToString(node)), expected);
    }
}
