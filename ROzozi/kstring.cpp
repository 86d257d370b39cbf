#include "ROzozi/kstring.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <stdexcept>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace rozozi {

namespace {
// The conversions that lines use most: %d %i %u %x %X %c %s and %%, with the
// flags '-' '0' ' ' '+', a width or '*' and, for numbers, the lengths l, ll
// and z. A format of only these is written without the C library's stream
// set-up, which costs more than the text itself; any other goes to vsnprintf.
struct KPlainConversion {
    bool minus = false, zero = false, space = false, plus = false, star = false;
    int width = 0;
    int longs = 0;  // 1 for l, 2 for ll
    bool size = false;
    char type = 0;
};

constexpr int kMaxPlainWidth = 1000;

// Reads one conversion after its '%'; false for one the plain writer leaves
// to vsnprintf.
bool ReadConversion(const char*& p, KPlainConversion& c) {
    for (;; ++p) {
        if (*p == '-') c.minus = true;
        else if (*p == '0') c.zero = true;
        else if (*p == ' ') c.space = true;
        else if (*p == '+') c.plus = true;
        else break;
    }
    if (*p == '*') {
        c.star = true;
        ++p;
    } else {
        while (*p >= '0' && *p <= '9') {
            c.width = c.width * 10 + (*p++ - '0');
            if (c.width > kMaxPlainWidth) return false;
        }
    }
    if (*p == 'l') {
        c.longs = 1;
        if (*++p == 'l') {
            c.longs = 2;
            ++p;
        }
    } else if (*p == 'z') {
        c.size = true;
        ++p;
    }
    c.type = *p;
    const bool sized = c.longs != 0 || c.size;
    const bool flagged = c.zero || c.space || c.plus;
    switch (c.type) {
        case 'd': case 'i': case 'u': case 'x': case 'X': return true;
        case 'c': case 's': return !sized && !flagged;
        default: return false;
    }
}

class KPlainOutput {
public:
    KPlainOutput(char* b, size_t capacity) : out(b), room(capacity) {}
    void Put(char ch) {
        if (used < room) out[used] = ch;
        ++used;
    }
    void Put(const char* text, size_t n) {
        if (used < room) memcpy(out + used, text, std::min(n, room - used));
        used += n;
    }
    void Pad(char ch, int n) {
        if (n <= 0) return;
        const size_t count = static_cast<size_t>(n);
        if (used < room) memset(out + used, ch, std::min(count, room - used));
        used += count;
    }
    size_t used = 0;

private:
    char* out;
    size_t room;
};

void PutPadded(KPlainOutput& out, const KPlainConversion& c, const char* text, size_t n) {
    const int pad = c.width > static_cast<int>(n) ? c.width - static_cast<int>(n) : 0;
    if (!c.minus) out.Pad(' ', pad);
    out.Put(text, n);
    if (c.minus) out.Pad(' ', pad);
}

// "00" "01" ... "99": the decimal digits of a number taken two at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutNumber(KPlainOutput& out, const KPlainConversion& c, va_list* ap) {
    const bool isSigned = c.type == 'd' || c.type == 'i';
    unsigned long long magnitude;
    char sign = 0;
    if (isSigned) {
        long long v = c.longs == 2 ? va_arg(*ap, long long)
                      : c.longs == 1 ? va_arg(*ap, long)
                      : c.size ? static_cast<long long>(va_arg(*ap, ssize_t))
                               : va_arg(*ap, int);
        magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        if (v < 0) sign = '-';
        else if (c.plus) sign = '+';
        else if (c.space) sign = ' ';
    } else {
        magnitude = c.longs == 2 ? va_arg(*ap, unsigned long long)
                    : c.longs == 1 ? va_arg(*ap, unsigned long)
                    : c.size ? va_arg(*ap, size_t)
                             : va_arg(*ap, unsigned int);
    }
    char digits[24];
    char* end = digits + sizeof digits;
    char* d = end;
    // Each base in a loop of its own: a constant divisor is a multiply and a
    // shift, a variable one a division per digit.
    if (c.type == 'x' || c.type == 'X') {
        const char* set = c.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
            *--d = set[magnitude % 16];
            magnitude /= 16;
        } while (magnitude != 0);
    } else {
        // Two digits per division: half the multiplies of one per digit.
        while (magnitude >= 100) {
            d -= 2;
            memcpy(d, kDigitPairs + 2 * (magnitude % 100), 2);
            magnitude /= 100;
        }
        if (magnitude >= 10) {
            d -= 2;
            memcpy(d, kDigitPairs + 2 * magnitude, 2);
        } else {
            *--d = static_cast<char>('0' + magnitude);
        }
    }
    const int length = static_cast<int>(end - d) + (sign ? 1 : 0);
    const int pad = c.width > length ? c.width - length : 0;
    if (!c.minus && !c.zero) out.Pad(' ', pad);
    if (sign) out.Put(sign);
    if (!c.minus && c.zero) out.Pad('0', pad);
    out.Put(d, static_cast<size_t>(end - d));
    if (c.minus) out.Pad(' ', pad);
}

// What a plain format gave: none for a format with another conversion;
// otherwise the length of the whole text and of its part up to its first NUL
// (only a %c can put one in), which is in the buffer when the whole text and
// its NUL fit.
struct KPlainResult {
    bool plain = false;
    size_t total = 0;
    size_t beforeNul = 0;
};

// The format is read in this one pass: what it consumed of *ap is a copy the
// caller drops when falling back to vsnprintf.
KPlainResult PlainFormat(char* buffer, size_t capacity, const char* fmt, va_list* ap) {
    KPlainOutput out(buffer, capacity);
    size_t firstNul = static_cast<size_t>(-1);
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            // A literal run up to the next conversion (or the end) in one
            // copy: the C library finds its end faster than a loop of ours.
            const char* end = strchrnul(p, '%');
            out.Put(p, static_cast<size_t>(end - p));
            p = end - 1;
            continue;
        }
        if (p[1] == '%') {
            out.Put('%');
            ++p;
            continue;
        }
        KPlainConversion c;
        ++p;
        if (!ReadConversion(p, c)) return {};
        if (c.star) {
            const int w = va_arg(*ap, int);
            if (w < 0) c.minus = true;
            c.width = w < 0 ? -w : w;
            if (c.width > kMaxPlainWidth) return {};
        }
        if (c.type == 'c') {
            const char ch = static_cast<char>(va_arg(*ap, int));
            const size_t at = out.used + (!c.minus && c.width > 1 ? static_cast<size_t>(c.width - 1) : 0);
            if (ch == '\0' && firstNul == static_cast<size_t>(-1)) firstNul = at;
            PutPadded(out, c, &ch, 1);
        } else if (c.type == 's') {
            const char* text = va_arg(*ap, const char*);
            if (!text) text = "(null)";
            PutPadded(out, c, text, strlen(text));
        } else {
            PutNumber(out, c, ap);
        }
    }
    if (out.used < capacity) buffer[out.used] = '\0';
    return {true, out.used, std::min(out.used, firstNul)};
}

[[noreturn]] void ThrowTooLong() { throw std::runtime_error("cannot assign string bigger than 20KB"); }

// A format the plain writer leaves to the C library; out of the plain
// formats' way.
[[gnu::cold, gnu::noinline]] size_t FormatWithCLibrary(char* out, size_t room, const char* fmt,
                                                       va_list args) {
    const int n = vsnprintf(out, room, fmt, args);
    if (n < 0 || static_cast<unsigned int>(n) > KFORMAT_LARGE_BUFFER - 1) ThrowTooLong();
    return static_cast<size_t>(n) < room ? strlen(out) : static_cast<size_t>(n);
}

// Formats into a stack buffer (the large one only for a text that does not
// fit the small one) and hands the text up to its first NUL, with its length,
// to the sink.
template <typename Sink>
void FormatWith(const char* fmt, va_list args, Sink sink) {
    char small[KFORMAT_SMALL_BUFFER];
    va_list again;
    va_copy(again, args);
    size_t n;
    try {
        n = kstring::vFormatTo(small, sizeof small, fmt, args);
    } catch (...) {
        va_end(again);
        throw;
    }
    if (n < sizeof small) {
        va_end(again);
        sink(small, n);
        return;
    }
    char large[KFORMAT_LARGE_BUFFER];
    try {
        n = kstring::vFormatTo(large, sizeof large, fmt, again);
    } catch (...) {
        va_end(again);
        throw;
    }
    va_end(again);
    sink(large, n);
}
}  // namespace

size_t kstring::vFormatTo(char* out, size_t room, const char* fmt, va_list args) {
    {
        va_list plain;
        va_copy(plain, args);
        const KPlainResult r = PlainFormat(out, room, fmt, &plain);
        va_end(plain);
        if (r.plain) [[likely]] {
            if (r.total > KFORMAT_LARGE_BUFFER - 1) ThrowTooLong();
            return r.total < room ? r.beforeNul : r.total;
        }
    }
    return FormatWithCLibrary(out, room, fmt, args);
}

kstring& kstring::vFormat(const char* fmt, va_list args) {
    if (fmt == nullptr) {
        clear();
        return *this;
    }
    FormatWith(fmt, args, [this](const char* text, size_t n) { assign(text, n); });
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
        FormatWith(fmt, args, [this](const char* text, size_t n) { append(text, n); });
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
