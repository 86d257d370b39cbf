#pragma once
// Assembles one log entry (header, context prefix, text, optional suffix) and
// commits it to a writer; Error, Warning and Info entries are also copied
// into the messages log.

#include <cstdarg>
#include <string_view>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

class KLogWriter;

class KLogBuilder {
public:
    // An empty entry for the writer and the logger (which may be none), at
    // Trace; binary marks an entry that may hold line breaks.
    KLogBuilder(KLogWriter* writer, KLogger* logger, bool binary);
    // A builder for a logger at a level.
    KLogBuilder(KLogger& logger, KLogLevel level);
    ~KLogBuilder();
    KLogBuilder(const KLogBuilder&) = delete;
    KLogBuilder& operator=(const KLogBuilder&) = delete;

    // A level outside Error..Trace becomes Error.
    void SetLevel(KLogLevel level);
    KLogLevel GetLevel() const { return level; }
    bool IsActive() const { return active; }

    void Log(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void vLog(const char* fmt, va_list args) KPRINTF_FORMAT(2, 0);
    // With commit, ends the entry (the next text starts a new one); without,
    // breaks the line inside the entry.
    void NewLine(bool commit);
    void Commit();
    rozozi::kstring GetHeader() const;

    // One whole line of a logger whose level the caller found active: the
    // prefix, the formatted text and the suffix, built in the calling
    // thread's buffers.
    static void WriteLine(KLogger& logger, KLogLevel level, std::string_view prefix,
                          const char* fmt, va_list args, std::string_view suffix = {})
        KPRINTF_FORMAT(4, 0);

    // The entry being built; callers may append to it directly.
    rozozi::kstring text;

private:
    void CommitEntry();

    KLogWriter* writer;
    KLogLevel level = klTrace;
    bool active = true;
    KLogger* logger;
};
