/*
 * Sends each object as a single UDP datagram.
 */
#include "ROzozi/DQ7/KIPC/KUdpIPCSender.h"

#include "ROzozi/DQ7/Basics/KUdpSenderSocket.h"
#include "ROzozi/KContextMutex.h"

namespace rozozi {

KUdpIPCSender::KUdpIPCSender(KUdpSenderSocket* s) : socket(s) {}

bool KUdpIPCSender::Send(const KSerializable& object) {
    KContextMutex hold(socket->GetMutex());
    KBufferHolder datagram;
    // The object is gathered whole first, because each Send on the socket makes a datagram of its
    // own and field-by-field sends would scatter it.
    datagram.Build(const_cast<KSerializable&>(object));
    Serialize(datagram.GetData(), datagram.GetSize());
    return true;
}

void KUdpIPCSender::Serialize(void* data, unsigned int length) {
    socket->Send(static_cast<const unsigned char*>(data), length);
}

}  // namespace rozozi
