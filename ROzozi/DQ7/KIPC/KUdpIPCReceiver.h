#pragma once
// The receiving half of the UDP channel: one datagram per object, read into a
// buffer allocated once. The object is read out of exactly the bytes that
// arrived: a datagram too short for its object is refused.

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KReceiver.h"

class KLogger;

namespace rozozi {

class KUdpReceiverSocket;

class KUdpIPCReceiver : public KReceiver, private KInSerializer {
public:
    // Larger than any UDP datagram.
    static constexpr uint32_t BufferSize = 65536;

    // The socket stays its owner's.
    explicit KUdpIPCReceiver(KUdpReceiverSocket* socket);
    // false when nothing arrived (an empty datagram, an async receive with
    // nothing waiting or failed) or the datagram was refused.
    bool Receive(KSerializable& object) override;
    void SetAsync() override;
    // Closes the receiving descriptor for good.
    void Terminate() override;

    static KLogger& Logger();

private:
    void Serialize(void* data, unsigned int length) override;

    KUdpReceiverSocket* socket;
    KBufferHolder buffer;
};

}  // namespace rozozi
