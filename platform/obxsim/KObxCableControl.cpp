#include "platform/obxsim/KObxCableControl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace obxsim {

namespace {
constexpr int kRequestWaitMs = 1000;
constexpr size_t kRequestBytes = 64;
}  // namespace

bool KObxCableControl::Start(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener >= 0 || socketPath.size() >= sizeof address.sun_path) {
        errno = EINVAL;
        return false;
    }
    strcpy(address.sun_path, socketPath.c_str());
    unlink(socketPath.c_str());
    listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        if (listener >= 0)
            close(listener);
        listener = -1;
        errno = error;
        return false;
    }
    path = socketPath;
    server = std::thread([this] { Serve(); });
    return true;
}

void KObxCableControl::Stop() {
    if (listener < 0)
        return;
    const char byte = 0;
    (void)!write(wake[1], &byte, 1);
    server.join();
    close(listener);
    close(wake[0]);
    close(wake[1]);
    listener = -1;
    unlink(path.c_str());
}

std::string KObxCableControl::Answer(const std::string& request) {
    // A trailing newline is allowed, so that a shell's printf or echo works.
    const std::string word = !request.empty() && request.back() == '\n'
                                 ? request.substr(0, request.size() - 1)
                                 : request;
    if (word != "plug" && word != "unplug")
        return "refused: " + word.substr(0, kRequestBytes) + "\n";
    plug(word == "plug");
    return "ok\n";
}

void KObxCableControl::Serve() {
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // One request; a silent peer cannot hold the control for long.
        pollfd request{connection, POLLIN, 0};
        char bytes[kRequestBytes];
        const ssize_t got = poll(&request, 1, kRequestWaitMs) == 1
                                ? recv(connection, bytes, sizeof bytes, 0)
                                : -1;
        if (got > 0) {
            const std::string answer = Answer(std::string(bytes, size_t(got)));
            (void)!send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(connection);
    }
}

}  // namespace obxsim
