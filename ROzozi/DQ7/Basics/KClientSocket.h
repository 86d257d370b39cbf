#pragma once
// The connected TCP socket every channel reads and writes: connects to an
// address and port given as text, or adopts a descriptor a server accepted.
// Its two mutexes let one reader and one writer share the connection.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KSocketException;

class KClientSocket : public KTcpSocket {
public:
    KClientSocket();
    ~KClientSocket() override;

    KClientSocket& SetRemoteAddress(const char* address, uint16_t port);
    void CreateSocket();
    // Without a connect time-out: the system's blocking connect. With one:
    // the attempt ends with an exception when the time is over, or at once
    // when SignalFinalization wakes it (which closes the socket).
    void Connect();
    void SetConnectTimeout(unsigned int ms) { connectTimeout = ms; }
    // TCP_NODELAY: 1 towards 127.0.0.1, the preference towards anybody else.
    void SetNoDelay();
    void Open();
    void Open(const char* address, uint16_t port);
    void Assign(int descriptor, const kstring& address);

    // Blocking: returns once all size bytes are sent. Async: one attempt.
    unsigned int Write(void* buffer, unsigned int size) override;
    // Blocking: returns once all size bytes are read. Async: one attempt.
    int Read(void* buffer, unsigned int size) override;
    KThreadMutex* GetReadMutex() override { return &readMutex; }
    KThreadMutex* GetWriteMutex() override { return &writeMutex; }

    void Write(const kstring& text);
    // What is available now, in pieces of 2048 bytes.
    int Read(kstring& text);

    const kstring& GetRemoteAddressText() const { return remoteAddress; }
    uint16_t GetRemotePort() const { return remotePort; }
    bool IsAssigned() const { return assigned; }

private:
    [[noreturn]] void CloseAndRaise(const KSocketException& failure);
    void ConnectWithin(const sockaddr_storage& address);

    kstring remoteAddress;
    uint16_t remotePort = 0;
    KThreadMutex writeMutex;
    KThreadMutex readMutex;
    bool assigned = false;
    unsigned int connectTimeout = Infinite;
};

}  // namespace rozozi
