#pragma once
// One object that sends to a fixed destination and receives on a bound local
// port: the two halves keep their own descriptors and mutexes, so one thread
// may send while another receives. The receiving half goes first on
// destruction.

#include "ROzozi/DQ7/Basics/KUdpReceiverSocket.h"
#include "ROzozi/DQ7/Basics/KUdpSenderSocket.h"

namespace rozozi {

class KUdpSocket : public KUdpSenderSocket, public KUdpReceiverSocket {
public:
    KUdpSocket(uint16_t remotePort, const kstring& remoteAddress, uint16_t localPort,
               const kstring& localAddress)
        : KUdpSenderSocket(remotePort, remoteAddress),
          KUdpReceiverSocket(localPort, localAddress) {}

    KUdpSenderSocket& Sending() { return *this; }
    KUdpReceiverSocket& Receiving() { return *this; }
};

}  // namespace rozozi
