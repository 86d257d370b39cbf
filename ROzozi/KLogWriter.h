#pragma once
// The output end of one named log. The line builder holds the writer's lock
// around one line and writes through it.

#include <cstdarg>
#include <cstddef>

#include "ROzozi/KThreadMutex.h"

#include "ROzozi/kstring.h"

class KLogWriter {
public:
    using Mutex = rozozi::KThreadMutex;

    virtual ~KLogWriter() = default;
    // The writer's lock, or none.
    virtual Mutex* GetMutex() = 0;
    virtual void SetBinary(bool) {}
    // Called before each line with the current day of the month.
    virtual void CheckDay(unsigned int dayOfMonth) = 0;
    virtual void Write(const char* fmt, va_list args) KPRINTF_FORMAT(2, 0) = 0;
    // Writes the bytes of one finished line (its line end included) as they
    // stand, with no format pass; lazy as for Flush.
    virtual void WriteLine(const char* line, size_t length, bool lazy);
    // Ends a line; lazy asks not to flush.
    virtual void Flush(bool lazy) = 0;
    // For a flushed line of length bytes, under the writer's lock: the
    // descriptor the caller writes it to with write(2) itself, when WriteLine
    // and Flush would do nothing but that write (the line counted as written),
    // or -1 when the line must go through them.
    virtual int BeginDirectLine(size_t) { return -1; }
    // The write(2) of a direct line failed (errno tells why): the line is not
    // counted, and the failure is handled as one of Flush.
    virtual void DirectLineFailed(size_t) {}
    virtual rozozi::kstring Name() = 0;

    void FmtWrite(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
};

// Holds a writer's lock (a writer may have none) for one scope.
class KLogWriterLock {
public:
    explicit KLogWriterLock(KLogWriter::Mutex* m) : mutex(m) {
        if (!mutex) return;
        // A line holds its writer's lock about as long as one write(2):
        // waiting that long beats sleeping and being woken.
        for (int tries = 0; tries < kSpins; ++tries) {
            if (mutex->TryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        mutex->Lock();
    }
    ~KLogWriterLock() {
        if (mutex) mutex->Unlock();
    }
    KLogWriterLock(const KLogWriterLock&) = delete;
    KLogWriterLock& operator=(const KLogWriterLock&) = delete;

private:
    static constexpr int kSpins = 200;
    KLogWriter::Mutex* mutex;
};

namespace rozozi {

// Accepts every call and produces nothing.
class KNullWriter : public KLogWriter {
public:
    Mutex* GetMutex() override { return &mutex; }
    void CheckDay(unsigned int) override {}
    void Write(const char*, va_list) override {}
    void Flush(bool) override {}
    kstring Name() override { return kstring(); }

private:
    Mutex mutex;
};

}  // namespace rozozi
