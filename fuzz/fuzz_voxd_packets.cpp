// The audio daemon's received network packets: a TDM buffer record as the
// media server's session delivers it, decoded into the controller's
// receive record and taken into one packet slot of the block played out on
// the serial audio port. The controllers run on device nodes of the
// target's own (the port only, no packet engine) and are never started.
//
// The input's first byte picks the channel count, its high bit the big
// packets; the second picks the slot; the rest is the record.
//
// Invariants: a packet of another channel count or duration than the
// controller's is dropped and leaves the block alone; a taken packet fills
// its slot with its samples, a short one padded with silence, never read
// past its end (the record's buffer is exactly its size), and no other
// byte of the block changes.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/voxd/KACtrl.h"

namespace voxd {

struct KACtrlFuzzAccess {
    static bool Take(KACtrl& ctrl, const riviz::KClientTdmBuffer& packet, int slot) {
        return ctrl.TakePacket(packet, slot);
    }
    static std::vector<uint8_t>& Block(KACtrl& ctrl) { return ctrl.networkBuffer; }
    static riviz::KClientTdmBuffer& Incoming(KACtrl& ctrl) { return ctrl.incoming; }
};

}  // namespace voxd

namespace {

using voxd::KACtrl;
using voxd::KACtrlFuzzAccess;

class KPortOnlyNodes : public board::KDeviceNode {
public:
    static constexpr int Port = 41;
    int Open(const std::string& path, int) override { return path == "/dev/kmcasp1" ? Port : -ENOENT; }
    int Close(int) override { return 0; }
    long Ioctl(int descriptor, unsigned long, void*) override { return descriptor == Port ? 0 : -EBADF; }
    long Read(int, void*, size_t) override { return -EIO; }
    long Write(int, const void*, size_t) override { return -EIO; }
};

KACtrl& Controller(int channels, bool big) {
    static KPortOnlyNodes nodes;
    static const bool installed = [] {
        board::KDeviceNode::Install(&nodes);
        return true;
    }();
    (void)installed;
    static std::map<std::pair<int, bool>, std::unique_ptr<KACtrl>> controllers;
    std::unique_ptr<KACtrl>& ctrl = controllers[{channels, big}];
    if (!ctrl) ctrl = std::make_unique<KACtrl>(7, channels, big);
    return *ctrl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kChannels[] = {1, 24, 32, 33, 64, 100, 128};
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const int channels = kChannels[(choice & 0x7F) % (sizeof kChannels / sizeof kChannels[0])];
    KACtrl& ctrl = Controller(channels, choice & 0x80);
    const voxd::KAudioGeometry& geometry = ctrl.Geometry();
    const int slot = input.Byte() % geometry.packetsPerBlock;
    const std::vector<uint8_t> record = input.Rest();

    riviz::KClientTdmBuffer& packet = KACtrlFuzzAccess::Incoming(ctrl);
    try {
        rozozi::KBufferSerializer::Deserialize(packet, record.data(), record.size());
    } catch (const std::exception&) {
        return 0;
    }
    // The samples in a buffer of exactly their size, so that a read past
    // their end is caught.
    const std::vector<uint8_t> samples(packet.samples.GetData(), packet.samples.GetData() + packet.samples.GetSize());
    riviz::KClientTdmBuffer exact(0, 0);
    exact.firstDimension = packet.firstDimension;
    exact.secondDimension = packet.secondDimension;
    exact.samples.Allocate(uint32_t(samples.size()));
    if (!samples.empty()) std::memcpy(exact.samples.GetData(), samples.data(), samples.size());

    std::vector<uint8_t>& block = KACtrlFuzzAccess::Block(ctrl);
    // A block of a known pattern, so that every byte the packet writes shows.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> before = block;
    const bool matches = exact.firstDimension == geometry.channels && exact.secondDimension == geometry.packetDuration;
    const bool taken = KACtrlFuzzAccess::Take(ctrl, exact, slot);
    if (taken != matches) abort();
    if (!taken) {
        if (block != before) abort();
        return 0;
    }
    const size_t wanted = size_t(geometry.packetSampleBytes);
    const size_t start = size_t(slot) * wanted;
    const size_t copied = std::min(samples.size(), wanted);
    for (size_t i = 0; i < block.size(); ++i) {
        uint8_t expected = before[i];
        if (i >= start && i < start + wanted)
            expected = i - start < copied ? samples[i - start] : KACtrl::Silence;
        if (block[i] != expected) abort();
    }
    return 0;
}
