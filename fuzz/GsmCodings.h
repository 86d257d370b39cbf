#pragma once
// The text codings an application may ask the SMS codec for; a target picks
// one by a byte of its input.

#include <cstdint>
#include <string>

namespace fuzz {

inline std::string TextCoding(uint8_t choice) {
    static const char* const kCodings[] = {"iso8859-1", "utf-8", "UTF-16BE", "ascii", "ucs-2",
                                           "cp1252"};
    return kCodings[choice % (sizeof kCodings / sizeof kCodings[0])];
}

}  // namespace fuzz
