// The wire rules that every gateway record follows: strings, lists and
// their limits, bounded reading.

#include <stdexcept>

#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"
#include "voip/Records/tests/KVoIPRecordTestSupport.h"

namespace recordtest {
namespace {

std::string Refusal(const Bytes& bytes, rozozi::KSerializable& record) {
    try {
        rozozi::KBufferSerializer::Deserialize(record, bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(KVoIPWireRules, Strings) {
    voip::KVoIPMessageMsg empty;
    EXPECT_EQ(Write(empty), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00}));

    std::string longest(2047, 'a');
    voip::KVoIPMessageMsg full;
    full.data = longest;
    Bytes wire = Write(full);
    EXPECT_EQ(wire, Bytes(KWire().Str(longest)));
    EXPECT_EQ(Read<voip::KVoIPMessageMsg>(wire).data, longest);

    voip::KVoIPMessageMsg tooLong;
    EXPECT_EQ(Refusal(KWire().Str(std::string(2048, 'a')), tooLong),
              "cannot serialize string bigger than KMAX_STRING_SIZE(2048)");
}

TEST(KVoIPWireRules, ListLimits) {
    voip::KVoIPSendHeaderExtensionsMsg over;
    over.header_extensions.resize(10001);
    rozozi::KBufferSerializer writer;
    try {
        over.Serialize(writer);
        FAIL() << "10001 elements were written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot serialize vector bigger than KMAX_VECTOR_SIZE(10000)");
    }
    ASSERT_EQ(writer.Written(), 4u);  // the count went out first
    EXPECT_EQ(Bytes(writer.GetHolder().GetData(), writer.GetHolder().GetData() + 4),
              (Bytes{0x11, 0x27, 0x00, 0x00}));

    voip::KVoipStunMessageMsg stun;
    EXPECT_EQ(Refusal(KWire().U32(1).U16(2).Str("").U16(3).Str("").U16(4).U8(0).U32(10001),
                      stun),
              "cannot serialize vector bigger than KMAX_VECTOR_SIZE(10000)");

    voip::KVoIPSendHeaderExtensionsMsg exact;
    exact.header_extensions.assign(10000, "X-A: 1");
    EXPECT_EQ(Read<voip::KVoIPSendHeaderExtensionsMsg>(Write(exact)).header_extensions.size(),
              10000u);
}

TEST(KVoIPWireRules, AReaderKeepsExactlyTheCountItRead) {
    voip::KVoIPSendHeaderExtensionsMsg record;
    record.header_extensions = {"a", "b", "c", "d"};
    Bytes two = KWire().U32(2).Str("X-1:1").Str("X-2:2");
    rozozi::KBufferSerializer::Deserialize(record, two.data(), two.size());
    EXPECT_EQ(record.header_extensions, (std::vector<rozozi::kstring>{"X-1:1", "X-2:2"}));
}

TEST(KVoIPWireRules, BoolsReadAsNotZero) {
    voip::KVoIPSdpUpdatedResponseMsg record;
    Bytes two{0x02};
    rozozi::KBufferSerializer::Deserialize(record, two.data(), two.size());
    EXPECT_TRUE(record.accept);
    EXPECT_EQ(Write(record), Bytes{0x01});
}

}  // namespace
}  // namespace recordtest
