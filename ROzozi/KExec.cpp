#include "ROzozi/KExec.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogger.h"

extern char** environ;

namespace rozozi {

namespace {

constexpr size_t kChunkSize = 2048;
constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;

KLogger& ExecLog() {
    static KLogger log(klsSystem, 0, "EXEC", "rozozi");
    return log;
}

[[noreturn]] void RaiseNotStarted(const kstring& command, int error) {
    throw KBaseException("Error opening process: \"%s\", error:%s", command.c_str(),
                         strerror(error));
}

kstring JoinArguments(const std::vector<kstring>& arguments) {
    kstring line;
    for (const kstring& argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += argument;
    }
    return line;
}

// What is kept of a child's standard error for the log.
constexpr size_t kLongestErrorText = 4096;

// Appends one chunk of the descriptor; false at its end or on a read error.
bool ReadChunk(int fd, kstring& text) {
    char chunk[kChunkSize];
    ssize_t got = 0;
    do
        got = read(fd, chunk, sizeof chunk);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    text.append(chunk, static_cast<size_t>(got));
    return true;
}

// Reads both descriptors to their ends: the standard output whole, the
// standard error up to kLongestErrorText bytes (the rest is read and
// dropped, so that the child never blocks on it).
void ReadBoth(int output, int error, kstring& text, kstring& errorText) {
    pollfd entries[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    while (entries[0].fd >= 0 || entries[1].fd >= 0) {
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (entries[0].revents && !ReadChunk(entries[0].fd, text))
            entries[0].fd = -1;
        if (entries[1].revents) {
            kstring chunk;
            if (!ReadChunk(entries[1].fd, chunk))
                entries[1].fd = -1;
            errorText.append(chunk, 0, kLongestErrorText - std::min(errorText.size(),
                                                                    kLongestErrorText));
        }
    }
}

// A child that failed says why on its standard error: its lines go to the
// log. A child that succeeded keeps its remarks there to itself (fuser
// names the busy file on it).
void LogErrorText(const kstring& command, int status, const kstring& errorText) {
    if (status == 0)
        return;
    size_t start = 0;
    while (start < errorText.size()) {
        size_t end = errorText.find('\n', start);
        if (end == std::string::npos)
            end = errorText.size();
        if (end > start)
            ExecLog().Notice("\"%s\" ended with status %d: %s", command.c_str(), status,
                             errorText.substr(start, end - start).c_str());
        start = end + 1;
    }
}

int WaitForExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return kNotStarted;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return kSignalBase + WTERMSIG(status);
    return kNotStarted;
}

// The read and write ends of a pipe to the child's standard output or
// error, closed when released; neither leaks into other children.
class ChildPipe {
public:
    ChildPipe() {
        if (pipe2(ends, O_CLOEXEC) != 0)
            ends[0] = ends[1] = -1;
    }
    ~ChildPipe() {
        CloseWriteEnd();
        if (ends[0] >= 0)
            close(ends[0]);
    }
    ChildPipe(const ChildPipe&) = delete;
    ChildPipe& operator=(const ChildPipe&) = delete;
    bool IsOpen() const { return ends[0] >= 0; }
    int ReadEnd() const { return ends[0]; }
    int WriteEnd() const { return ends[1]; }
    void CloseWriteEnd() {
        if (ends[1] >= 0)
            close(ends[1]);
        ends[1] = -1;
    }

private:
    int ends[2];
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// The null-terminated argument vector of posix_spawn over the arguments.
std::vector<char*> ArgumentVector(const std::vector<kstring>& arguments) {
    std::vector<char*> argv;
    for (const kstring& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

kstring Exec(const kstring& command) {
    return Exec(std::vector<kstring>{"/bin/sh", "-c", command});
}

kstring Exec(const std::vector<kstring>& arguments, int* exitStatus) {
    if (exitStatus)
        *exitStatus = kNotStarted;
    if (arguments.empty())
        throw KBaseException("Error opening process: no program given");
    kstring command = JoinArguments(arguments);
    ChildPipe output;
    ChildPipe errors;
    if (!output.IsOpen() || !errors.IsOpen())
        RaiseNotStarted(command, errno);
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), output.WriteEnd(), STDOUT_FILENO);
    // Never the service's own standard error: a terminal or nothing.
    posix_spawn_file_actions_adddup2(actions.get(), errors.WriteEnd(), STDERR_FILENO);
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t child = 0;
    int error = posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ);
    output.CloseWriteEnd();
    errors.CloseWriteEnd();
    if (error == ENOENT || error == EACCES) {
        ExecLog().Warning("Could not run \"%s\": %s", command.c_str(), strerror(error));
        return kstring();
    }
    if (error != 0)
        RaiseNotStarted(command, error);
    kstring text;
    kstring errorText;
    ReadBoth(output.ReadEnd(), errors.ReadEnd(), text, errorText);
    int status = WaitForExit(child);
    LogErrorText(command, status, errorText);
    if (exitStatus)
        *exitStatus = status;
    return text;
}

int Run(const std::vector<kstring>& arguments, bool closeStandardError) {
    if (arguments.empty())
        return kNotStarted;
    SpawnActions actions;
    if (closeStandardError)
        posix_spawn_file_actions_addclose(actions.get(), STDERR_FILENO);
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) != 0)
        return kNotStarted;
    return WaitForExit(child);
}

}  // namespace rozozi
