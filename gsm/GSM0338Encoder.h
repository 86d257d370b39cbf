#pragma once
// A text in the GSM 7-bit default alphabet, packed seven bits per character
// (3GPP TS 23.038 6.1.2.1).

#include <cstdint>
#include <string>
#include <vector>

namespace PDU {

class GSM0338Encoder {
public:
    // `data` is text in `textCoding`, ending with a NUL. Throws the errors of
    // the conversion to ISO-8859-1.
    GSM0338Encoder(std::string textCoding, std::vector<char> data);

    // The packed octets as hexadecimal text.
    const std::string& HexEncoded() const { return hex; }
    const std::vector<uint8_t>& Packed() const { return packed; }
    // The number of septets, escapes included.
    int Count() const { return static_cast<int>(septets.size()); }

    // GSM codes of an ISO-8859-1 text up to its NUL: extension characters
    // give the escape and their code, unknown ones "?".
    static std::vector<uint8_t> ConvertISO88591toGSM(const char* latin1, size_t n);
    // Septet k at bits 7k..7k+6, least significant bit first.
    static std::vector<uint8_t> EncodeStream8to7bits(const std::vector<uint8_t>& septets);

private:
    std::vector<uint8_t> septets;
    std::vector<uint8_t> packed;
    std::string hex;
};

}  // namespace PDU
