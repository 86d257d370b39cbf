#include "KTestNetwork.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <thread>

namespace bosy::test {

namespace {

bool WriteProc(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return !out.fail();
}

std::string NetNamespacePath(pid_t pid) {
    return "/proc/" + std::to_string(pid) + "/ns/net";
}

// The peer namespace: a process that makes its own network namespace,
// says so through the pipe and waits to be killed.
pid_t StartPeer() {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const char verdict = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        if (write(ready[1], &verdict, 1) != 1 || verdict != 'y')
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char verdict = 'n';
    const bool ok = pid > 0 && read(ready[0], &verdict, 1) == 1 && verdict == 'y';
    close(ready[0]);
    if (!ok && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

}  // namespace

int KTestNetwork::Run(const std::function<void(KTestNetwork&)>& body, unsigned limitSeconds) {
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        // The child leads a process group of its own, which every program
        // it starts joins: whatever way it ends, the group goes with it.
        setpgid(0, 0);
        // It never outlives the test program either.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(ChildMain(body, limitSeconds));
    }
    // Set on both sides, so that the group exists before either goes on.
    setpgid(child, child);
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A child that failed, crashed or reached its limit may have left the
    // servers and modules it started: none of them outlives the case.
    kill(-child, SIGKILL);
    if (waited != child)
        return 1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

namespace {

unsigned caseLimitSeconds = 0;

// The case's limit: it says so and ends its whole process group.
void EndAtLimit(int) {
    char line[96];
    const int length = snprintf(line, sizeof line,
                                "the case reached its limit of %u s in its network namespace\n",
                                caseLimitSeconds);
    if (length > 0)
        (void)!write(STDERR_FILENO, line, size_t(length));
    kill(0, SIGKILL);
}

}  // namespace

int KTestNetwork::ChildMain(const std::function<void(KTestNetwork&)>& body,
                            unsigned limitSeconds) {
    // A write to a program that ended fails with EPIPE and the case goes
    // on to report it, rather than ending silently by the signal.
    signal(SIGPIPE, SIG_IGN);
    // The child never outlives a hung test by much.
    caseLimitSeconds = limitSeconds;
    signal(SIGALRM, EndAtLimit);
    alarm(limitSeconds);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return kNotAllowed;
    if (!WriteProc("/proc/self/setgroups", "deny") ||
        !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return kNotAllowed;
    const pid_t peer = StartPeer();
    if (peer < 0)
        return kNotAllowed;
    KTestNetwork network(peer);
    const std::string pid = std::to_string(peer);
    std::string output;
    const bool wired =
        network.Host("ip link set lo up && ip link add veth0 type veth peer name veth1 netns " +
                         pid +
                         " && ip addr add 10.9.0.1/24 brd + dev veth0 && ip link set veth0 up",
                     &output) == 0 &&
        network.Peer(
            "ip link set lo up && ip addr add 10.9.0.2/24 brd + dev veth1 && "
            "ip link set veth1 up",
            &output) == 0;
    int result = kNotAllowed;
    if (wired) {
        body(network);
        result = ::testing::Test::HasFailure() ? 1 : 0;
    } else {
        fprintf(stderr, "test network not set up: %s\n", output.c_str());
    }
    fflush(stdout);
    fflush(stderr);
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    return result;
}

int KTestNetwork::Host(const std::string& command, std::string* output) {
    return InNamespace(false, command, output);
}

int KTestNetwork::Peer(const std::string& command, std::string* output) {
    return InNamespace(true, command, output);
}

int KTestNetwork::InNamespace(bool peerSide, const std::string& command, std::string* output) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        if (peerSide) {
            const int ns = open(NetNamespacePath(peer).c_str(), O_RDONLY);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
                _exit(126);
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[512];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int KTestNetwork::PeerUdpSocket(const std::string& address, uint16_t port) {
    int fd = -1;
    // A socket belongs to the namespace of the thread that makes it.
    std::thread maker([&] {
        const int ns = open(NetNamespacePath(peer).c_str(), O_RDONLY);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
            return;
        close(ns);
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            fd = -1;
        }
    });
    maker.join();
    return fd;
}

bool HasProgram(const std::string& name) {
    return system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int ReceiveWithin(int fd, unsigned char* buffer, int size, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) != 1)
        return -1;
    return int(recv(fd, buffer, size_t(size), 0));
}

}  // namespace bosy::test
