#pragma once
// A peer's text written into one of our own log lines: its control
// characters become \n, \t, \r or \xHH, so that a name or a text from the
// network can neither end the line early nor forge the next one.

#include <string>
#include <string_view>

namespace rozozi {

inline std::string PrintableText(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

}  // namespace rozozi
