#include "ROzozi/KLogBuilder.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "ROzozi/KLogManager.h"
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

namespace {
// The wall clock as a line header shows it. The local time is converted once
// per second and thread; the lines of that second only add their
// milliseconds.
struct KHeaderClock {
    time_t second = -1;
    unsigned int day = 0;
    char stamp[32] = {};  // "dd/mm/yyyy hh:mm:ss"
    size_t stampLength = 0;
    unsigned int milliseconds = 0;

    void Read() {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        milliseconds = static_cast<unsigned int>(tv.tv_usec / 1000);
        if (tv.tv_sec == second) return;
        tm t{};
        localtime_r(&tv.tv_sec, &t);
        const int n = snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday,
                               t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        stampLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof stamp - 1) : 0;
        day = static_cast<unsigned int>(t.tm_mday);
        second = tv.tv_sec;
    }
};

// Appends "L|dd/mm/yyyy hh:mm:ss.mmm" and, with a module, "|" and the module
// left-aligned in 8 columns.
void AppendHeader(std::string& out, char letter, const KHeaderClock& clock, const KLogger* module) {
    out += letter;
    out += '|';
    out.append(clock.stamp, clock.stampLength);
    const unsigned int ms = clock.milliseconds % 1000;
    const char fraction[4] = {'.', static_cast<char>('0' + ms / 100),
                              static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10)};
    out.append(fraction, sizeof fraction);
    if (!module) return;
    out += '|';
    const rozozi::kstring& name = module->GetModule();
    out += name;
    if (name.size() < 8) out.append(8 - name.size(), ' ');
}

KHeaderClock& ThreadClock() {
    thread_local KHeaderClock clock;
    return clock;
}

}  // namespace

rozozi::kstring KLogBuilder::GetHeader() const {
    KHeaderClock& clock = ThreadClock();
    clock.Read();
    if (writer) writer->CheckDay(clock.day);
    std::string header;
    AppendHeader(header, kLevelLetters[level], clock, logger && logger->ShowsModule() ? logger : nullptr);
    return header;
}

namespace {
// The buffers a thread assembles its lines in, kept between lines so that a
// line costs no allocation. A line written while one is being assembled (the
// writer's own notices), or after the thread's buffers are gone (objects
// destroyed at the thread's or the process's end still log), gets buffers of
// its own.
struct KLineBuffers {
    rozozi::kstring text;
    std::string line;
    bool busy = false;
};

thread_local bool threadBuffersGone = false;

struct KThreadLineBuffers : KLineBuffers {
    ~KThreadLineBuffers() { threadBuffersGone = true; }
};

KLineBuffers* ThreadBuffers() {
    if (threadBuffersGone) return nullptr;
    thread_local KThreadLineBuffers buffers;
    return &buffers;
}

class KLineBuffersHold {
public:
    KLineBuffersHold() {
        KLineBuffers* shared = ThreadBuffers();
        if (shared && !shared->busy) {
            buffers = shared;
        } else {
            own = std::make_unique<KLineBuffers>();
            buffers = own.get();
        }
        buffers->busy = true;
    }
    ~KLineBuffersHold() {
        buffers->busy = false;
        // A line far longer than usual does not keep its room.
        if (buffers->line.capacity() > kKeptCapacity) std::string().swap(buffers->line);
        if (buffers->text.capacity() > kKeptCapacity) rozozi::kstring().swap(buffers->text);
    }
    KLineBuffersHold(const KLineBuffersHold&) = delete;
    KLineBuffersHold& operator=(const KLineBuffersHold&) = delete;
    KLineBuffers& operator*() const { return *buffers; }

private:
    static constexpr size_t kKeptCapacity = 4096;
    std::unique_ptr<KLineBuffers> own;
    KLineBuffers* buffers;
};

// Writes one entry's text as a line: header, text, context and line end
// in one piece, then its copy to the standard error and the messages log.
void CommitText(KLogWriter* writer, KLogger* logger, KLogLevel level, const rozozi::kstring& text,
                std::string& line) {
    line.clear();
    {
        // The date banner of CheckDay belongs inside the line's lock.
        KLogWriterLock hold(writer->GetMutex());
        KHeaderClock& clock = ThreadClock();
        clock.Read();
        writer->CheckDay(clock.day);
        AppendHeader(line, kLevelLetters[level], clock,
                     logger && logger->ShowsModule() ? logger : nullptr);
        const size_t header = line.size();
        line += text;
        if (logger && !logger->context.empty()) {
            line += " (";
            line += logger->context;
            line += ")";
        }
        // A line ends at its first NUL, as it always has; the header (built
        // from C strings) holds none, so only the rest is searched.
        if (const void* nul = memchr(line.data() + header, '\0', line.size() - header))
            line.resize(static_cast<size_t>(static_cast<const char*>(nul) - line.data()));
        line += '\n';
        const bool lazy = logger && level == klTrace && logger->IsLazyTrace();
        writer->WriteLine(line.data(), line.size(), lazy);
        writer->Flush(lazy);
        line.pop_back();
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
}
}  // namespace

void KLogBuilder::Commit() {
    if (text.empty() || !active) return;
    if (!writer) {
        text.clear();
        return;
    }
    {
        KLineBuffersHold buffers;
        CommitText(writer, logger, level, text, (*buffers).line);
    }
    text.clear();
}

void KLogBuilder::WriteLine(KLogger& logger, KLogLevel level, const rozozi::kstring& prefix,
                            const char* fmt, va_list args) {
    KLogWriter* writer = logger.GetWriter();
    if (!writer) return;
    KLineBuffersHold buffers;
    rozozi::kstring& text = (*buffers).text;
    text.assign(prefix);
    text.vAppendFormat(fmt, args);
    if (text.empty()) return;
    CommitText(writer, &logger, IsValidLevel(level) ? level : klError, text, (*buffers).line);
}
