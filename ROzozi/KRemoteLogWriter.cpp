/*
 * Gathers the pieces of a line in one reused record, which a flush queues with the client.
 */
#include "ROzozi/KRemoteLogWriter.h"

#include "ROzozi/KRemoteLogClient.h"

namespace rozozi {

KRemoteLogWriter::KRemoteLogWriter(KRemoteLogClient* c, const kstring& name)
    : client(c), record(name, kstring()) {}

KRemoteLogWriter::~KRemoteLogWriter() {
    Flush(false);
}

void KRemoteLogWriter::Write(const char* fmt, va_list args) {
    record.text.vAppendFormat(fmt, args);
}

void KRemoteLogWriter::Flush(bool lazy) {
    if (record.text.empty())
        return;
    client->SendLog(record, lazy);
    // The queue slot holds its own copy; the writer name stays.
    record.text.clear();
}

}  // namespace rozozi
