#pragma once
// A log written to a text file of the log directory: opened lazily for
// appending, a date banner at each new day, rotation into the folder old when
// the file grows beyond MaxLogFileSize, and a pause after a write error after
// which a banner reports the gap.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ROzozi/KLogWriter.h"

// Reports to syslog that a fixed name of the log folder was refused (a link,
// a special file or another user's file planted there) and why.
void ReportRefusedFile(const std::string& path, const rozozi::kstring& reason);

// Whether a file can be made in the folder (given with its trailing '/'):
// the probe "WriteTest.tmp" is made and removed; anything planted at that
// name is left alone, reported, and a name of mkstemp's probes instead.
bool ProbeLogDirectory(const std::string& dir);

class KFileLogWriter : public KLogWriter {
public:
    // Seconds during which a log stays disabled after a write error.
    static int SecondsDisabledOnError;

    // A null or empty name makes the internal log (see OpenLogMonitor).
    explicit KFileLogWriter(const char* name);
    ~KFileLogWriter() override;
    KFileLogWriter(const KFileLogWriter&) = delete;
    KFileLogWriter& operator=(const KFileLogWriter&) = delete;

    Mutex* GetMutex() override { return &mutex; }
    void SetBinary(bool on) override { binary = on; }
    void CheckDay(unsigned int day) override;
    void Write(const char* fmt, va_list args) override KPRINTF_FORMAT(2, 0);
    void Write(const char* text);
    void WriteLine(const char* line, size_t length, bool lazy) override;
    void Flush(bool lazy) override;
    int BeginDirectLine(size_t length) override;
    void DirectLineFailed(size_t length) override;
    rozozi::kstring Name() override { return name; }
    virtual void PrintLogOpened();

    void Open(const char* name);
    bool Close();
    bool CheckSizeAndRotate();
    void Rotate();
    void RenameOlderRotations();
    void WriteError(const char* operation);
    bool WriteDisabled(bool reenable);
    void OpenLogMonitor();

    bool IsOpen() const { return file != nullptr; }
    const rozozi::kstring& GetPath() const { return path; }

protected:
    FILE* _InternalOpen(const std::string& path);

private:
    template <typename Emit>
    void WriteWith(Emit emit, const char* failedOperation);
    bool WriteIoErrorBanner();

    // What every line reads comes first, together.
    FILE* file = nullptr;
    // The descriptor of file, while it is open.
    int descriptor = -1;
    std::atomic<unsigned int> lastDay;
    Mutex mutex;
    uint32_t disabledUntil = 0;
    bool closeAfterWrite = false;
    bool binary = false;
    // Bytes may wait in the stream's buffer or in pending: set by every write
    // through the stream, cleared when a line finds neither holding any.
    bool mayHoldBytes = true;
    // The file's size: its length when opened plus what this writer added,
    // buffered bytes included, so that no line costs a seek.
    uint64_t size = 0;
    rozozi::kstring pending;
    rozozi::kstring name;
    rozozi::kstring path;
    int error = 0;
    rozozi::kstring lostSince;
};
