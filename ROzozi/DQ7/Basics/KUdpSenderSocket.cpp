#include "ROzozi/DQ7/Basics/KUdpSenderSocket.h"

#include <sys/socket.h>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KUdpDatagram.h"

namespace rozozi {

KUdpSenderSocket::KUdpSenderSocket(uint16_t port, const kstring& address)
    : KUdpSenderSocket(false, port, address) {}

KUdpSenderSocket::KUdpSenderSocket(bool broadcast, uint16_t port, const kstring& address)
    : destinationAddress(address), destinationPort(port) {
    Open(broadcast);
    try {
        destination = GetSocketAddress(address, port);
    } catch (...) {
        udp::CloseDescriptor(handle);
        throw;
    }
}

KUdpSenderSocket::KUdpSenderSocket(const sockaddr_in& target) : destination(target) {
    Open(false);
}

void KUdpSenderSocket::Open(bool broadcast) {
    handle = udp::OpenDatagram(AF_INET);
    if (handle == -1)
        throw KSocketException(kstring("Error creating socket"));
    if (!broadcast)
        return;
    int on = 1;
    if (setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0)
        return;
    const KSocketException failure(kstring("Error setting socket to broadcast"));
    udp::CloseDescriptor(handle);
    throw failure;
}

KUdpSenderSocket::~KUdpSenderSocket() {
    udp::CloseDescriptor(handle);
}

int KUdpSenderSocket::Send(const unsigned char* data, uint32_t size) {
    const ssize_t sent = udp::SendDatagram(
        handle, data, size, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0)
        KSOCKET_THROW_TEXT(fstring("Error sending UDP datagram (%s:%d)", destinationAddress.c_str(),
                                   destinationPort),
                           handle);
    return static_cast<int>(sent);
}

void KUdpSenderSocket::Bind(const kstring& address, uint16_t port) {
    const sockaddr_in local = GetSocketAddress(address, port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw KSocketException(fstring("Error binding receiver to %s", address.c_str()));
}

}  // namespace rozozi
