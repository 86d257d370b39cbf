#pragma once
// The receiving half of the UDP message channel: an IPv4 datagram socket
// bound to a local port, optionally connected so that one peer's datagrams
// alone arrive. A blocking receive waits in slices of 100 ms.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/DQ7/Basics/KSocketPoll.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KUdpReceiverSocket : private KSocketInitializer {
public:
    // An empty address binds 0.0.0.0; a host name is resolved (IPv4).
    KUdpReceiverSocket(uint16_t port, const kstring& address);
    virtual ~KUdpReceiverSocket();
    KUdpReceiverSocket(const KUdpReceiverSocket&) = delete;
    KUdpReceiverSocket& operator=(const KUdpReceiverSocket&) = delete;

    void Connect(const kstring& address, uint16_t port);
    // The count of one datagram (0 for an empty one, or when an async socket
    // has nothing queued); -1 when an async receive failed. The sender's
    // address and port are filled where the pointers are not null.
    int Recv(unsigned char* buffer, uint32_t size, kstring* address, uint16_t* port);
    bool WaitForData(uint32_t timeoutMs);
    void SetAsync();
    // Closes the descriptor for good; later receives fail or find nothing.
    void Close();

    int GetHandle() const { return handle; }
    // The bound port, as the system chose it for port 0.
    uint16_t GetLocalPort() const;
    KThreadMutex& GetMutex() { return mutex; }

private:
    void FillSender(kstring* address, uint16_t* port) const;

    std::atomic<int> handle{-1};
    sockaddr_in localAddress{};
    sockaddr_in peerAddress{};
    int peerAddressLength = sizeof(sockaddr_in);
    KThreadMutex mutex;
    std::atomic<bool> blocking{true};
    KSocketPoll poll{1};
};

}  // namespace rozozi
