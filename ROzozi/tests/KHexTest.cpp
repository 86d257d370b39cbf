#include <gtest/gtest.h>

#include <vector>

#include "ROzozi/KHex.h"

using Bytes = std::vector<unsigned char>;

TEST(KHex, DataToHexPutsTheSeparatorBetweenBytesOnly) {
    const unsigned char data[] = {0x01, 0xAB, 0x00, 0xFF};
    EXPECT_EQ(rozozi::DataToHex(data, 2, ":"), "01:AB");
    EXPECT_EQ(rozozi::DataToHex(data, 2, ""), "01AB");
    EXPECT_EQ(rozozi::DataToHex(data, 4, " - "), "01 - AB - 00 - FF");
    EXPECT_EQ(rozozi::DataToHex(data, 0, ":"), "");
}

TEST(KHex, HexToDataReadsPairsAndSkipsSeparators) {
    struct Case {
        const char* text;
        const char* separators;
        Bytes bytes;
    };
    const Case cases[] = {
        {"01:AB", ":", {0x01, 0xAB}},
        {"01AB", "", {0x01, 0xAB}},
        {"01ab", "", {0x01, 0xAB}},
        {"zz", "", {0x00}},
        {"ABC", "", {0xAB, 0x0C}},
        {"01 :02", " :", {0x01, 0x02}},
        {"", ":", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rozozi::HexToData(c.text, c.separators), c.bytes) << c.text;
}

TEST(KHex, HexToDataAppends) {
    Bytes bytes{0x7E};
    rozozi::HexToData("0102", bytes, "");
    EXPECT_EQ(bytes, (Bytes{0x7E, 0x01, 0x02}));
}

TEST(KHex, EveryByteRoundTrips) {
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<unsigned char>(i));
    for (const char* separator : {"", ":", "  "}) {
        rozozi::kstring text = rozozi::DataToHex(all.data(), unsigned(all.size()), separator);
        EXPECT_EQ(rozozi::HexToData(text, separator), all) << '"' << separator << '"';
    }
}
