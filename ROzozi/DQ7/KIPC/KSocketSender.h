#pragma once
// The sending half of the TCP channel. Each object goes out as one frame: a
// u32 little-endian count of the object's bytes, then the object itself. The
// frame is gathered in memory and handed to the socket in one write, so that
// a small message leaves as one segment rather than one per field.

#include "ROzozi/DQ7/Basics/KBufferSerializerStream.h"
#include "ROzozi/DQ7/KIPC/KSender.h"

namespace rozozi {

class KTcpSocket;

class KSocketSender : public KSender {
public:
    explicit KSocketSender(KTcpSocket* socket);
    bool Send(const KSerializable& object) override;

private:
    KTcpSocket* socket;
    // Kept between sends (under the socket's write mutex): no allocation
    // once it has grown to the largest frame.
    KBufferSerializerStream frame;
};

}  // namespace rozozi
