#pragma once
// Text to number or boolean and back. A conversion succeeds only when the
// whole text is read; otherwise it throws InvalidConversion.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Strings {

class InvalidConversion : public std::runtime_error {
public:
    InvalidConversion(const std::string& type, const std::string& text);
};

namespace Convert {

std::string fromboolean(bool value);
// Each byte as two lower-case hexadecimal digits, separated by blanks.
std::string tohexadecimal(const std::string& text);
double todouble(const std::string& text);
uint64_t toulonglong(const std::string& text, int base);
// Values beyond the 32-bit ranges give the nearest limit.
uint32_t toulong(const std::string& text, int base);
int32_t tolong(const std::string& text, int base);
// "true"/"yes" and "false"/"no" in any case.
bool toboolean(const std::string& text);

}  // namespace Convert

}  // namespace Strings
