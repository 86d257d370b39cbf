#pragma once
// The system's string: a std::string that is also a serialisable message,
// with printf-style formatting under fixed size limits.

#include <cstdarg>
#include <cstdlib>
#include <list>
#include <sstream>
#include <string>

#include "ROzozi/DQ7/Basics/KSerializable.h"

#if defined(__GNUC__)
#define KPRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KPRINTF_FORMAT(fmt, args)
#endif

namespace rozozi {

// The largest count a reader accepts on the wire: 2047 characters + NUL.
constexpr unsigned int KMAX_STRING_SIZE = 2048;
// Formatting works in a first buffer of this size...
constexpr unsigned int KFORMAT_SMALL_BUFFER = 2048;
// ...and only when that is too small in a second one of this size.
constexpr unsigned int KFORMAT_LARGE_BUFFER = 20480;

class kstring : public KSerializable, public std::string {
public:
    kstring() = default;
    kstring(const char* text) : std::string(text ? text : "") {}
    kstring(const char* text, size_t n) : std::string(text, n) {}
    kstring(const std::string& text) : std::string(text) {}
    kstring(std::string&& text) : std::string(std::move(text)) {}
    kstring(size_t n, char c) : std::string(n, c) {}
    kstring(const kstring&) = default;
    kstring(kstring&&) = default;
    kstring& operator=(const kstring&) = default;
    kstring& operator=(kstring&&) = default;
    kstring& operator=(const std::string& text) {
        std::string::operator=(text);
        return *this;
    }
    kstring& operator=(const char* text) {
        std::string::operator=(text ? text : "");
        return *this;
    }
    ~kstring() override = default;

    kstring& Format(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    kstring& sprintf(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    kstring& vFormat(const char* fmt, va_list args) KPRINTF_FORMAT(2, 0);
    kstring& AppendFormat(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    kstring& vAppendFormat(const char* fmt, va_list args) KPRINTF_FORMAT(2, 0);
    // Formats into out, which holds room bytes, the text vAppendFormat would
    // append, and returns n: below room, the text is out[0, n) and a NUL; from
    // room on, the text needs n + 1 bytes and out holds nothing usable (format
    // again into that much room, with a fresh copy of the arguments). Throws
    // as vFormat for a text over the large buffer.
    static size_t vFormatTo(char* out, size_t room, const char* fmt, va_list args)
        KPRINTF_FORMAT(3, 0);

    std::list<kstring> split(char separator, bool trim = false, bool keepEmpty = false) const;

    void Serialize(KSerializer& s) override;
};

class fstring : public kstring {
public:
    explicit fstring(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    ~fstring() override = default;
};

}  // namespace rozozi

// Text to number with a default; never throws for bad text.
template <typename T>
T from_string_impl(std::string const& text, T const& def, T (*convert)(const char*, char**, int)) {
    if (text.empty()) return def;
    const char* begin = text.c_str();
    char* end = nullptr;
    T value = convert(begin, &end, 0);
    if (end == begin) return def;
    return value;
}

template <typename T>
T from_string(std::string const& text, T const& def);

template <>
inline int from_string<int>(std::string const& text, int const& def) {
    auto conv = [](const char* s, char** e, int b) -> int { return static_cast<int>(strtol(s, e, b)); };
    return from_string_impl<int>(text, def, conv);
}
template <>
inline unsigned int from_string<unsigned int>(std::string const& text, unsigned int const& def) {
    auto conv = [](const char* s, char** e, int b) -> unsigned int {
        return static_cast<unsigned int>(strtoul(s, e, b));
    };
    return from_string_impl<unsigned int>(text, def, conv);
}
template <>
inline long long from_string<long long>(std::string const& text, long long const& def) {
    return from_string_impl<long long>(text, def, strtoll);
}
template <>
inline unsigned long long from_string<unsigned long long>(std::string const& text,
                                                          unsigned long long const& def) {
    return from_string_impl<unsigned long long>(text, def, strtoull);
}

namespace rozozi::detail {
template <typename T>
T from_stream(std::string const& text, T const& def) {
    std::istringstream in(text);
    T value{};
    in >> value;
    if (in.fail()) return def;
    return value;
}
}  // namespace rozozi::detail

template <>
inline unsigned short from_string<unsigned short>(std::string const& text, unsigned short const& def) {
    return rozozi::detail::from_stream<unsigned short>(text, def);
}
template <>
inline unsigned long from_string<unsigned long>(std::string const& text, unsigned long const& def) {
    return rozozi::detail::from_stream<unsigned long>(text, def);
}
template <>
inline long from_string<long>(std::string const& text, long const& def) {
    return rozozi::detail::from_stream<long>(text, def);
}

inline std::string from_string(std::string const& text, std::string const&) { return text; }
inline std::string from_string(char const* text, char const*) { return text ? text : ""; }

inline std::string to_string(std::string const& text) { return text; }
inline std::string to_string(char const* text) { return text ? text : ""; }
template <typename T>
std::string to_string(T const& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
