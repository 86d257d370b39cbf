#include "platform/obxsim/KObxListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace obxsim {

bool OpenListener(const std::string& socketPath, int& listener, int wake[2]) {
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
        listen(listener, 8) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        if (listener >= 0)
            close(listener);
        listener = -1;
        errno = error;
        return false;
    }
    return true;
}

int AcceptNext(int listener, const int wake[2]) {
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return -1;
        if (waits[1].revents)
            return -1;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            return connection;
    }
}

void WakeListener(const int wake[2]) {
    const char byte = 0;
    (void)!write(wake[1], &byte, 1);
}

void CloseListener(const std::string& socketPath, int& listener, int wake[2]) {
    close(listener);
    close(wake[0]);
    close(wake[1]);
    listener = -1;
    unlink(socketPath.c_str());
}

}  // namespace obxsim
