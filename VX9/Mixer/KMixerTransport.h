#pragma once
// What a mixer board device makes of its transport: the interface class
// that its descriptor's "CommunicationType" selects for its DSP interfaces,
// and the TDM audio session with the media server that its audio pump
// feeds. The board transports install their makers; tests install doubles.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/Interface/KBaseInterface.h"

class KMixerDevice;

// The interface classes a board descriptor's "CommunicationType" selects.
enum KMixerInterfaceKind : uint32_t {
    kikInterrupt = 0,
    kikPolling = 1,
    kikDevPolling = 2,
    kikUsb = 3,
    kikCount
};
const char* GetStringInterfaceKind(KMixerInterfaceKind kind);
// Every value the descriptor may hold: unknown ones take the interrupt class.
KMixerInterfaceKind InterfaceKindOf(int communicationType);

// One block of TDM audio of `channels` channels in frames of `frameSize`.
struct KMixerTdmBuffer {
    uint16_t frameSize = 0;
    uint16_t channels = 0;
    std::vector<uint8_t> data;
};

// A device's TDM audio session with the media server, as its pump uses it.
class KMixerAudioSession {
public:
    virtual ~KMixerAudioSession() = default;

    // Opens the session on the process's media-server connection; a closed
    // connection throws.
    virtual void CreateSession(const rozozi::kstring& address, uint32_t serial, uint32_t channels,
                               uint16_t frameSize, uint32_t codec, uint32_t packetFormat) = 0;
    virtual void SendTdmBuffer(const KMixerTdmBuffer& buffer) = 0;
    // Replaces the buffer's bytes by the media server's answer, which may
    // be of any length; false when nothing was received.
    virtual bool ReceiveTdmBuffer(KMixerTdmBuffer& buffer) = 0;
    virtual void Log(KLogLevel level, const rozozi::kstring& text) = 0;
};

class KMixerTransport {
public:
    using InterfaceMaker = std::unique_ptr<KBaseInterface> (*)(KMixerInterfaceKind kind);
    using SessionMaker = std::unique_ptr<KMixerAudioSession> (*)(KMixerDevice& device);

    static void InstallInterfaces(InterfaceMaker maker);
    // An interface of the class: the installed maker's, else the board
    // transports' own.
    static std::unique_ptr<KBaseInterface> NewInterface(KMixerInterfaceKind kind);

    // Null: the device's own session on the media-server connection.
    static void InstallSessions(SessionMaker maker);
    static std::unique_ptr<KMixerAudioSession> NewSession(KMixerDevice& device);
};
