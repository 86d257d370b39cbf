#include "Tools/Common/StringsConvert.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "Tools/Common/FormatBase.h"
#include "Tools/Common/StringsUtil.h"

namespace Strings {

InvalidConversion::InvalidConversion(const std::string& type, const std::string& text)
    : std::runtime_error((Format("Invalid value '%s' for '%s' conversion") % text % type).str()) {}

namespace Convert {

namespace {

// Runs the system reader and insists that it consumed the whole text.
template <typename T, typename Reader>
T ReadWhole(const std::string& text, const char* type, Reader reader) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    T value = reader(begin, &end);
    if (end != begin + text.size())
        throw InvalidConversion(type, text);
    return value;
}

bool IsNegative(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at < text.size() && text[at] == '-';
}

struct BooleanWord {
    const char* word;
    bool value;
};
const BooleanWord kBooleanWords[] = {
    {"true", true}, {"yes", true}, {"false", false}, {"no", false}};

}  // namespace

std::string fromboolean(bool value) {
    return value ? "true" : "false";
}

std::string tohexadecimal(const std::string& text) {
    std::string hex;
    for (char c : text) {
        if (!hex.empty())
            hex += ' ';
        hex += (Format("%02hhx") % static_cast<unsigned char>(c)).str();
    }
    return hex;
}

double todouble(const std::string& text) {
    return ReadWhole<double>(text, "double", [](const char* s, char** e) { return strtod(s, e); });
}

uint64_t toulonglong(const std::string& text, int base) {
    return ReadWhole<uint64_t>(text, "unsigned long long",
                               [base](const char* s, char** e) { return strtoull(s, e, base); });
}

// As a 32-bit strtoul: a negative text wraps, a magnitude beyond 32 bits
// gives the largest value.
uint32_t toulong(const std::string& text, int base) {
    uint64_t value = ReadWhole<uint64_t>(
        text, "unsigned long", [base](const char* s, char** e) { return strtoull(s, e, base); });
    if (errno == ERANGE)
        return UINT32_MAX;
    uint64_t magnitude = IsNegative(text) ? 0 - value : value;
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

int32_t tolong(const std::string& text, int base) {
    int64_t value = ReadWhole<int64_t>(
        text, "long", [base](const char* s, char** e) { return strtoll(s, e, base); });
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool toboolean(const std::string& text) {
    std::string lowered = Util::lower(text);
    for (const BooleanWord& row : kBooleanWords) {
        if (lowered == row.word)
            return row.value;
    }
    throw InvalidConversion("boolean", text);
}

}  // namespace Convert

}  // namespace Strings
