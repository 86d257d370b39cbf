/*
 * Owns one iconv descriptor from construction to destruction and runs whole texts through it.
 * Opening and converting each hold an IconvLocale guard, so the thread's own locale does not
 * affect the result. Failures are read from errno and thrown as exceptions.
 */
#include "gsm/Converter.h"

#include <cerrno>
#include <stdexcept>

#include "gsm/IconvLocale.h"

namespace PDU {

namespace {
// iconv_open reports failure with this value, not with null.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
}

Converter::Converter(const std::string& to, const std::string& from, unsigned size)
    : descriptor(kNoDescriptor), size(size) {
    IconvLocale locale;
    descriptor = iconv_open(to.c_str(), from.c_str());
    if (descriptor != kNoDescriptor)
        return;
    if (errno == EINVAL)
        throw std::runtime_error("not supported from " + from + " to " + to);
    throw std::runtime_error("unknown error");
}

Converter::~Converter() {
    if (descriptor != kNoDescriptor)
        iconv_close(descriptor);
}

std::vector<char> Converter::Convert(const char* data, size_t n) {
    IconvLocale locale;
    std::vector<char> out(size);
    char* in = const_cast<char*>(data);
    size_t inLeft = n;
    char* outPos = out.data();
    size_t outLeft = out.size();
    // iconv advances the positions and lowers the counts it is given, so the flush below continues
    // right after the converted text. Output that outgrows the buffer fails with E2BIG, thrown as
    // "unknown error".
    if (iconv(descriptor, &in, &inLeft, &outPos, &outLeft) == static_cast<size_t>(-1)) {
        check_convert_error(errno);
    }
    // Stateful codings end with their reset sequence.
    if (iconv(descriptor, nullptr, nullptr, &outPos, &outLeft) == static_cast<size_t>(-1)) {
        check_convert_error(errno);
    }
    // outLeft is the unused tail: with a size of 512 and 500 left, 12 bytes remain.
    out.resize(out.size() - outLeft);
    return out;
}

void Converter::check_convert_error(int error) {
    switch (error) {
        case EINVAL:
            throw std::runtime_error("invalid multibyte chars(NOT SUPORTED)");
        case EILSEQ:
            throw std::invalid_argument("invalid multibyte chars");
        default:
            throw std::runtime_error("unknown error");
    }
}

}  // namespace PDU
