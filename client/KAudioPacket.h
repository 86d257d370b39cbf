#pragma once
// The records of a channel's audio stream with the media server: the
// STREAM_START request and answer (KStreamingConnectionInfo) and the 20 ms
// audio packet that travels over the stream's transport.

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "board/Common/RivizRecords/KConnectionInfo.h"

namespace hmp {

struct KSpecs {
    static constexpr uint32_t TS_MILLI_COUNT = 8;  // samples per millisecond
    static constexpr uint32_t PacketSamples = 160;  // 20 ms
};

// Sample width, packet audio size and fill byte of a stream's codec;
// codecs outside 0..3 throw "Codec not supported by streaming audiopacket (%d)".
struct KStreamCodec {
    explicit KStreamCodec(uint32_t codec);
    uint32_t sampleWidth;
    uint32_t packetAudioSize;
    uint8_t fill;
};

class KStreamingConnectionInfo : public rozozi::KSerializable {
public:
    void Serialize(rozozi::KSerializer& s) override {
        s.Field(codec);
        client.Serialize(s);
        server.Serialize(s);
    }

    uint32_t codec = 0;
    riviz::KConnectionInfo client;
    riviz::KConnectionInfo server;
};

class KAudioPacket : public rozozi::KSerializable {
public:
    enum Type : uint32_t { Empty = 0, Play = 1, Transmit = 2, Receive = 3 };

    void Serialize(rozozi::KSerializer& s) override {
        uint8_t wire = static_cast<uint8_t>(type);
        s.Field(wire);
        type = wire;
        audio.Serialize(s);
    }

    uint32_t type = Empty;
    rozozi::KBufferHolder audio;
};

}  // namespace hmp
