/*
 * Turns hexadecimal user data into octets, drops the header octets in front, and leaves the
 * conversion of the rest from UTF-16BE to Charset.
 */
#include "gsm/UCS2Decoder.h"

#include <algorithm>

#include "gsm/Charset.h"
#include "gsm/HexDecoder.h"

namespace PDU {

const char* const kUserDataUcs2Coding = "UTF-16BE";

UCS2Decoder::UCS2Decoder(std::string_view hex, int octets, int headerOctets) {
    HexDecoder data(hex, octets);
    // A negative header length counts as 0, and one beyond the data leaves no text.
    size_t skip = std::min(data.Octets().size(), static_cast<size_t>(std::max(headerOctets, 0)));
    this->octets.assign(data.Octets().begin() + static_cast<std::ptrdiff_t>(skip),
                        data.Octets().end());
}

std::string UCS2Decoder::Decode(const std::string& textCoding) const {
    Charset converted(textCoding, kUserDataUcs2Coding,
                      std::vector<char>(octets.begin(), octets.end()));
    return std::string(converted.ConvertedText().begin(), converted.ConvertedText().end());
}

}  // namespace PDU
