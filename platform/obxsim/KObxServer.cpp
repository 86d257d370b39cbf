/*
 * Accepts connections on one thread and serves each on a thread of its own, which loops over
 * receive, decode, serve and reply until the peer goes or Stop shuts its socket down. The
 * connection threads share the device table, the opening lock and, under threadsLock, the list of
 * live sockets. Each connection also remembers the descriptors it opened, so that its end can
 * close them.
 */
#include "platform/obxsim/KObxServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "platform/obxsim/KObxListener.h"

namespace obxsim {

namespace {
constexpr size_t kDatagramBytes = 256 * 1024;
}

bool KObxServer::Start(const std::string& socketPath) {
    if (!OpenListener(socketPath, listener, wake))
        return false;
    path = socketPath;
    acceptor = std::thread([this] { Accept(); });
    return true;
}

void KObxServer::Stop() {
    if (listener < 0)
        return;
    // The acceptor must end first: once it is joined, no socket or thread can be added, so the
    // shutdown and the joins below reach all of them.
    WakeListener(wake);
    acceptor.join();
    {
        std::lock_guard<std::mutex> hold(threadsLock);
        for (int socket : sockets)
            shutdown(socket, SHUT_RDWR);
    }
    // Joined without threadsLock, because a connection takes that lock as its last step and would
    // otherwise never finish.
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    CloseListener(path, listener, wake);
}

void KObxServer::Accept() {
    for (int socket; (socket = AcceptNext(listener, wake)) >= 0;) {
        // Held until both lists are filled, so a connection that ends at once still finds its
        // socket to erase.
        std::lock_guard<std::mutex> hold(threadsLock);
        sockets.push_back(socket);
        threads.emplace_back([this, socket] { Connection(socket); });
    }
}

void KObxServer::Connection(int socket) {
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0)
        peer.pid = 0;
    std::set<int> opened;
    std::string datagram(kDatagramBytes, '\0');
    for (;;) {
        const ssize_t got = recv(socket, datagram.data(), datagram.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        board::KDeviceMessage request, reply;
        // A datagram that does not decode is answered with -EINVAL and the connection goes on.
        if (!request.DecodeRequest(datagram.substr(0, size_t(got)))) {
            reply.result = -EINVAL;
        } else if (request.operation == uint32_t(board::KDeviceOperation::Open)) {
            // The process told is the one whose open is served; opens never
            // wait for the hardware, so they take their turn.
            std::lock_guard<std::mutex> hold(opening);
            if (requestFrom)
                requestFrom(peer.pid);
            board::KDeviceMarshal::Serve(nodes, request, reply);
            if (reply.result >= 0)
                opened.insert(int(reply.result));
        } else {
            // Every other request runs at once: a read that waits for the
            // audio port's next block holds up no other program's request.
            board::KDeviceMarshal::Serve(nodes, request, reply);
            if (request.operation == uint32_t(board::KDeviceOperation::Close) && reply.result == 0)
                opened.erase(request.descriptor);
        }
        const std::string answer = reply.EncodeReply();
        if (send(socket, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size()))
            break;
    }
    for (int descriptor : opened)
        nodes.Close(descriptor);
    // Erase and close share the lock, so Stop cannot shut down a descriptor number already closed
    // and given to another file.
    std::lock_guard<std::mutex> hold(threadsLock);
    sockets.erase(std::find(sockets.begin(), sockets.end(), socket));
    close(socket);
}

}  // namespace obxsim
