#include "ss7/isup/ISUPOverrideParam.h"

#include <cctype>

#include "ss7/isup/ISUPCodecLog.h"

std::vector<std::string> StringSplit(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Leading blanks, then hexadecimal digits up to the first other character;
// only the low 8 bits count. No digit at all reads as 0.
uint8_t ReadHex(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    unsigned value = 0;
    for (int digit; i < text.size() && (digit = HexValue(text[i])) >= 0; ++i)
        value = (value << 4 | static_cast<unsigned>(digit)) & 0xFF;
    return static_cast<uint8_t>(value);
}

ISUPOverrideParam::Octets ReadOctets(const std::string& text) {
    ISUPOverrideParam::Octets octets;
    for (size_t i = 0; i < text.size(); i += 2)
        octets.push_back(ReadHex(text.substr(i, 2)));
    return octets;
}

}  // namespace

ISUPOverrideParam::ISUPOverrideParam(const std::string& text) {
    for (const std::string& entry : StringSplit(text, ",")) {
        std::vector<std::string> pieces = StringSplit(entry, "=");
        if (pieces.size() < 2)
            continue;
        uint8_t code = ReadHex(pieces[0]);
        Octets octets = ReadOctets(pieces[1]);
        if (octets.size() > kMaxOctets) {
            ISUPParameterLog().Warning(
                "Override of parameter 0x%02X refused: %zu octets, at most %zu", code,
                octets.size(), kMaxOctets);
            continue;
        }
        entries[code] = std::move(octets);
    }
}

ISUPOverrideParam::Octets ISUPOverrideParam::GetValue(uint8_t code) {
    auto found = entries.find(code);
    if (found == entries.end())
        return {};
    Octets octets = std::move(found->second);
    entries.erase(found);
    return octets;
}

std::string ISUPOverrideParam::Text() const {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto& [code, octets] : entries) {
        if (!text.empty())
            text += ',';
        text += {kDigits[code >> 4], kDigits[code & 0x0F], '='};
        for (uint8_t octet : octets)
            text += {kDigits[octet >> 4], kDigits[octet & 0x0F]};
    }
    return text;
}
