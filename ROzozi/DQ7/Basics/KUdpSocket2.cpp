#include "ROzozi/DQ7/Basics/KUdpSocket2.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KUdpDatagram.h"

namespace rozozi {

namespace {

constexpr socklen_t kStorageSize = sizeof(sockaddr_storage);
constexpr int kTypeOfService = 0xB8;

const sockaddr* AsSockaddr(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

KUdpSocket2::KUdpSocket2() {
    Create(AF_INET);
}

KUdpSocket2::KUdpSocket2(KAddressFamily family) {
    Create(family == IPv6 ? AF_INET6 : AF_INET);
}

void KUdpSocket2::Create(int family) {
    handle = udp::OpenDatagram(family);
    if (handle == -1)
        throw KSocketException(kstring("Error creating udp socket"));
    poll.Add(handle, KSocketPoll::PollRead);
}

KUdpSocket2::~KUdpSocket2() {
    udp::CloseDescriptor(handle.exchange(-1));
}

void KUdpSocket2::BindTo(const sockaddr_storage& address, const kstring& failure) {
    if (bind(handle, AsSockaddr(address), kStorageSize) != 0)
        throw KSocketException(failure);
}

void KUdpSocket2::Bind(uint16_t port, KAddressFamily family) {
    BindTo(GetSocketAddress2(family == IPv6 ? "::" : "", port),
           fstring("Error binding udp socket to port %d and family %d", port, int(family)));
}

void KUdpSocket2::Bind(const kstring& address, uint16_t port) {
    BindTo(GetSocketAddress2(address, port),
           fstring("Error binding udp socket to %s:%d", address.c_str(), port));
}

void KUdpSocket2::Connect(const kstring& address, uint16_t port) {
    const sockaddr_storage peer = GetSocketAddress2(address, port);
    if (connect(handle, AsSockaddr(peer), kStorageSize) != 0)
        throw KSocketException(
            fstring("Error connecting udp socket to %s:%d.", address.c_str(), port));
}

int KUdpSocket2::Send(const unsigned char* data, uint32_t size) {
    const ssize_t sent = udp::SendDatagram(handle, data, size, nullptr, 0);
    if (sent < 0)
        KSOCKET_THROW_TEXT("Error UDP send", handle);
    return static_cast<int>(sent);
}

int KUdpSocket2::SendTo(const unsigned char* data, uint32_t size, const kstring& address,
                        uint16_t port) {
    const sockaddr_storage target = GetSocketAddress2(address, port);
    const ssize_t sent = udp::SendDatagram(handle, data, size, AsSockaddr(target), kStorageSize);
    if (sent < 0)
        KSOCKET_THROW_TEXT("Error UDP sendto", handle);
    return static_cast<int>(sent);
}

bool KUdpSocket2::WaitForData(uint32_t timeoutMs) {
    const bool ready = udp::WaitReadable(poll, handle, timeoutMs);
    if (handle == -1) {
        errno = EINVAL;
        KSOCKET_THROW_TEXT("Handle become invalid (was closed?) while polling for data", -1);
    }
    return ready;
}

void KUdpSocket2::WaitInSlices() {
    while (blocking && !WaitForData(udp::WaitSliceMs)) {
    }
}

int KUdpSocket2::ReceiveOne(unsigned char* buffer, uint32_t size, sockaddr_storage* sender) {
    WaitInSlices();
    const bool async = !blocking;
    socklen_t length = kStorageSize;
    const ssize_t got =
        udp::ReceiveDatagram(handle, buffer, size, async, reinterpret_cast<sockaddr*>(sender),
                             sender ? &length : nullptr);
    if (got > 0)
        return static_cast<int>(got);
    if (got == 0 || async) {
        if (got < 0 && udp::WouldBlock())
            return 0;
        KSOCKET_THROW(handle);
    }
    return -1;
}

int KUdpSocket2::Recv(unsigned char* buffer, uint32_t size) {
    const int got = ReceiveOne(buffer, size, nullptr);
    if (got < 0)
        KSOCKET_THROW_TEXT("Error UDP recv", handle);
    return got;
}

int KUdpSocket2::RecvFrom(unsigned char* buffer, uint32_t size, kstring* address, uint16_t* port) {
    sockaddr_storage sender{};
    const int got = ReceiveOne(buffer, size, &sender);
    if (got < 0)
        KSOCKET_THROW_TEXT("Error receiving UDP datagram", handle);
    if (got > 0)
        GetAddressPort(sender, address, port);
    return got;
}

void KUdpSocket2::GetLocalAddress(kstring& address, uint16_t& port) const {
    sockaddr_storage local{};
    socklen_t length = kStorageSize;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        KSOCKET_THROW_TEXT("getsockname", handle);
    GetAddressPort(local, &address, &port);
}

void KUdpSocket2::GetRemoteAddress(kstring& address, uint16_t& port) const {
    sockaddr_storage remote{};
    socklen_t length = kStorageSize;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&remote), &length) != 0)
        KSOCKET_THROW_TEXT("getpeername", handle);
    GetAddressPort(remote, &address, &port);
}

void KUdpSocket2::SetAsync() {
    blocking = false;
    SetSocketBlockingMode(handle, false);
}

void KUdpSocket2::SetSOBuf(bool broadcast) {
    if (!broadcast)
        return;
    int on = 1;
    if (setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0)
        return;
    udp::CloseDescriptor(handle.exchange(-1));
    throw KSocketException(kstring("Error setting socket to broadcast"));
}

int KUdpSocket2::SetTOS(const kstring&, uint16_t) {
    int tos = kTypeOfService;
    return setsockopt(handle, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
}

int KUdpSocket2::SetSOReuseAddr() {
    int on = 1;
    return setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int KUdpSocket2::BindToDevice(const kstring& device) {
    return setsockopt(handle, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                      static_cast<socklen_t>(device.size()));
}

bool IsIPv6(const kstring& address) {
    return net::IsIPv6Address(address);
}

kstring GetAddressToConnectTo(const kstring& host) {
    // Connecting a datagram socket sends nothing: the system only picks the
    // route, and with it the local address.
    constexpr uint16_t kDiscardPort = 9;
    KUdpSocket2 probe(IsIPv6(host) ? IPv6 : IPv4);
    probe.Connect(host, kDiscardPort);
    kstring address;
    uint16_t port = 0;
    probe.GetLocalAddress(address, port);
    return address;
}

}  // namespace rozozi
