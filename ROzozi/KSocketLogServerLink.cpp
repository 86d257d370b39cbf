#include "ROzozi/KSocketLogServerLink.h"

#include <sys/socket.h>

#include <utility>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KReloadMessage.h"

namespace rozozi {

namespace {

// Takes every byte of one frame, whatever it holds, so that the frame is
// judged here rather than by the channel (which closes the connection).
class KWholeFrame : public KSerializable {
public:
    void Serialize(KSerializer& s) override {
        auto* in = dynamic_cast<KBufferDeserializer*>(&s);
        if (!in)
            throw KException("A frame is only read from received bytes");
        bytes.resize(in->Remaining());
        s.Serialize(bytes.data(), unsigned(bytes.size()));
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

KSocketLogServerLink::KSocketLogServerLink(const char* host, uint16_t port, const KPeerCheck& check,
                                           Report r)
    : channel(host, port), report(std::move(r)) {
    CheckPeer(check);
}

KSocketLogServerLink::KSocketLogServerLink(std::unique_ptr<KClientSocket> connected,
                                           const KPeerCheck& check, Report r)
    : channel(std::unique_ptr<KTcpSocket>(std::move(connected))), report(std::move(r)) {
    CheckPeer(check);
}

void KSocketLogServerLink::CheckPeer(const KPeerCheck& check) {
    KTcpSocket* socket = channel.GetSocket();
    const kstring refusal = check.Refusal(socket->GetHandle());
    if (refusal.empty())
        return;
    kstring host;
    uint16_t port = 0;
    try {
        socket->GetRemoteAddress(host, port);
    } catch (const std::exception&) {
    }
    throw KException("Log server at %s:%u refused: %s", host.c_str(), unsigned(port),
                     refusal.c_str());
}

KSocketLogServerLink::~KSocketLogServerLink() {
    Terminate();
}

void KSocketLogServerLink::Send(const kstring& writerName, const kstring& text) {
    if (!channel.Send(KLogMessage(writerName, text)))
        throw KSocketException(kstring("Log record not sent"));
}

KLogServerLink::KReceive KSocketLogServerLink::Receive(KReloadMessage& message) {
    for (;;) {
        KWholeFrame frame;
        try {
            if (!channel.Receive(frame))
                return KReceive::Closed;
        } catch (const KSocketClosedException&) {
            return KReceive::Ended;
        } catch (const std::exception&) {
            return KReceive::Closed;
        }
        if (Decode(frame.bytes, message))
            return KReceive::Message;
    }
}

bool KSocketLogServerLink::Decode(const std::vector<uint8_t>& bytes, KReloadMessage& message) {
    if (bytes.size() > MaxReloadMessageSize) {
        report(fstring("Reload message of %u bytes ignored: longer than any reload message",
                       unsigned(bytes.size())));
        return false;
    }
    KReloadMessage read;
    try {
        KBufferDeserializer in(bytes.data(), bytes.size());
        read.Serialize(in);
        if (in.Remaining() != 0)
            throw KException("%u bytes after its end", unsigned(in.Remaining()));
    } catch (const std::exception& e) {
        report(fstring("Reload message of %u bytes ignored: %s", unsigned(bytes.size()), e.what()));
        return false;
    }
    message = std::move(read);
    return true;
}

void KSocketLogServerLink::Terminate() {
    // The shutdown makes a send that waits for room fail at once; the
    // descriptor stays until the link goes, so no thread meets a reused one.
    channel.GetSocket()->Shutdown();
    channel.Terminate();
}

bool KSocketLogServerLink::EndSending() {
    // Only the sending half: a close with bytes of the server still unread
    // would reset the connection, and the records still on their way would
    // be lost with it.
    const int descriptor = channel.GetSocket()->GetHandle();
    return descriptor != -1 && shutdown(descriptor, SHUT_WR) == 0;
}

KLogServerConnector KSocketLogServerLink::Connector() {
    return [](const char* host, int port) -> std::unique_ptr<KLogServerLink> {
        return std::make_unique<KSocketLogServerLink>(
            host, uint16_t(port), KPeerCheck(),
            [](const kstring& text) { KLogManager::myLog(klWarning, "%s", text.c_str()); });
    };
}

}  // namespace rozozi
