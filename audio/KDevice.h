#pragma once
// The library's end of one device's TDM audio session: one receive and one
// send ring per channel, and a worker that, for every buffer the peer sends,
// spreads its samples into the receive rings, fills the same buffer from the
// send rings and sends it back. The application reaches a channel by device
// number and channel index through the process-wide registry.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KReadWriteLock.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThread.h"
#include "audio/Ringbuffer.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "board/Common/RivizRecords/KConnectionRequest.h"

namespace audio {

class KConnection;

namespace codec {
// 8 kHz, one byte per sample.
constexpr uint32_t MilliSize(uint32_t ms) { return ms * 8; }
}  // namespace codec

// G.711 A-law silence, for every padding and pre-fill.
constexpr uint8_t SilenceByte = 0xD5;
constexpr uint32_t SilenceBufferSize = 1024;

class KDevice : public rozozi::KThread {
public:
    static constexpr uint32_t RingCapacity = codec::MilliSize(384);
    static constexpr uint32_t ScratchMs = 32;
    static constexpr unsigned int WaitRoundMs = 3000;
    static constexpr uint32_t InterleavedFormat = 1;

    class KChannel {
    public:
        KChannel(unsigned int index, unsigned int capacity);
        // Writes the normal jitter depth of silence when the ring has room.
        void NormalizeJitter(Ringbuffer& ring);

        const unsigned int index;
        Ringbuffer received;
        Ringbuffer toSend;
        rozozi::KSemaphore semaphore{1048576};
        std::atomic<bool> waiting{false};
        std::atomic<bool> clear{false};
        const uint32_t jitterDepth = codec::MilliSize(48);
    };

    // Builds, replaces or reuses the session of the request in the envelope
    // and returns the answer. peerAddress: the host of the requesting
    // control connection. Throws when the request cannot be served.
    static riviz::KConnectionInfo Create(comm::KEnvelope& envelope,
                                         const rozozi::kstring& peerAddress);

    KDevice(KConnection* connection, riviz::KConnectionRequest& request,
            const rozozi::kstring& peerAddress);
    ~KDevice() override;

    void Execute() override;
    bool TdmToChannels(riviz::KClientTdmBuffer& buffer);
    bool ChannelsToTdm(riviz::KClientTdmBuffer& buffer);

    static bool Read(unsigned int device, unsigned int channel, unsigned int interval,
                     unsigned char* destination, unsigned int length);
    static unsigned int Read(unsigned int device, unsigned int channel, unsigned char* destination,
                             unsigned int length);
    static bool Write(unsigned int device, unsigned int channel, unsigned int interval,
                      unsigned char* source, unsigned int length);
    static bool Wait(unsigned int device, unsigned int channel, unsigned int interval);
    static bool Clear(unsigned int device, unsigned int channel);
    // Stops and deletes every session.
    static void Destroy();
    static bool IsActive() { return Active; }
    static KLogger& Logger();

    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);
    KChannel& Channel(unsigned int index) { return *channels.at(index); }
    unsigned int ChannelCount() const { return unsigned(channels.size()); }
    const riviz::KConnectionRequest& GetRequest() const { return request; }

private:
    class KFound;
    // The device's lock as reader, or null with the refusal logged.
    static KChannel* Find(unsigned int device, unsigned int channel, KFound& found);
    void Run();
    void CountBuffers(unsigned int& count, unsigned int& tick, unsigned int expected);
    // Throws unless the buffer has the session's shape.
    void CheckShape(const riviz::KClientTdmBuffer& buffer) const;
    void Prefill();

    const uint32_t number;
    KConnection* const connection;
    KLogger logger;
    riviz::KConnectionRequest request;
    const rozozi::kstring peerAddress;
    std::vector<std::unique_ptr<KChannel>> channels;
    std::atomic<bool> running{true};
    bool started = false;
    std::vector<uint8_t> scratch;
    rozozi::kstring errorText;
    KReadWriteLock deviceLock;

    static std::map<uint32_t, KDevice*> Devices;
    static KReadWriteLock DevicesMutex;
    static std::atomic<bool> Active;
};

}  // namespace audio
