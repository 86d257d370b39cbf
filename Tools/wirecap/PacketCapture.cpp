#include "Tools/wirecap/PacketCapture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
// Whether strtoll reads any digit of the word (leading blanks and a sign
// allowed): a word without one is no value at all, not a request for the
// default.
bool HoldsNumber(const std::string& word) {
    char* end = nullptr;
    std::strtoll(word.c_str(), &end, 10);
    return end != word.c_str();
}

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

// The three pipes of a capture: tcpdump to gzip, gzip to the service and
// tcpdump's standard error to the service.
using Pipes = int[6];

void CloseAll(const Pipes& fds) {
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

bool OpenPipes(Pipes& fds) {
    for (int& fd : fds)
        fd = -1;
    for (int i = 0; i < 6; i += 2)
        if (pipe2(fds + i, O_CLOEXEC) != 0) {
            const int error = errno;
            CloseAll(fds);
            errno = error;
            return false;
        }
    return true;
}

// tcpdump says this on its standard error once its filter is set, its
// privileges are dropped and it captures.
constexpr const char* kListening = "listening on ";
// What is kept of tcpdump's standard error for the reason of a failure.
constexpr size_t kLongestReason = 2048;

// Appends what the descriptor holds now, keeping the last kLongestReason
// bytes; false at its end or on an error.
bool ReadSaid(int fd, std::string& said) {
    char chunk[512];
    ssize_t got = 0;
    do
        got = read(fd, chunk, sizeof chunk);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    said.append(chunk, static_cast<size_t>(got));
    if (said.size() > kLongestReason)
        said.erase(0, said.size() - kLongestReason);
    return true;
}

// tcpdump's lines as one: "a; b".
std::string OneLine(const std::string& said) {
    std::string line;
    size_t start = 0;
    while (start < said.size()) {
        size_t end = said.find('\n', start);
        if (end == std::string::npos)
            end = said.size();
        std::string piece = said.substr(start, end - start);
        while (!piece.empty() && (piece.back() == '\r' || piece.back() == ' '))
            piece.pop_back();
        if (!piece.empty())
            line += (line.empty() ? "" : "; ") + piece;
        start = end + 1;
    }
    return line.empty() ? "no reason given" : line;
}

std::string EndText(int status) {
    char text[32];
    if (WIFSIGNALED(status))
        snprintf(text, sizeof text, "signal %d", WTERMSIG(status));
    else
        snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
    return text;
}

// Only async-signal-safe calls from here on: the fork was made from a
// process with several threads. Standard error goes to `error`, or to
// /dev/null when it is negative.
[[noreturn]] void ExecChild(int input, int output, int error, const Pipes& fds, const char* path,
                            char* const* argv) {
    if (input >= 0)
        dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    if (error >= 0) {
        dup2(error, STDERR_FILENO);
    } else {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    CloseAll(fds);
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
    streamInput = -1;
    tcpdumpErrors = -1;
    tcpdumpSaid.clear();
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
    capture.StartProcesses();
    capture.workerThread = rozozi::KThread::StartThread(reinterpret_cast<void*>(&ThreadCallback),
                                                        nullptr, 0, false, false, 0);
    if (!capture.workerThread) {
        // No worker will read the stream: tcpdump and gzip end here.
        const pid_t child = capture.captureProcess.exchange(-1);
        kill(child, SIGTERM);
        close(capture.streamInput);
        close(capture.tcpdumpErrors);
        capture.streamInput = capture.tcpdumpErrors = -1;
        waitpid(child, nullptr, 0);
        throw KBaseException("cannot start the capture thread");
    }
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
            if (!HoldsNumber(arguments[i + 1].c_str()))
                throw KBaseException(word == "-s" ? "Size value (-s) is not a number: %s! %s"
                                                  : "Time value (-t) is not a number: %s! %s",
                                     arguments[i + 1].c_str(), Usage());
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

void PacketCapture::StartProcesses() {
    Pipes fds;
    if (!OpenPipes(fds)) {
        const char* reason = strerror(errno);
        Logger().Error("Packet capture: could not open pipe: %s", reason);
        throw KBaseException("cannot open a pipe: %s", reason);
    }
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
        Logger().Error("Packet capture: could not fork tcpdump: %s", reason);
        throw KBaseException("cannot fork tcpdump: %s", reason);
    }
    if (child == 0) {
        const pid_t compressor = fork();
        if (compressor < 0) {
            CloseAll(fds);
            _exit(127);
        }
        if (compressor == 0)
            ExecChild(fds[0], fds[3], -1, fds, gzipArgv[0], gzipArgv);
        ExecChild(-1, fds[1], fds[5], fds, tcpdumpArgv[0], tcpdumpArgv.data());
    }
    for (int end : {0, 1, 3, 5})
        close(fds[end]);
    streamInput = fds[2];
    tcpdumpErrors = fds[4];
    tcpdumpSaid.clear();
    captureProcess = child;
    AwaitListening();
}

void PacketCapture::AwaitListening() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    bool ended = false;
    while (tcpdumpSaid.find(kListening) == std::string::npos && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd entry{tcpdumpErrors, POLLIN, 0};
        const int ready = left > 0 ? poll(&entry, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ended = !ReadSaid(tcpdumpErrors, tcpdumpSaid);
    }
    if (const size_t listening = tcpdumpSaid.find(kListening); listening != std::string::npos) {
        // What came in the same read after the listening line is already
        // what tcpdump says while it runs: it stays for the end's report.
        const size_t lineEnd = tcpdumpSaid.find('\n', listening);
        const size_t started = lineEnd == std::string::npos ? tcpdumpSaid.size() : lineEnd + 1;
        Logger().Trace("tcpdump: %s", OneLine(tcpdumpSaid.substr(0, started)).c_str());
        tcpdumpSaid.erase(0, started);
        return;
    }
    // Ended at once, or never came to listen: a failed start.
    const pid_t child = captureProcess.exchange(-1);
    if (!ended)
        kill(child, SIGTERM);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    close(streamInput);
    close(tcpdumpErrors);
    streamInput = tcpdumpErrors = -1;
    const std::string how = ended ? EndText(status) : "not listening after " +
                                                          std::to_string(kStartLimitMs / 1000) + " s";
    const std::string reason = OneLine(tcpdumpSaid);
    Logger().Error("Packet capture: tcpdump could not start (%s): %s", how.c_str(), reason.c_str());
    throw KBaseException("tcpdump could not start (%s): %s", how.c_str(), reason.c_str());
}

void PacketCapture::AwaitStream(int input) {
    pollfd entries[2] = {{input, POLLIN, 0}, {tcpdumpErrors, POLLIN, 0}};
    for (;;) {
        const int ready = poll(entries, tcpdumpErrors >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;  // the read that follows tells why
        // What tcpdump says while it runs is kept for the end's report.
        if (tcpdumpErrors >= 0 && entries[1].revents && !ReadSaid(tcpdumpErrors, tcpdumpSaid)) {
            close(tcpdumpErrors);
            tcpdumpErrors = -1;
        }
        if (entries[0].revents)
            return;
    }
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
    AwaitStream(input);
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

    const std::string path = folder + "/" + fileName;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    // An earlier file of that name may have been readable by everybody.
    if (file >= 0)
        fchmod(file, 0640);
    const int input = streamInput;
    const pid_t child = captureProcess;

    const uint64_t limit = static_cast<uint64_t>(sizeLimitMb) * 1048576u;
    uint64_t count = 0;
    StartTimer(durationMin * 60000u, &CaptureTimeout);

    int result = 0;
    // A stop may come before the first byte: what gzip still writes goes to
    // the file unless the stream has ended or failed.
    bool drain = true;
    bool streamEnded = false;
    char buffer[kReadChunk];
    while (!stopRequested) {
        drain = false;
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
        drain = true;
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
    while (drain) {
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
    const bool reaped = waitpid(child, &status, streamEnded ? 0 : WNOHANG) == child;
    captureProcess = -1;
    ReportEnd(reaped, status);
    Logger().Trace("End of capture!");
    return result;
}

void PacketCapture::ReportEnd(bool reaped, int status) {
    if (tcpdumpErrors >= 0) {
        // Once tcpdump has ended its last words are all there; otherwise
        // only what it has said so far is taken.
        if (!reaped)
            fcntl(tcpdumpErrors, F_SETFL, fcntl(tcpdumpErrors, F_GETFL) | O_NONBLOCK);
        while (ReadSaid(tcpdumpErrors, tcpdumpSaid)) {
        }
        close(tcpdumpErrors);
        tcpdumpErrors = -1;
    }
    // The stop's SIGTERM is the one end that is no failure of tcpdump.
    const bool failed =
        reaped && (WIFEXITED(status) ? WEXITSTATUS(status) != 0 : WTERMSIG(status) != SIGTERM);
    if (failed) {
        const std::string how = EndText(status);
        const std::string reason = OneLine(tcpdumpSaid);
        std::fprintf(stderr, "tcpdump ended (%s): %s\n", how.c_str(), reason.c_str());
        Logger().Error("Packet capture: tcpdump ended (%s): %s", how.c_str(), reason.c_str());
    } else if (!tcpdumpSaid.empty()) {
        Logger().Trace("tcpdump: %s", OneLine(tcpdumpSaid).c_str());
    }
    tcpdumpSaid.clear();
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
