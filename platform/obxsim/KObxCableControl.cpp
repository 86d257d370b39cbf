/*
 * Runs the cable control on one background thread: Start opens the listener and launches Serve,
 * which takes one connection at a time and lets Answer decide it. The plug callback therefore runs
 * on that thread, or on the caller's when Answer is called directly.
 */
#include "platform/obxsim/KObxCableControl.h"
#include "platform/obxsim/KObxListener.h"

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
    if (!OpenListener(socketPath, listener, wake))
        return false;
    path = socketPath;
    server = std::thread([this] { Serve(); });
    return true;
}

void KObxCableControl::Stop() {
    if (listener < 0)
        return;
    // The thread may be blocked waiting for a connection, so it is woken first, then joined, and
    // its descriptors are closed last.
    WakeListener(wake);
    server.join();
    CloseListener(path, listener, wake);
}

std::string KObxCableControl::Answer(const std::string& request) {
    // A request may end in one newline, as a line-oriented client sends it.
    const std::string word = !request.empty() && request.back() == '\n'
                                 ? request.substr(0, request.size() - 1)
                                 : request;
    // Only one newline was stripped, so "plug" with two newlines is refused and the callback is
    // not called.
    if (word != "plug" && word != "unplug")
        return "refused: " + word.substr(0, kRequestBytes) + "\n";
    plug(word == "plug");
    return "ok\n";
}

void KObxCableControl::Serve() {
    for (int connection; (connection = AcceptNext(listener, wake)) >= 0;) {
        // One request; a silent peer cannot hold the control for long.
        pollfd request{connection, POLLIN, 0};
        char bytes[kRequestBytes];
        // A timeout or a failed poll gives -1, and the connection closes unanswered.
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
