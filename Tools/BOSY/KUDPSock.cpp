/*
 * Wraps one IPv4 UDP socket: the constructor opens and optionally binds it, the destructor closes
 * it. Send and Receive return a length or a negative result and leave the error's number in
 * lastError, which a later success does not clear. Receive waits with pollFunction first, then
 * reads.
 */
#include "Tools/BOSY/KUDPSock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ROzozi/KBaseException.h"

KUDPSock::KUDPSock(const rozozi::kstring& address, int port, bool bind) : port(port) {
    descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    if (descriptor < 0)
        throw rozozi::KException("Socket creation failed");
    if (!bind)
        return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    // An empty address leaves sin_addr zero, which is INADDR_ANY.
    bool ok = address.empty() || inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1;
    if (ok)
        ok = ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (!ok) {
        lastError = errno;
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here.
        close(descriptor);
        descriptor = -1;
        throw rozozi::KException("Failed to bind socket to port %i, ip %s", port, address.c_str());
    }
}

KUDPSock::~KUDPSock() {
    if (descriptor >= 0)
        close(descriptor);
}

bool KUDPSock::SetBroadCast() {
    int on = 1;
    if (setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0)
        return false;
    lastError = errno;
    return true;
}

int KUDPSock::Send(const void* data, int length, const sockaddr_in* destination) {
    if (!destination) {
        lastError = kNoDestination;
        return kSendFailed;
    }
    ssize_t sent = sendto(descriptor, data, size_t(length), 0,
                          reinterpret_cast<const sockaddr*>(destination), sizeof *destination);
    if (sent < 0) {
        lastError = errno;
        return kSendFailed;
    }
    return int(sent);
}

int KUDPSock::Receive(void* buffer, int size, sockaddr_in* source, int timeoutMs) {
    // A negative timeout skips the poll, and recvfrom then blocks until a datagram comes.
    if (timeoutMs >= 0) {
        pollfd entry{descriptor, POLLIN, 0};
        int ready = pollFunction(&entry, 1, timeoutMs);
        if (ready == 0)
            return kTimeOut;
        if (ready < 0) {
            lastError = errno;
            return kWaitFailed;
        }
    }
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t got = recvfrom(descriptor, buffer, size_t(size), 0,
                           reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (got < 0) {
        lastError = errno;
        return kReceiveFailed;
    }
    if (source)
        *source = sender;
    // 0 is a valid result, an empty datagram; the failures are negative, so the two stay apart.
    return int(got);
}

rozozi::kstring AddressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}
