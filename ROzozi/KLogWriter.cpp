#include "ROzozi/KLogWriter.h"

void KLogWriter::FmtWrite(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Write(fmt, args);
    va_end(args);
}

void KLogWriter::WriteLine(const char* line, size_t length, bool) {
    FmtWrite("%.*s", static_cast<int>(length), line);
}
