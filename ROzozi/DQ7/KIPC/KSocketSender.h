#pragma once
// The sending half of the TCP channel. Each object goes out as one frame: a
// u32 little-endian count of the object's bytes, then the object itself.

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KSender.h"

namespace rozozi {

class KTcpSocket;

class KSocketSender : public KSender, private KOutSerializer {
public:
    explicit KSocketSender(KTcpSocket* socket);
    bool Send(const KSerializable& object) override;

private:
    void Serialize(void* data, unsigned int length) override;

    KTcpSocket* socket;
};

}  // namespace rozozi
