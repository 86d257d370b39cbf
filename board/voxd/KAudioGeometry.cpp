#include "board/voxd/KAudioGeometry.h"

namespace voxd {

KAudioGeometry KAudioGeometry::ForChannels(int channels) {
    KAudioGeometry g;
    const int bytesPerSlot = channels <= 32 ? 1 : channels <= 64 ? 2 : 4;
    g.slotWidth = 8 * bytesPerSlot;
    g.slotCount = (channels + bytesPerSlot - 1) / bytesPerSlot;
    g.channels = g.slotCount * bytesPerSlot;
    g.blockSize = FramesPerBlock * g.channels;
    g.SetPacketsPerBlock(bytesPerSlot);
    return g;
}

void KAudioGeometry::SetPacketsPerBlock(int packets) {
    packetsPerBlock = packets;
    framesPerPacket = FramesPerBlock / packets;
    packetDuration = framesPerPacket / 8;
    packetSampleBytes = framesPerPacket * channels;
}

}  // namespace voxd
