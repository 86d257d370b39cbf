#pragma once
// The audio pump's session on the device's own TDM audio session, opened
// on the process's media-server connection.

#include "VX9/Mixer/KMixerTransport.h"

class KDevice;
namespace riviz {
class KTdmClientSession;
}

class KMixerTdmSession : public KMixerAudioSession {
public:
    explicit KMixerTdmSession(KDevice& device);

    void CreateSession(const rozozi::kstring& address, uint32_t serial, uint32_t channels,
                       uint16_t frameSize, uint32_t codec, uint32_t packetFormat) override;
    void SendTdmBuffer(const KMixerTdmBuffer& buffer) override;
    bool ReceiveTdmBuffer(KMixerTdmBuffer& buffer) override;
    void Log(KLogLevel level, const rozozi::kstring& text) override;

private:
    riviz::KTdmClientSession& session;
};
