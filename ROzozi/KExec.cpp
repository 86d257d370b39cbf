#include "ROzozi/KExec.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Reads the descriptor to its end; a read error also ends the reading.
kstring ReadAll(int fd) {
    kstring text;
    char chunk[kChunkSize];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(chunk, static_cast<size_t>(got));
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

// The read and write ends of the child's standard output, closed when
// released; neither leaks into other children.
class OutputPipe {
public:
    OutputPipe() {
        if (pipe2(ends, O_CLOEXEC) != 0)
            ends[0] = ends[1] = -1;
    }
    ~OutputPipe() {
        CloseWriteEnd();
        if (ends[0] >= 0)
            close(ends[0]);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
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
    FILE* stream = popen(command.c_str(), "r");
    if (!stream)
        RaiseNotStarted(command, errno);
    kstring text;
    try {
        text = ReadAll(fileno(stream));
    } catch (...) {
        pclose(stream);
        throw;
    }
    pclose(stream);
    return text;
}

kstring Exec(const std::vector<kstring>& arguments, int* exitStatus) {
    if (exitStatus)
        *exitStatus = kNotStarted;
    if (arguments.empty())
        throw KBaseException("Error opening process: no program given");
    kstring command = JoinArguments(arguments);
    OutputPipe output;
    if (!output.IsOpen())
        RaiseNotStarted(command, errno);
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), output.WriteEnd(), STDOUT_FILENO);
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t child = 0;
    int error = posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ);
    output.CloseWriteEnd();
    if (error == ENOENT || error == EACCES) {
        ExecLog().Warning("Could not run \"%s\": %s", command.c_str(), strerror(error));
        return kstring();
    }
    if (error != 0)
        RaiseNotStarted(command, error);
    kstring text = ReadAll(output.ReadEnd());
    int status = WaitForExit(child);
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
