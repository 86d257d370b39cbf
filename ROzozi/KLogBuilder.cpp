#include "ROzozi/KLogBuilder.h"

#include <cstdio>
#include <cstdlib>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KTime.h"
#include "ROzozi/KLogWriter.h"

namespace {
constexpr const char* kLevelLetters = "EWINT";

bool IsValidLevel(int level) { return level >= klError && level <= klTrace; }

bool IsCopiedToMessages(KLogLevel level) { return level <= klInfo; }

// PELMO_LOG_STDERR set: every line also goes to the standard error stream,
// for following a program (or a test) without its log files.
bool MirrorToStandardError() {
    static const bool on = getenv("PELMO_LOG_STDERR") != nullptr;
    return on;
}
}  // namespace

KLogBuilder::KLogBuilder(KLogWriter* w, KLogger* l, bool) : writer(w), logger(l) {}

KLogBuilder::KLogBuilder(KLogger& l, KLogLevel lvl) : writer(l.GetWriter()), logger(&l) {
    SetLevel(lvl);
}

KLogBuilder::~KLogBuilder() {
    try {
        Commit();
    } catch (...) {
        // A destructor never throws; a line that cannot be written is lost.
    }
}

void KLogBuilder::SetLevel(KLogLevel lvl) {
    level = IsValidLevel(lvl) ? lvl : klError;
    active = logger ? logger->IsActive(lvl) : true;
}

void KLogBuilder::Log(const char* fmt, ...) {
    if (!active) return;
    va_list args;
    va_start(args, fmt);
    try {
        text.vAppendFormat(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void KLogBuilder::vLog(const char* fmt, va_list args) {
    if (active) text.vAppendFormat(fmt, args);
}

void KLogBuilder::NewLine(bool commit) {
    if (commit)
        Commit();
    else
        text += "\n";
}

rozozi::kstring KLogBuilder::GetHeader() const {
    const rozozi::time::KSystemTime t = rozozi::time::Now();
    if (writer) writer->CheckDay(static_cast<unsigned int>(t.day));
    char header[128];
    const char letter = kLevelLetters[level];
    if (logger && logger->ShowsModule())
        snprintf(header, sizeof header, "%c|%02d/%02d/%04d %02d:%02d:%02d.%03d|%-8s", letter, t.day,
                 t.month, t.year, t.hour, t.minute, t.second, t.milliseconds,
                 logger->GetModule().c_str());
    else
        snprintf(header, sizeof header, "%c|%02d/%02d/%04d %02d:%02d:%02d.%03d", letter, t.day,
                 t.month, t.year, t.hour, t.minute, t.second, t.milliseconds);
    return header;
}

void KLogBuilder::Commit() {
    if (text.empty() || !active) return;
    if (!writer) {
        text.clear();
        return;
    }
    rozozi::kstring line;
    {
        // The date banner of CheckDay belongs inside the line's lock.
        KLogWriterLock hold(writer->GetMutex());
        line = GetHeader();
        line += text;
        if (logger && !logger->context.empty()) {
            line += " (";
            line += logger->context;
            line += ")";
        }
        const bool lazy = logger && level == klTrace && logger->IsLazyTrace();
        writer->FmtWrite("%s\n", line.c_str());
        writer->Flush(lazy);
    }
    if (MirrorToStandardError()) fprintf(stderr, "%s\n", line.c_str());
    if (IsCopiedToMessages(level)) {
        if (KLogWriter* messages = KLogManager::ErrorWriter()) {
            const rozozi::kstring from = writer->Name();
            KLogWriterLock hold(messages->GetMutex());
            messages->FmtWrite("%s (%s)\n", line.c_str(), from.c_str());
            messages->Flush(false);
        }
    }
    text.clear();
}
