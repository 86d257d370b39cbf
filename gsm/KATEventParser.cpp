#include "gsm/KATEventParser.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

const char* const KATEventParser::ModemEventName[ModemEventCount] = {
    "OK",      "ABORTED", "NO CARRIER", "NO ANSWER",   "BUSY",        "RING",    "+CRING:",
    "+CLIP:",  "+CCWA:",  "+CLCC:",     "+MCST:",      "+CREG:",      "+COPS:",  "+CMGS:",
    "+CMTI:",  "+CDSI:",  "+CBM:",      "+CMGR:",      "+CPMS:",      "+CMGL:",  ">",
    "+UCALLSTAT:", "#ECAM:", "+CIND:",  "+CUSD:",      "+CIMI:",      "+CCID:",  "+CPIN:",
    "#QSS:",   "+CSQ:",   "+GMI:",      "+CGMM:",      "+CGMR:",      "+CGSN:",  "+CMEE:",
    "+MIOC:",  "+UGPIO:", "+UGPIOR:",   "+CRSM:",      "+CNUM:",      "+CME ERROR:",
    "+CEER:",  "+CMS ERROR:", "ERROR",  "AT",          "at",          "UNKNOWN"};

namespace {
void CopyText(char* target, const std::string& source) {
    // A line longer than the field is cut.
    const size_t n = std::min(source.size(), KATEventParser::TextSize - 1);
    memcpy(target, source.data(), n);
    target[n] = '\0';
}
}  // namespace

std::string PrintableModemText(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&](unsigned char byte) {
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
            escape(byte);
            ++i;
            continue;
        }
        // A UTF-8 sequence is kept whole, except the C1 controls (C2 80 to
        // C2 9F); a byte that begins no sequence is kept as a single byte.
        size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        for (size_t k = 1; k < length; ++k) {
            const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if (next < 0x80 || next > 0xBF)
                length = 1;
        }
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(byte);
            escape(static_cast<unsigned char>(text[i + 1]));
        } else {
            shown.append(text, i, length);
        }
        i += length;
    }
    return shown;
}

KATEventParser::KATEventParser(const std::string& line) {
    text[0] = '\0';
    if (line.empty())
        throw std::out_of_range("KATEventParser: empty modem line");
    Parse(line);
}

void KATEventParser::Parse(const std::string& line) {
    params.clear();
    count = 0;
    const size_t colon = line.find(':');
    const size_t headerLength = colon == std::string::npos ? line.size() : colon + 1;
    std::string header = line.substr(0, headerLength);
    if (header.size() > 1 && header[0] == ' ')
        std::erase(header, ' ');
    for (int i = 0; i < meUnknown; ++i) {
        if (header != ModemEventName[i])
            continue;
        // A line that begins with a blank had its header matched without
        // its blanks; its parameters begin after the header as received.
        const size_t skip = line[0] == ' ' ? headerLength : strlen(ModemEventName[i]);
        CopyText(text, line.substr(skip));
        event = static_cast<ModemEvents>(i);
        count = StripParams();
        return;
    }
    CopyText(text, line);
    event = meUnknown;
}

int KATEventParser::CountParams(const char* from) {
    int n = 1;
    for (const char* p = from; *p; ++p) {
        if (*p == '"') {
            const char* close = strchr(p + 1, '"');
            if (!close)
                break;
            p = close;
        } else if (*p == ',') {
            ++n;
        }
    }
    return n;
}

unsigned char KATEventParser::StripParams() {
    count = 0;
    params.clear();
    if (text[0] == '\0')
        return 0;
    const int expected = CountParams(text);
    params.reserve(static_cast<size_t>(std::min(expected, MaxParams)));
    char* p = text;
    while (*p == ' ')
        ++p;
    char* start = p;
    auto keep = [&](const char* parameter) {
        // The count is 8 bits wide: a line with more parameters keeps 255.
        if (params.size() < static_cast<size_t>(MaxParams))
            params.emplace_back(parameter);
    };
    while (*p) {
        if (*p == ',') {
            *p = '\0';
            keep(start);
            start = ++p;
        } else if (*p == '"') {
            start = p + 1;
            char* close = strchr(start, '"');
            if (!close) {
                p += strlen(p);
                break;
            }
            *close = '\0';
            p = close + 1;
        } else {
            ++p;
        }
    }
    keep(start);
    count = static_cast<int>(params.size());
    return static_cast<unsigned char>(count);
}

const char* KATEventParser::GetParam(unsigned char i) const {
    return i < count ? params[i].c_str() : nullptr;
}

const char* KATEventParser::GetSafeParam(unsigned char i) const {
    const char* parameter = GetParam(i);
    return parameter ? parameter : "";
}

int KATEventParser::GetNumber(unsigned char i) const {
    errno = 0;
    const long value = strtol(GetSafeParam(i), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return value < 0 ? INT_MIN : INT_MAX;
    return static_cast<int>(value);
}
