#include "ROzozi/kstring.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace rozozi {

namespace {
// Formats into a stack buffer (the large one only for a text that does not
// fit the small one) and hands the C string to the sink.
template <typename Sink>
void FormatWith(const char* fmt, va_list args, Sink sink) {
    char small[KFORMAT_SMALL_BUFFER];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, fmt, args);
    if (static_cast<unsigned int>(n) <= KFORMAT_SMALL_BUFFER - 1) {
        va_end(again);
        sink(small);
        return;
    }
    char large[KFORMAT_LARGE_BUFFER];
    n = vsnprintf(large, sizeof large, fmt, again);
    va_end(again);
    if (static_cast<unsigned int>(n) > KFORMAT_LARGE_BUFFER - 1)
        throw std::runtime_error("cannot assign string bigger than 20KB");
    sink(large);
}
}  // namespace

kstring& kstring::vFormat(const char* fmt, va_list args) {
    if (fmt == nullptr) {
        clear();
        return *this;
    }
    FormatWith(fmt, args, [this](const char* text) { assign(text); });
    return *this;
}

namespace {
// Runs one formatting step over a variable argument list, ending the list
// also when the step throws.
template <typename Step>
void WithArgs(va_list& args, Step step) {
    try {
        step(args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}
}  // namespace

kstring& kstring::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WithArgs(args, [&](va_list& a) { vFormat(fmt, a); });
    return *this;
}

kstring& kstring::sprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WithArgs(args, [&](va_list& a) { vFormat(fmt, a); });
    return *this;
}

kstring& kstring::vAppendFormat(const char* fmt, va_list args) {
    // A null format appends nothing, as the empty piece it formats to.
    if (fmt != nullptr)
        FormatWith(fmt, args, [this](const char* text) { append(text); });
    return *this;
}

kstring& kstring::AppendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WithArgs(args, [&](va_list& a) { vAppendFormat(fmt, a); });
    return *this;
}

std::list<kstring> kstring::split(char separator, bool trim, bool keepEmpty) const {
    std::list<kstring> pieces;
    size_t pos = 0;
    for (;;) {
        size_t next = find(separator, pos);
        size_t stop = next == npos ? size() : next;
        size_t b = pos, e = stop;
        if (trim) {
            while (b < e && isspace(static_cast<unsigned char>((*this)[b]))) ++b;
            while (e > b && isspace(static_cast<unsigned char>((*this)[e - 1]))) --e;
        }
        if (e > b || keepEmpty) pieces.emplace_back(substr(b, e - b));
        if (next == npos) break;
        pos = next + 1;
    }
    return pieces;
}

void kstring::Serialize(KSerializer& s) {
    if (!s.In()) {
        uint32_t count = static_cast<uint32_t>(size()) + 1;
        s.Serialize(&count, sizeof count);
        s.Write(const_cast<char*>(c_str()), count);
        return;
    }
    uint32_t count = 0;
    s.Serialize(&count, sizeof count);
    if (count > KMAX_STRING_SIZE)
        throw std::runtime_error("cannot serialize string bigger than KMAX_STRING_SIZE(2048)");
    if (count == 0) throw std::runtime_error("cannot serialize string without terminator");
    // Read count bytes: the text and its NUL, which lands in the terminator.
    std::string text(count, '\0');
    s.Read(text.data(), count);
    text.resize(count - 1);
    assign(std::move(text));
}

fstring::fstring(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WithArgs(args, [&](va_list& a) { vFormat(fmt, a); });
}

}  // namespace rozozi
