#pragma once
// The boot server's IPv4 datagram socket: bound to one interface address and
// port, with broadcast, send and a receive that waits a bounded time. The
// BOOTP, TFTP and time servers each open one per interface.

#include <netinet/in.h>
#include <poll.h>

#include "ROzozi/kstring.h"

class KUDPSock {
public:
    // Results of Receive besides a length.
    static constexpr int kTimeOut = -1;
    static constexpr int kWaitFailed = -2;
    static constexpr int kReceiveFailed = -3;
    // Result of a failed Send.
    static constexpr int kSendFailed = -3;
    // Last error after a send without destination.
    static constexpr int kNoDestination = -666;

    // Raises rozozi::KException "Socket creation failed" or, with bind set,
    // "Failed to bind socket to port %i, ip %s". An empty address binds to
    // every address.
    KUDPSock(const rozozi::kstring& address, int port, bool bind);
    ~KUDPSock();
    KUDPSock(const KUDPSock&) = delete;
    KUDPSock& operator=(const KUDPSock&) = delete;

    // False on success, true when broadcasting could not be allowed.
    bool SetBroadCast();
    // The bytes sent, or kSendFailed.
    int Send(const void* data, int length, const sockaddr_in* destination);
    // One datagram of at most size bytes, its sender in source; kTimeOut
    // when nothing came within timeoutMs (negative: no limit), kWaitFailed
    // or kReceiveFailed on errors.
    int Receive(void* buffer, int size, sockaddr_in* source, int timeoutMs);

    // The wait of Receive on the socket, as poll(2) takes it. A test puts
    // its own in to see the wait a receive arms.
    using PollFunction = int (*)(pollfd* entries, nfds_t count, int timeoutMs);
    void SetPoll(PollFunction function) { pollFunction = function; }

    int Descriptor() const { return descriptor; }
    int Port() const { return port; }
    int LastError() const { return lastError; }

private:
    int descriptor = -1;
    int port = 0;
    int lastError = 0;
    PollFunction pollFunction = &::poll;
};

// The dotted text of an IPv4 address.
rozozi::kstring AddressText(const in_addr& address);
