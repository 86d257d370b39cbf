#include "ROzozi/DQ7/Basics/KServiceBase.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"
#include "ROzozi/KSysLog.h"

namespace rozozi::service {

namespace {

std::mutex instanceMutex;
KServiceBase* instance = nullptr;

// The stop signals write one byte here; the main thread waits on the other
// end, so the stop sequence (locks, threads, exit) never runs inside a
// signal handler.
int stopPipe[2] = {-1, -1};

constexpr const char* kOnlyOne = "Only one instance of KServiceBase class is permitted!";
// An over-long pid file is read this far, one byte more than the longest
// valid content.
constexpr size_t kPidReadLimit = 12;

const char* PriorityName(int priority) {
    switch (priority) {
        case LOG_EMERG:
            return "emerg";
        case LOG_ALERT:
            return "alert";
        case LOG_CRIT:
            return "crit";
        case LOG_ERR:
            return "err";
        case LOG_WARNING:
            return "warning";
        case LOG_NOTICE:
            return "notice";
        case LOG_INFO:
            return "info";
        default:
            return "debug";
    }
}

void OpenStopPipe() {
    if (stopPipe[0] != -1)
        return;
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;
}

// True once a stop signal has been received, waiting at most timeoutMs
// (negative: without limit) also for the given descriptor to be readable.
enum class KWake { Stop, Input, Timeout };
KWake WaitForWake(int input, int timeoutMs) {
    pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {input, POLLIN, 0}};
    const nfds_t count = input >= 0 ? 2 : 1;
    while (true) {
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return KWake::Timeout;
        if (fds[0].revents)
            return KWake::Stop;
        return KWake::Input;
    }
}

}  // namespace

KServiceBase::KServiceBase(const kstring& n, const kstring& d) : name(n), description(d) {
    std::lock_guard<std::mutex> hold(instanceMutex);
    if (instance)
        throw std::logic_error(kOnlyOne);
    instance = this;
}

KServiceBase::KServiceBase(const kstring& n) : KServiceBase(n, n) {}

KServiceBase::~KServiceBase() {
    std::lock_guard<std::mutex> hold(instanceMutex);
    if (instance == this)
        instance = nullptr;
}

bool KServiceBase::OnStart(const std::vector<kstring>&) { return false; }
void KServiceBase::OnStop() {}
void KServiceBase::OnPause() {}
void KServiceBase::OnContinue() {}
void KServiceBase::OnShutDown() {}

KServiceBase* KServiceBase::_Instance(KServiceBase* service) {
    std::lock_guard<std::mutex> hold(instanceMutex);
    if (!instance) {
        instance = service;
        return instance;
    }
    if (service)
        throw std::logic_error(kOnlyOne);
    return instance;
}

// ---- Main ---------------------------------------------------------------------

int KServiceBase::Main(int argc, char** argv) {
    // What the services make (logs, copies of the configuration, cores) is
    // no one's outside the service's user and group: set before the first
    // line, which makes the running log and the library's logs.
    umask(ServiceUmask);
    _NotifyThreadInit("ROzozi/DQ7/Basics/KServiceBaseLinux", "Main", 52);
    InstallSignals();
    pidFile = fstring("%s/%s.pid", KHostSystem::GetRunDirectory(), name.c_str());
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (word && strcmp(word, "stop") == 0)
        return StopDaemon();
    const bool daemon = !word || strcmp(word, "start") == 0;
    if (!daemon && strcmp(word, "debug") != 0 && strcmp(word, "nofork") != 0) {
        fprintf(stderr, "Usage: %s <start|stop|debug>\n", argv[0]);
        return ExitUsage;
    }
    debug = word && strcmp(word, "debug") == 0;
    if (TestPidFile(nullptr)) {
        fprintf(stderr,
                "ERROR: pid file %s already exists, use \"%s stop\" (or delete the file).\n",
                pidFile.c_str(), name.c_str());
        return ExitTempFail;
    }
    if (daemon)
        return StartDaemon(argc, argv);
    return RunForeground(argc, argv);
}

int KServiceBase::RunForeground(int argc, char** argv) {
    if (!CreatePidFile(0)) {
        Log(LOG_EMERG, "Unable to create PID file, aborting!");
        return ExitTempFail;
    }
    ActiveCoredump();
    std::vector<kstring> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    Log(LOG_INFO, "Starting service...");
    if (!OnStart(args)) {
        Log(LOG_WARNING, fstring("Unable to start: %s", errorText.empty()
                                                            ? "check logs for more info."
                                                            : errorText.c_str()));
        RemovePidFile();
        return ExitSoftware;
    }
    WaitForStop();
    _StopRequest();
}

void KServiceBase::WaitForStop() {
    if (debug) {
        printf("Press <ENTER> to stop %s...", name.c_str());
        fflush(stdout);
        // One character of the terminal, or a stop signal before it.
        if (WaitForWake(STDIN_FILENO, -1) == KWake::Input) {
            char key;
            (void)!read(STDIN_FILENO, &key, 1);
        }
        return;
    }
    Log(LOG_NOTICE, "Service up and running.");
    while (WaitForWake(-1, 5000) != KWake::Stop) {
    }
}

void KServiceBase::InstallSignals() {
    OpenStopPipe();
    for (int sig : {SIGTERM, SIGINT, SIGQUIT})
        replacedSignals[sig] = signal(sig, KServiceBase_SignalHandler);
    replacedSignals[SIGHUP] = signal(SIGHUP, SIG_IGN);
}

void KServiceBase::_StopRequest() {
    OnStop();
    RemovePidFile();
    Log(LOG_NOTICE, "Exiting at stop request...");
    exit(ExitOk);
}

// ---- start and stop -----------------------------------------------------------

int KServiceBase::StartDaemon(int argc, char** argv) {
    printf("Starting %s.... ", name.c_str());
    fflush(stdout);
    // A program made set-user-root becomes root wholly; one run by an
    // ordinary user runs as that user (logdepot and infohub need no rights).
    if (geteuid() == 0 && getuid() != 0) {
        const passwd* root = getpwnam("root");
        if (root && setuid(root->pw_uid) != 0) {
            const int error = errno;
            puts("FAIL");
            fprintf(stderr, "ERROR: Unable to set UID: (%d) %s. Are you root?\n", error,
                    strerror(error));
            return ExitNoPermission;
        }
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        puts("FAIL");
        fprintf(stderr, "ERROR: Could not create child process: (%d) %s.\n", error,
                strerror(error));
        return ExitOsError;
    }
    if (child == 0) {
        std::vector<char*> childArgs{argv[0], const_cast<char*>("nofork")};
        for (int i = 1; i < argc; ++i)
            childArgs.push_back(argv[i]);
        childArgs.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO)
                close(null);
        }
        execvp(argv[0], childArgs.data());
        const int error = errno;
        Log(LOG_WARNING, fstring("Unable to execute child process: (%d) %s.", error,
                                 strerror(error)));
        return ExitOsError;
    }
    usleep(250 * 1000);
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) {
        puts("OK");
        return ExitOk;
    }
    if (ended < 0) {
        const int error = errno;
        puts("OK");
        fprintf(stderr, "WARNING: Unable to check child[%d] status due to error: (%d) %s.\n",
                int(child), error, strerror(error));
        return ExitOk;
    }
    puts("FAIL");
    fprintf(stderr, "ERROR: Premature child[%d] process exit with code %d.\n", int(child),
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return ExitTempFail;
}

int KServiceBase::StopDaemon() {
    printf("Stopping %s.... ", name.c_str());
    fflush(stdout);
    FILE* file = TestPidFile(nullptr) ? fopen(pidFile.c_str(), "r") : nullptr;
    if (!file) {
        const int error = errno;
        puts("FAIL");
        fprintf(stderr, "ERROR: Unable to open pid file '%s': (%d) %s.\n", pidFile.c_str(), error,
                strerror(error));
        return ExitTempFail;
    }
    int pid = 0;
    const int read = fscanf(file, "%d", &pid);
    const int readError = errno;
    fclose(file);
    if (read != 1 || pid == 0) {
        puts("FAIL");
        fprintf(stderr, "ERROR: Unable to read pid file '%s': (%d) %s.", pidFile.c_str(),
                readError, strerror(readError));
        return ExitIoError;
    }
    if (kill(pid, SIGTERM) != 0) {
        const int error = errno;
        puts("FAIL");
        fprintf(stderr, "ERROR: Unable to send signal to pid %d: (%d) %s.", pid, error,
                strerror(error));
        return ExitOsError;
    }
    puts("OK");
    return ExitOk;
}

// ---- pid file ---------------------------------------------------------------------

// The pid file is truncated, written and made readable by all: only a
// regular file of the service's own user with no other name is written,
// never a link or a second name of another file that someone who may write
// the run folder planted there. Reading it follows no link either.
FILE* KServiceBase::OpenPidFile(bool forWriting) {
    const int fd = open(pidFile.c_str(),
                        O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (forWriting ? O_CREAT : 0),
                        0644);
    if (fd < 0 && errno != ELOOP) {
        LogErrno(LOG_WARNING, "open( %s ) failed: (%d) %s.", pidFile.c_str(), errno);
        return nullptr;
    }
    struct stat info {};
    kstring refusal;
    if (fd < 0)
        refusal = "a link";
    else if (fstat(fd, &info) != 0)
        refusal = strerror(errno);
    else if (!S_ISREG(info.st_mode))
        refusal = "not a regular file";
    else if (forWriting && info.st_uid != geteuid())
        refusal = fstring("owned by user %u", unsigned(info.st_uid));
    else if (forWriting && info.st_nlink != 1)
        refusal = fstring("a file of %u names", unsigned(info.st_nlink));
    if (!refusal.empty()) {
        Log(LOG_WARNING, fstring("Pid file %s refused: %s.", pidFile.c_str(), refusal.c_str()));
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    (void)fcntl(fd, F_SETFL, 0);
    // Readable by all whatever the umask, so that any user can stop or
    // watch the service by its pid.
    if (forWriting && (info.st_mode & 0777) != 0644)
        (void)fchmod(fd, 0644);
    FILE* file = fdopen(fd, "w+");
    if (!file) {
        LogErrno(LOG_WARNING, "fdopen( %s ) failed: (%d) %s.", pidFile.c_str(), errno);
        close(fd);
        return nullptr;
    }
    while (lockf(fd, F_LOCK, 0) != 0) {
        if (errno == EAGAIN || errno == EACCES || errno == EINTR)
            continue;
        LogErrno(LOG_WARNING, "lockf( %s, F_LOCK ) failed: (%d) %s.", pidFile.c_str(), errno);
        fclose(file);
        return nullptr;
    }
    return file;
}

void KServiceBase::ClosePidFile(FILE* file) {
    if (!file)
        return;
    if (lockf(fileno(file), F_ULOCK, 0) != 0)
        LogErrno(LOG_NOTICE, "lockf( %s, F_ULOCK ) failed: (%d) %s.", pidFile.c_str(), errno);
    fclose(file);
}

bool KServiceBase::TestPidFile(FILE* file) {
    struct stat status;
    const int found = file ? fstat(fileno(file), &status) : stat(pidFile.c_str(), &status);
    return found == 0 && TestPidProc(file);
}

bool KServiceBase::TestPidProc(FILE* given) {
    FILE* file = given;
    if (file) {
        if (ftell(file) != 0)
            rewind(file);
    } else if (!(file = OpenPidFile(false))) {
        return false;
    }
    char text[kPidReadLimit + 1] = {};
    const size_t count = fread(text, 1, kPidReadLimit, file);
    auto done = [&](bool result) {
        if (given)
            rewind(given);
        else
            ClosePidFile(file);
        return result;
    };
    if (count == 0) {
        if (ferror(file))
            LogErrno(LOG_WARNING, "fread( %s ) failed: (%d) %s.", pidFile.c_str(), errno);
        return done(false);
    }
    if (count == kPidReadLimit) {
        Log(LOG_EMERG, "Buffer overflow, reading pidfile.");
        return done(false);
    }
    done(false);
    // The last byte is the line feed.
    text[count - 1] = '\0';
    // An empty text would name /proc itself and count as a live instance.
    if (text[0] == '\0')
        return false;
    if (access(fstring("/proc/%s", text).c_str(), R_OK) != 0)
        return false;
    Log(LOG_NOTICE, fstring("It seems that there is an instance of the process running as PID %s.",
                            text));
    return true;
}

bool KServiceBase::CreatePidFile(int pid) {
    FILE* file = OpenPidFile(true);
    if (!file)
        return false;
    if (TestPidFile(file)) {
        ClosePidFile(file);
        return false;
    }
    if (ftruncate(fileno(file), 0) != 0) {
        LogErrno(LOG_WARNING, "ftruncate( %s, 0 ) failed, aborting: (%d) %s.", pidFile.c_str(),
                 errno);
        ClosePidFile(file);
        return false;
    }
    // Write from the start whatever the test read, so that an over-long old
    // file leaves no bytes before the new pid.
    rewind(file);
    fprintf(file, "%d\n", pid ? pid : int(getpid()));
    fflush(file);
    ClosePidFile(file);
    return true;
}

int KServiceBase::RemovePidFile() { return unlink(pidFile.c_str()); }

// ---- core dumps and syslog -------------------------------------------------------

// A core folder must be the service user's own and closed to others: the
// base folder lies under /var/tmp, where any user may have made it (or a link
// by its name) first to choose where the cores go and to read them.
bool KServiceBase::OpenCoreFolder(int parent, const kstring& path, const char* name, int& folder) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        LogErrno(LOG_WARNING, "mkdir(%s): (%d) %s.", path.c_str(), errno);
        return false;
    }
    folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    kstring refusal;
    if (folder < 0)
        refusal = errno == ELOOP || errno == ENOTDIR ? kstring("not a folder (a link?)")
                                                     : kstring(strerror(errno));
    else if (fstat(folder, &info) != 0)
        refusal = strerror(errno);
    else if (info.st_uid != geteuid())
        refusal = fstring("owned by user %u", unsigned(info.st_uid));
    else if (info.st_mode & (S_IWGRP | S_IWOTH))
        refusal = fstring("writable by others (mode %03o)", unsigned(info.st_mode & 0777));
    if (refusal.empty())
        return true;
    Log(LOG_WARNING, fstring("Core folder %s refused: %s; staying in the current folder.",
                             path.c_str(), refusal.c_str()));
    if (folder >= 0)
        close(folder);
    folder = -1;
    return false;
}

void KServiceBase::ActiveCoredump() {
    const kstring base = KHostSystem::GetCoreDirectory();
    const kstring folder = fstring("%s/%s", base.c_str(), name.c_str());
    int baseFd = -1;
    int own = -1;
    if (OpenCoreFolder(AT_FDCWD, base, base.c_str(), baseFd) &&
        OpenCoreFolder(baseFd, folder, name.c_str(), own) && fchdir(own) != 0)
        LogErrno(LOG_WARNING, "chdir(%s): (%d) %s.", folder.c_str(), errno);
    for (const int fd : {baseFd, own})
        if (fd >= 0)
            close(fd);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0) {
        const int error = errno;
        Log(LOG_WARNING, fstring("setrlimit(): (%d) %s.", error, strerror(error)));
    }
}

void KServiceBase::LogErrno(int priority, const char* format, const char* subject, int error) {
    Log(priority, fstring(format, subject, error, strerror(error)));
}

void KServiceBase::Log(int priority, const kstring& text) {
    const char* file = KHostSystem::GetSysLogFile();
    if (file && *file) {
        // One write per line with O_APPEND, so that processes sharing the
        // file never interleave within a line.
        const kstring line = fstring("%s[%d]: %s: %s\n", name.c_str(), int(getpid()),
                                     PriorityName(priority), text.c_str());
        AppendSysLogFile(file, line.data(), line.size(), 0640);
        return;
    }
    openlog(name.c_str(), LOG_PID, LOG_LOCAL5);
    syslog(priority, "%s", text.c_str());
    closelog();
}

}  // namespace rozozi::service

extern "C" void KServiceBase_SignalHandler(int sig) {
    using rozozi::service::stopPipe;
    if (sig == SIGINT || sig == SIGQUIT || sig == SIGTERM) {
        const char wake = 1;
        const int saved = errno;
        (void)!write(stopPipe[1], &wake, 1);
        errno = saved;
        return;
    }
    syslog(LOG_WARNING, "Unhandled signal (%d) %s ", sig, strsignal(sig));
}
