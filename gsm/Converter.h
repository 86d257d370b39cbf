#pragma once
// One iconv conversion between two named character codings.

#include <iconv.h>

#include <string>
#include <vector>

namespace PDU {

class Converter {
public:
    // Opens the conversion; throws std::runtime_error when it cannot.
    Converter(const std::string& to, const std::string& from, unsigned size);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all n bytes in one call; the result may not exceed the size
    // given to the constructor.
    std::vector<char> Convert(const char* data, size_t n);

    // Turns the errno of a failed conversion into its exception.
    [[noreturn]] static void check_convert_error(int error);

private:
    iconv_t descriptor;
    unsigned size;
};

}  // namespace PDU
