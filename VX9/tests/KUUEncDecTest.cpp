#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VX9/KUUEncDec.h"

namespace {
std::string Encode(const std::vector<unsigned char>& bytes) {
    std::string text;
    KUUEncDec::CodeToUU(bytes.data(), static_cast<int>(bytes.size()), &text);
    return text;
}
std::vector<unsigned char> Decode(const std::string& text, size_t capacity = 248) {
    std::vector<unsigned char> out(capacity + 8, 0xEE);
    int n = KUUEncDec::DecodeFromUU(&text, out.data(), capacity);
    EXPECT_EQ(out[capacity], 0xEE) << "wrote past the area";
    out.resize(n);
    return out;
}
}  // namespace

TEST(KUUEncDec, Groups) {
    EXPECT_EQ(Encode({0x43, 0x61, 0x74}), "0V%T");
    EXPECT_EQ(Encode({0x00}), "  ");
    EXPECT_EQ(Encode({0xFF, 0xFF}), "__\\");
    EXPECT_EQ(Encode({}), "");
    EXPECT_EQ(Decode("0V%T"), (std::vector<unsigned char>{0x43, 0x61, 0x74}));
    EXPECT_EQ(Decode("0V%"), (std::vector<unsigned char>{0x43, 0x61}));
    EXPECT_EQ(Decode("0"), std::vector<unsigned char>{});
    EXPECT_EQ(Decode(""), std::vector<unsigned char>{});
}

TEST(KUUEncDec, FullAreaRoundTripAndOverlongText) {
    std::vector<unsigned char> area(248);
    for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<unsigned char>(i * 7 + 3);
    std::string text = Encode(area);
    EXPECT_EQ(text.size(), 331u);
    for (char ch : text) EXPECT_TRUE(ch >= 0x20 && ch <= 0x5F);
    EXPECT_EQ(Decode(text), area);
    // A longer text from the gateway is cut at the area's end.
    std::string longer = text + "0V%T0V%T";
    EXPECT_EQ(Decode(longer), area);
    EXPECT_EQ(Decode("0V%T", 2), (std::vector<unsigned char>{0x43, 0x61}));
}
