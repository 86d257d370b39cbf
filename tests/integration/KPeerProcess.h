#pragma once
// A program of the test's own started as a separate process, spoken to line
// by line through its standard input and output. Every wait is bounded; a
// peer that does not end in time is killed.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace rozozi::test {

class KPeerProcess {
public:
    static constexpr int kWaitMs = 5000;

    explicit KPeerProcess(std::vector<std::string> arguments) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~KPeerProcess() {
        if (input != -1)
            close(input);
        if (pid > 0 && Wait() == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output != -1)
            close(output);
    }
    KPeerProcess(const KPeerProcess&) = delete;
    KPeerProcess& operator=(const KPeerProcess&) = delete;

    bool Started() const { return pid > 0; }

    // Sends the peer a signal (its stop request, say) while it runs.
    void Signal(int number) {
        if (pid > 0 && exitStatus == -1)
            kill(pid, number);
    }

    void WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        (void)!write(input, text.data(), text.size());
    }

    // The next line without its end, or "(timeout)" / "(end)".
    std::string ReadLine() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        char c;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{output, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, int(left.count())) != 1)
                return "(timeout)";
            if (read(output, &c, 1) != 1)
                return line.empty() ? "(end)" : line;
            if (c == '\n')
                return line;
            line += c;
        }
    }

    // The exit status once the peer has ended within the wait, else -1.
    int Wait() {
        if (exitStatus != -1)
            return exitStatus;
        // Its output ends when it exits: wait on that, then collect it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        char drain[256];
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd closed{output, POLLIN, 0};
            if (left.count() <= 0 || poll(&closed, 1, int(left.count())) != 1)
                return -1;
            if (read(output, drain, sizeof drain) <= 0)
                break;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exitStatus;
    }

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int exitStatus = -1;
};

}  // namespace rozozi::test
