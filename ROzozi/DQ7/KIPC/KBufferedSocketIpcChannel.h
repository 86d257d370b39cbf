#pragma once
// The buffered TCP channel: the same frames as the plain channel, sent
// through a ring and a flush thread (KBufferedSocketSender), received by the
// plain receiver.

#include <memory>

#include "ROzozi/DQ7/KIPC/KBufferedSocketOptions.h"
#include "ROzozi/DQ7/KIPC/KIpcChannel.h"

namespace rozozi {

class KTcpSocket;

class KBufferedSocketIpcChannel : public KIpcChannel {
public:
    // Connects; a failure leaves the constructor as the socket's exception.
    KBufferedSocketIpcChannel(const char* address, unsigned int port,
                              const KBufferedSocketOptions& options);
    // On a connected socket that stays the caller's.
    KBufferedSocketIpcChannel(KTcpSocket* socket, const KBufferedSocketOptions& options);
    ~KBufferedSocketIpcChannel() override;

    bool Send(const KSerializable& object) override;
    bool Receive(KSerializable& object) override;
    // Flushes and stops the sender, then stops the receiver.
    void Terminate() override;
    // Destroys the sender (stopping its thread), the receiver and the socket
    // the channel opened.
    void Cleanup();

    KTcpSocket* GetSocket() const { return socket; }

private:
    void CreateHalves(const KBufferedSocketOptions& options);

    std::unique_ptr<KTcpSocket> ownedSocket;
    KTcpSocket* socket;
};

}  // namespace rozozi
