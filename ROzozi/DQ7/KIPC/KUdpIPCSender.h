#pragma once
// The sending half of the UDP channel: each object goes out as exactly one
// datagram holding its serialised form and nothing else.

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KSender.h"

namespace rozozi {

class KUdpSenderSocket;

class KUdpIPCSender : public KSender, private KOutSerializer {
public:
    // The socket stays its owner's.
    explicit KUdpIPCSender(KUdpSenderSocket* socket);
    // A send failure raises the socket's exception; an object larger than a
    // datagram fails there too.
    bool Send(const KSerializable& object) override;

private:
    void Serialize(void* data, unsigned int length) override;

    KUdpSenderSocket* socket;
};

}  // namespace rozozi
