#include "ROzozi/KLogBuilder.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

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

namespace {
// A line assembled in place: its bytes in room that only grows (so that the
// text is formatted straight into it) and the length in use.
class KLineText {
public:
    char* Data() { return room.data(); }
    size_t Size() const { return used; }
    size_t Capacity() const { return room.size(); }
    // Leaves n bytes at the front for the header, which fills them later.
    void Start(size_t n) {
        Reserve(n);
        used = n;
    }
    void Append(const char* text, size_t n) {
        Reserve(used + n);
        memcpy(room.data() + used, text, n);
        used += n;
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void Append(char c) {
        Reserve(used + 1);
        room[used++] = c;
    }
    // As kstring::vAppendFormat appends (a null format appends nothing), but
    // into the line's own room.
    void AppendFormat(const char* fmt, va_list args) {
        if (!fmt) return;
        Reserve(used + kFormatRoom);
        va_list again;
        va_copy(again, args);
        try {
            const size_t n =
                rozozi::kstring::vFormatTo(room.data() + used, room.size() - used, fmt, args);
            if (n < room.size() - used) [[likely]]
                used += n;
            else
                AppendLongFormat(n, fmt, again);
        } catch (...) {
            va_end(again);
            throw;
        }
        va_end(again);
    }
    // Shortens the text to n bytes.
    void Cut(size_t n) { used = n; }
    // Makes the front piece of from bytes to bytes long, keeping what follows.
    [[gnu::cold, gnu::noinline]] void ResizeFront(size_t from, size_t to) {
        Reserve(used - from + to);
        memmove(room.data() + to, room.data() + from, used - from);
        used = used - from + to;
    }
    const char* CString() {
        Reserve(used + 1);
        room[used] = '\0';
        return room.data();
    }
    void Drop() {
        std::vector<char>().swap(room);
        used = 0;
    }

private:
    // What a line's text usually takes, so that it is formatted at once.
    static constexpr size_t kFormatRoom = 256;

    void Reserve(size_t n) {
        if (n > room.size()) [[unlikely]]
            Grow(n);
    }
    [[gnu::cold, gnu::noinline]] void Grow(size_t n) { room.resize(std::max(n, 2 * room.size())); }
    // A text longer than the room kept for it: formatted again into room
    // made for it.
    [[gnu::cold, gnu::noinline]] void AppendLongFormat(size_t n, const char* fmt, va_list args) {
        Reserve(used + n + 1);
        used += rozozi::kstring::vFormatTo(room.data() + used, room.size() - used, fmt, args);
    }

    std::vector<char> room;
    size_t used = 0;
};

// The buffers a thread assembles its lines in, kept between lines so that a
// line costs no allocation. A line written while one is being assembled (the
// writer's own notices), or after the thread's buffers are gone (objects
// destroyed at the thread's or the process's end still log), gets buffers of
// its own.
struct KLineBuffers {
    KLineText line;
    bool busy = false;
    // Made for one line, deleted when the line is done.
    bool own = false;
    // The room of an entry's text, lent to one builder at a time: a builder
    // takes it (the slot is left empty) and gives it back when it ends.
    rozozi::kstring spare;
};

// A line far longer than usual does not keep its room.
constexpr size_t kKeptCapacity = 4096;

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
        if (shared && !shared->busy) [[likely]]
            buffers = shared;
        else
            TakeOwn();
        buffers->busy = true;
    }
    ~KLineBuffersHold() { GiveBack(buffers); }
    KLineBuffersHold(const KLineBuffersHold&) = delete;
    KLineBuffersHold& operator=(const KLineBuffersHold&) = delete;
    KLineBuffers& operator*() const { return *buffers; }

private:
    [[gnu::cold, gnu::noinline]] void TakeOwn() {
        buffers = new KLineBuffers;
        buffers->own = true;
    }
    static void GiveBack(KLineBuffers* taken) {
        if (taken->own) [[unlikely]] {
            delete taken;
            return;
        }
        taken->busy = false;
        if (taken->line.Capacity() > kKeptCapacity) taken->line.Drop();
    }

    KLineBuffers* buffers;
};

// Lends the thread's spare room, if it is in its slot, to an entry's text.
void BorrowSpare(rozozi::kstring& text) {
    KLineBuffers* buffers = ThreadBuffers();
    if (buffers && buffers->spare.capacity() > text.capacity()) text.swap(buffers->spare);
}

// Gives an ended entry's room to its thread's slot when that is empty; a
// builder that ends in another thread than it began in gives that thread its
// room.
void ReturnSpare(rozozi::kstring& text) {
    KLineBuffers* buffers = ThreadBuffers();
    if (!buffers || text.capacity() > kKeptCapacity || buffers->spare.capacity() >= text.capacity())
        return;
    text.clear();
    text.swap(buffers->spare);
}
}  // namespace

// An entry's text is built in the room its thread keeps for it, so that an
// entry costs no allocation.
KLogBuilder::KLogBuilder(KLogWriter* w, KLogger* l, bool) : writer(w), logger(l) {
    BorrowSpare(text);
}

KLogBuilder::KLogBuilder(KLogger& l, KLogLevel lvl) : writer(l.GetWriter()), logger(&l) {
    BorrowSpare(text);
    SetLevel(lvl);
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
        if (tv.tv_sec != second) [[unlikely]]
            NewSecond(tv.tv_sec);
    }

    // Out of the lines' way: once a second.
    [[gnu::cold, gnu::noinline]] void NewSecond(time_t now) {
        tm t{};
        localtime_r(&now, &t);
        const int n = snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday,
                               t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        stampLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof stamp - 1) : 0;
        day = static_cast<unsigned int>(t.tm_mday);
        second = now;
    }
};

constexpr size_t kModuleColumns = 8;
// "dd/mm/yyyy hh:mm:ss", as long as the stamp of every year 1000..9999.
constexpr size_t kStampLength = 19;

// The logger whose module the header shows, or none.
const KLogger* ShownModule(const KLogger* logger) {
    return logger && logger->ShowsModule() ? logger : nullptr;
}

// The length of "L|dd/mm/yyyy hh:mm:ss.mmm" and, with a module, of "|" and
// the module left-aligned in 8 columns.
size_t HeaderLength(size_t stampLength, const KLogger* module) {
    size_t length = 2 + stampLength + 4;
    if (module) length += 1 + std::max(module->GetModule().size(), kModuleColumns);
    return length;
}

// Puts the header into out, which holds HeaderLength(clock.stampLength,
// module) bytes for it.
void PutHeader(char* out, char letter, const KHeaderClock& clock, const KLogger* module) {
    *out++ = letter;
    *out++ = '|';
    // The stamp's usual length as a constant: copied without a call (a
    // memcpy, as std::copy_n becomes a memmove that stays a call).
    if (clock.stampLength == kStampLength) [[likely]]
        memcpy(out, clock.stamp, kStampLength);
    else
        memcpy(out, clock.stamp, clock.stampLength);
    out += clock.stampLength;
    const unsigned int ms = clock.milliseconds % 1000;
    *out++ = '.';
    *out++ = static_cast<char>('0' + ms / 100);
    *out++ = static_cast<char>('0' + ms / 10 % 10);
    *out++ = static_cast<char>('0' + ms % 10);
    if (!module) return;
    *out++ = '|';
    const rozozi::kstring& name = module->GetModule();
    out = std::copy(name.begin(), name.end(), out);
    if (name.size() < kModuleColumns) std::fill_n(out, kModuleColumns - name.size(), ' ');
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
    const KLogger* module = ShownModule(logger);
    rozozi::kstring header(HeaderLength(clock.stampLength, module), ' ');
    PutHeader(header.data(), kLevelLetters[level], clock, module);
    return header;
}

namespace {
// The room a line keeps for its header in front of its text.
size_t ReservedHeader(const KLogger* logger) { return HeaderLength(kStampLength, ShownModule(logger)); }

// A flushed line the writer lets go straight to its file: one write(2) here,
// at the top of the line's frames, as the returns from frames below a
// write(2) are the slow ones. False when the writer takes it itself.
[[gnu::always_inline]] inline bool WriteDirect(KLogWriter* writer, const char* line, size_t length) {
    const int fd = writer->BeginDirectLine(length);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, line + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            writer->DirectLineFailed(length);
            break;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A line the writer takes itself: a lazy one, or one its file needs more for.
[[gnu::cold, gnu::noinline]] void WriteThroughWriter(KLogWriter* writer, KLineText& line, bool lazy) {
    writer->WriteLine(line.Data(), line.Size(), lazy);
    writer->Flush(lazy);
}

// The copies of a written line (without its line end) to the standard error
// and the messages log.
[[gnu::cold, gnu::noinline]] void CopyLine(KLogWriter* writer, KLogLevel level, KLineText& line) {
    if (MirrorToStandardError()) fprintf(stderr, "%s\n", line.CString());
    if (IsCopiedToMessages(level)) {
        if (KLogWriter* messages = KLogManager::ErrorWriter()) {
            const rozozi::kstring from = writer->Name();
            KLogWriterLock hold(messages->GetMutex());
            messages->FmtWrite("%s (%s)\n", line.CString(), from.c_str());
            messages->Flush(false);
        }
    }
}

// Writes one line whose text stands in line behind the room reserved for the
// header: header, text, context and line end in one piece, then its copies.
// The first clean bytes of the text are known to hold no NUL. Inlined into its
// two callers; what most lines do not need is kept out of line.
[[gnu::always_inline]] inline void CommitLine(KLogWriter* writer, KLogger* logger, KLogLevel level,
                                              KLineText& line, size_t reserved, size_t clean) {
    {
        // The date banner of CheckDay belongs inside the line's lock, and the
        // clock is read there so that the lines of a log keep their order.
        KLogWriterLock hold(writer->GetMutex());
        KHeaderClock& clock = ThreadClock();
        clock.Read();
        writer->CheckDay(clock.day);
        const KLogger* module = ShownModule(logger);
        const size_t header = HeaderLength(clock.stampLength, module);
        if (header != reserved) line.ResizeFront(reserved, header);
        PutHeader(line.Data(), kLevelLetters[level], clock, module);
        if (logger && !logger->context.empty()) {
            line.Append(" (", 2);
            line.Append(logger->context);
            line.Append(')');
        }
        // A line ends at its first NUL, as it always has; the header (built
        // from C strings) and the clean text hold none, so only the rest is
        // searched.
        const size_t from = header + clean;
        if (line.Size() > from)
            if (const void* nul = memchr(line.Data() + from, '\0', line.Size() - from))
                line.Cut(static_cast<size_t>(static_cast<const char*>(nul) - line.Data()));
        line.Append('\n');
        const bool lazy = logger && level == klTrace && logger->IsLazyTrace();
        if (lazy || !WriteDirect(writer, line.Data(), line.Size())) [[unlikely]]
            WriteThroughWriter(writer, line, lazy);
        line.Cut(line.Size() - 1);
    }
    if (MirrorToStandardError() || IsCopiedToMessages(level)) [[unlikely]]
        CopyLine(writer, level, line);
}

// True when the text holds a NUL; for short texts, without a call.
bool HoldsNul(std::string_view text) {
    for (const char c : text)
        if (c == '\0') return true;
    return false;
}
}  // namespace

// Inlined into Commit and the destructor, which commits most entries: one
// frame less to return through after the write(2).
[[gnu::always_inline]] inline void KLogBuilder::CommitEntry() {
    if (text.empty() || !active) return;
    if (!writer) {
        text.clear();
        return;
    }
    {
        KLineBuffersHold buffers;
        KLineText& line = (*buffers).line;
        const size_t reserved = ReservedHeader(logger);
        line.Start(reserved);
        line.Append(text);
        CommitLine(writer, logger, level, line, reserved, 0);
    }
    text.clear();
}

void KLogBuilder::Commit() { CommitEntry(); }

KLogBuilder::~KLogBuilder() {
    try {
        CommitEntry();
    } catch (...) {
        // A destructor never throws; a line that cannot be written is lost.
    }
    ReturnSpare(text);
}

void KLogBuilder::WriteLine(KLogger& logger, KLogLevel level, std::string_view prefix,
                            const char* fmt, va_list args, std::string_view suffix) {
    KLogWriter* writer = logger.GetWriter();
    if (!writer) return;
    KLineBuffersHold buffers;
    // The text is formatted in place behind the header's room, not copied.
    KLineText& line = (*buffers).line;
    const size_t reserved = ReservedHeader(&logger);
    line.Start(reserved);
    line.Append(prefix);
    line.AppendFormat(fmt, args);
    // The formatted text ends before its first NUL: only a NUL of the prefix,
    // the suffix (or the context) is left to find.
    const size_t clean = HoldsNul(prefix) ? 0 : line.Size() - reserved;
    if (!suffix.empty())
        line.Append(suffix);
    if (line.Size() == reserved)
        return;
    CommitLine(writer, &logger, IsValidLevel(level) ? level : klError, line, reserved, clean);
}
