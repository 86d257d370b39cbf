#pragma once
// The writer a remote-logging process hands to its loggers: it builds the
// line into a record and queues the record with the remote log client when
// the line ends. No date banners: the log server writes the files.

#include "ROzozi/KLogMessage.h"
#include "ROzozi/KLogWriter.h"

namespace rozozi {

class KRemoteLogClient;

class KRemoteLogWriter : public KLogWriter {
public:
    KRemoteLogWriter(KRemoteLogClient* client, const kstring& name);
    ~KRemoteLogWriter() override;

    Mutex* GetMutex() override { return &mutex; }
    void CheckDay(unsigned int) override {}
    void Write(const char* fmt, va_list args) override KPRINTF_FORMAT(2, 0);
    void Flush(bool lazy) override;
    kstring Name() override { return record.writerName; }

private:
    KRemoteLogClient* client;
    Mutex mutex;
    KLogMessage record;
};

}  // namespace rozozi
