#pragma once
// A device's TDM audio session with the media server: the session is asked
// for over the media-server connection (module 4, code 1), then audio
// buffers travel over UDP to the port the media server answered. A device
// holds one, idle until a board that streams audio creates it.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogger.h"
#include "VX9/Interface/ZAruClient.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"

namespace riviz {

class KTdmClientSession;
using KTdmSessionException = KTemplateException<KTdmClientSession>;

class KTdmClientSession {
public:
    static constexpr uint8_t AudioModule = 4;
    static constexpr uint16_t SessionRequest = 1;

    // hold: while set, a new session moves no audio until acknowledged.
    explicit KTdmClientSession(bool hold);
    ~KTdmClientSession();
    KTdmClientSession(const KTdmClientSession&) = delete;
    KTdmClientSession& operator=(const KTdmClientSession&) = delete;

    // Asks the media server for a session of the device's channels; a
    // refused request or an unusable answer throws KTdmSessionException.
    void CreateSession(hmp::ZAruClient& client, const rozozi::kstring& serverAddress,
                       uint32_t serial, uint32_t channels, uint32_t frameSize, uint32_t codec,
                       uint32_t packetFormat);
    // False while there is no session (or the transport refuses).
    bool SendTdmBuffer(KClientTdmBuffer& buffer);
    bool ReceiveTdmBuffer(KClientTdmBuffer& buffer);
    bool IsActive() const;
    // True once after each CreateSession.
    bool IsNewSession();
    bool IsHeld() const { return hold; }
    rozozi::kstring GetSessionName() const;

    // The local side of a session with a media server at serverAddress: a
    // server on this host is reached through shared memory, any other over
    // UDP from LocalAudioInterface:LocalAudioPort of the Network section.
    static KConnectionInfo GetFastestConn(const rozozi::kstring& serverAddress);

    void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(3, 4);

private:
    void Open(const KConnectionInfo& local, const KConnectionInfo& answer,
              const rozozi::kstring& serverAddress);

    const bool hold;
    KLogger logger;
    const rozozi::kstring context;  // names the session in its log lines
    mutable std::recursive_mutex mutex;
    std::unique_ptr<rozozi::KIpcChannel> transport;
    rozozi::kstring sessionName;
    bool newSession = false;
};

}  // namespace riviz
