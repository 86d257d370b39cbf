#include "client/KClientAudioConnection.h"

#include <cstdarg>
#include <cstring>

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "VX9/Config/MediaServerConfig.h"
#include "VX9/KCommandParams.h"
#include "client/KGlobalData.h"

namespace vx9client {

KByteRing::KByteRing(uint32_t capacity) : shape(1, capacity), storage(capacity) {}

bool KByteRing::Put(const uint8_t* bytes, uint32_t n) {
    return rozozi::GenericWriterTraits(shape).traits_provide(reader, writer, storage.data(),
                                                            reinterpret_cast<const char*>(bytes), n);
}

bool KByteRing::Take(uint8_t* bytes, uint32_t n) {
    if (n == 0)
        return true;
    return rozozi::GenericReaderTraits(shape).traits_consume(reader, writer, storage.data(),
                                                            reinterpret_cast<char*>(bytes), n, true) == n;
}

uint32_t KByteRing::Held() const {
    return shape.Used(rozozi::BufferPointer::Acquire(reader), rozozi::BufferPointer::Acquire(writer));
}

uint32_t KClientAudioConnection::RingSizeFor(uint32_t sampleWidth, uint32_t streamBufferMs) {
    return sampleWidth * hmp::KSpecs::PacketSamples *
           (streamBufferMs * hmp::KSpecs::TS_MILLI_COUNT / hmp::KSpecs::PacketSamples + 1);
}

namespace {

uint32_t StreamBufferMs() {
    return config::KConfig<config::MediaServerConfig>::instance()->Get()->StreamBufferSize;
}

}  // namespace

KClientAudioConnection::KClientAudioConnection(const hmp::KStreamingConnectionInfo& answer, uint32_t device,
                                               uint32_t channel)
    : codec(answer.codec),
      ringSize(RingSizeFor(codec.sampleWidth, StreamBufferMs())),
      transmitRing(ringSize),
      receiveRing(ringSize),
      playRing(ringSize),
      device(device),
      channel(channel),
      details(answer) {
    outgoing.audio.Allocate(codec.packetAudioSize);
    std::memset(outgoing.audio.GetData(), codec.fill, codec.packetAudioSize);
    if (answer.client.kind != answer.server.kind)
        throw KTemplateException<KSingleParam>(
            "D%05d C%03d - Client and Server connection types differ (c=%d, s=%d)", device, channel,
            answer.client.kind, answer.server.kind);
    if (answer.client.kind != riviz::ckUdp) {
        const uint32_t request = StreamBufferMs() / 8 * (codec.packetAudioSize + 1);
        transport = std::make_unique<rozozi::KSharedMemIpcInvoker>(answer.server.name.c_str(), request, 2 * request);
    } else {
        transport = std::make_unique<rozozi::KUdpIpcChannel>(
            static_cast<unsigned short>(answer.server.port), answer.server.address,
            static_cast<unsigned short>(answer.client.port), answer.client.address);
    }
}

KClientAudioConnection::~KClientAudioConnection() { transport.reset(); }

uint32_t KClientAudioConnection::Write(const uint8_t* bytes, uint32_t size) {
    if (size == 0 || !playRing.Put(bytes, size))
        return 0;
    return size;
}

uint32_t KClientAudioConnection::Read(uint8_t* transmit, uint32_t transmitSize, uint8_t* receive,
                                      uint32_t receiveSize) {
    if (transmitSize > 0)
        transmitRing.Take(transmit, transmitSize);
    if (receiveSize == 0 || !receiveRing.Take(receive, receiveSize))
        return 0;
    return receiveSize;
}

uint32_t KClientAudioConnection::WaitForData(uint32_t n, uint32_t timeoutMs) {
    const uint32_t start = KHostSystem::GetTick();
    for (;;) {
        const uint32_t held = receiveRing.Held();
        if (held >= n && transmitRing.Held() >= n)
            return held;
        if (timeoutMs != 0xFFFFFFFFu && KHostSystem::GetTick() - start >= timeoutMs)
            return 0;
        KHostSystem::Delay(8);
    }
}

void KClientAudioConnection::Log(KLogLevel level, const char* format, ...) {
    if (!Globals)
        return;
    va_list arguments;
    va_start(arguments, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Globals->audioLogger.LogChannel(level, static_cast<int>(device), static_cast<int>(channel), "%s", text);
}

}  // namespace vx9client
