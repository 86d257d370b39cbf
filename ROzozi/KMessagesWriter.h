#pragma once
// The messages log: a copy of every Error, Warning and Info line of the
// process. A copied line is gathered whole and written as one piece, so lines
// of several logs and threads never interleave inside a line.

#include "ROzozi/KFileLogWriter.h"

class KMessagesWriter : public KFileLogWriter {
public:
    KMessagesWriter() : KFileLogWriter("messages") {}

    // The messages log has no date banners.
    void CheckDay(unsigned int) override {}
    void Write(const char* fmt, va_list args) override KPRINTF_FORMAT(2, 0);
    void WriteLine(const char* line, size_t length, bool) override {
        buffer.append(line, length);
    }
    void Flush(bool lazy) override;
    // Its lines are gathered for Flush, never written on their own.
    int BeginDirectLine(size_t) override { return -1; }
    void PrintLogOpened() override {}

private:
    rozozi::kstring buffer;
};
