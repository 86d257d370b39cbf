#pragma once
// The board simulator's Unix socket (SOCK_SEQPACKET): each datagram is one
// device-node request of a module program (KDeviceMarshal), run on the
// simulator's device table on the connection's own thread, so that a request
// that waits (an audio block) holds up no other connection; the device table
// keeps its own locks. A connection that ends has its descriptors closed.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace board {
class KDeviceNode;
}

namespace obxsim {

class KObxServer {
public:
    explicit KObxServer(board::KDeviceNode& nodes) : nodes(nodes) {}
    ~KObxServer() { Stop(); }
    KObxServer(const KObxServer&) = delete;
    KObxServer& operator=(const KObxServer&) = delete;

    // Listens on the path (an old socket file there is replaced); false
    // with errno when it cannot.
    bool Start(const std::string& socketPath);
    // Ends the connections and waits for their threads.
    void Stop();

    // Told, before each open is served and under the lock that serves one
    // open at a time, which process sent it (its pid as this simulator sees
    // it, 0 when the socket does not say).
    std::function<void(pid_t)> requestFrom;

private:
    void Accept();
    void Connection(int socket);

    board::KDeviceNode& nodes;
    std::mutex opening;  // one open at a time, with the process it is for
    std::mutex threadsLock;
    std::vector<std::thread> threads;
    std::vector<int> sockets;
    std::thread acceptor;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::string path;
};

}  // namespace obxsim
