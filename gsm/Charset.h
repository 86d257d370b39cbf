#pragma once
// A text converted from one character coding to another, with the
// hexadecimal form of the converted bytes.

#include <string>
#include <vector>

namespace PDU {

// Every converted result is held in a buffer of this size.
constexpr unsigned kCharsetBufferSize = 512;

class Charset {
public:
    // Equal names copy the data up to its first NUL; otherwise the whole data
    // goes through iconv with transliteration. Throws the conversion's errors.
    Charset(std::string to, std::string from, std::vector<char> data);

    // The converted bytes.
    const std::vector<char>& ConvertedText() const { return converted; }
    int Count() const { return static_cast<int>(converted.size()); }
    // Two upper-case hexadecimal digits per converted byte.
    const std::string& HexEncoded() const { return hex; }

    static std::string EncodeNUMtoHEX(const char* bytes, int count);

private:
    std::vector<char> converted;
    std::string hex;
};

}  // namespace PDU
