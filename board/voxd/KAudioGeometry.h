#pragma once
// The audio geometry of the serial audio port for a channel count: a block
// is 32 frames (4 ms) of every channel, one byte a sample (G.711 A-law);
// the slot width grows with the channels so that they fit the port's 32
// slots, and a block travels as one packet per byte of a slot, or as one
// big packet.

#include <cstdint>

namespace voxd {

struct KAudioGeometry {
    static constexpr int FramesPerBlock = 32;
    static constexpr int MaxChannels = 128;
    // The longest packet the packet engine sends (an Ethernet payload).
    static constexpr int MaxEnginePacket = 1500;
    static constexpr int HeaderLength = 8;

    int channels = 0;   // raised to fill the last slot
    int slotWidth = 0;  // bits
    int slotCount = 0;
    int blockSize = 0;  // bytes
    int packetsPerBlock = 0;
    int framesPerPacket = 0;
    int packetDuration = 0;  // ms
    int packetSampleBytes = 0;

    // The port's geometry for 1 to 128 channels, one packet per byte of a
    // slot.
    static KAudioGeometry ForChannels(int channels);
    // The packets of a block: packetsPerBlock is kept, the packet sizes
    // follow it.
    void SetPacketsPerBlock(int packets);
    int PacketLength() const { return HeaderLength + packetSampleBytes; }
};

}  // namespace voxd
