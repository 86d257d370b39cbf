#pragma once
// A local peer of another user: a child process that takes a user's
// credentials (the test runs as root), connects to a TCP port of this host,
// sends what it was given and reads until the server closes the connection
// or the test releases it. It hands back what it read. The child of a
// threaded test process only makes system calls: everything it needs is
// built before the fork.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace rozozi::test {

class KForeignPeer {
public:
    static constexpr uid_t kNobody = 65534;

    // The peer's outcome: what it read, and whether the server closed the
    // connection (rather than the test releasing it).
    struct Outcome {
        bool connected = false;
        bool closedByServer = false;
        std::string received;
    };

    // A user of the user database that is neither the administrator nor
    // nobody, with its primary group when that is neither's group: a member
    // of a group that a test can name as the admitted one.
    static std::optional<std::pair<uid_t, gid_t>> GroupMember() {
        const passwd* nobody = getpwuid(kNobody);
        const gid_t nogroup = nobody ? nobody->pw_gid : gid_t(kNobody);
        setpwent();
        std::optional<std::pair<uid_t, gid_t>> found;
        while (const passwd* user = getpwent()) {
            if (user->pw_uid != 0 && user->pw_uid != kNobody && user->pw_gid != 0 &&
                user->pw_gid != nogroup) {
                found = std::make_pair(user->pw_uid, user->pw_gid);
                break;
            }
        }
        endpwent();
        return found;
    }

    KForeignPeer(uid_t uid, gid_t gid, uint16_t port, std::string send,
                 const std::string& address = "127.0.0.1") {
        sockaddr_storage to{};
        socklen_t size = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
        if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            size = sizeof *v4;
        } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            size = sizeof *v6;
        }
        int result[2], control[2];
        if (size == 0 || pipe2(result, O_CLOEXEC) != 0)
            return;
        if (pipe2(control, O_CLOEXEC) != 0) {
            close(result[0]);
            close(result[1]);
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(result[0]);
            close(control[1]);
            Child(uid, gid, to, size, send, result[1], control[0]);
        }
        close(result[1]);
        close(control[0]);
        outcome = result[0];
        release = control[1];
    }
    KForeignPeer(const KForeignPeer&) = delete;
    KForeignPeer& operator=(const KForeignPeer&) = delete;

    ~KForeignPeer() {
        Release();
        if (pid > 0 && !Wait(std::chrono::seconds(10))) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (outcome >= 0)
            close(outcome);
    }

    // Ends the peer's wait: it closes its side and reports.
    void Release() {
        if (release >= 0)
            close(release);
        release = -1;
    }

    // The outcome once the peer ended (the server closed, or the test
    // released it), within the limit.
    std::optional<Outcome> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (done)
            return result;
        if (pid <= 0)
            return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string bytes;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd in{outcome, POLLIN, 0};
            if (poll(&in, 1, int(left.count())) <= 0)
                continue;
            char piece[4096];
            const ssize_t got = read(outcome, piece, sizeof piece);
            if (got > 0) {
                bytes.append(piece, size_t(got));
                continue;
            }
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        done = true;
        // First byte: 'C' connected and closed by the server, 'R' released,
        // 'N' no connection; then what was read.
        if (!bytes.empty()) {
            result.connected = bytes[0] != 'N';
            result.closedByServer = bytes[0] == 'C';
            result.received = bytes.substr(1);
        }
        return result;
    }

private:
    [[noreturn]] static void Child(uid_t uid, gid_t gid, const sockaddr_storage& to,
                                   socklen_t size, const std::string& send, int report,
                                   int control) {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            Tell(report, 'N', nullptr, 0);
        const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), size) != 0)
            Tell(report, 'N', nullptr, 0);
        for (size_t sent = 0; sent < send.size();) {
            const ssize_t n = ::send(fd, send.data() + sent, send.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        static char received[1 << 16];
        size_t have = 0;
        char end = 'R';
        for (;;) {
            pollfd wait[2] = {{fd, POLLIN, 0}, {control, POLLIN, 0}};
            if (poll(wait, 2, -1) < 0)
                continue;
            if (wait[0].revents) {
                const ssize_t got = recv(fd, received + have, sizeof received - have, 0);
                if (got <= 0) {
                    end = 'C';
                    break;
                }
                have += size_t(got);
                if (have == sizeof received)
                    break;
                continue;
            }
            if (wait[1].revents)
                break;
        }
        Tell(report, end, received, have);
    }

    [[noreturn]] static void Tell(int report, char end, const char* bytes, size_t size) {
        (void)!write(report, &end, 1);
        while (size > 0) {
            const ssize_t n = write(report, bytes, size);
            if (n <= 0)
                break;
            bytes += n;
            size -= size_t(n);
        }
        _exit(0);
    }

    pid_t pid = -1;
    int outcome = -1;
    int release = -1;
    bool done = false;
    Outcome result;
};

}  // namespace rozozi::test
