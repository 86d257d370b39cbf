#pragma once
// The audio of a board's channels that have no VoIP resource travels
// between the DSP and the media server: the DSP announces up to 16 audio
// buffers in its memory, fills them in turn and moves its buffer index on;
// the pump sends every filled buffer to the media server, writes the
// server's answer back into it and frees it for the DSP.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "VX9/Mixer/KMixerTransport.h"
#include "VX9/Interface/KBaseInterface.h"

class KMixerAudioPump {
public:
    static constexpr uint32_t MaxBuffers = 16;
    static constexpr uint16_t EndOfAddresses = 0xFFFF;
    static constexpr uint16_t FrameSize = 8;
    static constexpr uint8_t Silence = 0xD5;  // A-law

    // The owner's description in the messages it raises.
    explicit KMixerAudioPump(const class KDevice* owner) : device(owner) {}

    // One address of the DSP's list; the end marker completes the list.
    void StoreAddress(uint16_t address);
    bool IsComplete() const { return complete; }
    uint32_t GetBufferCount() const { return bufferCount; }
    uint16_t GetAddress(uint32_t n) const { return addresses.at(n); }

    // The buffer of `channels` channels of `channelSize` bytes, all silence.
    void Allocate(uint32_t channels, uint32_t channelSize);
    uint32_t GetChannelCount() const { return channelCount; }
    uint32_t GetChannelSize() const { return channelSize; }
    std::vector<uint8_t> GetBuffer() const;
    // Copies a frame of the board into the buffer (at most its length).
    void Store(const uint8_t* bytes, size_t n);

    void SetSession(std::unique_ptr<KMixerAudioSession> opened) { session = std::move(opened); }
    KMixerAudioSession* GetSession() const { return session.get(); }
    // A line on the session's log, or on the API log while no session is open.
    void Log(KLogLevel level, const char* format, ...) const KPRINTF_FORMAT(3, 4);

    // Pumps the buffers that the DSP filled since the last call; the first
    // `keptChannels` channels of each buffer carry VoIP and stay on the board.
    void Update(KBaseInterface& interface, uint32_t keptChannels, bool recordOnly);

private:
    // How many buffers the DSP filled, 0 for none or a bad index.
    uint32_t FilledBuffers(KBaseInterface& interface);
    void PumpBuffer(KBaseInterface& interface, uint16_t address, uint32_t keptChannels,
                    bool recordOnly);
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    uint32_t WordCount() const { return static_cast<uint32_t>(words.size()); }
    // Writes the media server's answer, or silence, behind the kept channels.
    void TakeAnswer(KMixerTdmBuffer& answer, uint32_t offset);

    const KDevice* device;
    uint32_t nextBuffer = 0;
    uint32_t lastDspIndex = 0xFFFFFFFF;
    uint32_t bufferCount = 0;
    std::array<uint16_t, MaxBuffers> addresses{};
    // Set by the dispatcher thread's address events, read by the pump on
    // the tick thread: the addresses stored before it are the pump's.
    std::atomic<bool> complete{false};
    // The audio buffer as DSP memory holds it: in 16-bit words.
    std::vector<uint16_t> words;
    uint32_t length = 0;  // bytes
    uint32_t channelCount = 0;
    uint32_t channelSize = 0;
    std::unique_ptr<KMixerAudioSession> session;
};
