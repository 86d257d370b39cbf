#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/DQ7/KIPC/KUdpIPCReceiver.h"
#include "ROzozi/DQ7/KIPC/KUdpIPCSender.h"

namespace rozozi {

KUdpIpcChannel::KUdpIpcChannel(unsigned short remotePort, kstring remoteAddress,
                               unsigned short localPort, kstring localAddress)
    : socket(std::make_unique<KUdpSocket>(remotePort, remoteAddress, localPort, localAddress)) {
    // Answers then come back to the address they were sent from.
    if (!localAddress.empty())
        socket->Sending().Bind(localAddress);
    // Port 0: any port of that host, no other host.
    if (!remoteAddress.empty())
        socket->Receiving().Connect(remoteAddress, 0);
    receiver = std::make_unique<KUdpIPCReceiver>(&socket->Receiving());
    sender = std::make_unique<KUdpIPCSender>(&socket->Sending());
}

KUdpIpcChannel::~KUdpIpcChannel() {
    receiver.reset();
    sender.reset();
}

bool KUdpIpcChannel::Send(const KSerializable& object) {
    return sender->Send(object);
}

bool KUdpIpcChannel::Receive(KSerializable& object) {
    return receiver->Receive(object);
}

}  // namespace rozozi
