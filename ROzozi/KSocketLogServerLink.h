#pragma once
// The link to a log server over the plain socket channel: log records and
// requests go out as KLogMessage frames, reload messages come in. The peer
// is checked when the link opens (on this host only a server of the same
// user, or of the administrator), and every reload message is bounded and
// read whole before it is handed on: one that does not fit is reported and
// ignored, the connection stays.

#include <cstdint>
#include <functional>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KLogServerLink.h"

namespace rozozi {

class KSocketLogServerLink : public KLogServerLink {
public:
    // Far above the largest reload message (a filter for every source).
    static constexpr uint32_t MaxReloadMessageSize = 4096;

    using Report = std::function<void(const kstring& text)>;

    // Connects and checks the peer; throws a std::exception when either
    // fails. Refused messages are reported through report.
    KSocketLogServerLink(const char* host, uint16_t port, const KPeerCheck& check, Report report);
    // On a socket already connected, which becomes the link's.
    KSocketLogServerLink(std::unique_ptr<KClientSocket> connected, const KPeerCheck& check,
                         Report report);
    ~KSocketLogServerLink() override;

    void Send(const kstring& writerName, const kstring& text) override;
    KReceive Receive(KReloadMessage& message) override;
    // Also wakes a Send blocked on a peer that stopped reading.
    void Terminate() override;
    bool EndSending() override;

    // The connector the log manager uses unless another one is installed.
    static KLogServerConnector Connector();

private:
    void CheckPeer(const KPeerCheck& check);
    bool Decode(const std::vector<uint8_t>& bytes, KReloadMessage& message);

    KSocketIpcChannel channel;
    Report report;
};

}  // namespace rozozi
