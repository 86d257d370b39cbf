/*
 * Opens a TCP connection to a textual address, or adopts an existing descriptor, and moves bytes
 * over it. Opening runs in a fixed order: the address selects the socket's family, the socket is
 * connected, then TCP_NODELAY is set. The handle is the state shared by these steps, with -1
 * meaning no socket; a failure while connecting or setting the option closes it before the
 * exception leaves. In blocking mode the buffer transfers loop over partial results, while async
 * mode makes a single attempt.
 */
#include "ROzozi/DQ7/Basics/KClientSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ROzozi/DQ7/Basics/KSocketException.h"

namespace rozozi {

namespace {

constexpr unsigned int kTextPiece = 2048;
constexpr unsigned int kTextMoreWaitMs = 1;

}  // namespace

KClientSocket::KClientSocket() = default;

KClientSocket::~KClientSocket() {
    SignalFinalization();
}

KClientSocket& KClientSocket::SetRemoteAddress(const char* address, uint16_t port) {
    remoteAddress = address;
    remotePort = port;
    return *this;
}

void KClientSocket::CreateSocket() {
    if (assigned)
        throw KException("Socket could not be created because it was already assigned");
    // A socket created earlier is kept, so calling this before Open neither leaks nor replaces it.
    if (handle != -1)
        return;
    const int family = net::IsIPv6Address(remoteAddress) ? AF_INET6 : AF_INET;
    const int created = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (created < 0)
        KSOCKET_THROW(-1);
    handle = created;
}

// The exchange takes the descriptor out of the handle in one step, so a handle already set to -1
// elsewhere is not closed a second time. The caller builds the exception first, while the handle
// and errno still describe the failure.
void KClientSocket::CloseAndRaise(const KSocketException& failure) {
    const int descriptor = handle.exchange(-1);
    if (descriptor != -1)
        close(descriptor);
    throw failure;
}

void KClientSocket::Connect() {
    if (handle == -1)
        throw KException("Socket could not be connected because handle was not created");
    const sockaddr_storage address = GetSocketAddress2(remoteAddress, remotePort);
    if (connectTimeout != Infinite && !async) {
        ConnectWithin(address);
        return;
    }
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return;
    // An async attempt still in progress counts as success here; the connection may not be
    // established on return.
    if (async && (errno == EAGAIN || errno == EINPROGRESS))
        return;
    CloseAndRaise(KSocketException(handle, __FILE__, __LINE__));
}

void KClientSocket::ConnectWithin(const sockaddr_storage& address) {
    // Non-blocking mode makes connect return at once, so that the wait below, not the system,
    // decides how long the attempt lasts.
    SetSocketBlockingMode(handle, false);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            CloseAndRaise(KSocketException(handle, __FILE__, __LINE__));
        const bool ready = SafeSelect(true, connectTimeout);
        // Woken by SignalFinalization: the socket is closed already.
        if (handle == -1)
            throw KSocketException(kstring("Connection attempt stopped"));
        if (!ready)
            CloseAndRaise(KSocketException(
                fstring("Connection attempt timed out after %u ms", connectTimeout)));
        // Readiness only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        int failure = 0;
        socklen_t length = sizeof failure;
        if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
            errno = failure;
            CloseAndRaise(KSocketException(handle, __FILE__, __LINE__));
        }
    }
    // Only a connected socket gets here, as the failing paths above have closed theirs or found it
    // closed.
    SetSocketBlockingMode(handle, true);
}

void KClientSocket::SetNoDelay() {
    if (handle == -1)
        throw KException("It's not possible to set TCP_NODELAY because handle was not created");
    const bool loopback = inet_addr(remoteAddress.c_str()) == inet_addr("127.0.0.1");
    int value = loopback ? 1 : noDelay;
    if (setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
        CloseAndRaise(KSocketException(handle, __FILE__, __LINE__));
}

void KClientSocket::Open() {
    CreateSocket();
    Connect();
    SetNoDelay();
}

void KClientSocket::Open(const char* address, uint16_t port) {
    SetRemoteAddress(address, port);
    Open();
}

void KClientSocket::Assign(int descriptor, const kstring& address) {
    // Once set, this makes CreateSocket, and so Open, throw instead of replacing the adopted
    // connection.
    assigned = true;
    handle = descriptor;
    remoteAddress = address;
}

unsigned int KClientSocket::Write(void* buffer, unsigned int size) {
    const char* rest = static_cast<const char*>(buffer);
    unsigned int left = size;
    for (;;) {
        const unsigned int sent = RawWrite(rest, left);
        if (async || sent == left)
            return sent;
        // If 4 of 10 bytes went out, the next attempt starts at byte 4 with 6 left.
        rest += sent;
        left -= sent;
    }
}

int KClientSocket::Read(void* buffer, unsigned int size) {
    if (async)
        return RawRead(buffer, size);
    // A finite read time-out bounds the whole read, not each wait inside it,
    // so a peer that trickles its bytes still ends the read in time.
    const unsigned int limit = readTimeout;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    // The loop lowers the member readTimeout before each wait; this puts the configured value back
    // on return and on exception alike, so the next read starts with the full time.
    struct KRestore {
        unsigned int& timeout;
        unsigned int value;
        ~KRestore() { timeout = value; }
    } restore{readTimeout, limit};
    char* rest = static_cast<char*>(buffer);
    unsigned int left = size;
    for (;;) {
        if (limit != Infinite)
            readTimeout = MillisecondsUntil(until);
        const int got = RawRead(rest, left);
        if (static_cast<unsigned int>(got) == left)
            return static_cast<int>(size);
        // An empty result alone does not end the read: while time is left, or without a limit, the
        // loop tries again. The exception carries the whole limit, not the shortened last wait.
        if (got == 0 && limit != Infinite && MillisecondsUntil(until) == 0)
            throw KSocketTimeoutException(handle, limit, __FILE__, __LINE__);
        rest += got;
        left -= static_cast<unsigned int>(got);
    }
}

void KClientSocket::Write(const kstring& text) {
    // The cast only satisfies the void* parameter; the buffer is read through a const pointer and
    // never changed.
    Write(const_cast<char*>(text.data()), static_cast<unsigned int>(text.size()));
}

int KClientSocket::Read(kstring& text) {
    text.clear();
    char piece[kTextPiece];
    int got;
    do {
        got = RawRead(piece, sizeof piece);
        text.append(piece, static_cast<size_t>(got));
    } while (static_cast<unsigned int>(got) == kTextPiece && WaitForData(kTextMoreWaitMs));
    return got;
}

}  // namespace rozozi
