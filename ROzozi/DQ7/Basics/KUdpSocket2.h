#pragma once
// The general datagram socket: IPv4 or IPv6, bound, connected or not, sending
// to its peer or to any address. There is no wake-up pipe: a blocking receive
// waits in slices of 100 ms, so that SetAsync from another thread ends it.

#include <atomic>
#include <cstdint>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/DQ7/Basics/KSocketPoll.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KUdpSocket2 : private KSocketInitializer {
public:
    KUdpSocket2();
    explicit KUdpSocket2(KAddressFamily family);
    virtual ~KUdpSocket2();
    KUdpSocket2(const KUdpSocket2&) = delete;
    KUdpSocket2& operator=(const KUdpSocket2&) = delete;

    void Bind(uint16_t port, KAddressFamily family);
    void Bind(const kstring& address, uint16_t port);
    void Bind(uint16_t port) { Bind(kstring(), port); }
    void Bind(const kstring& address) { Bind(address, 0); }
    void Connect(const kstring& address, uint16_t port);

    // One system call each; a short send is returned, failures raise.
    int Send(const unsigned char* data, uint32_t size);
    int SendTo(const unsigned char* data, uint32_t size, const kstring& address, uint16_t port);
    // One datagram (the rest of a longer one is lost): the count; 0 when an
    // async socket has nothing queued. An empty datagram raises.
    int Recv(unsigned char* buffer, uint32_t size);
    int RecvFrom(unsigned char* buffer, uint32_t size, kstring* address, uint16_t* port);
    bool WaitForData(uint32_t timeoutMs);

    void GetLocalAddress(kstring& address, uint16_t& port) const;
    void GetRemoteAddress(kstring& address, uint16_t& port) const;

    void SetAsync();
    void SetSOBuf() {}
    void SetSOBuf(bool broadcast);
    // These three report the system call's result and raise nothing.
    int SetTOS(const kstring& address, uint16_t port);
    int SetSOReuseAddr();
    int BindToDevice(const kstring& device);

    int GetHandle() const { return handle; }
    bool IsBlocking() const { return blocking; }
    // For users that share the socket between threads; the socket never
    // takes it itself.
    KThreadMutex& GetMutex() { return mutex; }

private:
    void Create(int family);
    void BindTo(const sockaddr_storage& address, const kstring& failure);
    int ReceiveOne(unsigned char* buffer, uint32_t size, sockaddr_storage* sender);
    void WaitInSlices();

    std::atomic<int> handle{-1};
    KThreadMutex mutex;
    std::atomic<bool> blocking{true};
    KSocketPoll poll{1};
};

// Whether the text is an IPv6 address; a "%zone" suffix is ignored.
bool IsIPv6(const kstring& address);
// The local address through which this host would reach host; nothing is
// sent. Resolution and routing failures raise KSocketException.
kstring GetAddressToConnectTo(const kstring& host);

}  // namespace rozozi
