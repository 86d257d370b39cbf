#pragma once
// Serialisable objects as UDP datagrams, one object per datagram with no
// frame around it: a lost datagram loses one object and nothing else. There
// is no connection and no handshake; loss, duplication and reordering pass
// unnoticed.

#include <memory>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KUdpSocket;

class KUdpIpcChannel : public KIpcChannel {
public:
    // Datagrams go to remoteAddress:remotePort and are received on
    // localAddress:localPort. A local address also becomes the source of the
    // datagrams sent; a remote address admits that host's datagrams only.
    // Socket failures leave the constructor as the socket's exception.
    KUdpIpcChannel(unsigned short remotePort, kstring remoteAddress, unsigned short localPort,
                   kstring localAddress);
    ~KUdpIpcChannel() override;

    bool Send(const KSerializable& object) override;
    bool Receive(KSerializable& object) override;

    KUdpSocket& GetSocket() { return *socket; }

private:
    std::unique_ptr<KUdpSocket> socket;
};

}  // namespace rozozi
