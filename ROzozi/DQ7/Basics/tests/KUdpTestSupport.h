#pragma once
// Helpers of the datagram socket and channel tests.

#include <cstdint>
#include <functional>
#include <string>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KUdpSocket2.h"

namespace rozozi::test {

// The text of the socket exception the action raises.
inline std::string SocketFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const KSocketException& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The port the system chose for a socket bound to port 0.
inline uint16_t LocalPort(const KUdpSocket2& socket) {
    kstring address;
    uint16_t port = 0;
    socket.GetLocalAddress(address, port);
    return port;
}

}  // namespace rozozi::test
