#include "ROzozi/DQ7/Basics/KTcpSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ROzozi/DQ7/Basics/KSocketException.h"

namespace rozozi {

namespace {

constexpr socklen_t kStorageSize = sizeof(sockaddr_storage);
constexpr uint8_t kTypeOfService = 0xB8;
constexpr int kTcpClosedState = 7;

void CloseIfOpen(std::atomic<int>& descriptor) {
    const int value = descriptor.exchange(-1);
    if (value != -1)
        close(value);
}

}  // namespace

KTcpSocket::KTcpSocket() {
    InitializeSignalFd();
    InitializeSockPoll();
}

KTcpSocket::~KTcpSocket() {
    FinalizeSignalFd();
}

void KTcpSocket::InitializeSignalFd() {
    int ends[2];
    // Non-blocking: a reader and a writer woken together must not hang on
    // draining a pipe the other one already emptied.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    pipeRead = ends[0];
    pipeWrite = ends[1];
}

void KTcpSocket::InitializeSockPoll() {
    readPoll = std::make_unique<KSocketPoll>(2);
    writePoll = std::make_unique<KSocketPoll>(2);
    readPipeIndex = writePipeIndex = -1;
    readPrepared = writePrepared = false;
}

void KTcpSocket::FinalizeSignalFd() {
    CloseIfOpen(handle);
    CloseIfOpen(pipeRead);
    CloseIfOpen(pipeWrite);
}

int KTcpSocket::SetSOReuseAddr() {
    int on = 1;
    return setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int KTcpSocket::SetTOS(const kstring&, uint16_t) {
    int tos = kTypeOfService;
    return setsockopt(handle, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
}

int KTcpSocket::BindToDevice(const kstring& device) {
    return setsockopt(handle, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                      static_cast<socklen_t>(device.size()));
}

void KTcpSocket::BindTo(const sockaddr_storage& address, const kstring& failure) {
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), kStorageSize) != 0)
        throw KSocketException(failure);
}

void KTcpSocket::Bind(uint16_t port, KAddressFamily family) {
    BindTo(GetSocketAddress2(family == IPv6 ? "::" : "", port),
           fstring("Error binding tcp socket to port %d and family %d", port, int(family)));
}

void KTcpSocket::Bind(const kstring& address, uint16_t port) {
    BindTo(GetSocketAddress2(address, port),
           fstring("Error binding tcp socket to %s:%d", address.c_str(), port));
}

void KTcpSocket::SetAsync() {
    if (handle == -1)
        return;
    async = true;
    readTimeout = 0;
    SetSocketBlockingMode(handle, false);
}

void KTcpSocket::SetAllAsync() {
    if (handle != -1)
        allAsync = true;
}

bool KTcpSocket::IsConnected() const {
    if (handle == -1)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_state != kTcpClosedState;
}

void KTcpSocket::PrepareSet(KSocketPoll& set, bool write, bool& prepared, int& pipeIndex) {
    if (prepared)
        return;
    set.Add(handle, write ? KSocketPoll::PollWrite : KSocketPoll::PollRead);
    if (pipeRead != -1)
        pipeIndex = static_cast<int>(set.Add(pipeRead, KSocketPoll::PollRead));
    prepared = true;
}

void KTcpSocket::DrainAndFinalize() {
    char drain[128];
    const int end = pipeRead;
    if (end != -1)
        (void)!read(end, drain, sizeof drain);
    FinalizeSignalFd();
}

bool KTcpSocket::SafeSelect(bool write, unsigned int timeoutMs) {
    if (handle == -1)
        KSOCKET_THROW_TEXT("Invalid handle", handle);
    KSocketPoll& set = write ? *writePoll : *readPoll;
    int& pipeIndex = write ? writePipeIndex : readPipeIndex;
    PrepareSet(set, write, write ? writePrepared : readPrepared, pipeIndex);
    const int ready = set.Poll(timeoutMs);
    if (ready > 0 && pipeIndex >= 0 && set.Events(static_cast<unsigned int>(pipeIndex)) != 0)
        DrainAndFinalize();
    return ready > 0;
}

bool KTcpSocket::WaitForData(unsigned int timeoutMs) {
    if (handle == -1)
        return false;
    return SafeSelect(false, timeoutMs);
}

int KTcpSocket::RawRead(void* buffer, unsigned int size) {
    if (handle == -1 || endOfStream)
        KSOCKET_THROW(handle);
    if (size == 0)
        return 0;
    if (allAsync)
        return Receive(buffer, size, MSG_DONTWAIT);
    // Bytes that are already there are taken without a wait; only a read
    // that has to wait polls the socket together with the wake-up pipe.
    const int ready = Receive(buffer, size, MSG_DONTWAIT);
    if (ready > 0)
        return ready;
    if (!WaitForData(readTimeout))
        return 0;
    // Woken by SignalFinalization: the socket is closed now.
    if (handle == -1)
        KSOCKET_THROW(handle);
    return Receive(buffer, size, allAsync ? MSG_DONTWAIT : 0);
}

int KTcpSocket::ReceiveWaiting(void* buffer, unsigned int size) {
    if (handle == -1 || endOfStream)
        KSOCKET_THROW(handle);
    if (size == 0)
        return 0;
    return Receive(buffer, size, allAsync ? MSG_DONTWAIT : 0);
}

void KTcpSocket::ShutdownReading() {
    const int descriptor = handle;
    if (descriptor != -1)
        shutdown(descriptor, SHUT_RD);
}

int KTcpSocket::Receive(void* buffer, unsigned int size, int flags) {
    for (;;) {
        const ssize_t got = recv(handle, buffer, size, flags);
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0) {
            endOfStream = true;
            throw KSocketClosedException(handle, __FILE__, __LINE__);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        // Interrupted: received again in blocking mode only.
        if (errno != EINTR || allAsync)
            KSOCKET_THROW(handle);
    }
}

unsigned int KTcpSocket::RawWrite(const void* buffer, unsigned int size) {
    if (handle == -1)
        KSOCKET_THROW(handle);
    if (size == 0)
        return 0;
    if (async || allAsync) {
        const ssize_t sent = send(handle, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
            KSOCKET_THROW(handle);
        return static_cast<unsigned int>(sent);
    }
    for (;;) {
        const ssize_t sent = send(handle, buffer, size, MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<unsigned int>(sent);
        if (errno != EINTR)
            KSOCKET_THROW(handle);
    }
}

unsigned int KTcpSocket::SendWithoutWaiting(const void* buffer, unsigned int size) {
    const int descriptor = handle;
    if (descriptor == -1 || size == 0)
        return 0;
    ssize_t sent;
    while ((sent = send(descriptor, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 &&
           errno == EINTR) {
    }
    return sent > 0 ? static_cast<unsigned int>(sent) : 0;
}

void KTcpSocket::GetRemoteAddress(kstring& address, uint16_t& port) const {
    sockaddr_storage storage{};
    socklen_t length = kStorageSize;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        KSOCKET_THROW_TEXT("getpeername", handle);
    GetAddressPort(storage, &address, &port);
}

void KTcpSocket::GetLocalAddress(kstring& address, uint16_t& port) const {
    sockaddr_storage storage{};
    socklen_t length = kStorageSize;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        KSOCKET_THROW_TEXT("getsockname", handle);
    GetAddressPort(storage, &address, &port);
}

void KTcpSocket::SignalFinalization() {
    const int end = pipeWrite;
    if (end == -1) {
        FinalizeSignalFd();
        return;
    }
    const char wake = 0;
    while (write(end, &wake, 1) < 0 && errno == EINTR) {
    }
}

void KTcpSocket::Shutdown() {
    endOfStream = true;
    const int descriptor = handle;
    if (descriptor != -1)
        shutdown(descriptor, SHUT_RDWR);
}

}  // namespace rozozi
