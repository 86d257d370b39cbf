#include "Tools/boardctl/ServiceUdpClient.h"

#include "ROzozi/KHostSystem.h"
#include "Tools/ServiceChannel/KServicePorts.h"

namespace boardctl {

namespace {

KServiceKeyFiles RequesterKeys(const std::string& serial) {
    return KServiceKeyFiles::Requester(std::string(KHostSystem::GetWorkDirectory()) + "config",
                                       serial);
}

}  // namespace

ServiceUdpClient::ServiceUdpClient(const rozozi::kstring& module, const rozozi::kstring& serial)
    : remotePort(KServicePorts::Provider()),
      address(module),
      localPort(KServicePorts::Requester()),
      requester(RequesterKeys(serial)) {}

void ServiceUdpClient::ServiceThread() {
    const KServicePeer peer{address, remotePort};
    CryptoPP::SecByteBlock message = requester.ProcessData(CryptoPP::SecByteBlock(), peer);
    socket.Bind(localPort);
    socket.Connect(address, remotePort);
    socket.Send(message.data(), uint32_t(message.size()));
    do {
        if (!socket.WaitForData(kAnswerWaitMs)) {
            KHostSystem::Delay(kGraceMs);
            throw KBaseException("Protocol timeout stt=%d", requester.GetState());
        }
        unsigned char buffer[kDatagramSize];
        const int received = socket.Recv(buffer, sizeof buffer);
        message = requester.ProcessData(CryptoPP::SecByteBlock(buffer, size_t(received)), peer);
        socket.Send(message.data(), uint32_t(message.size()));
    } while (!message.empty());
}

}  // namespace boardctl
