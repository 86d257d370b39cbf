#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/kstring.h"

using rozozi::kstring;

namespace {

std::vector<uint8_t> Wire(rozozi::KSerializable& object) {
    rozozi::KBufferHolder holder;
    holder.Build(object);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

kstring ReadString(const std::vector<uint8_t>& bytes) {
    kstring s;
    rozozi::KBufferSerializer::Deserialize(s, bytes.data(), bytes.size());
    return s;
}

std::vector<uint8_t> CountOnly(uint32_t count) {
    return {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
}

}  // namespace

TEST(KString, NullPointerAndNullFormatGiveEmptyText) {
    EXPECT_TRUE(kstring(nullptr).empty());
    kstring s("abc");
    s.Format(nullptr);
    EXPECT_TRUE(s.empty());
}

TEST(KString, FormatLimits) {
    kstring s;
    s.Format("%s", std::string(2047, 'a').c_str());
    EXPECT_EQ(s.size(), 2047u);
    s.Format("%s", std::string(20479, 'b').c_str());
    EXPECT_EQ(s.size(), 20479u);
    s = "keep";
    try {
        s.Format("%s", std::string(20480, 'c').c_str());
        FAIL() << "20480 characters must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot assign string bigger than 20KB");
    }
    EXPECT_EQ(s, "keep");
    EXPECT_THROW(rozozi::fstring("%s", std::string(20480, 'c').c_str()), std::runtime_error);
}

namespace {
// A format must give the C library's text, whichever way it is written.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
void ExpectAsPrintf(const char* fmt, Args... args) {
    char want[4096];
    snprintf(want, sizeof want, fmt, args...);
    EXPECT_EQ(rozozi::fstring(fmt, args...), std::string(want)) << fmt;
    kstring appended("x");
    appended.AppendFormat(fmt, args...);
    EXPECT_EQ(appended, "x" + std::string(want)) << fmt;
}
#pragma GCC diagnostic pop
}  // namespace

TEST(KString, FormatGivesTheCLibraryText) {
    ExpectAsPrintf("call %8d answered on channel %3d", 12345678, 7);
    ExpectAsPrintf("|%d|%i|%5d|%-5d|%05d|%+d|% d|%+05d|%-05d|", 0, -1, -42, -42, -42, 42, 42, -7, 3);
    ExpectAsPrintf("%d %d", INT_MIN, INT_MAX);
    ExpectAsPrintf("%u %x %X %08X %-6x| %+u % x", 4000000000u, 0xbeefu, 0xbeefu, 0xabu, 0x1fu, 5u, 6u);
    ExpectAsPrintf("%ld %lu %lld %llu %lx", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, 0x7fffffffffL);
    ExpectAsPrintf("%zu %zd %zx", static_cast<size_t>(-1), static_cast<ssize_t>(-3), static_cast<size_t>(255));
    ExpectAsPrintf("|D%0*d C%0*d| ", 1, 3, 2, 7);
    ExpectAsPrintf("[%*d] [%*d] [%-*s]", 6, 12, -6, 12, 4, "ab");
    ExpectAsPrintf("%s|%8s|%-8s|%c|%3c|%-3c|%%|100%%", "text", "ab", "cd", 'x', 'y', 'z');
    // Out of the optimiser's sight: the null is the case, not a slip.
    const char* volatile none = nullptr;
    ExpectAsPrintf("%s", none);
    ExpectAsPrintf("no conversion at all");
    ExpectAsPrintf("");
    // Left to the C library: precision, other conversions and lengths.
    ExpectAsPrintf("%.3s %5.1f %#x %hd %p %5%", "abcdef", 2.25, 255, 70000, static_cast<void*>(nullptr));
    ExpectAsPrintf("%.2d %e %g %lc", 5, 1e10, 0.5, 'w');
    // Plain conversions first, then one for the C library: its arguments
    // are read again from the start.
    ExpectAsPrintf("%d %s %x %5.1f %d", 7, "ab", 0xcu, 2.25, 9);
    // A text longer than the small buffer, through a plain format.
    ExpectAsPrintf("%s%1000d%1000d", std::string(100, 'q').c_str(), 1, 2);
    ExpectAsPrintf("%1001d", 5);
}

TEST(KString, FormattedNulEndsTheText) {
    // The padding before a NUL character stays, the one after it goes; the
    // C library's path ends the text the same way.
    const std::pair<kstring, const char*> cases[] = {
        {rozozi::fstring("ab%cde", 0), "ab"},
        {rozozi::fstring("ab%3cde", 0), "ab  "},
        {rozozi::fstring("ab%-3cde", 0), "ab"},
        {rozozi::fstring("%d%c%d", 1, 0, 2), "1"},
        {rozozi::fstring("%s%c%.1f", "s", 0, 2.5), "s"},
        {kstring("x").AppendFormat("%d%3c%d", 1, 0, 2), "x1  "},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(text, want);
    kstring s;
    s.Format("ab%cde", 0);
    EXPECT_EQ(s, "ab");
}

TEST(KString, AppendFormatLimitsOnlyThePiece) {
    kstring s(30000, 'x');
    s.AppendFormat("-%d", 42);
    EXPECT_EQ(s.size(), 30003u);
    EXPECT_EQ(s.substr(30000), "-42");
}

TEST(KString, Split) {
    struct Case {
        const char* text;
        bool trim, keepEmpty;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", false, false, {"a", "b"}},
        {"a,,b", false, true, {"a", "", "b"}},
        {"a,", false, false, {"a"}},
        {"a,", false, true, {"a", ""}},
        {"", false, false, {}},
        {"", false, true, {""}},
        {" a , b ", true, false, {"a", "b"}},
        {"a,  ,b", true, false, {"a", "b"}},
    };
    for (const auto& c : cases) {
        auto got = kstring(c.text).split(',', c.trim, c.keepEmpty);
        std::vector<std::string> pieces(got.begin(), got.end());
        EXPECT_EQ(pieces, c.pieces) << "'" << c.text << "' trim=" << c.trim << " empty=" << c.keepEmpty;
    }
}

TEST(KString, WireForm) {
    kstring empty;
    EXPECT_EQ(Wire(empty), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    kstring abc("abc");
    EXPECT_EQ(Wire(abc), (std::vector<uint8_t>{4, 0, 0, 0, 'a', 'b', 'c', 0}));
    EXPECT_EQ(ReadString({1, 0, 0, 0, 0}), "");
    EXPECT_EQ(ReadString({4, 0, 0, 0, 'a', 'b', 'c', 0}), "abc");
}

TEST(KString, ReaderLimits) {
    kstring longest(2047, 'z');
    EXPECT_EQ(ReadString(Wire(longest)), longest);

    kstring tooLong(2048, 'z');
    auto bytes = Wire(tooLong);  // the writer does not complain
    try {
        ReadString(bytes);
        FAIL() << "a count of 2049 must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot serialize string bigger than KMAX_STRING_SIZE(2048)");
    }
    EXPECT_THROW(ReadString(CountOnly(0)), std::exception);
    // A count that runs past the received bytes is refused, not read.
    EXPECT_THROW(ReadString(CountOnly(10)), std::exception);
}

TEST(KString, FromString) {
    EXPECT_EQ(from_string<int>("", 5), 5);
    EXPECT_EQ(from_string<int>("abc", 5), 5);
    EXPECT_EQ(from_string<int>("0x10", 5), 16);
    EXPECT_EQ(from_string<int>("010", 5), 8);
    EXPECT_EQ(from_string<int>(" -7z", 5), -7);
    EXPECT_EQ(from_string<int>("12abc", 5), 12);
    EXPECT_EQ(from_string<unsigned int>("0xFFFFFFFF", 1u), 0xFFFFFFFFu);
    EXPECT_EQ(from_string<unsigned short>("0x10", 9), 0);
    EXPECT_EQ(from_string<unsigned short>("70000", 9), 9);
    EXPECT_EQ(from_string<long>("-12", 0), -12);
    EXPECT_EQ(from_string(std::string(""), std::string("def")), "");
    EXPECT_EQ(to_string(3.5), "3.5");
}
