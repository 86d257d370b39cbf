#include "Tools/boardctl/ServiceUdpClient.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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
    using Clock = std::chrono::steady_clock;
    const KServicePeer peer{address, remotePort};
    CryptoPP::SecByteBlock message = requester.ProcessData(CryptoPP::SecByteBlock(), peer);
    socket.Bind(localPort);
    socket.Connect(address, remotePort);
    socket.Send(message.data(), uint32_t(message.size()));
    dropped = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Back in its first state, the requester has given the exchange up.
        if (left.count() <= 0 || requester.GetState() == 0 ||
            !socket.WaitForData(uint32_t(left.count()))) {
            KHostSystem::Delay(kGraceMs);
            if (dropped > 0)
                throw KBaseException("Protocol timeout stt=%d (%u datagrams dropped)",
                                     requester.GetState(), unsigned(dropped));
            throw KBaseException("Protocol timeout stt=%d", requester.GetState());
        }
        // An empty datagram is a datagram too (the socket's receive takes it
        // for an error): it is dropped with the others that do not fit.
        unsigned char buffer[kDatagramSize];
        const ssize_t received = recv(socket.GetHandle(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            throw KBaseException("Error UDP recv: %s", strerror(errno));
        }
        try {
            message =
                requester.ProcessData(CryptoPP::SecByteBlock(buffer, size_t(received)), peer);
        } catch (const ServiceDatagramRefused&) {
            ++dropped;
            continue;
        }
        socket.Send(message.data(), uint32_t(message.size()));
        if (message.empty())
            return;
        deadline = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    }
}

}  // namespace boardctl
