#include "ROzozi/DQ7/Basics/KUdpDatagram.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KSocketPoll.h"

namespace rozozi::udp {

int OpenDatagram(int family) {
    return socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

void CloseDescriptor(int descriptor) {
    if (descriptor != -1)
        close(descriptor);
}

ssize_t ReceiveDatagram(int descriptor, void* buffer, size_t size, bool dontWait, sockaddr* from,
                        socklen_t* fromLength) {
    ssize_t got;
    do {
        got = recvfrom(descriptor, buffer, size, dontWait ? MSG_DONTWAIT : 0, from, fromLength);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t SendDatagram(int descriptor, const void* data, size_t size, const sockaddr* to,
                     socklen_t toLength) {
    ssize_t sent;
    do {
        sent =
            to ? sendto(descriptor, data, size, 0, to, toLength) : send(descriptor, data, size, 0);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

bool WaitReadable(KSocketPoll& poll, int descriptor, unsigned int timeoutMs) {
    if (descriptor == -1)
        KSOCKET_THROW_TEXT("Invalid handle", descriptor);
    const int ready = poll.Poll(timeoutMs);
    if (ready < 0)
        KSOCKET_THROW(descriptor);
    return ready > 0;
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace rozozi::udp
