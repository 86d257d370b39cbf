#include "ROzozi/DQ7/Basics/KUdpReceiverSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KUdpDatagram.h"

namespace rozozi {

KUdpReceiverSocket::KUdpReceiverSocket(uint16_t port, const kstring& address) {
    handle = udp::OpenDatagram(AF_INET);
    if (handle == -1)
        throw KSocketException(kstring("Error creating server socket"));
    try {
        localAddress = GetSocketAddress(address, port);
        if (bind(handle, reinterpret_cast<const sockaddr*>(&localAddress), sizeof localAddress) !=
            0)
            KSOCKET_THROW_TEXT("Error binding server socket", handle);
    } catch (...) {
        udp::CloseDescriptor(handle.exchange(-1));
        throw;
    }
    poll.Add(handle, KSocketPoll::PollRead);
}

KUdpReceiverSocket::~KUdpReceiverSocket() {
    Close();
}

void KUdpReceiverSocket::Close() {
    udp::CloseDescriptor(handle.exchange(-1));
}

void KUdpReceiverSocket::Connect(const kstring& address, uint16_t port) {
    const sockaddr_storage peer = GetSocketAddress2(address, port);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        throw KSocketException(
            fstring("Error connecting udp receiver socket to %s:%d.", address.c_str(), port));
}

bool KUdpReceiverSocket::WaitForData(uint32_t timeoutMs) {
    return udp::WaitReadable(poll, handle, timeoutMs);
}

int KUdpReceiverSocket::Recv(unsigned char* buffer, uint32_t size, kstring* address,
                             uint16_t* port) {
    while (blocking && !WaitForData(udp::WaitSliceMs)) {
    }
    // A Close from another thread during the wait wakes the poll as an
    // invalid descriptor: report it as the closed handle it is.
    if (blocking && handle == -1)
        KSOCKET_THROW_TEXT("Invalid handle", -1);
    const bool async = !blocking;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t got = udp::ReceiveDatagram(handle, buffer, size, async,
                                             reinterpret_cast<sockaddr*>(&sender), &length);
    if (got >= 0) {
        peerAddress = sender;
        peerAddressLength = static_cast<int>(length);
        FillSender(address, port);
        return static_cast<int>(got);
    }
    if (!async)
        KSOCKET_THROW_TEXT("Error receiving UDP datagram", handle);
    if (udp::WouldBlock())
        return 0;
    // The peer fields keep describing the last datagram that did arrive.
    FillSender(address, port);
    return -1;
}

void KUdpReceiverSocket::FillSender(kstring* address, uint16_t* port) const {
    if (address)
        *address = GetSocketAddress(peerAddress);
    if (port)
        *port = ntohs(peerAddress.sin_port);
}

void KUdpReceiverSocket::SetAsync() {
    blocking = false;
    SetSocketBlockingMode(handle, false);
}

uint16_t KUdpReceiverSocket::GetLocalPort() const {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        KSOCKET_THROW_TEXT("getsockname", handle);
    return ntohs(bound.sin_port);
}

}  // namespace rozozi
