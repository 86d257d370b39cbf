#pragma once
// The sending half of the UDP message channel: an IPv4 datagram socket with
// one fixed destination, one datagram per Send.

#include <netinet/in.h>

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KUdpSenderSocket : private KSocketInitializer {
public:
    KUdpSenderSocket(uint16_t port, const kstring& address);
    // broadcast: datagrams may go to a broadcast address.
    KUdpSenderSocket(bool broadcast, uint16_t port, const kstring& address);
    // The address text stays empty and the port 0 (they only name failures).
    explicit KUdpSenderSocket(const sockaddr_in& destination);
    virtual ~KUdpSenderSocket();
    KUdpSenderSocket(const KUdpSenderSocket&) = delete;
    KUdpSenderSocket& operator=(const KUdpSenderSocket&) = delete;

    // One datagram to the destination; a short send is returned, failures
    // raise.
    int Send(const unsigned char* data, uint32_t size);
    // Fixes the source address (and port) of the datagrams.
    void Bind(const kstring& address, uint16_t port);
    void Bind(const kstring& address) { Bind(address, 0); }

    int GetHandle() const { return handle; }
    KThreadMutex& GetMutex() { return mutex; }

private:
    void Open(bool broadcast);

    int handle = -1;
    sockaddr_in destination{};
    KThreadMutex mutex;
    kstring destinationAddress;
    uint16_t destinationPort = 0;
};

}  // namespace rozozi
