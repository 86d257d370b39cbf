#include "ROzozi/KFileLogWriter.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KFile.h"
#include "ROzozi/KFolderAt.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTime.h"
#include "ROzozi/KSysLog.h"
#include "ROzozi/KLogger.h"

using rozozi::time::KSystemTime;

int KFileLogWriter::SecondsDisabledOnError = 30;

namespace {

bool IsSharedLog(const rozozi::kstring& name) {
    static const char* const shared[] = {"klog", "messages", "system"};
    for (const char* s : shared)
        if (name == s) return true;
    return false;
}

rozozi::kstring NowText() {
    char text[64];
    time_t now = ::time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &t);
    return text;
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether every folder from the log directory down to subfolder is a folder
// (not a link) and the last one this process's user's own.
bool IsOwnFolderBelow(const std::string& logDirectory, const std::string& subfolder) {
    rozozi::kstring last;
    rozozi::file::KFd parent =
        rozozi::file::OpenParentBelow(logDirectory, subfolder.substr(0, subfolder.size() - 1), last);
    if (!parent.IsOpen()) return false;
    rozozi::file::KFd inside = rozozi::file::OpenFolderAt(parent.Get(), last.c_str());
    struct stat info{};
    return inside.IsOpen() && fstat(inside.Get(), &info) == 0 && info.st_uid == geteuid();
}

// The log directory without its trailing '/'.
std::string LogFolder() {
    std::string dir = KLogger::GetLogDirectory();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

KFileLogWriter::KFileLogWriter(const char* logName) : lastDay(rozozi::time::Now().day) {
    if (logName && *logName) {
        name = logName;
        closeAfterWrite = IsSharedLog(name);
    } else {
        closeAfterWrite = true;
        OpenLogMonitor();
    }
}

KFileLogWriter::~KFileLogWriter() { Close(); }

void KFileLogWriter::Open(const char* logName) {
    if (file) return;
    if (!logName || !*logName) {
        KLogger::InternalLog(klWarning, "Trying to open a log file with null or empty filename.");
        return;
    }
    std::string logPath = KLogger::GetLogDirectory();
    std::string base = logName;
    const char* slash = strrchr(logName, '/');
    if (slash && slash != logName) {
        std::string folder(logName, static_cast<size_t>(slash - logName + 1));
        base = slash + 1;
        const std::string subfolder = logPath + folder;
        // A file in the way of the folder counts as a folder that cannot be
        // made; a link or another user's folder planted there is refused.
        if (KHostSystem::MakeDirectory(subfolder.c_str()) == 0 && IsDirectory(subfolder)) {
            if (IsOwnFolderBelow(logPath, subfolder))
                logPath = subfolder;
            else
                ReportRefusedFile(subfolder, "a symbolic link or another user's folder");
        }
    }
    logPath += base;
    if (logPath.find(".log") == std::string::npos) logPath += ".log";
    file = _InternalOpen(logPath);
    path = logPath;
}

FILE* KFileLogWriter::_InternalOpen(const std::string& filePath) {
    if (WriteDisabled(false)) return nullptr;
    // Others may write the log folder: a link or another user's file planted
    // at a log's name is refused, never written through.
    rozozi::kstring refusal;
    FILE* f = rozozi::file::OpenOwnStream(filePath, O_WRONLY | O_CREAT | O_APPEND, 0666, "a",
                                          refusal);
    if (!f) {
        if (!refusal.empty()) ReportRefusedFile(filePath, refusal);
        WriteError("fopen");
        return nullptr;
    }
    struct stat st{};
    descriptor = fileno(f);
    size = fstat(descriptor, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return f;
}

template <typename Emit>
void KFileLogWriter::WriteWith(Emit emit, const char* failedOperation) {
    mayHoldBytes = true;
    if (WriteDisabled(true)) return;
    CheckSizeAndRotate();
    if (!file) {
        emit(nullptr);
        return;
    }
    if (!pending.empty()) {
        size_t n = fwrite(pending.data(), 1, pending.size(), file);
        size += n;
        if (n != pending.size() && ferror(file)) WriteError("fwrite");
        pending.clear();
    }
    int n = emit(file);
    if (n < 0)
        WriteError(failedOperation);
    else
        size += static_cast<uint64_t>(n);
}

void KFileLogWriter::Write(const char* fmt, va_list args) {
    WriteWith(
        [&](FILE* f) -> int {
            if (!f) {
                pending.vAppendFormat(fmt, args);
                return 0;
            }
            return vfprintf(f, fmt, args);
        },
        "vfprintf");
}

void KFileLogWriter::Write(const char* text) {
    if (!text) return;
    WriteWith(
        [&](FILE* f) -> int {
            if (!f) {
                pending += text;
                return 0;
            }
            return fputs(text, f) < 0 ? -1 : static_cast<int>(strlen(text));
        },
        "fputs");
}

// A line that is flushed at once goes to the file in one write(2), behind
// what the stream still buffers; a lazy one joins the stream's buffer. A
// failure reports as the step that used to fail: the formatted write for a
// lazy line, the flush (where its write(2) was made) for the others.
void KFileLogWriter::WriteLine(const char* line, size_t length, bool lazy) {
    if (lazy) {
        WriteWith(
            [&](FILE* f) -> int {
                if (!f) {
                    pending.append(line, length);
                    return 0;
                }
                return fwrite(line, 1, length, f) == length ? static_cast<int>(length) : -1;
            },
            "vfprintf");
        return;
    }
    WriteWith(
        [&](FILE* f) -> int {
            if (!f) {
                pending.append(line, length);
                return 0;
            }
            if (__fpending(f) != 0 && fflush(f) != 0)
                return -1;
            size_t done = 0;
            while (done < length) {
                const ssize_t n = ::write(descriptor, line + done, length - done);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return -1;
                }
                done += static_cast<size_t>(n);
            }
            return static_cast<int>(length);
        },
        "fflush");
}

void KFileLogWriter::Flush(bool lazy) {
    if (!file) return;
    if (closeAfterWrite) {
        Close();
        return;
    }
    // A stream with nothing buffered has nothing to flush (the lines written
    // at once leave it so), and its fflush would only take the stream's lock.
    if (!lazy && __fpending(file) != 0 && fflush(file) != 0) WriteError("fflush");
}

namespace {
// The rotation size, read without a call into the logger's facade when the
// log manager is there.
unsigned long long RotationSize() {
    const KLogManager* mgr = KLogManager::Instance();
    return mgr ? mgr->MaxLogFileSize() : KLogger::MaxLogSize();
}
}  // namespace

// Only the common case: the file open, no pause, nothing waiting in the
// pending text or the stream, no rotation due, a log kept open.
int KFileLogWriter::BeginDirectLine(size_t length) {
    if (!file || disabledUntil != 0 || closeAfterWrite || size > RotationSize()) return -1;
    if (mayHoldBytes) {
        if (!pending.empty() || __fpending(file) != 0) return -1;
        mayHoldBytes = false;
    }
    size += length;
    return descriptor;
}

void KFileLogWriter::DirectLineFailed(size_t length) {
    size -= length;
    WriteError("fflush");
}

bool KFileLogWriter::Close() {
    KLogWriterLock hold(&mutex);
    if (!file) return false;
    bool ok = fclose(file) == 0;
    file = nullptr;
    if (!ok) WriteError("fclose");
    return ok;
}

void KFileLogWriter::CheckDay(unsigned int day) {
    // Asked before every line, and the day has almost always not changed:
    // only a change takes the lock (again, for a line that holds it).
    if (day == lastDay.load(std::memory_order_relaxed)) return;
    KLogWriterLock hold(&mutex);
    if (day == lastDay.load(std::memory_order_relaxed)) return;
    lastDay.store(day, std::memory_order_relaxed);
    const KSystemTime t = rozozi::time::Now();
    Write(rozozi::fstring("\n\n*****[ DATE ]*********************/ %02d/%02d/%04d %02d:%02d:%02d /*****\n",
                          t.day, t.month, t.year, t.hour, t.minute, t.second)
              .c_str());
}

bool KFileLogWriter::CheckSizeAndRotate() {
    if (!file) Open(name.c_str());
    if (!file) return false;
    if (size > RotationSize()) Rotate();
    return file != nullptr;
}

void KFileLogWriter::Rotate() {
    if (!file) return;
    KLogWriterLock hold(&mutex);
    Close();
    RenameOlderRotations();
    Open(name.c_str());
}

void KFileLogWriter::RenameOlderRotations() {
    const std::string dir = LogFolder();
    const KSystemTime t = rozozi::time::Now();
    rozozi::kstring leaf = rozozi::fstring("%s.%04d%02d%02d-%02d%02d%02d.log", name.c_str(), t.year,
                                   t.month, t.day, t.hour, t.minute, t.second);
    // Makes old, and for a name with a folder part that folder below old;
    // others may write the log folder, so none of them may be a link.
    rozozi::file::KFd logs(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    rozozi::file::KFd into =
        logs.IsOpen() ? rozozi::file::MakeFolderAsParent(logs.Get(), "old") : rozozi::file::KFd();
    for (size_t slash; into.IsOpen() && (slash = leaf.find('/')) != rozozi::kstring::npos;) {
        into = rozozi::file::MakeFolderAsParent(into.Get(), leaf.substr(0, slash).c_str());
        leaf.erase(0, slash + 1);
    }
    if (!into.IsOpen()) {
        ReportRefusedFile(dir + "/old", "not a folder of its own (a link?)");
        return;
    }
    const rozozi::kstring target = rozozi::file::FreeNameAt(into.Get(), leaf);
    // The file last opened, which is where a name with a folder part lives.
    rozozi::kstring from = path.empty() ? rozozi::fstring("%s%c%s.log", dir.c_str(), '/', name.c_str())
                                        : path;
    renameat2(AT_FDCWD, from.c_str(), into.Get(), target.c_str(), RENAME_NOREPLACE);
}

void KFileLogWriter::WriteError(const char* operation) {
    const int err = errno;
    SysLog(klWarning, rozozi::fstring("%s(3) failed: (%d) %s. Log %s disabled by %d seconds.\n",
                                      operation, err, strerror(err), name.c_str(),
                                      SecondsDisabledOnError)
                          .c_str());
    if (error == 0) {
        error = err;
        lostSince = NowText();
    }
    disabledUntil = rozozi::time::UnixTime() + static_cast<uint32_t>(SecondsDisabledOnError);
    if (disabledUntil == 0) disabledUntil = 1;
    if (file) clearerr(file);
}

bool KFileLogWriter::WriteDisabled(bool reenable) {
    if (disabledUntil == 0) return false;
    if (rozozi::time::UnixTime() < disabledUntil) return true;
    if (reenable) {
        if (!file) Open(name.c_str());
        if (!file) return true;
        if (!WriteIoErrorBanner()) return true;
    }
    return false;
}

bool KFileLogWriter::WriteIoErrorBanner() {
    mayHoldBytes = true;
    int n = fprintf(file,
                    "\n*****[ I/O ERROR ]***** %s ***** Lost messages since %s, due to write "
                    "error (%d) %s.\n\n",
                    NowText().c_str(), lostSince.c_str(), error, strerror(error));
    if (n < 0 || fflush(file) != 0) {
        WriteError("fprintf(3) or fflush");
        return false;
    }
    size += static_cast<uint64_t>(n);
    disabledUntil = 0;
    error = 0;
    lostSince.clear();
    return true;
}

void KFileLogWriter::PrintLogOpened() {
    if (!file) return;
    const KSystemTime t = rozozi::time::Now();
    rozozi::kstring text;
    text.Format("\n\n*****[ LOG OPENED ]***************************/ %02d-%02d-%04d %02d:%02d:%02d /*****\n",
                t.day, t.month, t.year, t.hour, t.minute, t.second);
    char exe[4096];
    if (KHostSystem::GetExeName(exe, sizeof exe, true)) text.AppendFormat("Application: %s\n", exe);
    text.AppendFormat("PID: %d\n\n", KHostSystem::GetCurrentProcId());
    Write(text.c_str());
}

void KFileLogWriter::OpenLogMonitor() {
    if (file) {
        KLogger::InternalLog(klNotice, "KLogger monitor is already open. File [%s]", path.c_str());
        return;
    }
    name = "klog";
    Open(name.c_str());
    if (!file) {
        SysLog(klError, "Could not open internal log file, logs may not work!");
        KLogManager::SetInternalLogDisabled();
        return;
    }
    char exe[256];
    if (!KHostSystem::GetExeName(exe, sizeof exe, false)) snprintf(exe, sizeof exe, "unknown");
    KLogBuilder entry(this, nullptr, false);
    entry.SetLevel(klNotice);
    entry.Log("| Loading module app: [%s] pid: [%d] mod: [%s]", exe,
              KHostSystem::GetCurrentProcId(), KLogManager::ModuleName().c_str());
}

// ---- The log directory ----------------------------------------------------

void ReportRefusedFile(const std::string& path, const rozozi::kstring& reason) {
    SysLog(klWarning,
           rozozi::fstring("Refused to open %s (%s)", path.c_str(), reason.c_str())
               .c_str());
}

bool ProbeLogDirectory(const std::string& dir) {
    const std::string probe = dir + "WriteTest.tmp";
    rozozi::kstring refusal;
    const int fd = rozozi::file::OpenOwnFile(probe, O_WRONLY | O_CREAT, 0600, refusal);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return true;
    }
    if (refusal.empty()) return false;
    // Something planted at the probe's name stays as it is; a fresh name of
    // our own answers the question instead.
    ReportRefusedFile(probe, refusal);
    std::string unique = dir + "WriteTest.XXXXXX";
    const int made = mkostemp(unique.data(), O_CLOEXEC);
    if (made < 0) return false;
    close(made);
    unlink(unique.c_str());
    return true;
}

namespace {
constexpr mode_t kLogFolderMode = 0750;

[[noreturn]] void FailOnLogDirectory(const std::string& dir) {
    rozozi::fstring message("Fatal error writing to a critical file \"%s\"! Exiting process!",
                            dir.c_str());
    SysLog(klError, message.c_str());
    fprintf(stderr, "%s\n", message.c_str());
    exit(-123);
}

std::string MakeLogDirectory() {
    const std::string base = KHostSystem::GetLogDirectory();
    // A log folder made here is open to the services' group alone; one that
    // exists keeps the mode its administrator gave it.
    if (!IsDirectory(base) && KHostSystem::MakeDirectory(base.c_str()) == 0)
        chmod(base.c_str(), kLogFolderMode);
    const std::string dir = base + "/";
    if (!ProbeLogDirectory(dir)) FailOnLogDirectory(dir);
    return dir;
}
}  // namespace

rozozi::kstring KLogger::GetLogDirectory() {
    // Never destroyed: detached threads may still log while the process exits.
    static const std::string* dir = new std::string(MakeLogDirectory());
    return *dir;
}

void KLogger::GetLogDirectory(std::string& directory) { directory = GetLogDirectory(); }
