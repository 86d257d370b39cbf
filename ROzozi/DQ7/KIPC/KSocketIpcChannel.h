#pragma once
// The plain TCP channel: frames written straight to the socket, read by the
// caller's thread.

#include <memory>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"

namespace rozozi {

class KTcpSocket;

class KSocketIpcChannel : public KIpcChannel {
public:
    // Connects; a failure leaves the constructor as the socket's exception.
    KSocketIpcChannel(const char* address, unsigned short port);
    // On a connected socket that stays the caller's.
    explicit KSocketIpcChannel(KTcpSocket* socket);
    // On a connected socket that becomes the channel's.
    explicit KSocketIpcChannel(std::unique_ptr<KTcpSocket> socket);
    ~KSocketIpcChannel() override;

    bool Send(const KSerializable& object) override;
    bool Receive(KSerializable& object) override;

    KTcpSocket* GetSocket() const { return socket; }

private:
    void CreateHalves();

    std::unique_ptr<KTcpSocket> ownedSocket;
    KTcpSocket* socket;
};

}  // namespace rozozi
