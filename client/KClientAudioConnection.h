#pragma once
// The client end of one device channel's audio stream: the transport to
// the media server (shared memory or UDP) and three single-writer,
// single-reader byte rings. The worker fills the transmit and receive rings
// from received packets and empties the play ring into outgoing packets;
// the application does the reverse, under its channel lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/DQ7/Basics/BufferPointer.h"
#include "ROzozi/DQ7/Basics/GenericReaderTraits.h"
#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"
#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/KLogger.h"
#include "client/KAudioPacket.h"

namespace vx9client {

// All-or-nothing byte ring on the common library's lap-bit positions.
class KByteRing {
public:
    explicit KByteRing(uint32_t capacity);
    bool Put(const uint8_t* bytes, uint32_t n);
    bool Take(uint8_t* bytes, uint32_t n);
    uint32_t Held() const;
    uint32_t Capacity() const { return shape.Capacity(); }

private:
    rozozi::BufferDescriptor shape;
    std::vector<char> storage;
    volatile rozozi::BufferPointer reader;
    volatile rozozi::BufferPointer writer;
};

class KClientAudioConnection {
public:
    // Throws on a codec outside 0..3, on answers whose two ends differ in
    // connection type (KTemplateException<KSingleParam>), and when the
    // transport cannot be made.
    KClientAudioConnection(const hmp::KStreamingConnectionInfo& answer, uint32_t device, uint32_t channel);
    ~KClientAudioConnection();

    // The whole buffer or nothing; its size, or 0.
    uint32_t Write(const uint8_t* bytes, uint32_t size);
    // Exactly the transmit buffer's size from the transmit ring (or
    // nothing), then exactly the receive buffer's from the receive ring;
    // the bytes given to the receive buffer.
    uint32_t Read(uint8_t* transmit, uint32_t transmitSize, uint8_t* receive, uint32_t receiveSize);
    // Until both rings hold n bytes; the receive ring's bytes then, 0 after
    // the time-out (0xFFFFFFFF: none).
    uint32_t WaitForData(uint32_t n, uint32_t timeoutMs);

    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

    // The worker's side.
    rozozi::KIpcChannel& Transport() { return *transport; }
    KByteRing& TransmitRing() { return transmitRing; }
    KByteRing& ReceiveRing() { return receiveRing; }
    KByteRing& PlayRing() { return playRing; }
    hmp::KAudioPacket& Outgoing() { return outgoing; }
    const hmp::KStreamCodec& Codec() const { return codec; }
    uint32_t RingSize() const { return ringSize; }
    uint32_t SampleWidth() const { return codec.sampleWidth; }
    const hmp::KStreamingConnectionInfo& Details() const { return details; }
    uint32_t receivedCount = 0;

    static uint32_t RingSizeFor(uint32_t sampleWidth, uint32_t streamBufferMs);

private:
    hmp::KStreamCodec codec;
    uint32_t ringSize;
    KByteRing transmitRing;
    KByteRing receiveRing;
    KByteRing playRing;
    uint32_t device;
    uint32_t channel;
    hmp::KStreamingConnectionInfo details;
    hmp::KAudioPacket outgoing;
    std::unique_ptr<rozozi::KIpcChannel> transport;
};

}  // namespace vx9client
