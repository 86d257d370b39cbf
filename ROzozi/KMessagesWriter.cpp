#include "ROzozi/KMessagesWriter.h"

void KMessagesWriter::Write(const char* fmt, va_list args) { buffer.vAppendFormat(fmt, args); }

void KMessagesWriter::Flush(bool lazy) {
    KFileLogWriter::Write(buffer.c_str());
    buffer.clear();
    KFileLogWriter::Flush(lazy);
}
