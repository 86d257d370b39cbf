#include <gtest/gtest.h>

#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"

using namespace rozozi;

namespace {

template <typename T>
std::vector<uint8_t> Wire(T& object) {
    KBufferHolder holder;
    holder.Build(object);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

struct TwoFields : KSerializable {
    uint16_t a = 0;
    kstring b;
    KBufferHolder c;
    void Serialize(KSerializer& s) override { s.Field(a) & b & c; }
};

std::vector<uint8_t> HolderWire(uint32_t size, uint8_t fill) {
    std::vector<uint8_t> w = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    w.insert(w.end(), size, fill);
    return w;
}

}  // namespace

TEST(KSerializer, PlainDataAndEmptyData) {
    KPlainData<bool> t(true);
    EXPECT_EQ(Wire(t), (std::vector<uint8_t>{0x01}));
    KPlainData<unsigned int> n(258);
    EXPECT_EQ(Wire(n), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00}));
    KEmptyData e;
    EXPECT_TRUE(Wire(e).empty());
    KPlainData<kstring> s(kstring("abc"));
    EXPECT_EQ(Wire(s), (std::vector<uint8_t>{4, 0, 0, 0, 'a', 'b', 'c', 0}));
}

TEST(KSerializer, HolderLimits) {
    KBufferHolder empty;
    EXPECT_EQ(Wire(empty), (std::vector<uint8_t>{0, 0, 0, 0}));
    KBufferHolder back;
    KBufferSerializer::Deserialize(back, HolderWire(0, 0).data(), 4);
    EXPECT_EQ(back.GetSize(), 0u);
    EXPECT_EQ(back.GetData(), nullptr);

    auto full = HolderWire(8096, 0x5A);
    KBufferHolder big;
    KBufferSerializer::Deserialize(big, full.data(), full.size());
    ASSERT_EQ(big.GetSize(), 8096u);
    EXPECT_EQ(Wire(big), full);

    auto over = HolderWire(8097, 0x5A);
    try {
        KBufferHolder refused;
        KBufferSerializer::Deserialize(refused, over.data(), over.size());
        FAIL() << "8097 bytes must be refused";
    } catch (const KException& e) {
        EXPECT_STREQ(e.what(), "Maximum buffer size of 8096 exceeded (8097)");
    }
}

TEST(KSerializer, ReadingReusesALargeEnoughOwnedBuffer) {
    KBufferHolder holder;
    auto first = HolderWire(100, 1);
    KBufferSerializer::Deserialize(holder, first.data(), first.size());
    const uint8_t* buffer = holder.GetData();
    auto second = HolderWire(40, 2);
    KBufferSerializer::Deserialize(holder, second.data(), second.size());
    EXPECT_EQ(holder.GetData(), buffer);
    EXPECT_EQ(holder.GetSize(), 40u);
    EXPECT_EQ(holder.GetCapacity(), 100u);
    EXPECT_EQ(holder.GetData()[39], 2);
}

TEST(KSerializer, ExternalBytes) {
    uint8_t outside[4] = {1, 2, 3, 4};
    KBufferHolder external(outside, sizeof outside);
    KBufferHolder source;
    source.Assign("xy", 2);
    EXPECT_THROW(external = source, KException);
    auto bigger = HolderWire(10, 7);
    EXPECT_THROW(KBufferSerializer::Deserialize(external, bigger.data(), bigger.size()), KException);
    EXPECT_EQ(outside[0], 1);
}

TEST(KSerializer, RoundTripAndTruncatedInput) {
    TwoFields out;
    out.a = 0x1234;
    out.b = "hello";
    out.c.Assign("\x01\x02\x03", 3);
    auto bytes = Wire(out);
    EXPECT_EQ(bytes.size(), 2u + 4 + 6 + 4 + 3);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);

    TwoFields in;
    KBufferSerializer::Deserialize(in, bytes.data(), bytes.size());
    EXPECT_EQ(in.a, 0x1234);
    EXPECT_EQ(in.b, "hello");
    ASSERT_EQ(in.c.GetSize(), 3u);
    EXPECT_EQ(in.c.GetData()[2], 3);

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        TwoFields partial;
        EXPECT_THROW(KBufferSerializer::Deserialize(partial, bytes.data(), cut), std::exception) << cut;
    }
}

TEST(KSerializer, DeserializerWithoutBytes) {
    KPlainData<unsigned int> n;
    try {
        KBufferSerializer::Deserialize(n, nullptr, 0);
        FAIL();
    } catch (const KException& e) {
        EXPECT_STREQ(e.what(), "Buffer not initialized, invalid serialization");
    }
}

TEST(KSerializer, SelfOwnedSerializerGrows) {
    KBufferSerializer writer;
    TwoFields out;
    out.b = kstring(300, 'q');
    out.Serialize(writer);
    EXPECT_EQ(writer.Written(), 2u + 4 + 301 + 4);
    EXPECT_EQ(writer.GetHolder().GetSize(), writer.Written());
}
