#include "ROzozi/KBaseException.h"

#include <cstring>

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

const char* RepositoryPath(const char* file) {
    if (!file) return file;
#ifdef VX9_REPOSITORY_ROOT
    // The compiler is handed absolute paths below the repository...
    const size_t rootLength = sizeof(VX9_REPOSITORY_ROOT) - 1;
    if (strncmp(file, VX9_REPOSITORY_ROOT, rootLength) == 0) return file + rootLength;
#endif
    // ... or, through a compiler cache, paths relative to the build folder.
    while (strncmp(file, "../", 3) == 0 || strncmp(file, "./", 2) == 0) file += file[1] == '/' ? 2 : 3;
    return file;
}

KException::KException(const kstring& message) : text(message), file("Unknown") {}

KException::KException(KSourceLocation where, const char* fmt, ...)
    : file(where.file ? RepositoryPath(where.file) : ""), line(where.line) {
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
