#pragma once
// The simulated board's cable control: a Unix socket (SOCK_SEQPACKET) on
// which a test or a person unplugs and plugs the board's line cable while
// the module runs. Each connection carries one request, "unplug" or "plug",
// and gets one answer, "ok" or "refused: <request>"; a connection that says
// nothing within a second is closed.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace obxsim {

class KObxCableControl {
public:
    // Told true to plug the cable in, false to pull it out.
    explicit KObxCableControl(std::function<void(bool)> plug) : plug(std::move(plug)) {}
    ~KObxCableControl() { Stop(); }
    KObxCableControl(const KObxCableControl&) = delete;
    KObxCableControl& operator=(const KObxCableControl&) = delete;

    // Listens on the path (an old socket file there is replaced); false
    // with errno when it cannot.
    bool Start(const std::string& socketPath);
    void Stop();

    // The answer to one request.
    std::string Answer(const std::string& request);

private:
    void Serve();

    std::function<void(bool)> plug;
    std::thread server;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::string path;
};

// A client's request to the control at the path: its answer, "" when none
// came within timeoutMs.
inline std::string AskCableControl(const std::string& path, const std::string& request,
                                   int timeoutMs = 10000) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "";
    strcpy(address.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    std::string answer;
    pollfd wait{fd, POLLIN, 0};
    char bytes[128];
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
        poll(&wait, 1, timeoutMs) == 1) {
        const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
        if (got > 0)
            answer.assign(bytes, size_t(got));
    }
    if (fd >= 0)
        close(fd);
    return answer;
}

}  // namespace obxsim
