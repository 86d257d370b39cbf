#include "ROzozi/KBaseException.h"

namespace {
// Formats into target; va_end is always called, also when formatting throws.
void FormatInto(rozozi::kstring& target, const char* fmt, va_list args) {
    try {
        if (fmt) target.vFormat(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}
}  // namespace

KBaseException::KBaseException(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatInto(message, fmt, args);
}

void KBaseException::Construct(const char* fmt, va_list args) {
    if (fmt) message.vFormat(fmt, args);
}

KNotImplementedException::KNotImplementedException(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatInto(message, fmt, args);
}

namespace rozozi {

KException::KException(const kstring& message) : text(message), file("Unknown") {}

KException::KException(KSourceLocation where, const char* fmt, ...)
    : file(where.file ? where.file : ""), line(where.line) {
    va_list args;
    va_start(args, fmt);
    FormatInto(text, fmt, args);
}

KException::KException(const char* fmt, ...) : file("Unknown") {
    va_list args;
    va_start(args, fmt);
    FormatInto(text, fmt, args);
}

}  // namespace rozozi
