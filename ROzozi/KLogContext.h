#pragma once
// The context of one call or circuit, made once and written by every line
// about it: a lead in front of the text ("0x05 | ") and fields behind it
// (" (channel=3, callid=7)"). The lines keep the bytes they wrote when each
// call site formatted its context by hand; only the formatting moved here.

#include <cstdarg>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

// Where a library's lines go when the library logs through a hook of its
// own rather than a logger: the whole line's text, without the header.
using KLogSink = void (*)(KLogLevel level, const char* text);

class KLogContext {
public:
    // Lines that end with " (<fields>)".
    static KLogContext Fields(KLogger& logger, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    static KLogContext Fields(KLogSink sink, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    // Lines whose text starts with <lead>.
    static KLogContext Lead(KLogger& logger, const char* fmt, ...) KPRINTF_FORMAT(2, 3);

    // The same context with more fields behind its own: "<fields>, <more>".
    KLogContext With(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);

    void Log(KLogLevel level, const char* fmt, ...) const KPRINTF_FORMAT(3, 4);
    void vLog(KLogLevel level, const char* fmt, va_list args) const KPRINTF_FORMAT(3, 0);
    void Error(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);
    void Warning(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);
    void Info(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);
    void Notice(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);
    void Trace(const char* fmt, ...) const KPRINTF_FORMAT(2, 3);

    const rozozi::kstring& GetLead() const { return lead; }
    const rozozi::kstring& GetFields() const { return fields; }

private:
    KLogContext(KLogger* logger, KLogSink sink) : logger(logger), sink(sink) {}
    void SetFields();

    // One of the two: the logger, or the sink.
    KLogger* logger;
    KLogSink sink;
    // "| " and the lead: the line's prefix as the logger's own lines have it.
    rozozi::kstring prefix = "| ";
    rozozi::kstring lead;
    rozozi::kstring fields;
    // " (<fields>)", or nothing without fields.
    rozozi::kstring suffix;
};
