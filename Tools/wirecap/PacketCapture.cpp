#include "Tools/wirecap/PacketCapture.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ROzozi/DQ7/Basics/KServiceBase.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KThread.h"
#include "ROzozi/TimerManager.h"
#include "Tools/wirecap/Util.h"

namespace wirecap {

PacketCapture PacketCapture::packetCapture;

namespace {

// A number word as atoi reads it, saturated at the 32-bit limits, which the
// caller takes for "no usable value".
long long ReadNumber(const std::string& word) {
    errno = 0;
    long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return value;
}

// 0, a saturated value or anything below 1 gives the default.
uint32_t OrDefault(long long value, uint32_t fallback) {
    if (value < 1 || value == INT_MAX)
        return fallback;
    return static_cast<uint32_t>(value);
}

// The capture file is a plain name inside the capture folder: the service
// runs as root and truncates what it opens.
bool IsPlainName(const std::string& name) {
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

void CloseAll(const int (&fds)[4]) {
    for (int fd : fds)
        close(fd);
}

// Only async-signal-safe calls from here on: the fork was made from a
// process with several threads.
[[noreturn]] void ExecChild(int input, int output, const int (&fds)[4], const char* path,
                            char* const* argv) {
    if (input >= 0)
        dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    CloseAll(fds);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    // The worker blocks the stop signals; tcpdump must take SIGTERM again.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(path, argv);
    _exit(127);
}

}  // namespace

KLogger& PacketCapture::Logger() {
    static KLogger logger(klsSystem, -1, "PCAP", "wirecap", 16, false);
    return logger;
}

const char* PacketCapture::Usage() {
    return "\nUsage:\n"
           "\twirecap stop\n"
           "\twirecap debug -f \"(<host> or <host> or ...)\" -s <size(MB)> -t <time(min)> -n <filename>\n"
           "\twirecap start -f \"(<host> or <host> or ...)\" -s <size(MB)> -t <time(min)> -n <filename>\n";
}

std::string PacketCapture::CaptureFolder() {
    return std::string(KHostSystem::GetLogDirectory()) + "/capture";
}

void PacketCapture::SetStopRequest(std::function<void()> request) {
    packetCapture.stopRequest = std::move(request);
}

void PacketCapture::Reset() {
    stopRequested = false;
    workerFinished = false;
    fileName.clear();
    filter.clear();
    sizeLimitMb = kDefaultSizeMb;
    durationMin = kDefaultDurationMin;
    if (workerThread)
        rozozi::KThread::CloseThreadHandle(workerThread);
    workerThread = nullptr;
    timerId = TimerManager::INVALID_TIMER_ID;
    captureProcess = -1;
}

void PacketCapture::RequestStop() {
    if (stopRequest)
        stopRequest();
    else if (service)
        service->_StopRequest();
}

void PacketCapture::Run(const std::vector<rozozi::kstring>& arguments,
                        rozozi::service::KServiceBase* service) {
    PacketCapture& capture = packetCapture;
    capture.service = service;
    capture.ParseArgs(arguments);
    capture.ChecrOzozi();
    capture.CreateDir(CaptureFolder());
    Logger().Info("Starting packet capture!");
    capture.workerThread = rozozi::KThread::StartThread(reinterpret_cast<void*>(&ThreadCallback),
                                                        nullptr, 0, false, false, 0);
    if (!capture.workerThread)
        throw KBaseException("cannot start the capture thread");
}

void PacketCapture::ParseArgs(const std::vector<rozozi::kstring>& arguments) {
    const size_t count = arguments.size();
    for (size_t i = 0; i < count;) {
        const std::string word = arguments[i].c_str();
        const bool hasNext = i + 1 < count;
        if (word == "-n" || word == "-f") {
            if (!hasNext)
                break;
            (word == "-n" ? fileName : filter) = arguments[i + 1].c_str();
            i += 2;
        } else if (word == "-s" || word == "-t") {
            if (!hasNext || arguments[i + 1].empty())
                throw KBaseException(word == "-s" ? "Size value (-s) is required! %s"
                                                  : "Time value (-t) is required! %s",
                                     Usage());
            const long long value = ReadNumber(arguments[i + 1].c_str());
            if (word == "-s") {
                sizeLimitMb = OrDefault(value, kDefaultSizeMb);
            } else {
                durationMin = OrDefault(value, kDefaultDurationMin);
                if (durationMin > kMaxDurationMin)
                    durationMin = kMaxDurationMin;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    if (fileName.empty())
        throw KBaseException("Filename (-n) is required! %s", Usage());
    if (!IsPlainName(fileName))
        throw KBaseException("Filename (-n) must be a plain file name! %s", Usage());
    if (filter.empty())
        throw KBaseException("Filter (-f) is required! %s", Usage());
}

void PacketCapture::ChecrOzozi() {
    struct stat info;
    tcpdumpPath = util::getAppPath("tcpdump");
    if (stat(tcpdumpPath.c_str(), &info) != 0) {
        const char* reason = strerror(errno);
        Logger().Error("ChecrOzozi: could not find 'tcpdump' (%s): %s", tcpdumpPath.c_str(), reason);
        throw KBaseException("cannot use tcpdump: %s", reason);
    }
    gzipPath = util::getAppPath("gzip");
    if (stat(gzipPath.c_str(), &info) != 0) {
        const char* reason = strerror(errno);
        Logger().Error("ChecrOzozi: could not find 'gzip': %s", reason);
        throw KBaseException("cannot use gzip: %s", reason);
    }
    const std::string pidof = util::getAppPath("pidof");
    if (stat(pidof.c_str(), &info) != 0) {
        const char* reason = strerror(errno);
        Logger().Error("ChecrOzozi: could not find 'pidof': %s", reason);
        throw KBaseException("cannot use pidof: %s", reason);
    }
}

int PacketCapture::CreateDir(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return 1;
    // Full captures hold credentials: the folder is for root and its group.
    if (mkdir(path.c_str(), 0750) != 0) {
        const char* reason = strerror(errno);
        Logger().Error("CreateDir: cannot create directory: %s", reason);
        throw KBaseException("cannot create dir: %s", reason);
    }
    return 0;
}

int PacketCapture::DeleteDir(const std::string& path) {
    Logger().Error("DeleteDir: Deleting dir %s", path.c_str());
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return -1;
    int result = 0;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = path + "/" + name;
        struct stat info;
        if (lstat(child.c_str(), &info) != 0) {
            result = -1;
            break;
        }
        result = S_ISDIR(info.st_mode) ? DeleteDir(child) : unlink(child.c_str());
        if (result != 0)
            break;
    }
    closedir(dir);
    return result != 0 ? result : rmdir(path.c_str());
}

void PacketCapture::StartTimer(unsigned int ms, void (*callback)(void*)) {
    Logger().Trace("StartTimer: starting timeout of %ums!", ms);
    try {
        timerId = TimerManager::instance()->startTimer(ms, nullptr, callback);
        if (timerId == TimerManager::INVALID_TIMER_ID) {
            std::fprintf(stderr, "could not start timeout\n");
            Logger().Notice("StartTimer: could not start timeout!");
        }
    } catch (const std::bad_alloc& e) {
        std::fprintf(stderr, "StartTimer: TimerManager bad alloc: %s\n", e.what());
        Logger().Notice("StartTimer: could not start timeout: %s", e.what());
        timerId = TimerManager::INVALID_TIMER_ID;
    }
}

void PacketCapture::StopTimer() {
    const unsigned int id = timerId.exchange(TimerManager::INVALID_TIMER_ID);
    if (id == TimerManager::INVALID_TIMER_ID)
        return;
    Logger().Trace("StopTimer: stopping timeout!");
    TimerManager::instance()->stopTimer(id);
}

bool PacketCapture::WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

PacketCapture::Moved PacketCapture::MoveChunk(int input, int file, char* buffer, size_t& got) {
    ssize_t read = 0;
    do
        read = ::read(input, buffer, kReadChunk);
    while (read < 0 && errno == EINTR);
    if (read < 0) {
        const char* reason = strerror(errno);
        std::fprintf(stderr, "read error: %s\n", reason);
        Logger().Error("WorkerThread: error reading pipe: %s", reason);
        return Moved::ReadFailed;
    }
    if (read == 0)
        return Moved::End;
    got = static_cast<size_t>(read);
    if (file < 0 || !WriteAll(file, buffer, got))
        return Moved::WriteFailed;
    return Moved::Bytes;
}

int PacketCapture::WorkerThread() {
    const std::string folder = CaptureFolder();
    Logger().Trace("File: %s/%s", folder.c_str(), fileName.c_str());
    Logger().Trace("Filter: %s", filter.c_str());
    Logger().Trace("Max capture size: %u MB", sizeLimitMb);
    Logger().Trace("Duration: %u min", durationMin);

    int p1[2], p2[2];
    const bool first = pipe(p1) == 0;
    if (!first || pipe(p2) != 0) {
        const char* reason = strerror(errno);
        if (first) {
            close(p1[0]);
            close(p1[1]);
        }
        std::fprintf(stderr, "pipe error: %s\n", reason);
        Logger().Error("WorkerThread: could not open pipe: %s", reason);
        return 1;
    }
    const int fds[4] = {p1[0], p1[1], p2[0], p2[1]};

    // Everything the children need is built before the fork.
    std::vector<std::string> words = {tcpdumpPath, "-i", "any", "-n", "-q", "-s", "0", "-B",
                                      "102400", filter, "-w", "-"};
    std::vector<char*> tcpdumpArgv;
    for (std::string& word : words)
        tcpdumpArgv.push_back(word.data());
    tcpdumpArgv.push_back(nullptr);
    std::string gzipWords[3] = {gzipPath, "-9", "-c"};
    char* gzipArgv[4] = {gzipWords[0].data(), gzipWords[1].data(), gzipWords[2].data(), nullptr};

    const pid_t child = fork();
    if (child < 0) {
        const char* reason = strerror(errno);
        CloseAll(fds);
        std::fprintf(stderr, "tcpdump fork error: %s\n", reason);
        Logger().Error("WorkerThread: could not fork tcpdump: %s", reason);
        return 1;
    }
    if (child == 0) {
        const pid_t compressor = fork();
        if (compressor < 0) {
            CloseAll(fds);
            _exit(127);
        }
        if (compressor == 0)
            ExecChild(p1[0], p2[1], fds, gzipArgv[0], gzipArgv);
        ExecChild(-1, p1[1], fds, tcpdumpArgv[0], tcpdumpArgv.data());
    }
    captureProcess = child;

    const std::string path = folder + "/" + fileName;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    // An earlier file of that name may have been readable by everybody.
    if (file >= 0)
        fchmod(file, 0640);
    close(p2[1]);
    close(p1[0]);
    close(p1[1]);
    const int input = p2[0];

    const uint64_t limit = static_cast<uint64_t>(sizeLimitMb) * 1048576u;
    uint64_t count = 0;
    StartTimer(durationMin * 60000u, &CaptureTimeout);

    int result = 0;
    bool lastMoved = false;
    bool streamEnded = false;
    char buffer[kReadChunk];
    while (!stopRequested) {
        lastMoved = false;
        size_t got = 0;
        const Moved moved = MoveChunk(input, file, buffer, got);
        if (moved == Moved::End) {
            streamEnded = true;
            break;
        }
        if (moved == Moved::WriteFailed) {
            const char* reason = strerror(file < 0 ? EBADF : errno);
            std::fprintf(stderr, "WorkerThread: %s\n", reason);
            Logger().Error("Packet capture: error writing file: %s", reason);
        }
        if (moved != Moved::Bytes) {
            result = 1;
            break;
        }
        lastMoved = true;
        count += got;
        if (count >= limit) {
            std::fprintf(stderr, "limit size reached!\n");
            Logger().Notice("Size limit has been reached (%llu bytes)!",
                            static_cast<unsigned long long>(count));
            break;
        }
    }

    StopTimer();
    kill(child, SIGTERM);

    // What gzip still holds, and its trailer, belong to the file.
    while (lastMoved) {
        size_t got = 0;
        const Moved moved = MoveChunk(input, file, buffer, got);
        if (moved == Moved::End) {
            streamEnded = true;
            break;
        }
        if (moved == Moved::WriteFailed) {
            const char* reason = strerror(errno);
            std::fprintf(stderr, "write error: %s\n", reason);
            Logger().Error("WorkerThread: error writing pipe: %s", reason);
        }
        if (moved != Moved::Bytes) {
            result = 1;
            break;
        }
    }
    close(input);
    if (file >= 0)
        close(file);
    // The end of gzip's stream follows tcpdump's end, so the capture process
    // is reaped then; otherwise it is not waited for.
    int status = 0;
    waitpid(child, &status, streamEnded ? 0 : WNOHANG);
    Logger().Trace("End of capture!");
    return result;
}

void* PacketCapture::ThreadCallback(void*) {
    // A stop signal must never run the stop sequence on this thread, which
    // would then wait for itself.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGQUIT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    PacketCapture& capture = packetCapture;
    capture.WorkerThread();
    const bool stopped = capture.stopRequested;
    capture.workerFinished = true;
    if (!stopped)
        capture.RequestStop();
    return nullptr;
}

void PacketCapture::CaptureTimeout(void*) {
    std::fprintf(stderr, "timeout!\n");
    Logger().Notice("Timeout!");
    packetCapture.timerId = TimerManager::INVALID_TIMER_ID;
    packetCapture.RequestStop();
}

void PacketCapture::Stop() {
    PacketCapture& capture = packetCapture;
    Logger().Trace("Stopping packet capture!");
    capture.stopRequested = true;
    const pid_t child = capture.captureProcess;
    if (child != -1)
        kill(child, SIGTERM);
    while (capture.workerThread && !capture.workerFinished)
        KHostSystem::Delay(100);
    Logger().Info("Packet capture has stopped!");
}

}  // namespace wirecap
