#pragma once
// A program started by a test as a child process, with its standard output
// and error captured apart, extra environment, and optionally run as another
// user (a test running as root that needs an unprivileged process). Every
// wait is bounded; a child that does not end in time is killed by the
// destructor.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rozozi::test {

class KChildProcess {
public:
    static constexpr int kWaitMs = 10000;

    struct Options {
        std::vector<std::pair<std::string, std::string>> environment;
        // -1 keeps the test's user; otherwise the child drops to this uid
        // (and gid) before the program starts.
        int uid = -1;
    };

    explicit KChildProcess(std::vector<std::string> arguments) : KChildProcess(arguments, {}) {}
    KChildProcess(std::vector<std::string> arguments, const Options& options) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        // Everything the child needs is built before the fork: a child of a
        // threaded process must not allocate, since another thread may have
        // held the allocator's lock at the fork (the child then hangs).
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = Environment(options);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
            RunChild(argv.data(), envp.data(), options, parent, in[0], out[1], err[1]);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input = in[1];
        output = out[0];
        error = err[0];
    }
    ~KChildProcess() {
        StopDiscarding();
        CloseInput();
        if (pid > 0 && Wait() == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {output, error})
            if (fd != -1)
                close(fd);
    }
    KChildProcess(const KChildProcess&) = delete;
    KChildProcess& operator=(const KChildProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    void Write(const std::string& text) { (void)!write(input, text.data(), text.size()); }
    void CloseInput() {
        if (input != -1)
            close(input);
        input = -1;
    }
    bool Signal(int sig) const { return pid > 0 && kill(pid, sig) == 0; }

    // The exit status once the child has ended and closed its output within
    // the wait (128 + the signal for a signal's end), else -1.
    int Wait(int waitMs = kWaitMs) {
        if (exitStatus != -1)
            return exitStatus;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (output != -1 || error != -1) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return -1;
            pollfd fds[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
            if (poll(fds, 2, int(left.count())) <= 0)
                return -1;
            Drain(fds[0], output, out);
            Drain(fds[1], error, err);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus;
    }

    // True once the child's standard output holds the text, waiting at most
    // waitMs; false also when the output ended without it.
    bool WaitForOutput(const std::string& text, int waitMs = kWaitMs) {
        return WaitForAnyOutput({text}, waitMs) == 0;
    }
    // The index of the first of the texts that the child's standard output
    // holds, waiting at most waitMs for one of them; -1 when none came in
    // time or the output ended without them.
    int WaitForAnyOutput(const std::vector<std::string>& texts, int waitMs = kWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            for (size_t i = 0; i < texts.size(); ++i)
                if (out.find(texts[i]) != std::string::npos)
                    return int(i);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{output, POLLIN, 0};
            if (output == -1 || left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0)
                return -1;
            Drain(ready, output, out);
        }
    }

    // What the child wrote; complete once Wait has returned its status.
    const std::string& Out() const { return out; }
    const std::string& Err() const { return err; }

    // From now on the child's output and error are read and dropped as they
    // come, so that a child that logs all the time (a server writing lines
    // per session) never stops on a full pipe; Out() and Err() keep what
    // came before. Only Signal, Pid and the destructor are used after it.
    void DiscardFurtherOutput() {
        if (discarder.joinable() || (output == -1 && error == -1))
            return;
        stopDiscarding = eventfd(0, EFD_CLOEXEC);
        if (stopDiscarding == -1)
            return;
        discarder = std::thread([this] {
            // poll(2) skips a negative descriptor: one that ended is left out.
            pollfd fds[3] = {{output, POLLIN, 0}, {error, POLLIN, 0}, {stopDiscarding, POLLIN, 0}};
            char scratch[4096];
            while (fds[0].fd != -1 || fds[1].fd != -1) {
                if (poll(fds, 3, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (fds[2].revents)
                    return;
                for (int i = 0; i < 2; ++i)
                    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                        read(fds[i].fd, scratch, sizeof scratch) <= 0)
                        fds[i].fd = -1;
            }
        });
    }

private:
    void StopDiscarding() {
        if (!discarder.joinable())
            return;
        const uint64_t one = 1;
        (void)!write(stopDiscarding, &one, sizeof one);
        discarder.join();
        close(stopDiscarding);
        stopDiscarding = -1;
    }

    // The test's environment with the options' variables set.
    static std::vector<std::string> Environment(const Options& options) {
        std::vector<std::string> environment;
        for (char** e = environ; e && *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& set : options.environment)
                replaced = replaced || set.first == name;
            if (!replaced)
                environment.push_back(entry);
        }
        for (const auto& [name, value] : options.environment)
            environment.push_back(name + "=" + value);
        return environment;
    }

    [[noreturn]] static void RunChild(char* const* argv, char* const* envp, const Options& options,
                                      pid_t parent, int in, int out, int err) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (options.uid >= 0) {
            // Refuse to run at all rather than run with the test's rights.
            if (setgroups(0, nullptr) != 0 || setgid(gid_t(options.uid)) != 0 ||
                setuid(uid_t(options.uid)) != 0 || getuid() != uid_t(options.uid))
                _exit(126);
        }
        // A test that dies takes its programs with it: no destructor of a
        // crashed test stops them. The signal follows the thread that made
        // the child, and a change of user clears it, hence here, after it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(126);
        execvpe(argv[0], argv, envp);
        _exit(127);
    }

    static void Drain(const pollfd& ready, int& fd, std::string& into) {
        if (fd == -1 || !(ready.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, size_t(n));
            return;
        }
        close(fd);
        fd = -1;
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
    int exitStatus = -1;
    std::string out, err;
    std::thread discarder;
    int stopDiscarding = -1;
};

}  // namespace rozozi::test
