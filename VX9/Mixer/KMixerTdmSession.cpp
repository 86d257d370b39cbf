#include "VX9/Mixer/KMixerTdmSession.h"

#include <cstring>

#include "VX9/KDevice.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "VX9/Interface/ZAruConnection.h"

KMixerTdmSession::KMixerTdmSession(KDevice& device) : session(device.AudioSession()) {}

void KMixerTdmSession::CreateSession(const rozozi::kstring& address, uint32_t serial,
                                     uint32_t channels, uint16_t frameSize, uint32_t codec,
                                     uint32_t packetFormat) {
    session.CreateSession(ZAruConnection::Connection().Client(), address, serial, channels,
                          frameSize, codec, packetFormat);
}

void KMixerTdmSession::SendTdmBuffer(const KMixerTdmBuffer& buffer) {
    riviz::KClientTdmBuffer outgoing;
    outgoing.firstDimension = buffer.channels;
    outgoing.secondDimension = buffer.frameSize;
    outgoing.samples.Allocate(static_cast<uint32_t>(buffer.data.size()));
    if (!buffer.data.empty())
        std::memcpy(outgoing.samples.GetData(), buffer.data.data(), buffer.data.size());
    session.SendTdmBuffer(outgoing);
}

bool KMixerTdmSession::ReceiveTdmBuffer(KMixerTdmBuffer& buffer) {
    riviz::KClientTdmBuffer incoming;
    if (!session.ReceiveTdmBuffer(incoming))
        return false;
    const uint8_t* samples = incoming.samples.GetData();
    buffer.data.assign(samples, samples + incoming.samples.GetSize());
    return true;
}

void KMixerTdmSession::Log(KLogLevel level, const rozozi::kstring& text) {
    session.Log(level, "%s", text.c_str());
}
