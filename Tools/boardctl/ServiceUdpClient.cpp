#include "Tools/boardctl/ServiceUdpClient.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ROzozi/KClock.h"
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
      // The requester's inactivity timer and the exchange's own waits keep
      // one time line.
      requester(RequesterKeys(serial), [] { return rozozi::KClock::Current().NowMs(); }) {}

void ServiceUdpClient::ServiceThread() {
    rozozi::KClock& clock = rozozi::KClock::Current();
    const KServicePeer peer{address, remotePort};
    CryptoPP::SecByteBlock message = requester.ProcessData(CryptoPP::SecByteBlock(), peer);
    socket.Bind(localPort);
    socket.Connect(address, remotePort);
    socket.Send(message.data(), uint32_t(message.size()));
    dropped = 0;
    uint64_t deadline = clock.NowMs() + kAnswerWaitMs;
    for (;;) {
        const uint64_t now = clock.NowMs();
        const uint32_t left = now < deadline ? uint32_t(deadline - now) : 0;
        // Back in its first state, the requester has given the exchange up.
        if (left == 0 || requester.GetState() == 0 ||
            !(dataWait ? dataWait(socket, left) : socket.WaitForData(left))) {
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
        deadline = clock.NowMs() + kAnswerWaitMs;
    }
}

}  // namespace boardctl
