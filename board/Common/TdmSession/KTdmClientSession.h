#pragma once
// A device's TDM audio session with the media server: the session is asked
// for over the media-server connection (module 4, code 1), then audio
// buffers travel over UDP, or over shared memory when the media server runs
// on this host. Received audio passes a small jitter ring, pre-filled with
// silence, so that the device's audio cycle never waits for the network.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogger.h"
#include "board/Common/TdmSession/KTdmJitterRing.h"
#include "ROzozi/KCommClient.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"

namespace riviz {

class KTdmClientSession;
using KTdmSessionException = KTemplateException<KTdmClientSession>;

// Seconds of the monotonic clock; 0 when the clock cannot be read.
uint32_t curr_time();

class KTdmClientSession {
public:
    static constexpr uint8_t AudioModule = 4;
    static constexpr uint16_t SessionRequest = 1;
    static constexpr uint32_t JitterSlots = 21;
    // Reading from the transport stops at this fill.
    static constexpr uint32_t JitterHighMark = 20;
    // Silent buffers put in front of the stream when it starts.
    static constexpr uint32_t JitterPrefill = 10;
    static constexpr uint8_t Silence = 0xD5;  // A-law
    // An underrun this soon after the start pre-fills again (held sessions).
    static constexpr uint32_t StartupSeconds = 5;

    // hold: while set, a new session moves no audio until acknowledged.
    explicit KTdmClientSession(bool hold);
    ~KTdmClientSession();
    KTdmClientSession(const KTdmClientSession&) = delete;
    KTdmClientSession& operator=(const KTdmClientSession&) = delete;

    // Asks the media server for a session of the device's channels and opens
    // its transport. Raises on every failure; the session then has none.
    void CreateSession(comm::KCommClient& client, const rozozi::kstring& localAddress,
                       uint32_t device, uint32_t channels, uint32_t milliseconds, uint32_t codec,
                       uint32_t packetFormat);
    // The same session again, after the media server came back; nothing
    // for a session that was never created.
    void RecreateSession(comm::KCommClient& client, const rozozi::kstring& localAddress);

    // Audio errors never raise: a buffer that cannot go is dropped, and a
    // receive without audio answers false.
    void SendTdmBuffer(KClientTdmBuffer& buffer);
    bool ReceiveTdmBuffer(KClientTdmBuffer& buffer);
    // True once after each CreateSession.
    bool IsNewSession();
    // Buffers in the ring × 100 / 40, at most 100.
    uint32_t JitterBufferFillPos() const;

    bool IsActive() const;
    bool IsHeld() const { return hold; }
    rozozi::kstring GetSessionName() const;
    uint32_t GetLocalPort() const;
    uint32_t GetRemotePort() const;

    // The local side of the next session: the Network section's
    // MediaServerAddress on this host is reached through shared memory, any
    // other over UDP from LocalAudioPort plus a process-wide count.
    KConnectionInfo GetFastestConn(const rozozi::kstring& localAddress);

    void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(3, 4);

private:
    void Open(const KConnectionRequest& request, const KConnectionInfo& answer);
    void NormalizeJitter(KTdmJitterRing& cushion);
    enum KPull { kpReady, kpStarved, kpFailed };
    // Pulls what the transport holds into the ring, up to the high mark.
    KPull FillJitter();
    void NoteStarvation();
    void NoteRecovery();
    void Free();

    const bool hold;
    KLogger logger;
    mutable std::recursive_mutex mutex;
    std::unique_ptr<rozozi::KIpcChannel> transport;
    std::unique_ptr<KTdmJitterRing> ring;
    rozozi::kstring sessionName;
    uint32_t device = 0, channels = 0, milliseconds = 0, codec = 0, packetFormat = 0;
    bool newSession = false;
    // CreateSession was called: there are values to recreate it from.
    bool created = false;
    uint32_t starvationCount = 0;
    uint32_t starvationSecond = 0;
    uint32_t startSecond = 0;
    uint32_t localPort = 0;
    uint32_t remotePort = 0;
};

}  // namespace riviz
